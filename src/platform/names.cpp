// Taking names apart and small checks on ANSI (multi-byte aware) and wide names.
#include "platform/names.h"

#include "platform/sys.h"
#include "platform/text.h"

// Any first character followed by ':' counts, not only a letter.
static bool hasDrive(const char* name) { return name[0] != 0 && name[1] == ':'; }

char* pointToName(const char* name) {
  // A one-character name is its own name part, so "\" gives "\" rather than an empty name.
  if (name[0] != 0 && name[1] == 0) return (char*)name;
  const char* part = 0;
  for (const char* p = name; *p; p = stepChar(p))
    if (isSeparator(*p)) part = p + 1;
  if (part) return (char*)part;
  // With no separator, "C:file" gives "file" and "file" gives itself.
  return (char*)(hasDrive(name) ? name + 2 : name);
}

WideChar* pointToNameW(const WideChar* name) {
  size_t length = wideLength(name);
  if (length == 1) return (WideChar*)name;
  // Wide units need no multi-byte stepping, so the scan runs backwards from the end and stops at
  // the last separator.
  for (size_t i = length; i > 0; i--)
    if (isSeparator(name[i - 1])) return (WideChar*)name + i;
  return (WideChar*)(length >= 2 && name[1] == ':' ? name + 2 : name);
}

char* pointToLastChar(const char* name) {
  const char* last = name;
  for (const char* p = name; *p; p = stepChar(p)) last = p;
  return (char*)last;
}

// Only the name part is searched, so a dot in a folder name is never taken as the extension;
// hasExtension treats a null result as no extension.
char* getExtension(const char* name) { return findLastCharMb(pointToName(name), '.'); }

bool hasExtension(const char* name, const char* ext) {
  const char* dot = getExtension(name);
  return dot && compareNoCase(dot + 1, ext) == 0;
}

void getDirectoryPart(const char* name, char* out, size_t size) {
  if (size == 0) return;
  // The length is the offset of the name part, so the directory keeps its trailing separator:
  // "a\b.txt" gives "a\". The result is cut to size - 1.
  size_t length = pointToName(name) - name;
  if (length > size - 1) length = size - 1;
  copyBytes(out, name, length);
  out[length] = 0;
}


bool isDriveLetter(const char* name) {
  byte letter = toUpperOem((byte)name[0]);
  return letter >= 'A' && letter <= 'Z' && name[1] == ':';
}

void getPathRoot(const char* name, char* out) {
  out[0] = 0;
  if (isDriveLetter(name)) {
    out[0] = name[0];
    out[1] = ':';
    out[2] = '\\';
    out[3] = 0;
  } else if (name[0] == '\\' && name[1] == '\\') {
    const char* serverEnd = findCharMb(name + 2, '\\');
    if (!serverEnd) return;
    const char* shareEnd = findCharMb(serverEnd + 1, '\\');
    size_t length = shareEnd ? shareEnd + 1 - name : strLength(name);
    strCopyBounded(out, name, length + 1 < (size_t)NAME_SIZE ? length + 1 : (size_t)NAME_SIZE);
  }
}

bool containsWildcards(const char* nameA, const WideChar* nameW) {
  static const WideChar wildcardsW[] = {'*', '?', 0};
  // A non-empty wide name decides alone; the ANSI name is checked only otherwise.
  if (nameW && *nameW) return wideFindAnyOf(nameW, wildcardsW) != 0;
  return nameA && strFindAnyOf(nameA, "*?") != 0;
}


bool fullPathName(const char* name, char* out) {
  char full[NAME_SIZE];
  uint32 length = sysFullPathName(name, full, NAME_SIZE);
  // A failure or an over-long result keeps the name as given. The result is false only when name
  // and out are the same buffer.
  if (length == 0 || length >= NAME_SIZE) {
    if (name == out) return false;
    strCopyBounded(out, name, NAME_SIZE);
    return true;
  }
  strCopy(out, full);
  return true;
}

void toBackslashes(char* src, char* dst, size_t dstSize) {
  char* target = src;
  // A separate dst that cannot hold src is left empty and src is left untouched; with no dst, or
  // dst equal to src, the change is made in place.
  if (dst && dst != src) {
    if (strLength(src) >= dstSize) {
      if (dstSize > 0) dst[0] = 0;
      return;
    }
    strCopy(dst, src);
    target = dst;
  }
  for (char* p = target; *p; p = stepChar(p))
    if (*p == '/') *p = '\\';
}

bool isPlainAscii(const char* name) {
  for (; *name; name++)
    if ((byte)*name < 0x20 || (byte)*name > 0x7F) return false;
  return true;
}

bool isPlainAsciiW(const WideChar* name) {
  for (; *name; name++)
    if (*name < 0x20 || *name > 0x7F) return false;
  return true;
}
