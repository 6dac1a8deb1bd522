// Directory search over opendir/readdir, matching the name part of the mask
// with the engine's own wildcard rules.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>

#include "platform/names.h"
#include "platform/posix/host.h"
#include "platform/system.h"

// The address of this heap block is the search handle that FindFile stores; pattern holds only the
// name part of the mask.
struct HostSearch {
  DIR* dir;  // null for a search of one name without wildcards
  bool wide;
  char pattern[HOST_PATH_SIZE];
};

static void fillEntry(const char* name, const struct stat* st, bool wide, SysFindEntry* entry) {
  if (wide) {
    // A failed conversion still gets a forced terminator; a wide search fills only nameW, an ANSI
    // search only name.
    if (!ansiToWide(name, entry->nameW, NAME_SIZE)) entry->nameW[NAME_SIZE - 1] = 0;
    entry->name[0] = 0;
  } else {
    strCopyBounded(entry->name, name, NAME_SIZE);
    entry->nameW[0] = 0;
  }
  // Directories report size 0.
  entry->size = S_ISDIR(st->st_mode) ? 0 : (uint64)st->st_size;
  entry->attributes = attributesFromStat(st);
  entry->shortName[0] = 0;
  // No birth time in stat: the status change time stands in for creation.
  entry->creation = fileTimeFromTimespec(st->st_ctim);
  entry->access = fileTimeFromTimespec(st->st_atim);
  entry->modification = fileTimeFromTimespec(st->st_mtim);
}

static bool statAt(int dirFd, const char* name, struct stat* st) {
  // Links are followed first; a dangling link falls back to the link itself, so it is still
  // listed.
  return fstatat(dirFd, name, st, 0) == 0 || fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

static bool readMatch(HostSearch* search, SysFindEntry* entry) {
  // Entries that do not match case-insensitively, or that vanish before fstatat, are skipped. "."
  // and ".." can match here and are dropped by FindFile::next.
  while (struct dirent* d = readdir(search->dir)) {
    struct stat st;
    if (wildcardMatch(search->pattern, d->d_name, false) && statAt(dirfd(search->dir), d->d_name, &st)) {
      fillEntry(d->d_name, &st, search->wide, entry);
      return true;
    }
  }
  setLastError(SYS_ERROR_NO_MORE_FILES);
  return false;
}

intptr_t sysFindFirst(const char* maskA, const WideChar* maskW, SysFindEntry* entry) {
  char path[HOST_PATH_SIZE];
  hostPath(maskA, maskW, path);
  char* slash = strFindLastChar(path, '/');
  const char* pattern = slash ? slash + 1 : path;
  // A mask ending in '/' has no name part and is reported as not found.
  if (*pattern == 0) {
    setLastError(SYS_ERROR_FILE_NOT_FOUND);
    return SYS_NO_SEARCH;
  }
  HostSearch* search = (HostSearch*)malloc(sizeof(HostSearch));
  if (!search) {
    setLastError(8);  // not enough memory
    return SYS_NO_SEARCH;
  }
  search->dir = 0;
  search->wide = maskW != 0;
  strCopyBounded(search->pattern, pattern, HOST_PATH_SIZE);
  // Without wildcards the item is found with a single stat and no directory is opened, so
  // sysFindNext ends at once.
  if (!strFindAnyOf(pattern, "*?")) {
    struct stat st;
    if (stat(path, &st) == 0 || lstat(path, &st) == 0) {
      fillEntry(pattern, &st, search->wide, entry);
      return (intptr_t)search;
    }
    setErrnoError(errno);
  } else {
    if (slash) *slash = 0;
    // "/x*" searches "/", "x*" searches ".", and "d/x*" searches "d".
    const char* directory = slash ? (path[0] ? path : "/") : ".";
    search->dir = opendir(directory);
    if (search->dir) {
      if (readMatch(search, entry)) return (intptr_t)search;
      closedir(search->dir);
      setLastError(SYS_ERROR_FILE_NOT_FOUND);
    } else {
      // A missing directory is reported as "path not found", as for a missing parent elsewhere.
      setErrnoError(errno == ENOENT ? ENOTDIR : errno);
    }
  }
  free(search);
  return SYS_NO_SEARCH;
}

bool sysFindNext(intptr_t handle, SysFindEntry* entry) {
  HostSearch* search = (HostSearch*)handle;
  // The handle must come from a successful sysFindFirst; a single-name search has no directory and
  // ends here.
  if (!search->dir) {
    setLastError(SYS_ERROR_NO_MORE_FILES);
    return false;
  }
  return readMatch(search, entry);
}

void sysFindClose(intptr_t handle) {
  // After this call the handle's block is freed and the handle must not be used again.
  HostSearch* search = (HostSearch*)handle;
  if (search->dir) closedir(search->dir);
  free(search);
}
