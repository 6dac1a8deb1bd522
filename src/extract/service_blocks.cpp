#include "extract/service_blocks.h"

#include "archive/archive_reader.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "extract/comment.h"
#include "extract/extract_settings.h"
#include "platform/fs.h"
#include "platform/names.h"

static void restoreSecurity(ArchiveReader* reader, const char* name, const WideChar* nameW) {
  GrowArray<byte> descriptor;
  descriptor.init();
  if (readSubData(reader, &descriptor, 0) &&
      !setFileSecurity(name, nameW, descriptor.items, descriptor.count)) {
    reportEngineError(reader->archiveName, loadText(MSG_SECURITY_FAILED), name);
    setErrorCode(EXIT_WARNING);
  }
  descriptor.release();
}

// "file:stream": the wide base name with the stored stream name after it, the part
// after the colon made safe. False (code 3) for a name too long or without its colon.
static bool streamName(const FileHeader* header, const char* name, const WideChar* nameW, WideChar* out) {
  out[0] = 0;
  // A one-letter base followed by ':' would read as a drive.
  if ((nameW && nameW[1] == 0) || (!nameW && name[0] && name[1] == 0)) wideCopy(out, u".\\");
  size_t prefix = wideLength(out);
  if (nameW) {
    wideCopyN(out + prefix, nameW, NAME_SIZE - prefix);
  } else if (!ansiToWide(name, out + prefix, (int)(NAME_SIZE - prefix))) {
    return false;
  }
  size_t base = wideLength(out);
  size_t units = header->serviceData.count / 2;
  // Base and stream name together fit the name buffer with its terminator.
  if (units == 0 || base + units >= NAME_SIZE) return false;
  WideChar stored[NAME_SIZE];
  bytesLEToWide(header->serviceData.items, stored, (int)units);
  stored[units] = 0;
  if (stored[0] != ':') return false;
  out[base] = ':';
  const WideChar* safe = toSafeRelativeW(stored + 1, 0);
  wideCopyN(out + base + 1, safe, NAME_SIZE - base - 1);
  out[NAME_SIZE - 1] = 0;
  return out[base + 1] != 0;
}

static void restoreStream(ArchiveReader* reader, const char* name, const WideChar* nameW) {
  WideChar streamW[NAME_SIZE];
  if (!streamName(&reader->subHeader, name, nameW, streamW)) {
    setErrorCode(EXIT_CRC);
    return;
  }
  if (!fileSystemHasStreams()) return;
  FindData base;
  bool found = FindFile::findOne(name, &base, nameW);
  if (found && (base.attributes & ATTR_READONLY)) setFileAttributes(name, nameW, base.attributes & ~ATTR_READONLY);
  char streamA[NAME_SIZE];
  if (!wideToAnsi(streamW, streamA, NAME_SIZE)) streamA[0] = 0;
  File stream;
  if (stream.createOrReport(streamA, streamW) && readSubData(reader, 0, &stream)) stream.close();
  if (found) {
    // Writing a stream moves the base file's times: they are put back.
    File file;
    if (file.open(name, nameW, true, true)) file.setTimes(&base.modification, &base.creation, &base.access);
    setFileAttributes(name, nameW, base.attributes);
  }
}

void applyServiceBlock(ExtractSettings* settings, ArchiveReader* reader, const char* name, const WideChar* nameW) {
  if (settings->restoreSecurity && strEqual(reader->subHeader.name, "ACL")) restoreSecurity(reader, name, nameW);
  if (strEqual(reader->subHeader.name, "STM")) restoreStream(reader, name, nameW);
}
