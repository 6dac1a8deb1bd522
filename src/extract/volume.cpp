#include "extract/volume.h"

#include "archive/archive_reader.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "extract/data_io.h"
#include "platform/fs.h"
#include "platform/names.h"

enum { EXTENSION_LENGTH = 3 };

// The digit that holds the volume number (the last one, unless an earlier run of
// digits after the first dot of the name part is met before a dot), or null.
static char* volumeNumberDigit(char* name) {
  char* last = 0;
  for (char* p = name; *p; p++)
    if (isDigit(*p)) last = p;
  if (!last) return 0;
  char* namePart = pointToName(name);
  char* firstDot = strFindChar(namePart, '.');
  char* p = last;
  while (p > name && isDigit(p[-1])) p--;
  for (p--; p >= name && *p != '.'; p--)
    if (isDigit(*p)) return firstDot && p > firstDot ? p : last;
  return last;
}

// A decimal counter in the name: 9 carries, and a carry past the first digit
// inserts a 1 (part9 -> part10).
static void incrementNumber(char* name, char* digit) {
  for (;; digit--) {
    if (*digit != '9') {
      (*digit)++;
      return;
    }
    *digit = '0';
    if (digit == name || !isDigit(digit[-1])) break;
  }
  size_t length = strLength(name);
  if (length + 1 >= NAME_SIZE) return;
  moveBytes(digit + 1, digit, length + 1 - (size_t)(digit - name));
  *digit = '1';
}

// .kex -> .k00 -> ... -> .k99 -> .l00; a first character past '9' becomes 'A'.
static void incrementExtension(char* extension) {
  if (strLength(extension) < EXTENSION_LENGTH || !isDigit(extension[1]) || !isDigit(extension[2])) {
    strCopy(extension, "k00");
    return;
  }
  for (int i = EXTENSION_LENGTH - 1; i > 0; i--) {
    if (extension[i] != '9') {
      extension[i]++;
      return;
    }
    extension[i] = '0';
  }
  extension[0] = extension[0] == '9' ? 'A' : (char)(extension[0] + 1);
}

void nextVolumeName(char* name, bool oldNumbering) {
  char* dot = getExtension(name);
  if (!dot) {
    size_t length = strLength(name);
    if (length + 5 > NAME_SIZE) return;
    strCopy(name + length, ".kex");
    dot = name + length;
  } else if (dot[1] == 0 || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
    if ((size_t)(dot - name) + 5 > NAME_SIZE) return;
    strCopy(dot + 1, "kex");
  }
  if (oldNumbering) {
    incrementExtension(dot + 1);
    return;
  }
  char* digit = volumeNumberDigit(name);
  if (digit) incrementNumber(name, digit);
}

// The wide name follows the narrow one in its tail: from one character before
// the digits of the volume number (or from where the two narrow names part, when
// that is earlier) to the end, so a carry (part9 -> part10) keeps the rest intact.
static void nextWideName(const char* narrow, const char* narrowNext, WideChar* wide) {
  char scratch[NAME_SIZE];
  strCopyBounded(scratch, narrowNext, NAME_SIZE);
  char* digit = volumeNumberDigit(scratch);
  size_t tailStart = digit ? (size_t)(digit - scratch) : strLength(scratch);
  while (tailStart > 0 && isDigit(scratch[tailStart - 1])) tailStart--;
  if (tailStart > 0) tailStart--;
  size_t common = 0;
  while (narrow[common] && narrow[common] == narrowNext[common]) common++;
  if (common < tailStart) tailStart = common;
  WideChar tail[NAME_SIZE];
  size_t oldTail = strLength(narrow) - tailStart, length = wideLength(wide);
  if (!ansiToWide(narrowNext + tailStart, tail, NAME_SIZE) || length < oldTail ||
      length - oldTail + wideLength(tail) >= NAME_SIZE) {
    wide[0] = 0;  // the narrow name alone then
    return;
  }
  wideCopyN(wide + length - oldTail, tail, wideLength(tail) + 1);
}

static bool openVolume(ArchiveReader* reader, const char* name, const WideChar* nameW) {
  return reader->file.open(name, nameW && nameW[0] ? nameW : 0);
}

bool switchVolume(ArchiveReader* reader, DataIo* dataIo, ExtractCommand command) {
  int blockType = reader->currentBlockType;
  FileHeader* inHand = blockType == BLOCK_SUB ? &reader->subHeader : &reader->fileHeader;
  bool split = (blockType == BLOCK_FILE || blockType == BLOCK_SUB) && (inHand->flags & FILE_SPLIT_AFTER);
  if (dataIo && split && inHand->decoderVersion >= 20 && inHand->dataCrc != 0xFFFFFFFFu &&
      dataIo->packedCrc != ~inHand->dataCrc)
    reportEngineError(reader->archiveName, loadText(MSG_PACKED_CRC), inHand->name);
  char entryName[NAME_SIZE];
  strCopyBounded(entryName, inHand->name, NAME_SIZE);

  int64 position = reader->file.tell();
  bool partNumbering = (reader->mainHeader.flags & ARC_PART_NUMBERING) != 0;
  reader->file.close();

  char next[NAME_SIZE];
  WideChar nextW[NAME_SIZE];
  strCopyBounded(next, reader->archiveName, NAME_SIZE);
  nextVolumeName(next, !partNumbering);
  wideCopyN(nextW, reader->archiveNameW, NAME_SIZE);
  nextW[NAME_SIZE - 1] = 0;
  if (nextW[0]) nextWideName(reader->archiveName, next, nextW);

  bool oldNumberingTried = !partNumbering;
  bool opened = !strEqual(next, reader->archiveName) && openVolume(reader, next, nextW);
  while (!opened) {
    if (!oldNumberingTried) {
      oldNumberingTried = true;
      char old[NAME_SIZE];
      strCopyBounded(old, reader->archiveName, NAME_SIZE);
      nextVolumeName(old, true);
      if (openVolume(reader, old, 0)) {
        strCopy(next, old);
        nextW[0] = 0;
        break;
      }
    }
    if (!askNextVolume(next)) break;
    nextW[0] = 0;
    opened = openVolume(reader, next, 0);
  }
  if (!reader->file.isOpen()) {
    reportEngineError(reader->archiveName, loadText(MSG_VOLUME_MISSING));
    if (openVolume(reader, reader->archiveName, reader->archiveNameW)) reader->file.seek(position, SeekOrigin::Start);
    return false;
  }

  strCopyBounded(reader->archiveName, next, NAME_SIZE);
  wideCopyN(reader->archiveNameW, nextW, NAME_SIZE);
  reader->checkArchive(true);
  showVolumeMessage(command, reader->archiveName);

  int size = split ? reader->searchBlock(blockType) : reader->readHeader();
  // A continuation must be the same entry, marked as one; anything else is not its data.
  if (split) {
    FileHeader* continued = blockType == BLOCK_SUB ? &reader->subHeader : &reader->fileHeader;
    // A file entry in hand has its name in ANSI since its extraction began; the
    // continuation takes the same form, here and for the switches after it.
    if (blockType == BLOCK_FILE) oemToAnsi(continued->name, continued->name);
    if (size == 0 || !(continued->flags & FILE_SPLIT_BEFORE) || !strEqual(continued->name, entryName)) return false;
  }
  if (size != 0 && reader->currentBlockType == BLOCK_FILE) {
    FileHeader* header = &reader->fileHeader;
    if (header->hostSystem >= 3) header->attributes = header->isDirectory() ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    reader->file.seekOrReport(reader->nextBlockPos - (int64)header->packedSize, SeekOrigin::Start);
  }
  if (dataIo) {
    const FileHeader* header = reader->currentBlockType == BLOCK_SUB ? &reader->subHeader : &reader->fileHeader;
    bool atEnd = reader->currentBlockType == BLOCK_END || size == 0;
    dataIo->splitContinues = !atEnd && (header->flags & FILE_SPLIT_AFTER) != 0;
    dataIo->packedBytesLeft = atEnd ? 0 : header->packedSize;
    dataIo->archiveLength = reader->file.fileLength();
    dataIo->bytesRead = 0;
    dataIo->packedCrc = 0xFFFFFFFFu;
  }
  return true;
}
