// The system calls under the platform layer. The portable code in src/platform
// holds the logic; each backend (win32/, posix/) implements these few calls.
// Calls that take a name pair use the wide name when useWideName() says so.
#pragma once
#include "platform/fs.h"
#include "platform/text.h"

inline bool useWideName(const WideChar* nameW) { return isWideApiAvailable() && nameW && *nameW; }

// --- open files ---
enum SysOpenMode { SYS_OPEN_READ, SYS_OPEN_UPDATE, SYS_CREATE };
enum { SYS_SHARE_WRITE = 1, SYS_SEQUENTIAL = 2 };
FileHandle sysOpenFile(const char* nameA, const WideChar* nameW, int mode, int flags);
bool sysCloseFile(FileHandle h);
bool sysReadFile(FileHandle h, void* buffer, uint32 size, uint32* done);
bool sysWriteFile(FileHandle h, const void* buffer, uint32 size, uint32* done);
// Moves the position and returns the new one.
bool sysSetFilePointer(FileHandle h, int64 offset, SeekOrigin origin, int64* position);
bool sysSetEndOfFile(FileHandle h);
// Null times are left unchanged.
bool sysSetFileTime(FileHandle h, const FileTime* creation, const FileTime* access,
                    const FileTime* modification);
enum { SYS_TYPE_UNKNOWN = 0, SYS_TYPE_DISK = 1, SYS_TYPE_CHAR = 2, SYS_TYPE_PIPE = 3 };
int sysGetFileType(FileHandle h);
// True when the item of that name (not followed if it is a link) is the open file h.
bool sysIsSameFile(const char* nameA, const WideChar* nameW, FileHandle h);

// --- operations by name ---
bool sysDeleteFile(const char* nameA, const WideChar* nameW);
uint32 sysGetFileAttributes(const char* nameA, const WideChar* nameW);
bool sysSetFileAttributes(const char* nameA, const WideChar* nameW, uint32 attributes);
bool sysCreateDirectory(const char* nameA, const WideChar* nameW);
// Opens any item, directories included, by its ANSI name and sets its times.
bool sysSetTimesByName(const char* nameA, const FileTime* creation, const FileTime* access,
                       const FileTime* modification);
bool sysMoveFile(const char* from, const char* to);
// --- NTFS security descriptors and streams ---
// Applies a self-relative security descriptor (owner, group, DACL, and SACL when the
// security privilege could be enabled). The posix backend keeps no such data: true.
bool sysSetFileSecurity(const char* nameA, const WideChar* nameW, const byte* descriptor, size_t size);
// Whether named streams of a file ("name:stream") can be written here.
bool sysHasStreams();
// GetFullPathNameA: the length written, 0 on failure, >= size when it does not fit.
uint32 sysFullPathName(const char* name, char* out, uint32 size);

// --- local time ---
// The UTC FILETIME for a set time; null when not set (null, year 0) or not convertible.
const FileTime* fileTimeOrNull(const TimeRecord* record, FileTime* storage);
bool sysFileTimeToLocal(FileTime utc, FileTime* local);
bool sysLocalToFileTime(FileTime local, FileTime* utc);

// --- directory search: one entry in the form of the mask that started it ---
struct SysFindEntry {
  char name[NAME_SIZE];       // name part, when searched with an ANSI mask
  WideChar nameW[NAME_SIZE];  // name part, when searched with a wide mask
  uint64 size;
  uint32 attributes;
  char shortName[16];
  FileTime creation, access, modification;
};
const intptr_t SYS_NO_SEARCH = -1;
// Exactly one of maskA and maskW is given. Failure: SYS_NO_SEARCH with the last error set.
intptr_t sysFindFirst(const char* maskA, const WideChar* maskW, SysFindEntry* entry);
bool sysFindNext(intptr_t search, SysFindEntry* entry);
void sysFindClose(intptr_t search);

// --- text of the ANSI code page ---
int sysCharUpper(int c);  // CharUpperA of one character
// CompareStringA, user locale, ignoring case: 0 when equal. Lengths may be -1.
int sysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB);

// System error codes the portable code tests (the Win32 values; the posix backend maps errno to them).
enum SysError : uint32 {
  SYS_ERROR_FILE_NOT_FOUND = 2,
  SYS_ERROR_PATH_NOT_FOUND = 3,
  SYS_ERROR_ACCESS_DENIED = 5,
  SYS_ERROR_NO_MORE_FILES = 18,
  SYS_ERROR_BROKEN_PIPE = 109,
};
