// Following an archive across volumes.
#pragma once
#include "core/engine_ui.h"

class ArchiveReader;
class DataIo;

// The name of the next volume, rewritten in place (NAME_SIZE bytes): the number in
// the name counts up (part numbering), or the extension does (.kex, .k00, .k01 ...).
void nextVolumeName(char* name, bool oldNumbering);
// Closes the current volume and opens the next, asking for it while it is missing;
// positions the reader at the continuation of a split entry or at the new
// volume's first header. False when no next volume was found (the reader is back
// on the previous one) or it does not continue the split entry.
bool switchVolume(ArchiveReader* reader, DataIo* dataIo, ExtractCommand command);
