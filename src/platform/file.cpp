// The file object and the process-wide table of open files.
#include "platform/file.h"

#include "platform/failure.h"
#include "platform/fs.h"
#include "platform/sys.h"
#include "platform/system.h"
#include "platform/text.h"

File* openFiles[MAX_OPEN_FILES];
int closeAllDepth;

// A table full of files leaves the newcomer unregistered: it still works.
static void registerFile(File* file) {
  for (int i = 0; i < MAX_OPEN_FILES; i++)
    if (!openFiles[i]) {
      openFiles[i] = file;
      return;
    }
}

static void unregisterFile(File* file) {
  for (int i = 0; i < MAX_OPEN_FILES; i++)
    if (openFiles[i] == file) openFiles[i] = 0;
}

File::File()
    : handle(INVALID_FILE_HANDLE),
      newFile(false),
      allowDelete(true),
      reportErrors(true),
      openShared(false),
      lastError(FileError::None),
      closeCount(0) {
  fileName[0] = 0;
  fileNameW[0] = 0;
}

File::~File() {
  if (isOpen()) {
    if (newFile) closeAndDelete();
    // Not ours to delete: the handle is still closed.
    if (isOpen()) close();
  }
  // The table must never keep a pointer to a destroyed file.
  unregisterFile(this);
}

// The name pair of the file opened last; the ANSI name is made from the wide one when missing.
static void storeNames(File* file, const char* nameA, const WideChar* nameW) {
  file->fileNameW[0] = 0;
  if (nameW) wideCopyN(file->fileNameW, nameW, NAME_SIZE);
  file->fileNameW[NAME_SIZE - 1] = 0;
  file->fileName[0] = 0;
  if (nameA)
    strCopyBounded(file->fileName, nameA, NAME_SIZE);
  else if (nameW && !wideToAnsi(nameW, file->fileName, NAME_SIZE))
    file->fileName[0] = 0;
}

// The ANSI name to use when the caller gave only a wide one.
static const char* ansiName(const char* nameA, const WideChar* nameW, char* buffer) {
  if (nameA) return nameA;
  buffer[0] = 0;
  if (nameW && !wideToAnsi(nameW, buffer, NAME_SIZE)) buffer[0] = 0;
  return buffer;
}

// Common end of open and create: a regular file of ours, named and registered when valid.
static bool attach(File* file, FileHandle h, const char* nameA, const WideChar* nameW) {
  if (h == INVALID_FILE_HANDLE) return false;
  file->handle = h;
  storeNames(file, nameA, nameW);
  registerFile(file);
  return true;
}

bool File::open(const char* nameA, const WideChar* nameW, bool update, bool shared) {
  char buffer[NAME_SIZE];
  int flags = (shared || openShared ? SYS_SHARE_WRITE : 0) | SYS_SEQUENTIAL;
  lastError = FileError::None;
  FileHandle h = sysOpenFile(ansiName(nameA, nameW, buffer), nameW, update ? SYS_OPEN_UPDATE : SYS_OPEN_READ, flags);
  if (h == INVALID_FILE_HANDLE && getLastError() == SYS_ERROR_FILE_NOT_FOUND) lastError = FileError::NotFound;
  newFile = false;
  return attach(this, h, nameA, nameW);
}

bool File::openOrReport(const char* nameA, const WideChar* nameW) {
  if (open(nameA, nameW)) return true;
  char buffer[NAME_SIZE];
  reportFileFailure(FileFailure::Open, ansiName(nameA, nameW, buffer));
  return false;
}

bool File::create(const char* nameA, const WideChar* nameW) {
  char buffer[NAME_SIZE];
  FileHandle h = sysOpenFile(ansiName(nameA, nameW, buffer), nameW, SYS_CREATE, 0);
  newFile = true;
  return attach(this, h, nameA, nameW);
}

bool File::createOrReport(const char* nameA, const WideChar* nameW) {
  if (create(nameA, nameW)) return true;
  char buffer[NAME_SIZE];
  reportFileFailure(FileFailure::Create, ansiName(nameA, nameW, buffer));
  return false;
}

bool File::close() {
  bool closed = true;
  if (isOpen()) {
    closed = sysCloseFile(handle);
    if (closed || closeAllDepth == 0) unregisterFile(this);
    handle = INVALID_FILE_HANDLE;
    if (!closed && reportErrors) stopOnFileFailure(FileFailure::Close, fileName);
  }
  closeCount++;
  return closed;
}

bool File::closeAndDelete() {
  if (!allowDelete) return false;
  if (isOpen()) close();
  return deleteFile(fileName, fileNameW);
}

// One read as the system gives it: bytes read, 0 at the end, -1 on failure.
static int rawRead(File* file, void* buffer, uint32 size) {
  uint32 done;
  if (sysReadFile(file->handle, buffer, size, &done)) return (int)done;
  // Devices and pipes may refuse large requests.
  if (file->isDevice() && size > 20000) return rawRead(file, buffer, 20000);
  return -1;
}

int File::read(void* buffer, int size) {
  if (size < 0) size = 0;
  int done = rawRead(this, buffer, (uint32)size);
  if (done == -1) {
    lastError = FileError::ReadFailed;
    // The read-retry question always answers no here: a failed read is fatal.
    if (reportErrors) stopOnFileFailure(FileFailure::Read, fileName);
  }
  return done;
}

byte File::readByte() {
  byte value = 0;
  read(&value, 1);
  return value;
}

bool File::write(const void* buffer, int size) {
  if (size <= 0) return true;
  for (;;) {
    uint32 done = 0;
    // A short count from a successful call is a failure too: bytes would be lost.
    bool written = sysWriteFile(handle, buffer, (uint32)size, &done) && done == (uint32)size;
    if (written || !reportErrors) return written;
    if (!askRetryFailedWrite(fileName)) stopOnFileFailure(FileFailure::Write, fileName);
    if (done > 0 && done < (uint32)size) seekOrReport(tell() - done, SeekOrigin::Start);
  }
}

bool File::seek(int64 offset, SeekOrigin origin) {
  if (!isOpen()) return true;
  if (offset < 0 && origin != SeekOrigin::Start) {
    offset += origin == SeekOrigin::Current ? tell() : fileLength();
    origin = SeekOrigin::Start;
  }
  int64 position;
  return sysSetFilePointer(handle, offset, origin, &position);
}

void File::seekOrReport(int64 offset, SeekOrigin origin) {
  if (!seek(offset, origin) && reportErrors) stopOnFileFailure(FileFailure::Seek, fileName);
}

int64 File::tell() {
  int64 position;
  if (sysSetFilePointer(handle, 0, SeekOrigin::Current, &position)) return position;
  if (reportErrors) stopOnFileFailure(FileFailure::Seek, fileName);
  return -1;
}

int64 File::fileLength() {
  FilePositionGuard guard(this);
  seekOrReport(0, SeekOrigin::End);
  return tell();
}

bool File::truncate() { return sysSetEndOfFile(handle); }

void File::preallocate(int64 size) {
  if (seek(size, SeekOrigin::Start)) {
    truncate();
    seekOrReport(0, SeekOrigin::Start);
  }
}

bool File::setTimes(const TimeRecord* modification, const TimeRecord* creation, const TimeRecord* access) {
  FileTime m, c, a;
  return sysSetFileTime(handle, fileTimeOrNull(creation, &c), fileTimeOrNull(access, &a),
                        fileTimeOrNull(modification, &m));
}

bool File::setAttributes(uint32 attributes) { return setFileAttributes(fileName, fileNameW, attributes); }

bool File::isDevice() {
  if (!isOpen()) return false;
  int type = sysGetFileType(handle);
  return type == SYS_TYPE_CHAR || type == SYS_TYPE_PIPE;
}

bool File::closeAll() {
  closeAllDepth++;
  bool result = true;
  for (int i = 0; i < MAX_OPEN_FILES; i++) {
    File* file = openFiles[i];
    if (!file) continue;
    file->reportErrors = false;
    if (file->newFile ? file->closeAndDelete() : file->close())
      openFiles[i] = 0;
    else
      result = false;
  }
  closeAllDepth--;
  return result;
}

FilePositionGuard::FilePositionGuard(File* f) : file(f), saved(f->tell()), closeCount(f->closeCount) {}

FilePositionGuard::~FilePositionGuard() {
  if (file->closeCount == closeCount) file->seekOrReport(saved, SeekOrigin::Start);
}
