// File I/O: the one class through which file contents are read and written.
// Every open handle is registered so that a fatal error can close all files and
// remove the half-written ones.
#pragma once
#include "platform/types.h"

struct TimeRecord {
  int year;  // 0: not set
  int month, day, hour, minute, second;
  int subSecond;  // 100-ns units below the second
  int weekday, dayOfYear;
};

typedef intptr_t FileHandle;
const FileHandle INVALID_FILE_HANDLE = -1;

enum class SeekOrigin { Start, Current, End };

// Why the last open or read of a file failed.
enum class FileError { None, NotFound, ReadFailed };

class File {
 public:
  File();
  virtual ~File();

  bool open(const char* nameA, const WideChar* nameW, bool update = false, bool shared = false);
  bool openOrReport(const char* nameA, const WideChar* nameW);
  bool create(const char* nameA, const WideChar* nameW);
  bool createOrReport(const char* nameA, const WideChar* nameW);
  bool close();
  bool closeAndDelete();
  int read(void* buffer, int size);  // bytes read, 0 at the end, -1 on failure
  byte readByte();
  bool write(const void* buffer, int size);
  bool seek(int64 offset, SeekOrigin origin);
  void seekOrReport(int64 offset, SeekOrigin origin);
  int64 tell();
  int64 fileLength();
  bool truncate();
  void preallocate(int64 size);
  bool setTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access);
  bool setAttributes(uint32 attributes);
  bool isDevice();
  bool isOpen() const { return handle != INVALID_FILE_HANDLE; }
  static bool closeAll();

  FileHandle handle;
  bool newFile;
  bool allowDelete;
  bool reportErrors;
  bool openShared;
  char fileName[NAME_SIZE];
  WideChar fileNameW[NAME_SIZE];
  FileError lastError;
  int closeCount;
};

enum { MAX_OPEN_FILES = 256 };
extern File* openFiles[MAX_OPEN_FILES];
extern int closeAllDepth;

// Restores the file position on scope exit unless the file was closed meanwhile.
class FilePositionGuard {
 public:
  explicit FilePositionGuard(File* file);
  ~FilePositionGuard();

 private:
  File* file;
  int64 saved;
  int closeCount;
};
