#include "htmlview/html_document.h"

#include "htmlview/html_text.h"
#include "platform/names.h"
#include "platform/text.h"

enum { PLATFORM_WINDOWS = 1, PLATFORM_NT = 2 };

bool browserAllowed(uint32 platformId, uint32 majorVersion) {
  return platformId != PLATFORM_NT || majorVersion == 0 || majorVersion > 4;
}

bool declaresUtf8(uint32 platformId, uint32 buildNumber) {
  return platformId != PLATFORM_WINDOWS || (buildNumber & 0xFFFF) >= 1998;
}

static const char UTF8_HEAD[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

// ANSI -> UTF-16 -> UTF-8 at offset 3, behind the byte-order mark. It fits: a text byte
// takes at most 6 bytes either way ("&nbsp;", or 3 of UTF-8) and the markup stays under 256.
static bool convertToUtf8(char* buffer, size_t size) {
  size_t length = strLength(buffer);
  WideChar* wide = (WideChar*)memAlloc(2 * (length + 1));
  if (wide == 0) return false;
  bool done = ansiToWide(buffer, wide, (int)length + 1) && wideToUtf8(wide, buffer + 3, (int)size - 3);
  memFree(wide);
  if (done) copyBytes(buffer, "\xEF\xBB\xBF", 3);
  return done;
}

void buildDocument(char* buffer, const char* text, bool declareUtf8) {
  size_t size = documentSize(strLength(text));
  char* out = strCopy(buffer, "<html>");
  if (declareUtf8) out = strCopy(out, UTF8_HEAD);
  const char* start = text;
  while (*start == ' ') start++;
  if (compareNoCaseN(start, "<html>", 6) == 0) {
    strCopy(out, start + 6);  // the text opens the document itself and is left open
  } else {
    strCopy(strCopy(out, text), "</html>");
  }
  if (!hasClosingTag(text)) plainTextToHtml(buffer);
  if (declareUtf8 && !convertToUtf8(buffer, size)) {
    // Found again: the plain-text markup has moved it.
    char* charset = buffer;
    while (!strEqualN(charset, "charset=", 8)) charset++;
    charset[8] = '_';
  }
}
