// Shared pieces of the posix backend: host paths and system error codes.
#pragma once
#include <sys/stat.h>

#include "platform/sys.h"

// A wide name may take up to three UTF-8 bytes per unit.
enum { HOST_PATH_SIZE = NAME_SIZE * 3 + 1 };

// The name as the host sees it: the wide name when the wide rule applies, '\' turned into '/'.
void hostPath(const char* nameA, const WideChar* nameW, char* out);
// Records errno as the matching system error code (getLastError).
void setErrnoError(int error);
// File attributes of a stat result: directory bit, read-only when nobody may write.
uint32 attributesFromStat(const struct stat* st);
inline bool isReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }
FileTime fileTimeFromTimespec(const struct timespec& t);
struct timespec timespecFromFileTime(FileTime t);
