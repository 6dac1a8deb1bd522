// Times, directories and file-system operations by name.
#pragma once
#include "platform/file.h"

// FILETIME as one number: 100-ns units since 1601-01-01 UTC.
typedef uint64 FileTime;

void timeFromFileTime(TimeRecord* record, FileTime utc);
FileTime timeToFileTime(const TimeRecord* record);
uint64 timeToFileTime64(const TimeRecord* record);
bool timeIsNewer(const TimeRecord* a, const TimeRecord* b);
uint32 packDosTime(const TimeRecord* record);
void unpackDosTime(TimeRecord* record, uint32 dos);
bool isLeapYear(int year);
int dayOfYear(int year, int month, int day);  // 0-based

struct FindData {
  char name[NAME_SIZE];
  WideChar nameW[NAME_SIZE];
  uint64 size;
  uint32 attributes;
  uint32 dosTime;
  bool isDirectory;
  TimeRecord modification, creation, access;
  char shortName[NAME_SIZE];
  FileTime creationRaw, accessRaw, modificationRaw;
  bool error;
};

class FindFile {
 public:
  FindFile();
  ~FindFile();
  void setMask(const char* maskA);
  void setMaskW(const WideChar* maskW);
  bool next(FindData* data);
  static bool findOne(const char* nameA, FindData* data, const WideChar* nameW);

  char maskA[NAME_SIZE];
  WideChar maskW[NAME_SIZE];
  bool firstCall;
  intptr_t handle;
};

enum : uint32 {
  ATTR_READONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_VOLUME = 0x08,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
  ATTR_INVALID = 0xFFFFFFFF,
};

int createDirectory(const char* nameA, const WideChar* nameW, uint32 attributes);  // 0 ok, 1 error, 2 parent missing
bool createPath(const char* nameA, const WideChar* nameW, bool skipLast);
bool setDirectoryTimes(const char* nameA, const TimeRecord* modification, const TimeRecord* creation,
                       const TimeRecord* access);
bool fileExists(const char* nameA, const WideChar* nameW);
uint32 getFileAttributes(const char* nameA, const WideChar* nameW);
bool setFileAttributes(const char* nameA, const WideChar* nameW, uint32 attributes);
bool clearFileAttributes(const char* nameA, const WideChar* nameW);
inline bool isDirectoryAttributes(uint32 a) { return a != ATTR_INVALID && (a & ATTR_DIRECTORY) != 0; }
bool deleteFile(const char* nameA, const WideChar* nameW);
// Security descriptor and streams, where the file system has them (see sys.h).
bool setFileSecurity(const char* nameA, const WideChar* nameW, const byte* descriptor, size_t size);
bool fileSystemHasStreams();
// The item of that name is the open file itself (the same file, by any path).
bool isSameFile(const char* nameA, const WideChar* nameW, const File* open);
bool renameFile(const char* from, const char* to);  // MoveFileA
