/*
 * Decides whether a text counts as HTML and converts between plain text and HTML without a window.
 * plainTextToHtml rewrites a plain text in place through a scratch buffer that opens with a fixed
 * style block, turns runs of line breaks into "<br>" and repeated spaces into "&nbsp;".
 * htmlToPlainText goes the other way: it drops tags, style blocks and entities, turns "</p>" and
 * "<br>" back into line breaks and folds runs of blanks into one space. hasClosingTag is the test
 * both directions share.
 */
#include "htmlview/html_text.h"

#include "platform/text.h"

static const char PLAIN_STYLE[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool hasClosingTag(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    // Looks only from offset 2 to 19 and stops at the terminator, so "</b>" (the '>' at offset 3)
    // is a tag, but "</" followed by 20 letters is not.
    for (int i = 2; i <= 19 && p[i] != 0; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

static bool isLineBreak(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

void plainTextToHtml(char* text) {
  size_t length = strLength(text);
  char* html = (char*)memAlloc(6 * length + 256);
  if (html == 0) return;
  char* out = strCopy(html, PLAIN_STYLE);
  for (const char* p = text; *p != 0;) {
    if (isLineBreak(p) && isLineBreak(p + 2)) {
      // A run of k line breaks makes k - 1 "<br>" and keeps none of the breaks.
      for (p += 2; isLineBreak(p); p += 2) out = strCopy(out, "<br>");
    } else if (p[0] == ' ' && p > text && p[-1] == ' ') {
      // Only the second and later spaces of a run are replaced, so "a   b" becomes "a
      // &nbsp;&nbsp;b" and the first space still allows a line wrap.
      out = strCopy(out, "&nbsp;");
      p++;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
  strCopy(text, html);
  memFree(html);
}

static bool startsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    char c = *text;
    // Only the text side is lower-cased, so callers must pass prefixes that are already lower
    // case.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != *prefix) return false;
  }
  return true;
}

// Position after the first occurrence of tag, or the end of the text.
static const char* skipPast(const char* p, const char* tag) {
  // When the tag never appears, this returns the terminator, so an unclosed tag or style block
  // hides the rest of the text.
  for (; *p != 0; p++)
    if (startsWithNoCase(p, tag)) return p + strLength(tag);
  return p;
}

static bool startsEntity(const char* p) {
  // Entities are dropped rather than decoded, and '&' counts as one only if a ';' follows within
  // 20 characters.
  for (int i = 1; i <= 20 && p[i] != 0; i++)
    if (p[i] == ';') return true;
  return false;
}

char* htmlToPlainText(const char* text) {
  bool isHtml = hasClosingTag(text);
  // The output never outgrows the input: "</p>" keeps its 4 bytes, "<br>" shrinks to 2 and every
  // other step copies one byte or less.
  char* plain = (char*)memAlloc(strLength(text) + 1);
  if (plain == 0) return 0;
  char* out = plain;
  for (const char* p = text; *p != 0;) {
    // Line breaks become spaces only in HTML; in plain text they are copied, and runs of blanks
    // still fold to one space.
    bool endsInBlank = out > plain && out[-1] == ' ';
    if (*p == '<') {
      if (startsWithNoCase(p, "</p>")) {
        out = strCopy(out, "\r\n\r\n");
        p += 4;
      } else if (startsWithNoCase(p, "<br>")) {
        out = strCopy(out, "\r\n");
        p += 4;
      } else if (startsWithNoCase(p, "<style>")) {
        p = skipPast(p, "</style>");
      } else {
        p = skipPast(p, ">");
      }
    } else if (isHtml && (*p == '\r' || *p == '\n')) {
      if (!endsInBlank) *out++ = ' ';
      p++;
    } else if (isHtml && *p == '&' && startsEntity(p)) {
      p = strFindChar(p, ';') + 1;
    } else if (*p == ' ') {
      if (!endsInBlank) *out++ = ' ';
      p++;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
  return plain;
}
