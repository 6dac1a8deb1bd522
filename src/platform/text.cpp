// Byte and wide string primitives: what the module uses instead of a C runtime.
#include "platform/text.h"

// Filled by initDbcsTable. Until then both are zero, so stepChar treats every byte as one
// character.
bool dbcsEnabled;
bool dbcsLeadByte[256];

char* findCharMb(const char* s, char c) {
  // Steps whole characters, so a trail byte equal to c is never matched, unlike strFindChar.
  for (; *s; s = stepChar(s))
    if (*s == c) return (char*)s;
  return 0;
}

char* findLastCharMb(const char* s, char c) {
  const char* found = 0;
  // Keeps the last match. It returns null when c does not occur.
  for (; *s; s = stepChar(s))
    if (*s == c) found = s;
  return (char*)found;
}

void fillBytes(void* p, int value, size_t n) {
  byte* d = (byte*)p;
  while (n--) *d++ = (byte)value;
}

void copyBytes(void* dst, const void* src, size_t n) {
  byte* d = (byte*)dst;
  const byte* s = (const byte*)src;
  while (n--) *d++ = *s++;
}

void moveBytes(void* dst, const void* src, size_t n) {
  byte* d = (byte*)dst;
  const byte* s = (const byte*)src;
  // Copies forward when dst is at or below src and backward otherwise, so overlapping source bytes
  // are read before they are overwritten. replaceInvalidChars shifts names right by one this way.
  if (d <= s) {
    while (n--) *d++ = *s++;
  } else {
    while (n--) d[n] = s[n];
  }
}

bool bytesEqual(const void* a, const void* b, size_t n) {
  const byte* x = (const byte*)a;
  const byte* y = (const byte*)b;
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return false;
  return true;
}

size_t strLength(const char* s) {
  const char* p = s;
  while (*p) p++;
  return p - s;
}

char* strFindChar(const char* s, char c) {
  for (; *s; s++)
    if (*s == c) return (char*)s;
  return 0;
}

char* strFindLastChar(const char* s, char c) {
  const char* found = 0;
  for (; *s; s++)
    if (*s == c) found = s;
  return (char*)found;
}

char* strFindAnyOf(const char* s, const char* set) {
  for (; *s; s++)
    if (strFindChar(set, *s)) return (char*)s;
  return 0;
}

char* strCopy(char* dst, const char* src) {
  while ((*dst = *src++) != 0) dst++;
  // Returns the terminator it wrote, not dst, so further text can be appended there directly.
  return dst;
}


void strCopyBounded(char* dst, const char* src, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  // Copies at most size - 1 bytes and always terminates. For example, size 4 with "abcdef" gives
  // "abc". Size 0 writes nothing.
  for (; i + 1 < size && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
}

void strAppend(char* dst, const char* src) { strCopy(dst + strLength(dst), src); }

bool strEqual(const char* a, const char* b) {
  // Stops at the first differing byte. Reaching a terminator both strings share means they are
  // equal.
  for (; *a == *b; a++, b++)
    if (*a == 0) return true;
  return false;
}

bool strEqualN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return false;
    // A terminator shared before n bytes ends the comparison as equal.
    if (a[i] == 0) break;
  }
  return true;
}

uint32 parseDecimal(const char* s) {
  uint32 value = 0;
  // Stops at the first non-digit. For example, "12a" gives 12, and "" or "a1" gives 0.
  for (; isDigit(*s); s++) value = value * 10 + (*s - '0');
  return value;
}

int formatText(char* dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // dst must hold what the backend's formatter writes (1024 bytes in the posix backend).
  int length = formatTextV(dst, format, args);
  va_end(args);
  return length;
}

size_t wideLength(const WideChar* s) {
  const WideChar* p = s;
  while (*p) p++;
  return p - s;
}

WideChar* wideCopy(WideChar* dst, const WideChar* src) {
  while ((*dst = *src++) != 0) dst++;
  return dst;
}

void wideCopyN(WideChar* dst, const WideChar* src, size_t n) {
  // Leaves dst unterminated when src has n or more units, so callers terminate it themselves.
  for (size_t i = 0; i < n; i++)
    if ((dst[i] = src[i]) == 0) break;
}

void wideAppend(WideChar* dst, const WideChar* src) { wideCopy(dst + wideLength(dst), src); }

WideChar* wideFindChar(const WideChar* s, WideChar c) {
  for (; *s; s++)
    if (*s == c) return (WideChar*)s;
  return 0;
}

WideChar* wideFindLastChar(const WideChar* s, WideChar c) {
  const WideChar* found = 0;
  for (; *s; s++)
    if (*s == c) found = s;
  return (WideChar*)found;
}

WideChar* wideFindAnyOf(const WideChar* s, const WideChar* set) {
  for (; *s; s++)
    if (wideFindChar(set, *s)) return (WideChar*)s;
  return 0;
}

uint32 wideParseDecimal(const WideChar* s) {
  uint32 value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + (*s - '0');
  return value;
}

const WideChar* wideOrEmpty(const WideChar* p) {
  // Lets callers copy or measure a wide string that may be absent without checking for null.
  static const WideChar empty[1] = {0};
  return p ? p : empty;
}

const char* oemToAnsiStatic(const char* src) {
  // One shared buffer: each call overwrites the text returned by the previous one.
  static char buffer[NAME_SIZE];
  oemToAnsi(src, buffer);
  return buffer;
}
