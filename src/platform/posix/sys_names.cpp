// Operations by name on the host file system.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/names.h"
#include "platform/posix/host.h"
#include "platform/system.h"

bool sysDeleteFile(const char* nameA, const WideChar* nameW) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  struct stat st;
  if (!foldersAreReal(path) || !statItem(path, &st)) return false;
  // Like the target system: neither folders nor read-only files are deleted as files.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode))) {
    setLastError(SYS_ERROR_ACCESS_DENIED);
    return false;
  }
  if (unlink(path) == 0) return true;
  setErrnoError(errno);
  return false;
}

uint32 sysGetFileAttributes(const char* nameA, const WideChar* nameW) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  struct stat st;
  return foldersAreReal(path) && statItem(path, &st) ? attributesFromStat(&st) : ATTR_INVALID;
}

// Only the read-only bit has a host counterpart: the write permission.
bool sysSetFileAttributes(const char* nameA, const WideChar* nameW, uint32 attributes) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  struct stat st;
  if (!foldersAreReal(path) || !statItem(path, &st)) return false;
  // A link has no attributes of its own here, and its target is not ours to change.
  if (S_ISLNK(st.st_mode)) {
    setErrnoError(EACCES);
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  if (attributes & ATTR_READONLY)
    mode &= ~0222;
  else if (isReadOnlyMode(mode))
    mode |= 0200;
  if (mode == (st.st_mode & 07777) || chmod(path, mode) == 0) return true;
  setErrnoError(errno);
  return false;
}

bool sysCreateDirectory(const char* nameA, const WideChar* nameW) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  if (hasControlCharacters(path)) {
    setErrnoError(EINVAL);
    return false;
  }
  if (!foldersAreReal(path)) return false;
  if (mkdir(path, 0777) == 0) return true;
  // A missing parent is "path not found".
  setErrnoError(errno == ENOENT ? ENOTDIR : errno);
  return false;
}

bool sysSetTimesByName(const char* nameA, const FileTime* creation, const FileTime* access,
                       const FileTime* modification) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, 0, path);
  struct timespec times[2];
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (access) times[0] = timespecFromFileTime(*access);
  if (modification) times[1] = timespecFromFileTime(*modification);
  if (!foldersAreReal(path)) return false;
  if (utimensat(AT_FDCWD, path, times, path[0] == '/' ? 0 : AT_SYMLINK_NOFOLLOW) == 0) return true;
  setErrnoError(errno);
  return false;
}

// Like the target system's move: an existing target is an error, not replaced.
bool sysMoveFile(const char* from, const char* to) {
  char source[HOST_PATH_SIZE], target[HOST_PATH_SIZE];
  hostPath(from, 0, source);
  hostPath(to, 0, target);
  if (!foldersAreReal(source) || !foldersAreReal(target)) return false;
  struct stat st;
  if (lstat(target, &st) == 0) {
    setErrnoError(EEXIST);
    return false;
  }
  if (rename(source, target) == 0) return true;
  setErrnoError(errno);
  return false;
}

// No NTFS here: security descriptors and streams are not written (kexpack x --help says so).
bool sysSetFileSecurity(const char* nameA, const WideChar* nameW, const byte* descriptor, size_t size) { return true; }
bool sysHasStreams() { return false; }

// An absolute name with '.' and '..' resolved and '\' separators, as the engine writes names.
uint32 sysFullPathName(const char* name, char* out, uint32 size) {
  char full[HOST_PATH_SIZE * 2];
  size_t length = 0;
  if (!isSeparator(name[0])) {
    if (!getcwd(full, HOST_PATH_SIZE)) {
      setErrnoError(errno);
      return 0;
    }
    length = strLength(full);
  }
  for (const char* p = name; *p;) {
    while (isSeparator(*p)) p++;
    const char* end = p;
    while (*end && !isSeparator(*end)) end++;
    size_t part = end - p;
    if (part == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && full[length - 1] != '/') length--;
      if (length > 0) length--;
    } else if (part > 0 && !(part == 1 && p[0] == '.')) {
      if (length + 1 + part >= sizeof full) return (uint32)(length + 1 + part + 1);
      full[length++] = '/';
      copyBytes(full + length, p, part);
      length += part;
    }
    p = end;
  }
  if (length == 0 || (name[0] && isSeparator(name[strLength(name) - 1]) && full[length - 1] != '/')) full[length++] = '/';
  full[length] = 0;
  if (length >= size) return (uint32)length + 1;
  for (size_t i = 0; i <= length; i++) out[i] = full[i] == '/' ? '\\' : full[i];
  return (uint32)length;
}
