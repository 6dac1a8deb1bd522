// The file object and the table of open files, over the posix backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "core/error_state.h"
#include "fake_ui.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform_test_support.h"

namespace {

// Checks the host file system through access() directly, so the result does not depend on the
// platform functions under test.
bool hostExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The temporary ofstream is flushed and closed when the full expression ends, so the data is on
// disk before the next statement runs.
void writeHostFile(const std::string& path, const std::string& data) { std::ofstream(path) << data; }

// Scans the global openFiles table for this exact pointer. A File that never got a slot, or that
// has been closed, gives false.
bool isSlotted(const File* file) {
  for (File* f : openFiles)
    if (f == file) return true;
  return false;
}

// Counts the non-null entries in openFiles. Tests use it to confirm that files remove themselves
// from the table.
int usedSlots() {
  int used = 0;
  for (File* f : openFiles) used += f != nullptr;
  return used;
}

// fcntl with F_GETFD returns -1 for a descriptor that is no longer open, so a raw handle can be
// probed after its File is gone.
bool descriptorOpen(FileHandle h) { return fcntl((int)h, F_GETFD) != -1; }

class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test must start with an empty openFiles table, because a File left registered by an
    // earlier test would skew usedSlots and closeAll. Resetting fakeUi clears the messages it
    // recorded, so checks such as errors.size() == 1 count only this test's messages.
    ASSERT_EQ(usedSlots(), 0) << "a test left files registered";
    fakeUi.reset();
  }
  // name() gives the backslash-separated name that the platform functions take. host() gives the
  // host path of the same entry, for direct checks.
  ScratchDir dir;
};

TEST_F(PlatformFile, CreateWriteSeekRead) {
  File file;
  ASSERT_TRUE(file.create(dir.name("f.bin").c_str(), nullptr));
  EXPECT_TRUE(file.newFile);
  EXPECT_TRUE(isSlotted(&file));
  ASSERT_TRUE(file.write("0123456789abcdefghij", 20));
  EXPECT_EQ(file.tell(), 20);
  ASSERT_TRUE(file.seek(5, SeekOrigin::Start));
  EXPECT_EQ(file.fileLength(), 20);
  EXPECT_EQ(file.tell(), 5);  // fileLength leaves the position alone
  // The length is 20, so -10 from End lands at offset 10.
  ASSERT_TRUE(file.seek(-10, SeekOrigin::End));
  EXPECT_EQ(file.tell(), 10);
  // 10 - 4 = 6, so the read below starts at the character '6' and readByte then returns the 'a' at
  // offset 10.
  ASSERT_TRUE(file.seek(-4, SeekOrigin::Current));
  EXPECT_EQ(file.tell(), 6);
  // The zeroed 8-byte buffer keeps the 4 bytes read null-terminated for the string comparison.
  char buffer[8] = {};
  EXPECT_EQ(file.read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer), "6789");
  EXPECT_EQ(file.readByte(), 'a');
  file.seek(0, SeekOrigin::End);
  // A read at end of file returns 0 and not -1.
  EXPECT_EQ(file.read(buffer, 4), 0);
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(isSlotted(&file));
  EXPECT_EQ(file.closeCount, 1);
  EXPECT_TRUE(file.close());  // closing a closed file is fine
}

TEST_F(PlatformFile, OpenErrorsAndNames) {
  File file;
  // A missing file sets NotFound. Opening the scratch folder itself also fails, but the test
  // expects lastError to stay None for that case.
  EXPECT_FALSE(file.open(dir.name("missing").c_str(), nullptr));
  EXPECT_EQ(file.lastError, FileError::NotFound);
  EXPECT_FALSE(file.open(dir.name().c_str(), nullptr));  // a folder is not a file
  EXPECT_EQ(file.lastError, FileError::None);

  // openOrReport also shows one message through the UI. Unlike createOrReport, it is expected to
  // leave errorState.code at 0.
  EXPECT_FALSE(file.openOrReport(dir.name("missing").c_str(), nullptr));
  ASSERT_EQ(fakeUi.errors.size(), 1u);
  EXPECT_NE(fakeUi.errors[0].find("无法打开"), std::string::npos);
  EXPECT_EQ(errorState.code, 0);

  // Only a wide name: the ANSI one is made from it.
  std::u16string wideName;
  // Widens each byte of the narrow name. The three non-ASCII bytes plus ".txt" make 7 units, which
  // the next line cuts off and replaces with the single wide character and ".txt".
  for (char c : dir.name("\xE4\xB8\xAD.txt")) wideName += (char16_t)(unsigned char)c;
  std::u16string chinese = wideName.substr(0, wideName.size() - 7) + u"\u4e2d.txt";
  ASSERT_TRUE(file.create(nullptr, chinese.c_str()));
  EXPECT_EQ(std::string(file.fileName), dir.name("\xE4\xB8\xAD.txt"));
  EXPECT_EQ(std::u16string(file.fileNameW), chinese);
  file.close();
  EXPECT_TRUE(hostExists(dir.host("\xE4\xB8\xAD.txt")));
}

TEST_F(PlatformFile, CreateFailureRecordsCode9) {
  // errorState is global, so it is reset before and after. Otherwise EXIT_CREATE would remain for
  // later tests that expect code 0.
  errorState = ErrorState{};
  File file;
  // The nested folders do not exist, so create fails. createOrReport then records EXIT_CREATE and
  // shows exactly one message.
  EXPECT_FALSE(file.createOrReport(dir.name("no\\such\\dir\\f").c_str(), nullptr));
  EXPECT_EQ(errorState.code, EXIT_CREATE);
  ASSERT_EQ(fakeUi.errors.size(), 1u);
  EXPECT_NE(fakeUi.errors[0].find("无法创建"), std::string::npos);
  errorState = ErrorState{};
}

TEST_F(PlatformFile, UnfinishedCreatedFileIsDeletedOnDestruction) {
  std::string unfinished = dir.host("unfinished"), finished = dir.host("finished");
  {
    File file;
    ASSERT_TRUE(file.create(dir.name("unfinished").c_str(), nullptr));
    file.write("x", 1);
  }
  EXPECT_FALSE(hostExists(unfinished));
  {
    File file;
    ASSERT_TRUE(file.create(dir.name("finished").c_str(), nullptr));
    file.write("x", 1);
    file.close();
  }
  EXPECT_TRUE(hostExists(finished));
}

TEST_F(PlatformFile, KeptFileIsStillClosedAndUnregistered) {
  FileHandle handle;
  {
    File file;
    ASSERT_TRUE(file.create(dir.name("kept").c_str(), nullptr));
    // Clearing allowDelete keeps the created file on disk, but the destructor must still close the
    // descriptor and free the table slot.
    file.allowDelete = false;
    // The raw handle is copied before destruction so descriptorOpen can probe it afterwards.
    handle = file.handle;
  }
  EXPECT_TRUE(hostExists(dir.host("kept")));
  EXPECT_FALSE(descriptorOpen(handle));
  EXPECT_EQ(usedSlots(), 0);
}

TEST_F(PlatformFile, Preallocate) {
  File file;
  ASSERT_TRUE(file.create(dir.name("big").c_str(), nullptr));
  // preallocate extends the file to 100000 bytes and leaves the position at 0. Writing 3 bytes at
  // offset 0 then does not shrink it, as stat confirms after close.
  file.preallocate(100000);
  EXPECT_EQ(file.tell(), 0);
  EXPECT_EQ(file.fileLength(), 100000);
  file.write("abc", 3);
  file.close();
  struct stat st;
  ASSERT_EQ(stat(dir.host("big").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100000);
}

TEST_F(PlatformFile, CloseAllDeletesCreatedFilesAndClosesOthers) {
  writeHostFile(dir.host("existing"), "data");
  File created, opened;
  ASSERT_TRUE(created.create(dir.name("created").c_str(), nullptr));
  ASSERT_TRUE(opened.open(dir.name("existing").c_str(), nullptr));
  // closeAll deletes the created file and only closes the opened one, and it empties the table. It
  // also leaves reportErrors false on the created file.
  EXPECT_TRUE(File::closeAll());
  EXPECT_EQ(usedSlots(), 0);
  EXPECT_FALSE(created.isOpen());
  EXPECT_FALSE(opened.isOpen());
  EXPECT_FALSE(hostExists(dir.host("created")));
  EXPECT_TRUE(hostExists(dir.host("existing")));
  EXPECT_FALSE(created.reportErrors);
}

TEST_F(PlatformFile, FileBeyondTheTableWorksButIsNotClosedByCloseAll) {
  writeHostFile(dir.host("f"), "0123");
  std::vector<std::unique_ptr<File>> files;
  // unique_ptr keeps each File at a fixed address, since the table holds raw pointers to them.
  for (int i = 0; i < MAX_OPEN_FILES + 1; i++) {
    files.push_back(std::make_unique<File>());
    // All MAX_OPEN_FILES + 1 files open the same host file. The last one gets no slot but still
    // works, and closeAll does not reach it.
    ASSERT_TRUE(files.back()->open(dir.name("f").c_str(), nullptr)) << i;
  }
  File& last = *files.back();
  EXPECT_FALSE(isSlotted(&last));
  EXPECT_EQ(usedSlots(), MAX_OPEN_FILES);
  EXPECT_TRUE(File::closeAll());
  EXPECT_TRUE(last.isOpen());
  char buffer[4];
  EXPECT_EQ(last.read(buffer, 4), 4);
  EXPECT_FALSE(files.front()->isOpen());
}

TEST_F(PlatformFile, ReadFailureWithoutReporting) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  File file;
  // The descriptor is assigned directly, with no open call, so this File holds no table slot.
  // Reading a pipe's write end returns -1 and sets ReadFailed, and isDevice reports true for a
  // pipe.
  file.handle = pipeEnds[1];  // reading the write end fails
  file.reportErrors = false;
  char buffer[4];
  EXPECT_EQ(file.read(buffer, 4), -1);
  EXPECT_EQ(file.lastError, FileError::ReadFailed);
  EXPECT_TRUE(file.isDevice());
  // This closes pipeEnds[1] through the File, so only the read end needs a separate close.
  file.close();
  close(pipeEnds[0]);
}

TEST_F(PlatformFile, ReadOnlyAttribute) {
  writeHostFile(dir.host("ro"), "x");
  std::string name = dir.name("ro");
  ASSERT_TRUE(setFileAttributes(name.c_str(), nullptr, ATTR_READONLY));
  uint32 attributes = getFileAttributes(name.c_str(), nullptr);
  EXPECT_EQ(attributes & (ATTR_READONLY | ATTR_DIRECTORY), ATTR_READONLY);
  File file;
  // The third argument asks for write access. With the read-only attribute set, that, create and
  // deleteFile all fail, while a plain open succeeds.
  EXPECT_FALSE(file.open(name.c_str(), nullptr, true));  // not for writing
  EXPECT_FALSE(file.create(name.c_str(), nullptr));
  EXPECT_FALSE(deleteFile(name.c_str(), nullptr));
  ASSERT_TRUE(file.open(name.c_str(), nullptr));
  file.close();
  ASSERT_TRUE(clearFileAttributes(name.c_str(), nullptr));
  EXPECT_EQ(getFileAttributes(name.c_str(), nullptr) & ATTR_READONLY, 0u);
  EXPECT_TRUE(deleteFile(name.c_str(), nullptr));
  EXPECT_FALSE(fileExists(name.c_str(), nullptr));
  // Once the file is gone, the attributes query returns ATTR_INVALID.
  EXPECT_EQ(getFileAttributes(name.c_str(), nullptr), ATTR_INVALID);
  EXPECT_TRUE(isDirectoryAttributes(getFileAttributes(dir.name().c_str(), nullptr)));
}

TEST_F(PlatformFile, TimesRoundTripWithSubSeconds) {
  File file;
  ASSERT_TRUE(file.create(dir.name("t").c_str(), nullptr));
  // subSecond 1234567 must survive the round trip, so the raw value read back has to equal
  // timeToFileTime of the same record.
  TimeRecord modification = {2021, 6, 30, 13, 45, 7, 1234567, 0, 0};
  TimeRecord access = {2019, 1, 2, 3, 4, 5, 0, 0, 0};
  TimeRecord unset = {};
  ASSERT_TRUE(file.setTimes(&modification, &unset, &access));
  file.close();
  FindData data;
  ASSERT_TRUE(FindFile::findOne(dir.name("t").c_str(), &data, nullptr));
  EXPECT_EQ(data.modificationRaw, timeToFileTime(&modification));
  EXPECT_EQ(data.modification.subSecond, 1234567);
  EXPECT_EQ(data.modification.second, 7);
  EXPECT_EQ(data.access.year, 2019);
  // dosTime is expected to be packed from the same modification record.
  EXPECT_EQ(data.dosTime, packDosTime(&modification));
}

TEST_F(PlatformFile, FindFileSkipsDotsAndReportsWideOnlyWhenNeeded) {
  writeHostFile(dir.host("plain.txt"), "12345");
  writeHostFile(dir.host("\xE4\xB8\xAD.txt"), "");
  writeHostFile(dir.host("other.bin"), "");
  // Three files and one folder, so the loop below must count 3 and 1 once "." and ".." are
  // skipped.
  mkdir(dir.host("sub").c_str(), 0777);
  FindFile find;
  find.setMask(dir.name("*").c_str());
  FindData data;
  int files = 0, folders = 0;
  while (find.next(&data)) {
    // data.name carries the mask's folder part, so only the last part is compared to the host
    // names.
    std::string part = pointToName(data.name);
    EXPECT_NE(part, ".");
    EXPECT_NE(part, "..");
    EXPECT_EQ(std::string(data.name), dir.name(part));
    if (part == "plain.txt") {
      EXPECT_EQ(data.size, 5u);
      // A plain ASCII name leaves nameW empty. The wide form is filled only for the non-ASCII
      // entry.
      EXPECT_EQ(data.nameW[0], 0);
    }
    if (part == "\xE4\xB8\xAD.txt") EXPECT_EQ(std::u16string(pointToNameW(data.nameW)), u"\u4e2d.txt");
    data.isDirectory ? folders++ : files++;
  }
  EXPECT_FALSE(data.error);
  EXPECT_EQ(files, 3);
  EXPECT_EQ(folders, 1);

  FindFile txt;
  // Matching is case-insensitive: "*.TXT" finds both .txt files but not other.bin.
  txt.setMask(dir.name("*.TXT").c_str());
  int matches = 0;
  while (txt.next(&data)) matches++;
  EXPECT_EQ(matches, 2);

  FindFile none;
  none.setMask(dir.name("*.none").c_str());
  // No matches and a missing folder both end with next() false and no error flag.
  EXPECT_FALSE(none.next(&data));
  EXPECT_FALSE(data.error);
  FindFile missing;
  missing.setMask(dir.name("nowhere\\*").c_str());
  EXPECT_FALSE(missing.next(&data));
  EXPECT_FALSE(data.error);

  // With the "?" wildcard in the name, findOne is expected to return false even though plain.txt
  // exists.
  EXPECT_FALSE(FindFile::findOne(dir.name("plain.tx?").c_str(), &data, nullptr));
  ASSERT_TRUE(FindFile::findOne(dir.name("sub").c_str(), &data, nullptr));
  EXPECT_TRUE(data.isDirectory);
}

TEST_F(PlatformFile, CreateDirectoryAndPath) {
  // createDirectory returns 0 when it creates the folder, 1 when the folder already exists and 2
  // when the parent is missing.
  EXPECT_EQ(createDirectory(dir.name("d").c_str(), nullptr, 0), 0);
  EXPECT_EQ(createDirectory(dir.name("d").c_str(), nullptr, 0), 1);
  EXPECT_EQ(createDirectory(dir.name("x\\y").c_str(), nullptr, 0), 2);

  std::string base = dir.name("p");
  EXPECT_EQ(createDirectory(base.c_str(), nullptr, 0), 0);
  std::string path = base + "\\a\\b\\c";
  // The result is true only when every component was new. Here the folders above base already
  // existed, so it is false even though a, b and c are created.
  EXPECT_FALSE(createPath(path.c_str(), nullptr, false));  // the scratch folder's parents existed
  EXPECT_TRUE(isDirectoryAttributes(getFileAttributes((base + "\\a\\b\\c").c_str(), nullptr)));

  std::string skip = base + "\\s\\t\\u";
  // With true as the last argument, the final component is not created: s and t exist afterwards,
  // u does not.
  createPath(skip.c_str(), nullptr, true);
  EXPECT_TRUE(fileExists((base + "\\s\\t").c_str(), nullptr));
  EXPECT_FALSE(fileExists(skip.c_str(), nullptr));

  std::u16string wide;
  for (char c : base) wide += (char16_t)(unsigned char)c;
  wide += u"\\\u4e2d\\\u6587";
  std::string ansi = base + "\\\xE4\xB8\xAD\\\xE6\x96\x87";
  // Both narrow and wide names are given, and the host folders carry the byte names.
  createPath(ansi.c_str(), wide.c_str(), false);
  EXPECT_TRUE(hostExists(dir.host("p/\xE4\xB8\xAD/\xE6\x96\x87")));
}

// Relative names: every component is fresh, so the result is true exactly once.
TEST_F(PlatformFile, CreatePathResultTellsWhetherEverythingWasNew) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // createPath resolves relative names against the working directory. The results are stored and
  // checked only after chdir(saved), so no failed check runs while the directory is changed.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  EXPECT_TRUE(createPath("a\\b\\c", nullptr, false));
  bool again = createPath("a\\b\\c", nullptr, false);
  // a and b already exist and only d is new, so the result is false.
  bool partly = createPath("a\\b\\d", nullptr, false);
  // The trailing separator adds no component: e and f are both new, so the result is true.
  bool trailing = createPath("e\\f\\", nullptr, false);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_FALSE(again);
  EXPECT_FALSE(partly);
  EXPECT_TRUE(trailing);
  EXPECT_TRUE(hostExists(dir.host("a/b/c")));
  EXPECT_TRUE(hostExists(dir.host("a/b/d")));
  EXPECT_TRUE(hostExists(dir.host("e/f")));
}

TEST_F(PlatformFile, DirectoryTimesKeepReadOnly) {
  std::string name = dir.name("d");
  ASSERT_EQ(createDirectory(name.c_str(), nullptr, 0), 0);
  ASSERT_TRUE(setFileAttributes(name.c_str(), nullptr, ATTR_READONLY));
  TimeRecord modification = {2010, 3, 4, 5, 6, 8, 5000000, 0, 0};
  // Setting times on a read-only folder succeeds and leaves the read-only attribute in place.
  EXPECT_TRUE(setDirectoryTimes(name.c_str(), &modification, nullptr, nullptr));
  EXPECT_NE(getFileAttributes(name.c_str(), nullptr) & ATTR_READONLY, 0u);
  FindData data;
  ASSERT_TRUE(FindFile::findOne(name.c_str(), &data, nullptr));
  EXPECT_EQ(data.modificationRaw, timeToFileTime(&modification));
}

TEST_F(PlatformFile, RenameDoesNotReplace) {
  writeHostFile(dir.host("a"), "a");
  writeHostFile(dir.host("b"), "b");
  // renameFile fails when the target already exists, and succeeds with a free name.
  EXPECT_FALSE(renameFile(dir.name("a").c_str(), dir.name("b").c_str()));
  EXPECT_TRUE(renameFile(dir.name("a").c_str(), dir.name("c").c_str()));
  EXPECT_TRUE(hostExists(dir.host("c")));
}

}  // namespace
