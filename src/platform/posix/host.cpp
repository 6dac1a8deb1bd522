// Host paths, errno mapping and stat helpers of the posix backend.
#include "platform/posix/host.h"

#include <errno.h>

#include "platform/system.h"
#include "platform/utf8.h"

void hostPath(const char* nameA, const WideChar* nameW, char* out) {
  // Otherwise the ANSI name is used, or an empty name for null. Either way '\' becomes '/', so a
  // backslash never reaches the host as a name character.
  if (useWideName(nameW))
    utf16ToUtf8(nameW, out, HOST_PATH_SIZE, '?');
  else
    strCopyBounded(out, nameA ? nameA : "", HOST_PATH_SIZE);
  for (char* p = out; *p; p++)
    if (*p == '\\') *p = '/';
}

bool foldersAreReal(const char* path) {
  // Absolute names are not checked at all.
  if (path[0] == '/') return true;
  char prefix[HOST_PATH_SIZE];
  for (size_t i = 0; path[i]; i++) {
    // Prefixes are checked from the shortest up: "a/b/c" checks "a", then "a/b". The final
    // component is never checked here.
    if (path[i] != '/' || i == 0) continue;
    copyBytes(prefix, path, i);
    prefix[i] = 0;
    struct stat st;
    if (lstat(prefix, &st) != 0) return true;  // nothing further exists yet
    if (S_ISLNK(st.st_mode)) {
      setErrnoError(EACCES);
      return false;
    }
  }
  return true;
}

bool statItem(const char* path, struct stat* st) {
  // Absolute names follow links with stat and fall back to lstat for a dangling link; relative
  // names are never followed.
  if ((path[0] == '/' ? stat(path, st) == 0 || lstat(path, st) == 0 : lstat(path, st) == 0)) return true;
  setErrnoError(errno);
  return false;
}

bool hasControlCharacters(const char* path) {
  for (const char* p = path; *p; p++)
    if ((byte)*p < 0x20 || *p == 0x7F) return true;
  return false;
}

void setErrnoError(int error) {
  uint32 code;
  // 0 clears the last error; any errno not listed maps to the general failure code.
  switch (error) {
    case 0: code = 0; break;
    case ENOENT: code = SYS_ERROR_FILE_NOT_FOUND; break;
    case ENOTDIR: code = SYS_ERROR_PATH_NOT_FOUND; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: code = SYS_ERROR_ACCESS_DENIED; break;
    case EBADF: code = 6; break;      // invalid handle
    case ENOSPC: code = 112; break;   // disk full
    case EPIPE: code = SYS_ERROR_BROKEN_PIPE; break;
    case EEXIST: code = 183; break;   // already exists
    case ENAMETOOLONG: code = 206; break;
    case EINVAL: code = 87; break;    // invalid parameter
    default: code = 31; break;        // general failure
  }
  setLastError(code);
}

uint32 attributesFromStat(const struct stat* st) {
  // Anything that is not a directory, links and devices included, gets the archive bit.
  uint32 attributes = S_ISDIR(st->st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  if (isReadOnlyMode(st->st_mode)) attributes |= ATTR_READONLY;
  return attributes;
}

// FILETIME counts 100-ns units from 1601; time_t seconds from 1970.
static const int64 UNIX_EPOCH_SECONDS = 11644473600LL;

FileTime fileTimeFromTimespec(const struct timespec& t) {
  int64 seconds = (int64)t.tv_sec + UNIX_EPOCH_SECONDS;
  // Times before 1601 clamp to 0. Example: tv_sec 0, tv_nsec 250 gives 11644473600 * 10000000 + 2
  // = 116444736000000002.
  if (seconds < 0) return 0;
  return (FileTime)seconds * 10000000 + (FileTime)(t.tv_nsec / 100);
}

struct timespec timespecFromFileTime(FileTime t) {
  struct timespec result;
  // This is the inverse, but it keeps whole 100-ns units only: 116444736000000002 gives tv_sec 0,
  // tv_nsec 200.
  result.tv_sec = (time_t)((int64)(t / 10000000) - UNIX_EPOCH_SECONDS);
  result.tv_nsec = (long)(t % 10000000) * 100;
  return result;
}
