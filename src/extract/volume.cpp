#include "extract/volume.h"

#include "archive/archive_reader.h"
#include "core/engine_ui.h"
#include "core/error_state.h"

// Volumes are not followed yet: the next volume is always reported missing,
// and the reader stays on the current one.
bool switchVolume(ArchiveReader* reader, DataIo* dataIo, ExtractCommand command) {
  reportEngineError(reader->archiveName, loadText(MSG_VOLUME_MISSING));
  return false;
}
