// Directories and the file-system operations that work on a name.
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/sys.h"
#include "platform/system.h"

bool fileExists(const char* nameA, const WideChar* nameW) {
  return sysGetFileAttributes(nameA, nameW) != ATTR_INVALID;
}

uint32 getFileAttributes(const char* nameA, const WideChar* nameW) { return sysGetFileAttributes(nameA, nameW); }

bool setFileAttributes(const char* nameA, const WideChar* nameW, uint32 attributes) {
  return sysSetFileAttributes(nameA, nameW, attributes);
}

bool clearFileAttributes(const char* nameA, const WideChar* nameW) { return setFileAttributes(nameA, nameW, 0); }

bool deleteFile(const char* nameA, const WideChar* nameW) { return sysDeleteFile(nameA, nameW); }

bool setFileSecurity(const char* nameA, const WideChar* nameW, const byte* descriptor, size_t size) {
  return sysSetFileSecurity(nameA, nameW, descriptor, size);
}

bool fileSystemHasStreams() { return sysHasStreams(); }

bool isSameFile(const char* nameA, const WideChar* nameW, const File* open) {
  return open->isOpen() && sysIsSameFile(nameA, nameW, open->handle);
}

bool renameFile(const char* from, const char* to) { return sysMoveFile(from, to); }

int createDirectory(const char* nameA, const WideChar* nameW, uint32 attributes) {
  if (sysCreateDirectory(nameA, nameW)) {
    setFileAttributes(nameA, nameW, attributes);
    return 0;
  }
  uint32 error = getLastError();
  // Returns 0 when created, 2 when the system reports the file or path as not found, and 1 for any
  // other error. A failed attribute set after creation is ignored.
  return error == SYS_ERROR_FILE_NOT_FOUND || error == SYS_ERROR_PATH_NOT_FOUND ? 2 : 1;
}

// For "a\b\c" this creates "a" and then "a\b", and then "a\b\c" unless skipLast is set or the name
// ends in a separator. A failed step clears the result but does not stop the walk.
bool createPath(const char* nameA, const WideChar* nameW, bool skipLast) {
  bool wide = nameW && *nameW;
  bool created = true;
  char prefixA[NAME_SIZE];
  WideChar prefixW[NAME_SIZE];
  if (!nameA) nameA = "";
  const char* cursor = nameA;
  // Separators are searched in the wide name when there is one; the ANSI cursor
  // follows one character per step so that both prefixes name the same folder.
  for (size_t i = 0; i < NAME_SIZE; i++) {
    // Without a wide name, the walk stops at the terminator or once the ANSI cursor is NAME_SIZE -
    // 1 bytes in.
    bool atEnd = wide ? nameW[i] == 0 : *cursor == 0 || cursor - nameA >= NAME_SIZE - 1;
    if (atEnd) break;
    bool separator = wide ? nameW[i] == '\\' : *cursor == '\\';
    if (separator) {
      if (wide) {
        copyBytes(prefixW, nameW, i * sizeof(WideChar));
        prefixW[i] = 0;
      }
      if (*cursor && cursor - nameA < NAME_SIZE - 1) {
        size_t length = cursor - nameA;
        copyBytes(prefixA, nameA, length);
        prefixA[length] = 0;
      } else {
        // Reached only with a wide name whose ANSI twin has already ended or run long; the ANSI
        // prefix is then converted from the wide one.
        wideToAnsi(prefixW, prefixA, NAME_SIZE);
      }
      if (createDirectory(prefixA, wide ? prefixW : 0, 0) != 0) created = false;
    }
    // stepChar advances by one whole character, which can be several bytes, so index i and the
    // cursor count the same characters.
    if (*cursor) cursor = stepChar(cursor);
  }
  bool endsWithSeparator;
  if (wide) {
    size_t length = wideLength(nameW);
    endsWithSeparator = length > 0 && isSeparator(nameW[length - 1]);
  } else {
    endsWithSeparator = isSeparator(*pointToLastChar(nameA));
  }
  if (!skipLast && !endsWithSeparator && createDirectory(nameA, nameW, 0) != 0) created = false;
  return created;
}

bool setDirectoryTimes(const char* nameA, const TimeRecord* modification, const TimeRecord* creation,
                       const TimeRecord* access) {
  if (!isWideApiAvailable()) return false;
  uint32 attributes = getFileAttributes(nameA, 0);
  bool readOnly = attributes != ATTR_INVALID && (attributes & ATTR_READONLY) != 0;
  // The read-only attribute is cleared for the change and restored afterwards; in that case the
  // restore's result is what the caller gets.
  if (readOnly) setFileAttributes(nameA, 0, 0);
  FileTime m, c, a;
  // The system call takes creation, access and modification, in the reverse of this function's
  // order.
  bool done = sysSetTimesByName(nameA, fileTimeOrNull(creation, &c), fileTimeOrNull(access, &a),
                                fileTimeOrNull(modification, &m));
  if (readOnly) return setFileAttributes(nameA, 0, attributes);
  return done;
}
