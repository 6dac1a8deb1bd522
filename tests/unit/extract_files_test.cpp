// Extraction of stored entries: files, folders, times, attributes, damaged data,
// hostile names, existing files, stop blocks and test mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "extract_test_support.h"
#include "platform/file.h"

using namespace testarc;

namespace {

// Every test starts with a reset fake UI, a cleared error state and its own sandbox. TearDown
// fails the test if any slot in openFiles is still set, so each extraction must close what it
// opened.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakeUi.reset();
    errorState = ErrorState{};
  }
  void TearDown() override {
    errorState = ErrorState{};
    for (File* f : openFiles) EXPECT_EQ(f, nullptr) << "a file was left open";
  }
  Sandbox box;
};

// Builds a local wall-clock time through mktime, with tm_isdst set to -1 so that the library
// decides daylight saving. This lets the expected file times match however the machine's zone is
// set.
time_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// When stat fails, the zeroed struct comes back, so a missing path shows up as mode 0 and time 0
// and the expectation fails without a crash.
struct stat statOf(const std::string& path) {
  struct stat st = {};
  stat(path.c_str(), &st);
  return st;
}

TEST_F(ExtractTest, StoredFilesAndFolders) {
  std::string big(200000, '\0');
  // Gives a pattern that does not repeat every 256 bytes. At i = 251, 251 * 7 + 1 = 1758, which is
  // stored as the byte 0xDE.
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 251);
  std::string bytes = ArchiveBuilder()
                          .start()
                          .directory("docs")
                          .directory("empty")
                          .stored("docs/readme.txt", "read me\r\n")
                          .stored("docs/deep/er/x.bin", big)
                          .stored("empty.bin", "")
                          .end()
                          .bytes;
  EXPECT_EQ(box.run(bytes), 0);
  // Lists parents that exist only through a file's path, such as docs/deep/ and docs/deep/er/,
  // with folders marked by a trailing slash and everything sorted.
  EXPECT_EQ(box.contents(), (std::vector<std::string>{"docs/", "docs/deep/", "docs/deep/er/", "docs/deep/er/x.bin",
                                                      "docs/readme.txt", "empty.bin", "empty/"}));
  EXPECT_EQ(box.read("docs/readme.txt"), "read me\r\n");
  EXPECT_EQ(box.read("docs/deep/er/x.bin"), big);
  EXPECT_TRUE(fakeUi.errors.empty());
  // The progress bar ends full once the end of the archive has been read.
  EXPECT_EQ(fakeUi.lastProgressCurrent, (int64_t)bytes.size());
  EXPECT_EQ(fakeUi.lastProgressTotal, (int64_t)bytes.size());
  EXPECT_EQ(statOf(box.path("docs/readme.txt")).st_mtime, localSeconds(2011, 6, 15, 10, 20, 30));
  // Folders keep their stored times, also those that got files after they were made.
  EXPECT_EQ(statOf(box.path("empty")).st_mtime, localSeconds(2011, 6, 15, 10, 20, 30));
  EXPECT_EQ(statOf(box.path("docs")).st_mtime, localSeconds(2011, 6, 15, 10, 20, 30));
}

TEST_F(ExtractTest, ExtendedTimesAndAttributes) {
  Entry e;
  e.name = "ro.txt";
  e.data = "locked";
  e.attributes = 0x21;  // read-only
  e.flags = 0x1000;
  std::string ext;
  put2(ext, 0xE0C0);  // modification +1 s with two sub-second bytes; access +1 s
  ext += "\x10\x27";  // 0x271000 units: 0.256 s
  put4(ext, dosTime(2019, 3, 4, 5, 6, 8));
  e.afterName = ext;
  EXPECT_EQ(box.run(ArchiveBuilder().start().file(e).end().bytes), 0);
  struct stat st = statOf(box.path("ro.txt"));
  // The base time of 10:20:30 plus the extra second gives 10:20:31, and the two sub-second bytes
  // add 0.256 s as nanoseconds.
  EXPECT_EQ(st.st_mtim.tv_sec, localSeconds(2011, 6, 15, 10, 20, 31));
  EXPECT_EQ(st.st_mtim.tv_nsec, 256000000L);
  // The access time is taken from the DOS time written into ext, 05:06:08, plus its extra second.
  EXPECT_EQ(st.st_atim.tv_sec, localSeconds(2019, 3, 4, 5, 6, 9));
  // The read-only attribute has to leave no write bit set for owner, group or others.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

// A wrong CRC on one entry makes the run return 3 and removes that file, folder path included. The
// entries before and after it are still extracted. The report uses the stored name with its
// backslash.
TEST_F(ExtractTest, DamagedDataLeavesNoFileBehind) {
  Entry bad;
  bad.name = "sub/bad.bin";
  bad.data = std::string(100000, 'b');
  bad.dataCrc = 0xDEADBEEF;
  std::string bytes = ArchiveBuilder().start().stored("good.txt", "fine").file(bad).stored("after.txt", "ok").end().bytes;
  EXPECT_EQ(box.run(bytes), 3);
  EXPECT_TRUE(wasReported(messageText(MSG_CRC, "sub\\bad.bin")));
  EXPECT_FALSE(box.exists("sub/bad.bin"));
  EXPECT_EQ(box.read("good.txt"), "fine");
  EXPECT_EQ(box.read("after.txt"), "ok");
}

// In test mode the CRC failure is reported and the code is 3, but not even the folder d or the
// good file is written.
TEST_F(ExtractTest, TestModeChecksAndWritesNothing) {
  Entry bad;
  bad.name = "bad.bin";
  bad.data = "xyz";
  bad.dataCrc = 1;
  std::string bytes = ArchiveBuilder().start().directory("d").stored("d/good.txt", "fine").file(bad).end().bytes;
  EXPECT_EQ(box.run(bytes, COMMAND_TEST), 3);
  EXPECT_TRUE(wasReported(messageText(MSG_CRC, "bad.bin")));
  EXPECT_TRUE(box.contents().empty());
}

// Whatever a stored name says, nothing appears outside the destination and the
// destination folder itself is left alone. A name that resolves to the folder or
// above it is reported as one that cannot be created (code 9), never skipped in silence.
TEST_F(ExtractTest, HostileNamesStayInsideTheDestination) {
  // created lists what must appear besides keep.txt. refused means the run must return 9 and
  // report the stored name as impossible to create.
  struct Case {
    std::string name;
    bool directory;
    std::vector<std::string> created;  // besides keep.txt
    bool refused;
  } cases[] = {
      {"..\\..\\evil.txt", false, {"evil.txt"}, false},
      {"../up.txt", false, {"up.txt"}, false},
      {"a\\..\\..\\..\\b.txt", false, {"b.txt"}, false},
      {"C:\\Windows\\x.txt", false, {"Windows/", "Windows/x.txt"}, false},
      {"C:..\\y.txt", false, {"y.txt"}, false},
      {"\\\\server\\share\\d\\f.txt", false, {"d/", "d/f.txt"}, false},
      {"/abs/path.txt", false, {"abs/", "abs/path.txt"}, false},
      {"@ROOT@/pwn.txt", false, {}, false},  // an absolute name into the sandbox itself
      {"a:b.txt", false, {"b.txt"}, false},
      {"ab:c.txt", false, {"ab:c.txt"}, false},
      {"dir\\..", false, {}, true},
      {"dir\\..", true, {}, true},
      {"..", false, {}, true},
      {"..", true, {}, true},
      {".", true, {}, true},
      {"a\\.\\..", true, {}, true},
      {"a\\b\\..\\..", true, {}, true},
      {"a\\b\\..", false, {"a/"}, false},  // only the parents; the name itself resolves onto a folder
      {"x\\ .. ", true, {}, true},
      {"", false, {}, true},
  };
  // Each case gets a new sandbox and a reset fake UI, so the files and error lines of one name
  // cannot satisfy the checks of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.directory ? " (folder)" : ""));
    Sandbox sandbox;
    fakeUi.reset();
    Entry e;
    e.name = c.name;
    // Swaps the marker for the sandbox's absolute root, giving an absolute name that points into
    // the sandbox itself.
    if (c.name.rfind("@ROOT@", 0) == 0) e.name = sandbox.root + c.name.substr(6);
    e.data = c.directory ? "" : "payload";
    // c.directory turns the entry into a read-only folder through these flag and attribute values,
    // with no data.
    if (c.directory) {
      e.flags = 0x00E0;
      e.attributes = 0x11;  // a read-only folder
    }
    int code = sandbox.run(ArchiveBuilder().start().file(e).stored("keep.txt", "k").end().bytes);
    EXPECT_TRUE(sandbox.outside().empty()) << sandbox.outside()[0];
    // Even when a read-only folder entry resolves onto the destination, the destination must keep
    // its owner write bit.
    EXPECT_NE(statOf(sandbox.dest).st_mode & 0200, 0u) << "destination made read-only";
    if (c.refused) {
      EXPECT_EQ(code, 9);
      // The error text carries the name as stored, not as resolved, so the expected line is built
      // from c.name.
      EXPECT_NE(std::find(fakeUi.errors.begin(), fakeUi.errors.end(), "无法创建 " + c.name), fakeUi.errors.end());
    }
    auto contents = sandbox.contents();
    EXPECT_TRUE(std::find(contents.begin(), contents.end(), "keep.txt") != contents.end());
    if (c.name.rfind("@ROOT@", 0) == 0) continue;  // recreated below dest under its full path
    std::vector<std::string> expected = c.created;
    expected.push_back("keep.txt");
    std::sort(expected.begin(), expected.end());
    if (c.name == "a\\b\\..") {
      // Creating "a\b\.." fails; its folder "a" may appear, nothing else.
      std::vector<std::string> withParents = {"a/", "a/b/", "keep.txt"};
      EXPECT_TRUE(contents == expected || contents == withParents);
      continue;
    }
    EXPECT_EQ(contents, expected);
  }
}

// The first name is refused as it stands. The second is checked by its wide form, which climbs,
// but is reported by its narrow form "ok.txt". Both are skipped, keep.txt still arrives, and the
// run returns 9.
TEST_F(ExtractTest, HostileUnicodeNamesAreReportedAndSkipped) {
  Entry dots;
  dots.name = "..";  // UTF-8 form
  dots.flags = 0x0200;
  dots.data = "x";
  Entry climbing;
  climbing.name = encodedUnicodeName("ok.txt", u"sub\\..");  // safe narrow, climbing wide
  climbing.flags = 0x0200;
  climbing.data = "y";
  EXPECT_EQ(box.run(ArchiveBuilder().start().file(dots).file(climbing).stored("keep.txt", "k").end().bytes), 9);
  EXPECT_TRUE(box.outside().empty());
  EXPECT_EQ(box.contents(), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(fakeUi.errors, (std::vector<std::string>{"无法创建 ..", "无法创建 ok.txt"}));
}

TEST_F(ExtractTest, ExistingFileAnswers) {
  struct Case {
    char answer;
    std::vector<std::string> contents;
    std::string existing, renamed;
  } cases[] = {
      {'N', {"f.txt", "other.txt"}, "old", ""},
      {'Y', {"f.txt", "other.txt"}, "new", ""},
      {'R', {"f.txt", "other.txt", "renamed.txt"}, "old", "new"},
  };
  // N keeps the old file, and Y replaces it even though it is read-only. R writes the new data to
  // renamed.txt and leaves f.txt as it was. other.txt does not exist beforehand, so each run asks
  // exactly once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Sandbox sandbox;
    fakeUi.reset();
    writeAll(sandbox.path("f.txt"), "old");
    chmod(sandbox.path("f.txt").c_str(), 0444);  // read-only: replaced all the same after Y
    fakeUi.replaceAnswers = {c.answer};
    fakeUi.renameTo = "renamed.txt";
    EXPECT_EQ(sandbox.run(ArchiveBuilder().start().stored("f.txt", "new").stored("other.txt", "o").end().bytes), 0);
    EXPECT_EQ(fakeUi.replaceAsks, 1);
    EXPECT_EQ(sandbox.contents(), c.contents);
    EXPECT_EQ(sandbox.read("f.txt"), c.existing);
    if (!c.renamed.empty()) {
      EXPECT_EQ(sandbox.read("renamed.txt"), c.renamed);
    }
    EXPECT_TRUE(fakeUi.errors.empty());
  }
}

// The cancel answer makes the child exit with 255 before anything is written, so the parent still
// finds the old contents.
TEST_F(ExtractTest, CancelInTheReplacePromptStopsWith255) {
  writeAll(box.path("f.txt"), "old");
  fakeUi.replaceAnswers = {'C'};
  std::string bytes = ArchiveBuilder().start().stored("f.txt", "new").end().bytes;
  EXPECT_EXIT(box.run(bytes), ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(box.read("f.txt"), "old");
}

// A plain file where the folder d must go counts as an existing file. After the answer Y it is
// replaced by the folder, and the file inside lands there.
TEST_F(ExtractTest, FileStandingWhereAFolderGoesIsReplacedAfterYes) {
  writeAll(box.path("d"), "a file");
  fakeUi.replaceAnswers = {'Y'};
  EXPECT_EQ(box.run(ArchiveBuilder().start().directory("d").stored("d/f.txt", "in").end().bytes), 0);
  EXPECT_TRUE(fs::is_directory(box.path("d")));
  EXPECT_EQ(box.read("d/f.txt"), "in");
}

// A folder that already exists is not a conflict: there is no question, and the files already in
// it stay.
TEST_F(ExtractTest, ExistingFolderKeepsItsContents) {
  fs::create_directories(box.path("d"));
  writeAll(box.path("d/mine.txt"), "mine");
  EXPECT_EQ(box.run(ArchiveBuilder().start().directory("d").stored("d/f.txt", "in").end().bytes), 0);
  EXPECT_EQ(box.read("d/mine.txt"), "mine");
  EXPECT_EQ(fakeUi.replaceAsks, 0);
}

TEST_F(ExtractTest, EntriesThatAreNotExtracted) {
  Entry packed20;  // packed data of a version the decoder does not know
  packed20.name = "v20.bin";
  packed20.data = "zz";
  packed20.method = 0x33;
  Entry splitBefore;
  splitBefore.name = "tail.bin";
  splitBefore.data = "t";
  splitBefore.flags = 0x0001;
  Entry label;
  label.name = "LABEL";
  label.host = 0;
  label.attributes = 0x08;
  Entry versioned;
  versioned.name = "v.txt;2";
  versioned.flags = 0x0800;
  versioned.data = "v";
  Entry encrypted;  // encrypted data older than the cipher
  encrypted.name = "secret.bin";
  encrypted.data = std::string(16, 's');
  encrypted.flags = 0x0004;
  encrypted.version = 20;
  fakeUi.password = "pw";
  std::string bytes = ArchiveBuilder()
                          .start()
                          .file(packed20)
                          .file(splitBefore)
                          .file(label)
                          .file(versioned)
                          .stored("dir/__KEX_setup.ini", "hidden")
                          .file(encrypted)
                          .stored("v20stored.txt", "stored is fine")
                          .end()
                          .bytes;
  // Only the stored file of a known version is written, and the run ends with 1. Unknown-method
  // reports are checked only for v20.bin and secret.bin.
  EXPECT_EQ(box.run(bytes), 1);
  EXPECT_TRUE(wasReported(messageText(MSG_UNKNOWN_METHOD, "v20.bin")));
  EXPECT_TRUE(wasReported(messageText(MSG_UNKNOWN_METHOD, "secret.bin")));
  EXPECT_EQ(box.contents(), std::vector<std::string>{"v20stored.txt"});
}

TEST_F(ExtractTest, StopBlockEndsExtraction) {
  // Either header type ends extraction before late.txt, with code 1 and nothing written. A sub
  // block named AV stops after early.txt, but with code 0.
  for (uint8_t type : {0x76, 0x79}) {
    Sandbox sandbox;
    std::string bytes = ArchiveBuilder().start().header(type, 0, "").stored("late.txt", "l").end().bytes;
    EXPECT_EQ(sandbox.run(bytes), 1);
    EXPECT_TRUE(sandbox.contents().empty());
  }
  Entry av;
  av.name = "AV";
  std::string bytes = ArchiveBuilder().start().stored("early.txt", "e").sub(av).stored("late.txt", "l").end().bytes;
  EXPECT_EQ(box.run(bytes), 0);
  EXPECT_EQ(box.contents(), std::vector<std::string>{"early.txt"});
}

TEST_F(ExtractTest, UnknownSizeStoredDataIsCopiedWhole) {
  Entry e;
  e.name = "stream.bin";
  e.data = std::string(70000, 'u');
  // This size value counts as unknown, and all 70000 stored bytes are still copied.
  e.unpackedSize = 0xFFFFFFFFu;
  EXPECT_EQ(box.run(ArchiveBuilder().start().file(e).end().bytes), 0);
  EXPECT_EQ(box.read("stream.bin"), e.data);
}

TEST_F(ExtractTest, ShortDataLeavesNoReservedTail) {
  Entry e;
  e.name = "short.bin";
  e.data = "abc";
  e.unpackedSize = 5000;  // more than the data: the file is reserved at this size first
  EXPECT_EQ(box.run(ArchiveBuilder().start().file(e).end().bytes), 0);
  // After extraction the file holds only the 3 real bytes, not the 5000 reserved first.
  EXPECT_EQ(box.read("short.bin"), "abc");
}

TEST_F(ExtractTest, SolidArchiveSkipsUnselectedEntriesInStep) {
  // With the flag given to start, a.txt is not written, but the engine still steps through it and
  // reports "skip a.txt" before it extracts b.txt.
  std::string bytes = ArchiveBuilder().start(0x0008).stored("a.txt", "a").stored("b.txt", "b").end().bytes;
  EXPECT_EQ(box.run(bytes, COMMAND_EXTRACT, "b.txt"), 0);
  EXPECT_EQ(box.contents(), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(std::find(fakeUi.messages.begin(), fakeUi.messages.end(), "skip a.txt") != fakeUi.messages.end());
}

TEST_F(ExtractTest, ModuleInFrontOfTheArchive) {
  // A 300000-byte prefix sits in front of the marker, with every 97th byte changed, and the
  // extractor still finds the archive after it.
  std::string module(300000, 'M');
  for (size_t i = 0; i < module.size(); i += 97) module[i] = (char)(i & 0x7F);
  std::string bytes = module + ArchiveBuilder().start().stored("in.txt", "from setup").end().bytes;
  EXPECT_EQ(box.run(bytes), 0);
  EXPECT_EQ(box.read("in.txt"), "from setup");
}

TEST_F(ExtractTest, NotAnArchive) {
  // Text with no marker gives code 1 and nothing written. A path that does not exist gives code 6
  // and the cannot-open message with that path.
  EXPECT_EQ(box.run("just some text, no archive here"), 1);
  EXPECT_TRUE(box.contents().empty());
  EXPECT_EQ(box.runOn(box.root + "/missing.kex"), 6);
  EXPECT_TRUE(wasReported(messageText(MSG_CANNOT_OPEN, (box.root + "/missing.kex").c_str())));
}

}  // namespace
