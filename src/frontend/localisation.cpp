#include "frontend/localisation.h"

#include "crypt/crc32.h"
#include "core/error_state.h"
#include "frontend/module_state.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/text.h"

MessageCatalog messageCatalog;

namespace {

enum {
  SCAN_READ_SIZE = 8192,
  SCAN_OVERLAP = 16,
  SCAN_MAX_READS = 64,
  BLOCK_READ_SIZE = 65536,
  BLOCK_SLACK = 1024,
  BLOCK_MARKER_SIZE = 13,
  ARCHIVE_PREFIX_SIZE = 6,
  LAST_LINE_LIMIT = 255,
  LINE_SEPARATOR = 0x0C,
};

// Our own data must not look like a block or an archive to the scan, so neither marker is
// stored whole: the block marker lacks its first two asterisks (and is kept behind a NUL),
// the archive marker is built from its bytes.
const char messagesPattern[] = "\0*messages***";

void makeBlockMarker(char* marker) {
  marker[0] = marker[1] = '*';
  copyBytes(marker + 2, messagesPattern + 1, BLOCK_MARKER_SIZE - 2);
}

void makeArchivePrefix(byte* prefix) {
  copyBytes(prefix, "Kex!", 4);
  prefix[4] = 0x1A;
  prefix[5] = 0x07;
}

// Offset of the block in the file, or -1 when there is none before the archive.
int64 findBlock(File* file) {
  char blockMarker[BLOCK_MARKER_SIZE];
  byte archivePrefix[ARCHIVE_PREFIX_SIZE];
  makeBlockMarker(blockMarker);
  makeArchivePrefix(archivePrefix);

  byte buffer[SCAN_READ_SIZE];
  for (int reads = 0; reads < SCAN_MAX_READS; reads++) {
    int64 position = file->tell();
    int count = file->read(buffer, SCAN_READ_SIZE);
    if (count < SCAN_OVERLAP) return -1;
    for (int i = 0; i <= count - SCAN_OVERLAP; i++) {
      if (bytesEqual(buffer + i, blockMarker, BLOCK_MARKER_SIZE)) return position + i;
      if (bytesEqual(buffer + i, archivePrefix, ARCHIVE_PREFIX_SIZE)) return -1;
    }
    // Overlapping reads catch a marker that straddles two of them.
    if (!file->seek(position + count - SCAN_OVERLAP, SeekOrigin::Start)) return -1;
  }
  return -1;
}

// Escape pairs become their character, line ends become separators; a NUL ends the text.
int unescapeBlock(char* text, int count) {
  int out = 0;
  for (int i = 0; i < count && text[i] != 0; i++) {
    char c = text[i];
    if (c == '\\' && i + 1 < count) {
      char replacement = 0;
      switch (text[i + 1]) {
        case 'n': replacement = '\n'; break;
        case 'r': replacement = '\r'; break;
        case 't': replacement = '\t'; break;
        case '"': replacement = '"'; break;
        case '\\': replacement = '\\'; break;
      }
      if (replacement) {
        text[out++] = replacement;
        i++;
        continue;
      }
    } else if (c == '\r' || c == '\n') {
      c = LINE_SEPARATOR;
    }
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

void makeKey(char* key, char kind, const char* context, const char* text) {
  uint32 crc = crc32Update(0xFFFFFFFF, &kind, 1);
  if (context) crc = crc32Update(crc, context, strLength(context));
  crc = ~crc32Update(crc, text, strLength(text));
  static const char digits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; i--, crc >>= 4) key[i] = digits[crc & 15];
}

bool lineMatches(const char* line, const char* key) {
  for (int i = 0; i < 8; i++)
    if (line[i] != key[i]) return false;
  return line[8] == '=' && line[9] == '"';
}

// The translated text of a matching line: up to the closing quote, cut to the buffer.
void copyTranslation(const char* start, char* out, size_t outSize) {
  size_t span = 0;
  while (start[span] != 0 && start[span] != LINE_SEPARATOR) span++;
  if (start[span] == LINE_SEPARATOR) {
    span++;  // the separator belongs to the copy when no closing quote ends it earlier
  } else if (span > LAST_LINE_LIMIT) {
    span = LAST_LINE_LIMIT;
  }
  for (size_t i = span; i > 0; i--) {
    if (start[i - 1] == '"') {
      span = i - 1;
      break;
    }
  }
  if (span > outSize - 1) span = outSize - 1;
  copyBytes(out, start, span);
  out[span] = 0;
}

const char* findTranslation(const char* text, const char* key) {
  const char* line = text;
  for (;;) {
    while (*line == LINE_SEPARATOR) line++;
    if (*line == 0) return 0;
    if (lineMatches(line, key)) return line + 10;
    while (*line != 0 && *line != LINE_SEPARATOR) line++;
  }
}

}  // namespace

void loadMessageBlock(MessageCatalog* catalog, const char* fileName) {
  // A bare name lives in the module's folder.
  char path[NAME_SIZE];
  if (pointToName(fileName) == fileName && moduleState.moduleName[0]) {
    getDirectoryPart(moduleState.moduleName, path, sizeof path);
    size_t length = strLength(path);
    strCopyBounded(path + length, fileName, sizeof path - length);
  } else {
    strCopyBounded(path, fileName, sizeof path);
  }

  File file;
  file.reportErrors = false;  // without a readable block the resource texts stay
  if (!file.open(path, 0)) return;
  int64 blockStart = findBlock(&file);
  if (blockStart >= 0 && file.seek(blockStart, SeekOrigin::Start)) {
    char* text = (char*)memAlloc(BLOCK_READ_SIZE + BLOCK_SLACK);
    int count = text ? file.read(text, BLOCK_READ_SIZE) : -1;
    if (count > 0) {
      catalog->length = unescapeBlock(text, count);
      catalog->text = text;
    } else if (text) {
      memFree(text);
    }
  }
  file.close();
}

void translate(const MessageCatalog* catalog, const char* defaultText, char* out, size_t outSize,
               const char* context, char kind) {
  if (outSize == 0) return;
  const char* found = 0;
  if (catalog && catalog->text) {
    char key[8];
    makeKey(key, kind, context, defaultText);
    found = findTranslation(catalog->text, key);
  }
  if (found) {
    copyTranslation(found, out, outSize);
  } else if (out != defaultText) {
    strCopyBounded(out, defaultText, outSize);
  }
}

const char* loadText(int id) {
  enum { BUFFERS = 8, SIZE = 256 };
  static char buffers[BUFFERS][SIZE];
  static int next;
  char* text = buffers[next];
  next = (next + 1) % BUFFERS;
  if (!loadResourceString(id, text, SIZE)) text[0] = 0;
  translate(&messageCatalog, text, text, SIZE, 0, KIND_STRING);
  return text;
}

bool dialogScale(const MessageCatalog* catalog, const char* dialogName, int* horizontal,
                 int* vertical) {
  char entry[1024];
  translate(catalog, "", entry, sizeof entry, dialogName, KIND_DIALOG);
  *horizontal = *vertical = 100;
  const char* star = strFindChar(entry, '*');
  if (star) {
    *horizontal = (int)parseDecimal(entry);
    *vertical = (int)parseDecimal(star + 1);
  }
  return *horizontal != 100 || *vertical != 100;
}

bool translationAsksRightToLeft(const MessageCatalog* catalog) {
  char layout[256];
  translate(catalog, "LTR", layout, sizeof layout, "LTR", KIND_DIALOG);
  return strEqual(layout, "RTL");
}
