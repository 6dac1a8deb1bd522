// One file header of the archive: selection, the destination name, folder or
// file creation, the data, the CRC check, times and attributes.
#include "archive/archive_reader.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "extract/existing_files.h"
#include "extract/extraction_run.h"
#include "platform/fs.h"
#include "platform/failure.h"
#include "platform/names.h"
#include "unpack/lz_format.h"

enum {
  // Pre-allocation is skipped above this ratio and, for data that may continue
  // in other volumes, from this size on.
  PREALLOCATE_MAX_RATIO = 2048,
  PREALLOCATE_LARGE_SIZE = 100000000,
  // What is reserved up front never exceeds what the packed data can give: its
  // own size when stored, this multiple when compressed. A header that announces
  // more claims no disk; the file grows as it is written.
  PREALLOCATE_PACKED_MULTIPLE = 8,
};

void selectRestoredTimes(const ExtractSettings* settings, const FileHeader* header, const TimeRecord** modification,
                         const TimeRecord** creation, const TimeRecord** access) {
  *modification = settings->modificationTimeMode ? &header->modification : 0;
  *creation = settings->creationTimeMode ? &header->creation : 0;
  *access = settings->accessTimeMode ? &header->access : 0;
}

static bool matchesAnyMask(ExtractSettings* settings, const char* name) {
  const char* mask;
  settings->fileMasks.rewind();
  while (settings->fileMasks.getNext(&mask, 0))
    if (matchMask(mask, name, 4, false)) return true;
  return false;
}

static char* stepAnsiChar(char* p) { return stepChar(p); }
static WideChar* stepWideChar(WideChar* p) { return p + 1; }

// A relative name stays strictly below the destination folder: walking its
// components, "." stays and ".." climbs (so does any component of dots and
// spaces with two dots or more, as the file system may read it), and the walk
// never reaches the folder itself or above it.
template <class Char>
static bool staysBelowDestination(Char* name, Char* (*step)(Char*)) {
  int depth = 0;
  for (Char* p = name; *p;) {
    int dots = 0, others = 0, length = 0;
    for (; *p && !isSeparator(*p); p = step(p), length++) {
      if (*p == '.')
        dots++;
      else if (*p != ' ')
        others++;
    }
    if (length > 0 && others == 0 && dots >= 2)
      depth--;
    else if (others > 0)
      depth++;
    if (depth < 0) return false;
    if (*p) p++;
  }
  return depth > 0;
}

// Removes what would leave the destination: drive, UNC prefix, parent references.
static void makeSafeRelative(char* name) {
  char* safe = toSafeRelative(name, 0);
  if (safe != name) moveBytes(name, safe, strLength(safe) + 1);
}

static void joinName(char* out, const char* prefix, const char* name) {
  strCopyBounded(out, prefix, NAME_SIZE);
  size_t used = strLength(out);
  strCopyBounded(out + used, name, NAME_SIZE - used);
}

static void joinNameW(WideChar* out, const char* prefix, const WideChar* name) {
  if (!ansiToWide(prefix, out, NAME_SIZE)) out[0] = 0;
  size_t used = wideLength(out);
  wideCopyN(out + used, name, NAME_SIZE - used);
  out[NAME_SIZE - 1] = 0;
}

// The entry would replace the archive being read: never, whatever the answers.
static bool isArchiveItself(ArchiveReader* reader, const char* name, const WideChar* nameW) {
  return isSameFile(name, nameW, &reader->file);
}

bool ExtractionRun::extractFileEntry(ExtractSettings* settings, ArchiveReader* reader) {
  if (stopBlockSeen) return false;
  FileHeader* header = &reader->fileHeader;
  previousExtracted = false;
  oemToAnsi(header->name, header->name);
  char entryName[NAME_SIZE];
  WideChar entryNameW[NAME_SIZE];
  strCopyBounded(entryName, header->name, NAME_SIZE);
  entryNameW[0] = 0;
  bool selected = matchesAnyMask(settings, entryName);
  bool unicode = (header->flags & FILE_UNICODE_NAME) != 0;
  if (unicode) {
    toSafeRelativeW(header->nameW, entryNameW);
    char converted[NAME_SIZE];
    if (wideToAnsi(entryNameW, converted, NAME_SIZE) && isValidName(converted)) strCopy(entryName, converted);
  }
  makeSafeRelative(entryName);
  // Nothing may be created outside the destination, nor may the folder itself change.
  bool unsafe = !staysBelowDestination(entryName, stepAnsiChar) ||
                (entryNameW[0] && !staysBelowDestination(entryNameW, stepWideChar));

  // A volume label has no data: the next header follows this one.
  if (header->hostSystem <= 2 && (header->attributes & ATTR_VOLUME)) return true;
  if (header->flags & FILE_VERSION) selected = false;
  if (selected && unsafe) {
    // Left out, and said so: the user learns that the install is not complete.
    reportCreateError(reader->archiveName, header->name);
    if (!isValidName(header->name)) reportEngineError(reader->archiveName, loadText(MSG_INVALID_NAME), header->name);
    setErrorCode(EXIT_CREATE);
    selected = false;
  }
  if (header->hostSystem >= 3) header->attributes = header->isDirectory() ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  dataIo.splitContinues = (header->flags & FILE_SPLIT_AFTER) != 0;
  dataIo.nextVolumeMissing = false;
  reader->file.seekOrReport(reader->nextBlockPos - (int64)header->packedSize, SeekOrigin::Start);

  bool extract = false;
  // In a solid archive an entry that is not wanted is still decoded, to keep the stream in step.
  bool skipSolid = !selected;
  if (selected || reader->solid) {
    if (!showFileProgress(entryName, skipSolid)) return false;
    bool encrypted = (header->flags & FILE_ENCRYPTED) != 0;
    if (encrypted && settings->password[0] == 0 &&
        !askPassword(PASSWORD_FOR_FILE, reader->archiveName, settings->password, PASSWORD_SIZE)) {
      reportError(0);
      reportError(loadText(MSG_WRONG_PASSWORD), reader->archiveName);
      passwordRefused = true;
      return false;
    }
    joinName(destName, settings->destinationPrefix, entryName);
    if (unicode && entryNameW[0])
      joinNameW(destNameW, settings->destinationPrefix, entryNameW);
    else
      destNameW[0] = 0;
    extract = !skipSolid && !(header->flags & FILE_SPLIT_BEFORE);
    if (encrypted && settings->password[0] == 0) {
      setErrorCode(EXIT_WARNING);
      extract = false;
    }
    // Encrypted data of a version older than the cipher cannot be decrypted: refused like an unknown method.
    bool decodable = (isDecodableVersion(header->decoderVersion) || header->method == METHOD_STORED) &&
                     !(encrypted && header->decoderVersion < KDF_FIRST_VERSION);
    if (!decodable) {
      reportEngineError(reader->archiveName, loadText(MSG_UNKNOWN_METHOD), entryName);
      extract = false;
      setErrorCode(EXIT_WARNING);
    }
    if (header->isDirectory()) {
      if (extract) extractDirectory(settings, reader);
      reader->seekToNext();
      return true;
    }
    extract = extractFileData(settings, reader, extract, skipSolid, entryName);
  }
  if (dataIo.nextVolumeMissing || !reader->file.isOpen()) return false;
  if (!extract) {
    if (reader->solid) return skipSolid;
    reader->seekToNext();
  }
  return true;
}

void ExtractionRun::extractDirectory(ExtractSettings* settings, ArchiveReader* reader) {
  FileHeader* header = &reader->fileHeader;
  fileCount++;
  if (settings->command == COMMAND_TEST) return;
  bool created = createDirectory(destName, destNameW, header->attributes) == 0;
  uint32 existing = created ? ATTR_INVALID : getFileAttributes(destName, destNameW);
  // A folder that is there already needs no walk over its parents: repeated
  // entries of one deep folder stay cheap.
  if (!created && !isDirectoryAttributes(existing)) {
    if (existing != ATTR_INVALID && !isArchiveItself(reader, destName, destNameW)) {
      // A file stands where the folder goes: the user decides, as for a file.
      bool declined;
      createForExtraction(settings, 0, destName, destNameW, header->modTime, header->unpackedSize, &declined);
    }
    createPath(destName, destNameW, true);
    created = createDirectory(destName, destNameW, header->attributes) == 0;
  }
  if (created) {
    previousExtracted = true;
    const TimeRecord *modification, *creation, *access;
    selectRestoredTimes(settings, header, &modification, &creation, &access);
    setDirectoryTimes(destName, modification, creation, access);
    rememberFolderTimes(modification, creation, access);
  } else if (isDirectoryAttributes(getFileAttributes(destName, destNameW))) {
    setFileAttributes(destName, destNameW, header->attributes);
    previousExtracted = true;
  } else {
    reportEngineError(reader->archiveName, loadText(MSG_CANNOT_CREATE_FOLDER), destName);
    setErrorCode(EXIT_CREATE);
  }
}

bool ExtractionRun::createDestination(ExtractSettings* settings, ArchiveReader* reader, File* file) {
  FileHeader* header = &reader->fileHeader;
  if (isArchiveItself(reader, destName, destNameW)) {
    reportCreateError(reader->archiveName, destName);
    setErrorCode(EXIT_CREATE);
    return false;
  }
  bool declined = false;
  // A reserved device name would open the device: it goes straight to its repaired form.
  if (!hasDeviceName(destName) && !hasDeviceNameW(destNameW) &&
      createForExtraction(settings, file, destName, destNameW, header->modTime, header->unpackedSize, &declined))
    return true;
  if (declined) return false;
  reportCreateError(reader->archiveName, destName);
  setErrorCode(EXIT_CREATE);
  if (isValidName(destName)) return false;
  reportEngineError(reader->archiveName, loadText(MSG_INVALID_NAME), destName);
  replaceInvalidChars(destName, true);
  destNameW[0] = 0;
  createPath(destName, 0, true);
  if (createForExtraction(settings, file, destName, 0, header->modTime, header->unpackedSize, &declined)) return true;
  reportCreateError(reader->archiveName, destName);
  return false;
}

bool ExtractionRun::extractFileData(ExtractSettings* settings, ArchiveReader* reader, bool extract, bool skipSolid,
                                    const char* entryName) {
  FileHeader* header = &reader->fileHeader;
  bool testOnly = settings->command == COMMAND_TEST;
  File file;
  if (extract && !testOnly) extract = createDestination(settings, reader, &file);
  if (!extract && reader->solid) skipSolid = testOnly = extract = true;
  if (!extract) return false;
  if (!skipSolid) {
    if (file.isDevice()) {
      reportEngineError(reader->archiveName, loadText(MSG_DEVICE), destName);
      stopOnFileFailure(FileFailure::Write, destName);
    }
    fileCount++;
  }

  dataIo.start(reader, header, testOnly ? 0 : &file);
  dataIo.setDataEncryption((header->flags & FILE_ENCRYPTED) ? header->decoderVersion : 0, settings->password,
                           (header->flags & FILE_SALT) ? header->salt : 0,
                           header->decoderVersion >= KDF_INTACT_INPUT_VERSION);
  dataIo.skipDataCrc = skipSolid;

  uint64 packed = header->packedSize, unpacked = header->unpackedSize;
  bool preallocated = !testOnly && !reader->brokenHeader && packed > unpacked / PREALLOCATE_MAX_RATIO &&
                      (unpacked < PREALLOCATE_LARGE_SIZE || (uint64)dataIo.archiveLength > packed);
  if (preallocated) {
    uint64 limit = header->method == METHOD_STORED ? packed : packed * PREALLOCATE_PACKED_MULTIPLE;
    file.preallocate((int64)(unpacked < limit ? unpacked : limit));
  }

  if (!(header->flags & FILE_SPLIT_BEFORE)) {
    if (header->method == METHOD_STORED) {
      dataIo.unstore((int64)unpacked);
    } else {
      decoder.destinationSize = unpacked;
      decoder.decodeFile(header->decoderVersion, (header->flags & FILE_SOLID) != 0);
    }
  }
  // Data shorter than its announced size must not leave the reserved tail behind.
  if (preallocated) file.truncate();
  if (reader->file.isOpen()) reader->seekToNext();

  // Data that never reached its final piece is cut short, whatever the CRC of the
  // pieces read says: a non-final piece carries the CRC of its own packed bytes.
  bool cutShort = dataIo.splitContinues || dataIo.nextVolumeMissing;
  bool broken = false;
  if (!skipSolid && (cutShort || ~dataIo.dataCrc != header->dataCrc)) {
    bool encrypted = (header->flags & FILE_ENCRYPTED) != 0;
    reportEngineError(reader->archiveName, loadText(encrypted ? MSG_ENCRYPTED_CRC : MSG_CRC), entryName);
    broken = true;
    setErrorCode(EXIT_CRC);
  }
  // A broken or test-only file is never closed: destroying it removes what was written.
  if (!testOnly && !broken) {
    const TimeRecord *modification, *creation, *access;
    selectRestoredTimes(settings, header, &modification, &creation, &access);
    file.setTimes(modification, creation, access);
    file.close();
    file.setAttributes(header->attributes);
    previousExtracted = true;
  }
  return true;
}
