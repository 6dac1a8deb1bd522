// Open files on system handles.
#include <windows.h>

#include "platform/sys.h"

static HANDLE asHandle(FileHandle h) { return (HANDLE)h; }

FileHandle sysOpenFile(const char* nameA, const WideChar* nameW, int mode, int flags) {
  DWORD access = GENERIC_READ | (mode != SYS_OPEN_READ ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (flags & SYS_SHARE_WRITE ? FILE_SHARE_WRITE : 0);
  DWORD disposition = mode == SYS_CREATE ? CREATE_ALWAYS : OPEN_EXISTING;
  DWORD attributes = flags & SYS_SEQUENTIAL ? FILE_FLAG_SEQUENTIAL_SCAN : 0;
  HANDLE h = useWideName(nameW)
                 ? CreateFileW((LPCWSTR)nameW, access, share, NULL, disposition, attributes, NULL)
                 : CreateFileA(nameA, access, share, NULL, disposition, attributes, NULL);
  return (FileHandle)h;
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

int sysGetFileType(FileHandle h) { return (int)GetFileType(asHandle(h)); }

