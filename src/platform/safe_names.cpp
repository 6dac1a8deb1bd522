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

bool isValidName(const char* name) {
  for (const char* p = name; *p; p = stepChar(p)) {
    if (*p == ':' && p - name >= 2) return false;
    if ((byte)*p < 0x20) return false;
  }
  return *name != 0 && !strFindAnyOf(name, invalidStrict);
}

void replaceInvalidChars(char* name, bool strict) {
  const char* invalid = strict ? invalidStrict : "?*";
  for (char* p = name; *p; p = stepChar(p)) {
    bool bad = strFindChar(invalid, *p) != 0 || (strict && (byte)*p < 0x20) ||
               (*p == ':' && p - name >= 2);
    if (bad) *p = '_';
  }
}
