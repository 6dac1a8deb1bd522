// Operations by name: the wide call when the system has it and a wide name is given.
#include <windows.h>

#include "platform/sys.h"
#include "platform/win32/links.h"

bool sysDeleteFile(const char* nameA, const WideChar* nameW) { return deleteItem(nameA, nameW); }

uint32 sysGetFileAttributes(const char* nameA, const WideChar* nameW) { return itemAttributes(nameA, nameW); }

// A link has no attributes of its own to set, and what it leads to is not ours.
bool sysSetFileAttributes(const char* nameA, const WideChar* nameW, uint32 attributes) {
  if (!linkSafe(nameA, nameW, false)) return false;
  return (useWideName(nameW) ? SetFileAttributesW((LPCWSTR)nameW, attributes)
                             : SetFileAttributesA(nameA, attributes)) != 0;
}

bool sysCreateDirectory(const char* nameA, const WideChar* nameW) {
  if (!linkSafe(nameA, nameW, true)) return false;
  return (useWideName(nameW) ? CreateDirectoryW((LPCWSTR)nameW, NULL) : CreateDirectoryA(nameA, NULL)) != 0;
}

// Backup semantics let directories be opened too; a link is opened as itself.
bool sysSetTimesByName(const char* nameA, const FileTime* creation, const FileTime* access,
                       const FileTime* modification) {
  if (!linkSafe(nameA, 0, false)) return false;
  HANDLE h = CreateFileA(nameA, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool set = sysSetFileTime((FileHandle)h, creation, access, modification);
  bool closed = CloseHandle(h) != 0;
  return set && closed;
}

bool sysMoveFile(const char* from, const char* to) {
  return linkSafe(from, 0, true) && linkSafe(to, 0, true) && MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED) != 0;
}

uint32 sysFullPathName(const char* name, char* out, uint32 size) { return GetFullPathNameA(name, size, out, NULL); }

bool sysFileTimeToLocal(FileTime utc, FileTime* local) {
  return FileTimeToLocalFileTime((const FILETIME*)&utc, (FILETIME*)local) != 0;
}

bool sysLocalToFileTime(FileTime local, FileTime* utc) {
  return LocalFileTimeToFileTime((const FILETIME*)&local, (FILETIME*)utc) != 0;
}
