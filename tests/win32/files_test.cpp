// The file object, names, attributes, directory search and times over the win32 backend.
#include <windows.h>

#include "core/error_state.h"
#include "harness.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/text.h"

// Checks the File object, name handling, attributes, directory search, path creation and time
// conversion against the real Windows file system, working inside the harness's scratch folder
// through scratchName. usedSlots counts the non-null entries of the global openFiles table.
// Several tests end by requiring that count to be 0, which shows that close, destruction or
// closeAll released every slot taken. testStopDeletesUnfinishedFiles starts this same program
// again with --stop and a file name. runStopChild is what that child process runs, and the parent
// then checks the child's exit code and that the file is gone.
static int usedSlots() {
  int used = 0;
  for (File* f : openFiles) used += f != 0;
  return used;
}

// Uses the ANSI attribute call directly, so the check does not go through the code under test.
static bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

void testCodePage() {
  // The checks that follow assume code page 936, a double-byte code page, and on another code page
  // this test fails first.
  CHECK(GetACP() == 936);
  CHECK(dbcsEnabled);
  CHECK(dbcsLeadByte[0x95] && !dbcsLeadByte['a']);
  CHECK(isWideApiAvailable() >= 5);
}

void testFiles() {
  char name[NAME_SIZE];
  scratchName("data.bin", name);
  File file;
  CHECK(file.create(name, 0));
  CHECK(file.write("0123456789abcdefghij", 20));
  CHECK(file.tell() == 20);
  CHECK(file.seek(5, SeekOrigin::Start));
  CHECK(file.fileLength() == 20);
  CHECK(file.tell() == 5);
  // Seeking -10 from the end of the 20-byte file lands on offset 10, where 'a' is, so the next
  // read gives abcd.
  CHECK(file.seek(-10, SeekOrigin::End) && file.tell() == 10);
  char buffer[8] = {0};
  CHECK(file.read(buffer, 4) == 4 && strEqual(buffer, "abcd"));
  CHECK(file.readByte() == 'e');
  file.seek(0, SeekOrigin::End);
  // At end of file, read returns 0 bytes.
  CHECK(file.read(buffer, 4) == 0);
  CHECK(file.close());
  CHECK(usedSlots() == 0);

  File big;
  scratchName("big.bin", name);
  CHECK(big.create(name, 0));
  // preallocate extends the length to 300000 but leaves the position at 0.
  big.preallocate(300000);
  CHECK(big.tell() == 0);
  CHECK(big.fileLength() == 300000);
  big.close();

  File missing;
  scratchName("missing.bin", name);
  CHECK(!missing.open(name, 0));
  CHECK(missing.lastError == FileError::NotFound);

  // A file held without write sharing cannot be opened for writing: not "missing".
  scratchName("data.bin", name);
  File holder, second;
  CHECK(holder.open(name, 0));
  CHECK(!second.open(name, 0, true));
  CHECK(second.lastError == FileError::None);
  holder.close();
}

void testDeleteOnDestroy() {
  char unfinished[NAME_SIZE], finished[NAME_SIZE], kept[NAME_SIZE];
  scratchName("unfinished", unfinished);
  scratchName("finished", finished);
  scratchName("kept", kept);
  {
    // Created, written and then destroyed without close, so the file is deleted along with the
    // object.
    File file;
    file.create(unfinished, 0);
    file.write("x", 1);
  }
  CHECK(!exists(unfinished));
  {
    File file;
    // Closed before destruction, so the file stays.
    file.create(finished, 0);
    file.write("x", 1);
    file.close();
  }
  CHECK(exists(finished));
  {
    File file;
    file.create(kept, 0);
    // With allowDelete cleared, a created file that was never closed survives destruction.
    file.allowDelete = false;
  }
  CHECK(exists(kept));
  CHECK(usedSlots() == 0);
  // The kept file's handle was closed: it can be deleted now.
  CHECK(DeleteFileA(kept));
}

void testCloseAll() {
  char created[NAME_SIZE], other[NAME_SIZE];
  scratchName("closeall-created", created);
  scratchName("closeall-other", other);
  writeTextFile(other, "x");
  File a, b;
  CHECK(a.create(created, 0));
  CHECK(b.open(other, 0));
  // closeAll closes both files. The one that was created and not closed is deleted, while the one
  // opened with open is left in place.
  CHECK(File::closeAll());
  CHECK(!a.isOpen() && !b.isOpen());
  CHECK(!exists(created));
  CHECK(exists(other));
  CHECK(usedSlots() == 0);
}

void testFileTable() {
  char name[NAME_SIZE];
  scratchName("table", name);
  writeTextFile(name, "0123");
  // One File more than the table holds. All of them must open, but the extra one gets no slot in
  // openFiles.
  File* files = new File[MAX_OPEN_FILES + 1];
  bool allOpened = true;
  for (int i = 0; i <= MAX_OPEN_FILES; i++) allOpened &= files[i].open(name, 0);
  CHECK(allOpened);
  File& last = files[MAX_OPEN_FILES];
  bool lastRegistered = false;
  for (File* f : openFiles) lastRegistered |= f == &last;
  CHECK(!lastRegistered);
  // closeAll reaches only registered files, so last stays open and can still be read.
  CHECK(File::closeAll());
  CHECK(last.isOpen());
  char buffer[4];
  CHECK(last.read(buffer, 4) == 4);
  // Deleting the array destroys last, which still held its handle. The slots were already empty.
  delete[] files;
  CHECK(usedSlots() == 0);
}

// U+D55C has no GBK form: only the wide calls can reach this name.
static const WideChar wideOnlyPart[] = {0x4E2D, 0x6587, 0xD55C, '.', 't', 'x', 't', 0};

void testWideNames() {
  WideChar nameW[NAME_SIZE];
  scratchNameW(wideOnlyPart, nameW);
  File file;
  CHECK(file.create(0, nameW));
  CHECK(file.write("wide", 4));
  CHECK(file.close());
  // Checked with the wide system call, because the name has no form in the ANSI code page.
  CHECK(GetFileAttributesW((LPCWSTR)nameW) != INVALID_FILE_ATTRIBUTES);
  CHECK(fileExists(file.fileName, nameW));

  FindData data;
  char mask[NAME_SIZE];
  FindFile find;
  find.setMask(scratchName("*.txt", mask));
  bool found = false;
  while (find.next(&data))
    if (data.nameW[0] && wideLength(data.nameW) == wideLength(nameW)) {
      found = true;
      for (size_t i = 0; nameW[i]; i++) found &= data.nameW[i] == nameW[i];
      CHECK(data.size == 4);
    }
  CHECK(found);

  File reopened;
  CHECK(reopened.open(0, nameW));
  char buffer[8] = {0};
  CHECK(reopened.read(buffer, 8) == 4 && strEqual(buffer, "wide"));
  reopened.close();
  CHECK(deleteFile(file.fileName, nameW));
  CHECK(GetFileAttributesW((LPCWSTR)nameW) == INVALID_FILE_ATTRIBUTES);
}

void testAttributes() {
  char name[NAME_SIZE];
  scratchName("readonly.txt", name);
  writeTextFile(name, "x");
  CHECK(setFileAttributes(name, 0, ATTR_READONLY));
  CHECK((getFileAttributes(name, 0) & ATTR_READONLY) != 0);
  // Not deleted while read-only. (Opening it for writing is refused too, except for
  // root under Wine, which maps the attribute onto permissions root ignores.)
  CHECK(!deleteFile(name, 0));
  CHECK(clearFileAttributes(name, 0));
  CHECK((getFileAttributes(name, 0) & ATTR_READONLY) == 0);
  CHECK(deleteFile(name, 0));
  CHECK(getFileAttributes(name, 0) == ATTR_INVALID);
}

void testFindFile() {
  char name[NAME_SIZE];
  CreateDirectoryA(scratchName("find", name), NULL);
  writeTextFile(scratchName("find\\plain.txt", name), "12345");
  writeTextFile(scratchName("find\\\xD6\xD0\xCE\xC4.txt", name), "");  // GBK for 中文
  CreateDirectoryA(scratchName("find\\sub", name), NULL);

  FindFile find;
  find.setMask(scratchName("find\\*", name));
  FindData data;
  int files = 0, folders = 0, dots = 0;
  while (find.next(&data)) {
    const char* part = pointToName(data.name);
    if (part[0] == '.') dots++;
    if (strEqual(part, "plain.txt")) {
      CHECK(data.size == 5);
      // nameW stays empty for a name the ANSI form represents fully, and is filled for the
      // double-byte name below.
      CHECK(data.nameW[0] == 0);
    }
    if (strEqual(part, "\xD6\xD0\xCE\xC4.txt")) {
      CHECK(data.nameW[0] != 0);
      const WideChar* partW = pointToNameW(data.nameW);
      CHECK(partW[0] == 0x4E2D && partW[1] == 0x6587);
    }
    data.isDirectory ? folders++ : files++;
  }
  CHECK(dots == 0);
  // Two files and one subfolder. The . and .. entries are never returned.
  CHECK(files == 2 && folders == 1);
  CHECK(!data.error);

  FindFile none;
  none.setMask(scratchName("find\\*.none", name));
  // A mask that matches nothing and a folder that does not exist both end the search without
  // setting error.
  CHECK(!none.next(&data) && !data.error);
  FindFile nowhere;
  nowhere.setMask(scratchName("nowhere\\*", name));
  CHECK(!nowhere.next(&data) && !data.error);
  // findOne returns false for plain.tx? even though plain.txt exists, so the name is not expanded
  // as a mask here.
  CHECK(!FindFile::findOne(scratchName("find\\plain.tx?", name), &data, 0));
  CHECK(FindFile::findOne(scratchName("find\\sub", name), &data, 0) && data.isDirectory);
}

void testCreatePath() {
  char saved[NAME_SIZE], base[NAME_SIZE];
  GetCurrentDirectoryA(NAME_SIZE, saved);
  CreateDirectoryA(scratchName("paths", base), NULL);
  SetCurrentDirectoryA(base);
  CHECK(createPath("a\\b\\c", 0, false));
  CHECK(isDirectoryAttributes(getFileAttributes("a\\b\\c", 0)));
  CHECK(!createPath("a\\b\\c", 0, false));  // everything existed
  CHECK(!createPath("a\\b\\d", 0, false));  // a and a\b existed
  CHECK(exists("a\\b\\d"));
  // With the last argument true, the final component is treated as a file name and is not created.
  CHECK(createPath("s\\t\\u", 0, true));
  CHECK(exists("s\\t") && !exists("s\\t\\u"));
  static const WideChar wide[] = {'w', '\\', 0x4E2D, '\\', 0x6587, 0};
  // The ANSI and wide forms are passed together. The wide path is the one checked to exist
  // afterwards.
  CHECK(createPath("w\\\xD6\xD0\\\xCE\xC4", wide, false));
  CHECK(GetFileAttributesW((LPCWSTR)wide) != INVALID_FILE_ATTRIBUTES);
  SetCurrentDirectoryA(saved);
}

void testDirectoryResults() {
  char name[NAME_SIZE];
  // createDirectory returns 0 when it creates the folder, 1 when the folder already exists and 2
  // when the parent is missing.
  CHECK(createDirectory(scratchName("dir", name), 0, 0) == 0);
  CHECK(createDirectory(name, 0, 0) == 1);
  CHECK(createDirectory(scratchName("no\\parent", name), 0, 0) == 2);
}

void testTimes() {
  TimeRecord record = {2021, 6, 30, 13, 45, 7, 1234567, 0, 0};
  FileTime utc = timeToFileTime(&record);
  // The record is taken as local time. The system conversion below turns the same local time into
  // UTC for comparison.
  CHECK(utc != 0);
  TimeRecord back;
  timeFromFileTime(&back, utc);
  CHECK(back.year == 2021 && back.month == 6 && back.day == 30 && back.hour == 13);
  CHECK(back.minute == 45 && back.second == 7 && back.subSecond == 1234567);
  CHECK(back.weekday == 3 && back.dayOfYear == 180);

  // The calendar arithmetic agrees with the system's conversions.
  FILETIME local;
  SYSTEMTIME system = {2021, 6, 3, 30, 13, 45, 7, 0};
  SystemTimeToFileTime(&system, &local);
  FILETIME expected;
  LocalFileTimeToFileTime(&local, &expected);
  // SYSTEMTIME carries milliseconds only, which are 0 here. The sub-second 1234567 is added
  // afterwards to the 100 ns tick count.
  uint64 expected64 = (((uint64)expected.dwHighDateTime << 32) | expected.dwLowDateTime) + 1234567;
  CHECK(utc == expected64);

  char name[NAME_SIZE];
  scratchName("timed", name);
  File file;
  file.create(name, 0);
  CHECK(file.setTimes(&record, 0, 0));
  file.close();
  FindData data;
  CHECK(FindFile::findOne(name, &data, 0));
  CHECK(data.modificationRaw == utc);
  CHECK(data.modification.subSecond == 1234567);
  // The DOS time reported by the search equals packDosTime of the same record.
  CHECK(data.dosTime == packDosTime(&record));

  CHECK(createDirectory(scratchName("timed-dir", name), 0, 0) == 0);
  // Some file systems keep no read-only bit on folders: whatever was set must survive.
  setFileAttributes(name, 0, ATTR_READONLY | ATTR_DIRECTORY);
  // before holds whatever read-only bit the file system kept, and setDirectoryTimes must leave
  // that bit unchanged.
  uint32 before = getFileAttributes(name, 0) & ATTR_READONLY;
  CHECK(setDirectoryTimes(name, &record, 0, 0));
  CHECK((getFileAttributes(name, 0) & ATTR_READONLY) == before);
  CHECK(FindFile::findOne(name, &data, 0) && data.modificationRaw == utc);
}

void runStopChild(const char* name) {
  // Allocated on the heap and never deleted, so no destructor removes the partial file.
  // stopWithCode has to do it.
  File* partial = new File;
  partial->create(name, 0);
  partial->write("part", 4);
  stopWithCode(EXIT_WRITE);
}

void testStopDeletesUnfinishedFiles() {
  char module[NAME_SIZE], commandLine[NAME_SIZE * 2], name[NAME_SIZE];
  GetModuleFileNameA(0, module, NAME_SIZE);
  scratchName("stopped", name);
  formatText(commandLine, "\"%s\" --stop %s", module, name);
  STARTUPINFOA startup;
  fillBytes(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  bool started = CreateProcessA(module, commandLine, 0, 0, FALSE, 0, 0, 0, &startup, &process) != 0;
  CHECK(started);
  if (!started) return;
  // Waits at most 30 seconds. If the child is still running, GetExitCodeProcess reports
  // STILL_ACTIVE and the code check fails.
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CHECK(code == EXIT_WRITE);
  CHECK(!exists(name));
}
