// Shared pieces of the posix backend: host paths and system error codes.
#pragma once
#include <sys/stat.h>

#include "platform/sys.h"

// A wide name may take up to three UTF-8 bytes per unit.
enum { HOST_PATH_SIZE = NAME_SIZE * 3 + 1 };

// The name as the host sees it: the wide name when the wide rule applies, '\' turned into '/'.
void hostPath(const char* nameA, const WideChar* nameW, char* out);
// A relative name is one the engine builds below the destination, the current
// folder. Nothing it names may be reached through a link that already stands
// there: false (and "access denied") when a folder on the way is a symbolic
// link. Absolute names (the archive, the destination itself) are the user's own.
bool foldersAreReal(const char* path);
// lstat for relative names (a link is the item itself), stat else; errno recorded.
bool statItem(const char* path, struct stat* st);
// The host accepts control characters in names; the target system refuses them,
// and so does this backend when it creates an item.
bool hasControlCharacters(const char* path);
// Records errno as the matching system error code (getLastError).
void setErrnoError(int error);
// File attributes of a stat result: directory bit, read-only when nobody may write.
uint32 attributesFromStat(const struct stat* st);
inline bool isReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }
FileTime fileTimeFromTimespec(const struct timespec& t);
struct timespec timespecFromFileTime(FileTime t);
