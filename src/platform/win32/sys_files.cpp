// Open files on system handles.
#include <windows.h>

#include "platform/sys.h"
#include "platform/win32/links.h"

// A FileHandle carries the HANDLE value unchanged.
static HANDLE asHandle(FileHandle h) { return (HANDLE)h; }

FileHandle sysOpenFile(const char* nameA, const WideChar* nameW, int mode, int flags) {
  // Every mode other than SYS_OPEN_READ also asks for write access.
  DWORD access = GENERIC_READ | (mode != SYS_OPEN_READ ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (flags & SYS_SHARE_WRITE ? FILE_SHARE_WRITE : 0);
  // Only SYS_CREATE creates or truncates; every other mode needs the file to exist already.
  DWORD disposition = mode == SYS_CREATE ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD attributes = flags & SYS_SEQUENTIAL ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
  // A create may replace a link item itself, so itemMayBeLink is true. Opening an existing item
  // for writing refuses a reparse point. A refusal returns an invalid handle with "access denied".
  if (mode != SYS_OPEN_READ && !linkSafe(nameA, nameW, mode == SYS_CREATE)) return (FileHandle)INVALID_HANDLE_VALUE;
  // A guarded create replaces whatever stands under the name instead of writing through it; that
  // path uses only the share mode computed above.
  if (mode == SYS_CREATE && replacesItem(nameA, nameW)) return (FileHandle)createReplacing(nameA, nameW, share);
  HANDLE h = useWideName(nameW)
                 ? CreateFileW((LPCWSTR)nameW, access, share, NULL, disposition, attributes, NULL)
                 : CreateFileA(nameA, access, share, NULL, disposition, attributes, NULL);
  return (FileHandle)h;
}

// Volume serial and file index name a file whatever path or link leads to it.
static bool fileIndex(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

// The name is opened with no access rights. Backup semantics let a folder open, and the reparse
// flag makes a link compare as itself rather than as its target.
bool sysIsSameFile(const char* nameA, const WideChar* nameW, FileHandle h) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE other = useWideName(nameW) ? CreateFileW((LPCWSTR)nameW, 0, share, NULL, OPEN_EXISTING, flags, NULL)
                                    : CreateFileA(nameA, 0, share, NULL, OPEN_EXISTING, flags, NULL);
  BY_HANDLE_FILE_INFORMATION a, b;
  // Short-circuits to false when either handle is invalid or its information cannot be read.
  bool same = fileIndex(other, &a) && fileIndex(asHandle(h), &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  return same;
}

bool sysCloseFile(FileHandle h) { return CloseHandle(asHandle(h)) != 0; }

bool sysReadFile(FileHandle h, void* buffer, uint32 size, uint32* done) {
  DWORD count = 0;
  BOOL ok = ReadFile(asHandle(h), buffer, size, &count, NULL);
  *done = count;
  return ok != 0;
}

bool sysWriteFile(FileHandle h, const void* buffer, uint32 size, uint32* done) {
  DWORD count = 0;
  BOOL ok = WriteFile(asHandle(h), buffer, size, &count, NULL);
  *done = count;
  return ok != 0;
}

bool sysSetFilePointer(FileHandle h, int64 offset, SeekOrigin origin, int64* position) {
  // The origin indexes this table, so SeekOrigin must run begin, current, end from 0.
  static const DWORD methods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LONG high = (LONG)(offset >> 32);
  // A position whose low half is all ones is valid: only a set error code means failure.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(asHandle(h), (LONG)offset, &high, methods[(int)origin]);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = ((int64)high << 32) | low;
  return true;
}

bool sysSetEndOfFile(FileHandle h) { return SetEndOfFile(asHandle(h)) != 0; }

bool sysSetFileTime(FileHandle h, const FileTime* creation, const FileTime* access,
                    const FileTime* modification) {
  return SetFileTime(asHandle(h), (const FILETIME*)creation, (const FILETIME*)access,
                     (const FILETIME*)modification) != 0;
}

// The system's file type code is returned unchanged.
int sysGetFileType(FileHandle h) { return (int)GetFileType(asHandle(h)); }

