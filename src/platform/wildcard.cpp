// Name comparison and wildcard matching.
#include "platform/names.h"
#include "platform/sys.h"
#include "platform/text.h"

int compareNoCase(const char* a, const char* b) { return sysCompareNoCase(a, -1, b, -1); }

// The length of s, at most n: the comparison never reads past a terminator.
static int boundedLength(const char* s, size_t n) {
  size_t length = 0;
  while (length < n && s[length]) length++;
  return (int)length;
}

int compareNoCaseN(const char* a, const char* b, size_t n) {
  return sysCompareNoCase(a, boundedLength(a, n), b, boundedLength(b, n));
}

int compareExact(const char* a, const char* b) { return strEqual(a, b) ? 0 : -1; }
int compareExactN(const char* a, const char* b, size_t n) { return strEqualN(a, b, n) ? 0 : -1; }

static int compareNames(const char* a, const char* b, bool caseSensitive) {
  return caseSensitive ? compareExact(a, b) : compareNoCase(a, b);
}

static int compareNamesN(const char* a, const char* b, size_t n, bool caseSensitive) {
  return caseSensitive ? compareExactN(a, b, n) : compareNoCaseN(a, b, n);
}

static int foldCase(char c, bool caseSensitive) {
  return caseSensitive ? (byte)c : sysCharUpper((byte)c);
}

// The rest of a mask after a '*' against the rest of a name.
static bool matchAfterStar(const char* mask, const char* name, bool caseSensitive) {
  if (*mask == 0) return true;
  if (*mask == '.') {
    if (mask[1] == '*' && mask[2] == 0) return true;
    const char* dot = findCharMb(name, '.');
    if (mask[1] == 0) return dot == 0 || dot[1] == 0;
    if (dot) {
      // '*.ext' against a name with one dot: compare the extensions directly.
      if (!strFindAnyOf(mask, "*?") && !findCharMb(dot + 1, '.'))
        return compareNames(mask + 1, dot + 1, caseSensitive) == 0;
      name = dot;
    }
  }
  for (; *name; name++)
    if (wildcardMatch(mask, name, caseSensitive)) return true;
  return false;
}

bool wildcardMatch(const char* mask, const char* name, bool caseSensitive) {
  for (;;) {
    int m = foldCase(*mask++, caseSensitive);
    int n = foldCase(*name, caseSensitive);
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      name++;
    } else if (m == '*') {
      return matchAfterStar(mask, name, caseSensitive);
    } else if (m == n) {
      name++;
    } else {
      // A trailing '.' of the mask matches the end of a name without extension.
      return m == '.' && n == 0 && wildcardMatch(mask, name, caseSensitive);
    }
  }
}

// Names with this prefix are the archive's own service files: no mask selects them.
static bool isServiceName(const char* name) {
  static const char prefix[] = "__kex_";
  return compareNoCaseN(name, prefix, sizeof prefix - 1) == 0;
}

// Mode 4 is the one the module uses: a folder mask selects everything inside it.
bool matchMask(const char* mask, const char* name, int mode, bool caseSensitive) {
  size_t maskLength = strLength(mask);
  if (compareNamesN(mask, name, maskLength, caseSensitive) == 0 &&
      boundedLength(name, maskLength) == (int)maskLength &&
      (name[maskLength] == 0 || isSeparator(name[maskLength])))
    return true;
  char maskDir[NAME_SIZE], nameDir[NAME_SIZE];
  getDirectoryPart(mask, maskDir, NAME_SIZE);
  getDirectoryPart(name, nameDir, NAME_SIZE);
  if (compareNames(mask, nameDir, caseSensitive) == 0) return true;
  if (containsWildcards(maskDir, 0)) return wildcardMatch(mask, name, caseSensitive);
  if (containsWildcards(mask, 0)) {
    if (*maskDir && compareNamesN(maskDir, nameDir, strLength(maskDir), caseSensitive) != 0)
      return false;
  } else if (compareNames(maskDir, nameDir, caseSensitive) != 0) {
    return false;
  }
  const char* namePart = pointToName(name);
  if (isServiceName(namePart)) return false;
  return wildcardMatch(pointToName(mask), namePart, caseSensitive);
}
