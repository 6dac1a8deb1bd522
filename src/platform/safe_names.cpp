// Stored names made safe to create: never absolute, never leaving the destination,
// and free of characters the file system refuses.
#include "platform/names.h"
#include "platform/text.h"

// Moves past every "<sep>..<sep>" sequence: what follows the last one is kept.
template <class Char>
static Char* skipParentReferences(Char* name, Char* (*step)(Char*)) {
  Char* start = name;
  for (Char* p = name; *p; p = step(p))
    if (isSeparator(p[0]) && p[1] == '.' && p[2] == '.' && isSeparator(p[3])) start = p + 4;
  return start;
}

// Past a run of separators and dots, stopping after its last separator.
template <class Char>
static Char* skipSeparatorsAndDots(Char* p) {
  Char* after = p;
  for (; *p == '.' || isSeparator(*p); p++)
    if (isSeparator(*p)) after = p + 1;
  return after;
}

// '\\server\share\' prefix: the position after it, or p when incomplete.
template <class Char>
static Char* skipUncPrefix(Char* p, Char* (*step)(Char*)) {
  if (p[0] != '\\' || p[1] != '\\') return p;
  Char* serverEnd = p + 2;
  while (*serverEnd && *serverEnd != '\\') serverEnd = step(serverEnd);
  if (!*serverEnd) return p;
  Char* shareEnd = serverEnd + 1;
  while (*shareEnd && *shareEnd != '\\') shareEnd = step(shareEnd);
  return *shareEnd ? shareEnd + 1 : p;
}

template <class Char>
static Char* safeRelative(Char* name, Char* (*step)(Char*), bool uncAfterDrive) {
  Char* q = skipParentReferences(name, step);
  while (*q) {
    Char* p = q;
    bool drive = q[0] != 0 && q[1] == ':';
    if (drive) p = q + 2;
    if (!drive || uncAfterDrive) p = skipUncPrefix(p, step);
    Char* r = skipSeparatorsAndDots(p);
    if (r == q) break;
    q = r;
  }
  // A lone ".." names the parent in both forms.
  if (q[0] == '.' && q[1] == '.' && q[2] == 0) q += 2;
  return q;
}

static char* stepAnsi(char* p) { return stepChar(p); }
static WideChar* stepWide(WideChar* p) { return p + 1; }

char* toSafeRelative(char* name, char* out) {
  char* result = safeRelative(name, stepAnsi, false);
  if (out) strCopyBounded(out, result, NAME_SIZE);
  return result;
}

WideChar* toSafeRelativeW(WideChar* name, WideChar* out) {
  WideChar* result = safeRelative(name, stepWide, true);
  if (out) {
    wideCopyN(out, result, NAME_SIZE);
    out[NAME_SIZE - 1] = 0;
  }
  return result;
}

static const char* const invalidStrict = "?*<>|\"";

template <class Char>
static bool sameLetters(const Char* p, const char* upper, size_t n) {
  for (size_t i = 0; i < n; i++)
    if ((p[i] & ~0x20) != upper[i]) return false;
  return true;
}

// Superscript one, two and three are device digits too: one unit of a wide name,
// two bytes of an ANSI name when the code page is UTF-8.
static size_t superscriptDigitLength(const WideChar* p) { return *p == 0xB9 || *p == 0xB2 || *p == 0xB3 ? 1 : 0; }
static size_t superscriptDigitLength(const char* p) {
  return (byte)p[0] == 0xC2 && ((byte)p[1] == 0xB9 || (byte)p[1] == 0xB2 || (byte)p[1] == 0xB3) ? 2 : 0;
}

// Length of the device name that the component at p starts with (the whole stem
// before its first dot, trailing spaces aside), 0 when it is an ordinary name.
template <class Char>
static size_t deviceStemLength(const Char* p) {
  size_t stem = 0;
  while (p[stem] && p[stem] != '.' && !isSeparator(p[stem])) stem++;
  size_t trimmed = stem;
  while (trimmed > 0 && p[trimmed - 1] == ' ') trimmed--;
  static const char* const threeLetters[] = {"CON", "PRN", "AUX", "NUL"};
  if (trimmed == 3)
    for (const char* device : threeLetters)
      if (sameLetters(p, device, 3)) return 3;
  if ((trimmed == 6 && sameLetters(p, "CONIN", 5) && p[5] == '$') ||
      (trimmed == 7 && sameLetters(p, "CONOUT", 6) && p[6] == '$'))
    return trimmed;
  if (!sameLetters(p, "COM", 3) && !sameLetters(p, "LPT", 3)) return 0;
  if (trimmed == 4 && p[3] >= '1' && p[3] <= '9') return 4;
  size_t digit = trimmed > 3 ? superscriptDigitLength(p + 3) : 0;
  return digit != 0 && trimmed == 3 + digit ? trimmed : 0;
}

static const char* nextComponent(const char* p) {
  while (*p && !isSeparator(*p)) p = stepChar(p);
  return *p ? p + 1 : p;
}
static const WideChar* nextComponent(const WideChar* p) {
  while (*p && !isSeparator(*p)) p++;
  return *p ? p + 1 : p;
}

template <class Char>
static bool anyDeviceName(const Char* name) {
  for (const Char* p = name; *p; p = nextComponent(p))
    if (deviceStemLength(p) != 0) return true;
  return false;
}

bool hasDeviceName(const char* name) { return anyDeviceName(name); }
bool hasDeviceNameW(const WideChar* name) { return anyDeviceName(name); }

bool isValidName(const char* name) {
  for (const char* p = name; *p; p = stepChar(p)) {
    if (*p == ':' && p - name >= 2) return false;
    if ((byte)*p < 0x20) return false;
  }
  return *name != 0 && !strFindAnyOf(name, invalidStrict) && !hasDeviceName(name);
}

void replaceInvalidChars(char* name, bool strict) {
  const char* invalid = strict ? invalidStrict : "?*";
  for (char* p = name; *p; p = stepChar(p)) {
    bool bad = strFindChar(invalid, *p) != 0 || (strict && (byte)*p < 0x20) ||
               (*p == ':' && p - name >= 2);
    if (bad) *p = '_';
  }
  if (!strict) return;
  // A device name gets a '_' after its stem ("CON.txt" -> "CON_.txt"); a name at
  // the buffer's end loses its last byte for it.
  for (char* p = name; *p; p = (char*)nextComponent(p)) {
    size_t stem = deviceStemLength(p);
    if (stem == 0) continue;
    size_t tail = strLength(p + stem) + 1;
    size_t room = NAME_SIZE - 1 - (size_t)(p + stem - name);
    if (tail > room) tail = room;
    moveBytes(p + stem + 1, p + stem, tail);
    p[stem] = '_';
    name[NAME_SIZE - 1] = 0;
  }
}
