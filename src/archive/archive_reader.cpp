#include "archive/archive_reader.h"

#include "archive/block_reader.h"
#include "core/engine_ui.h"
#include "core/error_state.h"

enum {
  SCAN_BUFFER_SIZE = 0x80000,
  SCAN_READ_SIZE = SCAN_BUFFER_SIZE - 16,
  // Blocks from here on are encrypted when the archive has encrypted headers.
  ENCRYPTED_HEADERS_START = MARKER_SIZE + MAIN_HEADER_SIZE,
  MAX_CIPHER_VERSION = 36,
  BREAK_CHECK_INTERVAL = 128,
};

void makeArchiveMarker(byte* out) {
  // Kept scrambled so that the marker never appears in the module image.
  static const byte scrambled[MARKER_SIZE] = {0x4B ^ 0xA5, 0x65 ^ 0xA5, 0x78 ^ 0xA5, 0x21 ^ 0xA5,
                                              0x1A ^ 0xA5, 0x07 ^ 0xA5, 0x00 ^ 0xA5};
  static volatile byte key = 0xA5;
  for (int i = 0; i < MARKER_SIZE; i++) out[i] = scrambled[i] ^ key;
}

static void initFileHeader(FileHeader* header) {
  fillBytes(header, 0, sizeof *header);
  header->serviceData.init();
}

ArchiveReader::ArchiveReader(char* password) : passwordBuffer(password ? password : ownPassword) {
  archiveName[0] = 0;
  archiveNameW[0] = 0;
  fillBytes(marker, 0, sizeof marker);
  archiveStart = 0;
  currentBlockPos = nextBlockPos = 0;
  currentBlockType = 0;
  fillBytes(&block, 0, sizeof block);
  fillBytes(&mainHeader, 0, sizeof mainHeader);
  initFileHeader(&fileHeader);
  initFileHeader(&subHeader);
  fillBytes(&endHeader, 0, sizeof endHeader);
  computedCrc = 0;
  solid = hasComment = encryptedHeaders = brokenHeader = false;
  fillBytes(headerSalt, 0, sizeof headerSalt);
  fillBytes(&headerCrypt, 0, sizeof headerCrypt);
  aesEnsureTables();
  fillBytes(ownPassword, 0, sizeof ownPassword);
  file.openShared = true;
}

ArchiveReader::~ArchiveReader() {
  fileHeader.serviceData.release();
  subHeader.serviceData.release();
  fillBytes(ownPassword, 0, sizeof ownPassword);
}

bool ArchiveReader::openArchive(const char* nameA, const WideChar* nameW) {
  if (!file.openOrReport(nameA, nameW)) return false;
  strCopyBounded(archiveName, file.fileName, NAME_SIZE);
  wideCopyN(archiveNameW, file.fileNameW, NAME_SIZE);
  archiveNameW[NAME_SIZE - 1] = 0;
  if (isArchive(false)) return true;
  // A refusal that closed the file has already said why.
  if (file.isOpen()) {
    reportEngineError(archiveName, loadText(MSG_BAD_ARCHIVE));
    file.close();
  }
  return false;
}

void ArchiveReader::checkArchive(bool enableBroken) {
  if (isArchive(enableBroken)) return;
  reportEngineError(archiveName, loadText(MSG_BAD_ARCHIVE));
  stopWithCode(EXIT_FATAL);
}

// Leaves the file right after the marker; archiveStart says where it begins.
bool ArchiveReader::findMarker() {
  byte expected[MARKER_SIZE];
  makeArchiveMarker(expected);
  if (file.read(marker, MARKER_SIZE) != MARKER_SIZE) return false;
  if (bytesEqual(marker, expected, MARKER_SIZE)) {
    archiveStart = 0;
    return true;
  }
  byte* buffer = (byte*)memAllocOrStop(SCAN_BUFFER_SIZE);
  int64 scanStart = file.tell();
  int scanned = file.read(buffer, SCAN_READ_SIZE);
  if (scanned < 0) scanned = 0;
  // The bytes just past the scanned range finish a marker that starts at its end.
  int available = scanned;
  if (scanned == SCAN_READ_SIZE) {
    int tail = file.read(buffer + scanned, MARKER_SIZE - 1);
    if (tail > 0) available += tail;
  }
  bool found = false;
  for (int i = 0; i < scanned && i + MARKER_SIZE <= available; i++) {
    if (buffer[i] == expected[0] && bytesEqual(buffer + i, expected, MARKER_SIZE)) {
      archiveStart = (uint32)(scanStart + i);
      file.seekOrReport(archiveStart, SeekOrigin::Start);
      found = file.read(marker, MARKER_SIZE) == MARKER_SIZE;
      break;
    }
  }
  memFree(buffer);
  return found;
}

bool ArchiveReader::isArchive(bool enableBroken) {
  solid = hasComment = encryptedHeaders = false;
  fillBytes(&mainHeader, 0, sizeof mainHeader);
  mainHeader.blockType = BLOCK_MAIN;
  mainHeader.headerSize = MAIN_HEADER_SIZE;
  if (!findMarker()) return false;
  if (readHeader() == 0 || currentBlockType != BLOCK_MAIN) return false;
  seekToNext();
  if (computedCrc != mainHeader.headerCrc) {
    reportEngineError(archiveName, loadText(MSG_MAIN_HEADER_DAMAGED));
    if (!enableBroken) return false;
  }
  hasComment = (mainHeader.flags & ARC_OLD_COMMENT) != 0;
  solid = (mainHeader.flags & ARC_SOLID) != 0;
  encryptedHeaders = (mainHeader.flags & ARC_ENCRYPTED_HEADERS) != 0;
  if (mainHeader.cipherVersion > MAX_CIPHER_VERSION) {
    setErrorCode(EXIT_WARNING);
    return false;
  }
  scanForComment();
  // Reading the first headers may have refused the archive and closed it.
  return file.isOpen();
}

// A "CMT" sub-block among the blocks right after the main header means a comment.
void ArchiveReader::scanForComment() {
  int64 savedCurrent = currentBlockPos, savedNext = nextBlockPos;
  {
    FilePositionGuard guard(&file);
    while (readHeader() != 0 && currentBlockType == BLOCK_SUB) {
      if (strEqual(subHeader.name, "CMT")) hasComment = true;
      seekToNext();
    }
  }
  currentBlockPos = savedCurrent;
  nextBlockPos = savedNext;
}

// The salt in clear, then the header key from the password, asked for when none is known yet.
bool ArchiveReader::readEncryptedHeaderStart() {
  if (file.read(headerSalt, SALT_SIZE) != SALT_SIZE) return false;
  char* pass = password();
  if (pass[0] == 0 && !askPassword(PASSWORD_FOR_HEADERS, archiveName, pass, PASSWORD_SIZE)) {
    file.close();
    // A user who cancelled stopped the run; with no one to ask, the archive cannot be read.
    stopWithCode(currentStopState() != STOP_NONE ? EXIT_USER_BREAK : EXIT_FATAL);
  }
  deriveKey(&headerCrypt, pass, headerSalt, mainHeader.cipherVersion >= KDF_INTACT_INPUT_VERSION, false);
  return true;
}

// The 7 bytes in front of the file position are zero; the position stays.
bool ArchiveReader::reservedSpaceIsZero() {
  enum { RESERVED_SIZE = 7 };
  FilePositionGuard guard(&file);
  byte reserved[RESERVED_SIZE];
  int64 position = file.tell();
  if (position < RESERVED_SIZE || !file.seek(position - RESERVED_SIZE, SeekOrigin::Start) ||
      file.read(reserved, RESERVED_SIZE) != RESERVED_SIZE)
    return false;
  for (int i = 0; i < RESERVED_SIZE; i++) {
    if (reserved[i] != 0) return false;
  }
  return true;
}

int ArchiveReader::refuseHeader(int messageId, const char* name, int exitCode) {
  reportEngineError(archiveName, loadText(messageId), name);
  brokenHeader = true;
  setErrorCode(exitCode);
  return 0;
}

void ArchiveReader::checkFileHeaderCrc(BlockReader* reader, FileHeader* header) {
  uint16 crc = (uint16)~reader->checksum((header->flags & FILE_PARTIAL_CRC) != 0);
  if (crc == header->headerCrc) return;
  if (header->blockType == BLOCK_SUB) {
    size_t length = strLength(header->name);
    strCopyBounded(header->name + length, "- ???", NAME_SIZE - length);
  }
  brokenHeader = true;
  setErrorCode(EXIT_WARNING);
  reportEngineError(archiveName, loadText(MSG_HEADER_DAMAGED), oemToAnsiStatic(header->name));
}

int ArchiveReader::readHeader() {
  if (!file.isOpen()) return 0;
  currentBlockPos = file.tell();
  bool encrypted = encryptedHeaders && currentBlockPos >= (int64)archiveStart + ENCRYPTED_HEADERS_START;
  if (encrypted && !readEncryptedHeaderStart()) return 0;
  BlockReader reader(&file, encrypted ? &headerCrypt.decryptor : 0);
  if (reader.read(BLOCK_HEADER_SIZE) == 0) {
    int64 length = file.fileLength();
    if (currentBlockPos > length || nextBlockPos > length) {
      reportEngineError(archiveName, loadText(MSG_UNEXPECTED_END));
      setErrorCode(EXIT_WARNING);
    }
    return 0;
  }
  block.headerCrc = reader.get2();
  block.blockType = reader.get1();
  block.flags = reader.get2();
  block.headerSize = reader.get2();
  if (block.headerSize < BLOCK_HEADER_SIZE) return refuseHeader(MSG_HEADER_DAMAGED, "???", EXIT_CRC);
  bool shortHeader = block.blockType == BLOCK_OLD_COMMENT ||
                     (block.blockType == BLOCK_MAIN && (block.flags & ARC_OLD_COMMENT));
  reader.read(shortHeader ? MAIN_HEADER_SIZE - BLOCK_HEADER_SIZE : block.headerSize - BLOCK_HEADER_SIZE);

  // Positions stay far below 2^63; a size that would overflow marks the header damaged below.
  uint64 next = (uint64)currentBlockPos + block.headerSize;
  switch (block.blockType) {
    case BLOCK_MAIN:
      static_cast<BlockHeader&>(mainHeader) = block;
      parseMainHeader(&reader, &mainHeader);
      break;
    case BLOCK_END:
      static_cast<BlockHeader&>(endHeader) = block;
      parseEndHeader(&reader, &endHeader);
      break;
    case BLOCK_FILE:
    case BLOCK_SUB: {
      FileHeader* header = block.blockType == BLOCK_FILE ? &fileHeader : &subHeader;
      static_cast<BlockHeader&>(*header) = block;
      parseFileHeader(&reader, header, block.blockType == BLOCK_SUB);
      next = header->packedSize > (uint64)INT64_MAX - next ? 0 : next + header->packedSize;
      checkFileHeaderCrc(&reader, header);
      break;
    }
    default:
      if (block.flags & BLOCK_HAS_DATA) next += reader.get4();
      break;
  }
  computedCrc = (uint16)~reader.checksum(false);
  currentBlockType = block.blockType;
  if (encrypted) {
    // The salt and the padding to whole cipher blocks lie between this block and the next.
    next += (uint64)(reader.bufferSize() - reader.dataSize()) + SALT_SIZE;
    // A wrong password shows here: the decrypted bytes do not match their checksum.
    bool reservedEnd = block.blockType == BLOCK_END && (endHeader.flags & END_RESERVED_SPACE) && reservedSpaceIsZero();
    if (computedCrc != block.headerCrc && !reservedEnd) {
      file.close();
      return refuseHeader(MSG_ENCRYPTED_CRC, archiveName, EXIT_CRC);
    }
  }
  nextBlockPos = (int64)next;
  if (nextBlockPos <= currentBlockPos) return refuseHeader(MSG_HEADER_DAMAGED, "???", EXIT_CRC);
  return reader.dataSize();
}

void ArchiveReader::seekToNext() {
  // Nothing can be read past the end; a damaged size must not ask the system
  // for a position it refuses, which would be fatal.
  int64 length = file.fileLength();
  file.seekOrReport(nextBlockPos < length ? nextBlockPos : length, SeekOrigin::Start);
}

int ArchiveReader::searchBlock(int blockType) {
  for (int count = 1;; count++) {
    int size = readHeader();
    if (size == 0) return 0;
    if (count % BREAK_CHECK_INTERVAL == 0) checkUserBreak();
    if (currentBlockType == blockType) return size;
    if (currentBlockType == BLOCK_END) return 0;
    seekToNext();
  }
}

int ArchiveReader::searchSubBlock(const char* name) {
  for (;;) {
    int size = readHeader();
    if (size == 0) return 0;
    if (currentBlockType == BLOCK_SUB && strEqual(subHeader.name, name)) return size;
    if (currentBlockType == BLOCK_END) return 0;
    seekToNext();
  }
}
