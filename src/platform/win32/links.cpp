// Reparse points below the destination: refused on the way, replaced at the end.
#include "platform/win32/links.h"

#include "platform/names.h"
#include "platform/sys.h"

// The ANSI and wide forms of the calls used here, so that one template serves both names.
static DWORD attributesOf(const char* name) { return GetFileAttributesA(name); }
static DWORD attributesOf(const WideChar* name) { return GetFileAttributesW((LPCWSTR)name); }
static HANDLE createNew(const char* name, DWORD share) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, NULL, CREATE_NEW, 0, NULL);
}
static HANDLE createNew(const WideChar* name, DWORD share) {
  return CreateFileW((LPCWSTR)name, GENERIC_READ | GENERIC_WRITE, share, NULL, CREATE_NEW, 0, NULL);
}
static bool moveOver(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING); }
static bool moveOver(const WideChar* from, const WideChar* to) {
  return MoveFileExW((LPCWSTR)from, (LPCWSTR)to, MOVEFILE_REPLACE_EXISTING);
}
static bool deleteName(const char* name) { return DeleteFileA(name); }
static bool deleteName(const WideChar* name) { return DeleteFileW((LPCWSTR)name); }
static bool removeFolder(const char* name) { return RemoveDirectoryA(name); }
static bool removeFolder(const WideChar* name) { return RemoveDirectoryW((LPCWSTR)name); }
template <class FindData>
static DWORD tagOf(HANDLE search, const FindData& found) {
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return found.dwReserved0;
}
static DWORD reparseTag(const char* name) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  return tagOf(search, found);
}
static DWORD reparseTag(const WideChar* name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((LPCWSTR)name, &found);
  return tagOf(search, found);
}
static size_t lengthOf(const char* name) { return strLength(name); }
static size_t lengthOf(const WideChar* name) { return wideLength(name); }
static const char* step(const char* p) { return stepChar(p); }
static const WideChar* step(const WideChar* p) { return p + 1; }

template <class Action>
static auto onName(const char* nameA, const WideChar* nameW, Action action) {
  return useWideName(nameW) ? action(nameW) : action(nameA);
}

static bool denied() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

static bool isReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

template <class Char>
static bool isRelative(const Char* name) {
  return name[0] != 0 && !isSeparator(name[0]) && name[1] != ':';
}

template <class Char>
static bool foldersAreReal(const Char* name) {
  Char prefix[NAME_SIZE];
  for (const Char* p = name; *p && p - name < NAME_SIZE; p = step(p)) {
    if (!isSeparator(*p) || p == name) continue;
    size_t length = p - name;
    copyBytes(prefix, name, length * sizeof(Char));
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
template <class Char>
static bool removeLink(const Char* name) {
  if (isReparsePoint(attributesOf(name)) && IsReparseTagNameSurrogate(reparseTag(name)) && removeFolder(name)) return true;
  return denied();
}

// A new file under the name; what stood there is replaced, never written through.
template <class Char>
static HANDLE replaceWithNew(const Char* name, DWORD share) {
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
  size_t length = lengthOf(name);
  if (length + sizeof suffix > NAME_SIZE) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  Char temp[NAME_SIZE];
  copyBytes(temp, name, length * sizeof(Char));
  for (size_t i = 0; i < sizeof suffix; i++) temp[length + i] = (Char)suffix[i];
  h = createNew(temp, share | FILE_SHARE_DELETE);
  if (h == INVALID_HANDLE_VALUE || moveOver(temp, name)) return h;
  error = GetLastError();
  CloseHandle(h);
  deleteName(temp);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// "file:stream": a stream cannot be a link, and renaming over it would not replace it.
template <class Char>
static bool isStream(const Char* name) {
  for (const Char* p = name; *p; p = step(p))
    if (*p == ':' && p - name >= 2) return true;
  return false;
}

bool guardsLinks(const char* nameA, const WideChar* nameW) {
  return isWideApiAvailable() && onName(nameA, nameW, [](auto name) { return isRelative(name); });
}

bool replacesItem(const char* nameA, const WideChar* nameW) {
  return guardsLinks(nameA, nameW) && onName(nameA, nameW, [](auto name) { return !isStream(name); });
}

bool linkSafe(const char* nameA, const WideChar* nameW, bool itemMayBeLink) {
  if (!guardsLinks(nameA, nameW)) return true;
  bool safe = onName(nameA, nameW, [itemMayBeLink](auto name) {
    return foldersAreReal(name) && (itemMayBeLink || !isReparsePoint(attributesOf(name)));
  });
  return safe || denied();
}

uint32 itemAttributes(const char* nameA, const WideChar* nameW) {
  DWORD attributes = onName(nameA, nameW, [](auto name) { return attributesOf(name); });
  if (!guardsLinks(nameA, nameW)) return attributes;
  if (!linkSafe(nameA, nameW, true)) return ATTR_INVALID;
  return isReparsePoint(attributes) ? attributes & ~FILE_ATTRIBUTE_DIRECTORY : attributes;
}

HANDLE createReplacing(const char* nameA, const WideChar* nameW, DWORD share) {
  return onName(nameA, nameW, [share](auto name) { return replaceWithNew(name, share); });
}

bool deleteItem(const char* nameA, const WideChar* nameW) {
  bool guarded = guardsLinks(nameA, nameW);
  if (guarded && !linkSafe(nameA, nameW, true)) return false;
  return onName(nameA, nameW, [guarded](auto name) {
    DWORD attributes = attributesOf(name);
    if (!guarded || attributes == INVALID_FILE_ATTRIBUTES) return deleteName(name);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return isReparsePoint(attributes) ? removeLink(name) : deleteName(name);
    // Deleting a link by name may delete its target (Wine): a file of ours takes the entry first.
    HANDLE h = replaceWithNew(name, 0);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return deleteName(name);
  });
}
