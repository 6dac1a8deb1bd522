// Reparse points below the destination: refused on the way, replaced at the end.
#include "platform/win32/links.h"

#include "platform/names.h"
#include "platform/sys.h"

static DWORD attributesOf(const WideChar* name) { return GetFileAttributesW((LPCWSTR)name); }
static HANDLE createNew(const WideChar* name, DWORD share) {
  return CreateFileW((LPCWSTR)name, GENERIC_READ | GENERIC_WRITE, share, NULL, CREATE_NEW, 0, NULL);
}
static bool deleteName(const WideChar* name) { return DeleteFileW((LPCWSTR)name); }

static DWORD reparseTag(const WideChar* name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((LPCWSTR)name, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return found.dwReserved0;
}

// The checks run on the wide form of a name only when the wide calls exist, and
// the system turns an ANSI name into that same form before it acts on it. Null
// without wide calls; a name that does not convert is refused.
struct WideForm {
  WideChar converted[NAME_SIZE];
  const WideChar* name;
  bool refused;
  WideForm(const char* nameA, const WideChar* nameW) : name(0), refused(false) {
    if (!isWideApiAvailable()) return;
    if (useWideName(nameW))
      name = nameW;
    else if (ansiToWide(nameA, converted, NAME_SIZE))
      name = converted;
    else
      refused = true;
  }
};

static bool denied() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

static bool isReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

static bool isRelative(const WideChar* name) {
  return name[0] != 0 && !isSeparator(name[0]) && name[1] != ':';
}

static bool foldersAreReal(const WideChar* name) {
  WideChar prefix[NAME_SIZE];
  for (const WideChar* p = name; *p && p - name < NAME_SIZE; p++) {
    if (!isSeparator(*p) || p == name) continue;
    size_t length = p - name;
    copyBytes(prefix, name, length * sizeof(WideChar));
    prefix[length] = 0;
    DWORD attributes = attributesOf(prefix);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing further exists yet
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  }
  return true;
}

// Only a folder whose reparse tag says it names something else goes as a whole.
// (Wine shows a Unix link to a folder with the reparse bit and no tag, and its
// RemoveDirectory would remove the empty folder the link leads to.)
static bool removeLink(const WideChar* name) {
  if (isReparsePoint(attributesOf(name)) && IsReparseTagNameSurrogate(reparseTag(name)) &&
      RemoveDirectoryW((LPCWSTR)name))
    return true;
  return denied();
}

// A new file under the name; what stood there is replaced, never written through.
static HANDLE replaceWithNew(const WideChar* name, DWORD share) {
  HANDLE h = createNew(name, share);
  if (h != INVALID_HANDLE_VALUE) return h;
  DWORD error = GetLastError();
  DWORD attributes = attributesOf(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return removeLink(name) ? createNew(name, share) : INVALID_HANDLE_VALUE;
  SetLastError(error);
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return h;
  // A read-only file is not replaced, as by the system (Wine lets root rename over it).
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    denied();
    return INVALID_HANDLE_VALUE;
  }
  // A file, or a link that shows as the file it leads to or as nothing at all
  // (Wine does both, and its CreateFile and DeleteFile act on the target): a new
  // file renamed over the name replaces the entry, never what it leads to. (A name
  // too long for the temporary one beside it is not replaced.)
  static const char suffix[] = ".kexnew";
  size_t length = wideLength(name);
  if (length + sizeof suffix > NAME_SIZE) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  WideChar temp[NAME_SIZE];
  copyBytes(temp, name, length * sizeof(WideChar));
  for (size_t i = 0; i < sizeof suffix; i++) temp[length + i] = (WideChar)suffix[i];
  h = createNew(temp, share | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE || MoveFileExW((LPCWSTR)temp, (LPCWSTR)name, MOVEFILE_REPLACE_EXISTING)) return h;
  error = GetLastError();
  CloseHandle(h);
  deleteName(temp);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// "file:stream": a stream cannot be a link, and renaming over it would not replace it.
static bool isStream(const WideChar* name) {
  for (const WideChar* p = name; *p; p++)
    if (*p == ':' && p - name >= 2) return true;
  return false;
}

// Names that are not guarded go to the system as they are.
static DWORD plainAttributes(const char* nameA, const WideChar* nameW) {
  return useWideName(nameW) ? GetFileAttributesW((LPCWSTR)nameW) : GetFileAttributesA(nameA);
}
static bool plainDelete(const char* nameA, const WideChar* nameW) {
  return useWideName(nameW) ? DeleteFileW((LPCWSTR)nameW) : DeleteFileA(nameA);
}

static bool guardsLinks(const WideChar* name) { return name != 0 && isRelative(name); }

bool guardsLinks(const char* nameA, const WideChar* nameW) {
  WideForm wide(nameA, nameW);
  return wide.refused || guardsLinks(wide.name);
}

bool replacesItem(const char* nameA, const WideChar* nameW) {
  WideForm wide(nameA, nameW);
  return wide.refused || (guardsLinks(wide.name) && !isStream(wide.name));
}

static bool linkSafe(const WideChar* name, bool itemMayBeLink) {
  if (!guardsLinks(name)) return true;
  return (foldersAreReal(name) && (itemMayBeLink || !isReparsePoint(attributesOf(name)))) || denied();
}

bool linkSafe(const char* nameA, const WideChar* nameW, bool itemMayBeLink) {
  WideForm wide(nameA, nameW);
  return wide.refused ? denied() : linkSafe(wide.name, itemMayBeLink);
}

uint32 itemAttributes(const char* nameA, const WideChar* nameW) {
  WideForm wide(nameA, nameW);
  if (wide.refused) return ATTR_INVALID;
  if (!guardsLinks(wide.name)) return plainAttributes(nameA, nameW);
  DWORD attributes = attributesOf(wide.name);
  if (!linkSafe(wide.name, true)) return ATTR_INVALID;
  return isReparsePoint(attributes) ? attributes & ~FILE_ATTRIBUTE_DIRECTORY : attributes;
}

HANDLE createReplacing(const char* nameA, const WideChar* nameW, DWORD share) {
  WideForm wide(nameA, nameW);
  if (wide.name == 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  return replaceWithNew(wide.name, share);
}

bool deleteItem(const char* nameA, const WideChar* nameW) {
  WideForm wide(nameA, nameW);
  if (wide.refused) return denied();
  if (!guardsLinks(wide.name)) return plainDelete(nameA, nameW);
  if (!linkSafe(wide.name, true)) return false;
  DWORD attributes = attributesOf(wide.name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return deleteName(wide.name);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return isReparsePoint(attributes) ? removeLink(wide.name) : deleteName(wide.name);
  // Deleting a link by name may delete its target (Wine): a file of ours takes the entry first.
  HANDLE h = replaceWithNew(wide.name, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return deleteName(wide.name);
}
