// Open files on POSIX descriptors.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/host.h"
#include "platform/system.h"

FileHandle sysOpenFile(const char* nameA, const WideChar* nameW, int mode, int flags) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  // Every mode other than SYS_OPEN_READ counts as writing and gets the folder and link checks.
  bool writing = mode != SYS_OPEN_READ;
  if (writing && !foldersAreReal(path)) return INVALID_FILE_HANDLE;
  if (mode == SYS_CREATE && hasControlCharacters(path)) {
    setErrnoError(EINVAL);
    return INVALID_FILE_HANDLE;
  }
  struct stat st;
  // Reading follows links with stat, while writing uses lstat, so a link standing at the final
  // name is seen as itself.
  bool exists = writing ? lstat(path, &st) == 0 : stat(path, &st) == 0;
  // An existing link is replaced by the new file, never written through.
  if (exists && mode == SYS_CREATE && S_ISLNK(st.st_mode)) {
    if (unlink(path) != 0) {
      setErrnoError(errno);
      return INVALID_FILE_HANDLE;
    }
    exists = false;
  }
  // Like the target system: a read-only file is not opened for writing, even by root.
  if (exists && mode != SYS_OPEN_READ && S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode)) {
    setLastError(SYS_ERROR_ACCESS_DENIED);
    return INVALID_FILE_HANDLE;
  }
  // Directories are not files here.
  if (exists && S_ISDIR(st.st_mode)) {
    setLastError(SYS_ERROR_ACCESS_DENIED);
    return INVALID_FILE_HANDLE;
  }
  // On writes, O_NOFOLLOW makes open fail if a link appears at the name after the checks above;
  // the 0666 mode is reduced by the process umask.
  int openFlags = O_CLOEXEC | (writing ? O_RDWR | O_NOFOLLOW : O_RDONLY);
  if (mode == SYS_CREATE) openFlags |= O_CREAT | O_TRUNC;
  int fd = open(path, openFlags, 0666);
  if (fd < 0) {
    setErrnoError(errno);
    return INVALID_FILE_HANDLE;
  }
  // The advice is only a hint, and its result is not checked.
  if (flags & SYS_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

bool sysIsSameFile(const char* nameA, const WideChar* nameW, FileHandle h) {
  char path[HOST_PATH_SIZE];
  hostPath(nameA, nameW, path);
  struct stat named, open;
  // Device and inode must both match. lstat is used, so a link that points at the open file does
  // not count as the same file.
  return lstat(path, &named) == 0 && fstat((int)h, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

bool sysCloseFile(FileHandle h) {
  if (close((int)h) == 0) return true;
  setErrnoError(errno);
  return false;
}

// Reads until size bytes or the end, as a read of a disk file does.
bool sysReadFile(FileHandle h, void* buffer, uint32 size, uint32* done) {
  *done = 0;
  // A read may return fewer bytes than asked, so the loop repeats and stops short only at the end
  // of the file; EINTR is retried, and done counts the bytes already read even when a later read
  // fails.
  while (*done < size) {
    ssize_t n = read((int)h, (char*)buffer + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      setErrnoError(errno);
      return false;
    }
    if (n == 0) break;
    *done += (uint32)n;
  }
  return true;
}

bool sysWriteFile(FileHandle h, const void* buffer, uint32 size, uint32* done) {
  *done = 0;
  while (*done < size) {
    ssize_t n = write((int)h, (const char*)buffer + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress and is reported as a full disk, rather than looping
    // forever.
    if (n <= 0) {
      setErrnoError(n < 0 ? errno : ENOSPC);
      return false;
    }
    *done += (uint32)n;
  }
  return true;
}

bool sysSetFilePointer(FileHandle h, int64 offset, SeekOrigin origin, int64* position) {
  // The table is indexed by SeekOrigin and relies on the order Start, Current, End.
  static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t result = lseek((int)h, (off_t)offset, whence[(int)origin]);
  if (result < 0) {
    setErrnoError(errno);
    return false;
  }
  *position = result;
  return true;
}

bool sysSetEndOfFile(FileHandle h) {
  // The file is cut at the current position, so callers seek first.
  off_t position = lseek((int)h, 0, SEEK_CUR);
  if (position >= 0 && ftruncate((int)h, position) == 0) return true;
  setErrnoError(errno);
  return false;
}

// The host keeps no settable creation time; access and modification are set.
bool sysSetFileTime(FileHandle h, const FileTime* creation, const FileTime* access,
                    const FileTime* modification) {
  struct timespec times[2];
  // UTIME_OMIT leaves any time that is not given unchanged; creation is ignored.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (access) times[0] = timespecFromFileTime(*access);
  if (modification) times[1] = timespecFromFileTime(*modification);
  if (futimens((int)h, times) == 0) return true;
  setErrnoError(errno);
  return false;
}

int sysGetFileType(FileHandle h) {
  struct stat st;
  if (fstat((int)h, &st) != 0) return SYS_TYPE_UNKNOWN;
  if (S_ISCHR(st.st_mode)) return SYS_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return SYS_TYPE_PIPE;
  // Everything else, directories included, reports as disk.
  return SYS_TYPE_DISK;
}

