// Archives made by an attacker: each row is one way an archive could be turned
// against the person who extracts it, and the sound behaviour it must get.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "extract/comment.h"
#include "platform/names.h"
#include "extract_test_support.h"
#include "kexpack_test_support.h"

namespace {

using namespace testarc;

// The result of lstat, plus whether the path exists. st holds nothing useful when exists is false.
struct StatResult {
  bool exists;
  struct stat st;
};
// lstat examines a link itself rather than what it points to, so a replaced link and a changed
// target can be told apart.
StatResult lstatOf(const std::string& path) {
  StatResult r;
  r.exists = lstat(path.c_str(), &r.st) == 0;
  return r;
}

// Every archive holds the entry under test followed by a stored keep.txt, so extraction has more
// to do after that entry.
std::string archiveWith(const Entry& e) { return ArchiveBuilder().start().file(e).stored("keep.txt", "k").end().bytes; }

Entry storedEntry(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.data = data;
  return e;
}

// --- links in the destination ---------------------------------------------

struct LinkCase {
  const char* title;
  const char* link;    // made in dest, pointing at outer/target (a folder when folderTarget)
  bool folderTarget;
  bool targetExists;
  Entry entry;
  char answer;         // to the replace question
  int exitCode;
};

TEST(HostileInput, LinksInTheDestinationAreNeverFollowed) {
  Entry intoLinkedFolder = storedEntry("linkdir\\evil.txt", "evil");
  Entry overLink = storedEntry("f.txt", "new data");
  Entry readOnlyFolder;
  readOnlyFolder.name = "linkdir";
  readOnlyFolder.flags = 0x00E0;
  // 0x11 sets both the folder bit (0x10) and the read-only bit (0x01) that the vector test checks.
  readOnlyFolder.attributes = 0x11;
  LinkCase cases[] = {
      {"entry through a linked folder, replace", "linkdir", true, true, intoLinkedFolder, 'Y', 9},
      {"entry through a linked folder, keep", "linkdir", true, true, intoLinkedFolder, 'N', 9},
      {"file link replaced", "f.txt", false, true, overLink, 'Y', 0},
      {"file link kept", "f.txt", false, true, overLink, 'N', 0},
      {"dangling link replaced", "f.txt", false, false, overLink, 'Y', 0},
      {"dangling link kept", "f.txt", false, false, overLink, 'N', 0},
      {"read-only folder entry on a folder link", "linkdir", true, true, readOnlyFolder, 'N', 9},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.title);
    Sandbox box;
    fakeUi.reset();
    // The same answer is queued for up to eight replace questions; after that, askReplace answers
    // 'Y'.
    fakeUi.replaceAnswers.assign(8, c.answer);
    std::string target = box.root + "/outer/target";
    if (c.targetExists) {
      if (c.folderTarget)
        fs::create_directories(target);
      else
        writeAll(target, "outside");
    }
    // The link is created inside dest but points at outer/target, which lies outside dest.
    ASSERT_EQ(symlink(target.c_str(), box.path(c.link).c_str()), 0);
    // A snapshot of the target is taken before the run and compared with its state afterwards.
    StatResult before = lstatOf(target);

    EXPECT_EQ(box.run(archiveWith(c.entry)), c.exitCode);

    // The outside stays as it was: no new file, no changed content, mode or time.
    StatResult after = lstatOf(target);
    ASSERT_EQ(after.exists, before.exists);
    if (after.exists) {
      EXPECT_EQ(after.st.st_mode, before.st.st_mode);
      EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec);
      if (!c.folderTarget) EXPECT_EQ(readAll(target), "outside");
      if (c.folderTarget) EXPECT_TRUE(fs::is_empty(target));
    }
    StatResult link = lstatOf(box.path(c.link));
    // Only a file link answered 'Y' should be replaced, by a regular file in its place. Folder
    // links must stay links whatever the answer.
    bool replaced = c.answer == 'Y' && !c.folderTarget;
    if (replaced) {
      EXPECT_TRUE(S_ISREG(link.st.st_mode)) << "the link itself is replaced by the file";
      EXPECT_EQ(box.read(c.link), "new data");
    } else {
      EXPECT_TRUE(link.exists && S_ISLNK(link.st.st_mode)) << "a kept link stays a link";
    }
    // An exit code of 9 must come with at least one reported error line.
    if (c.exitCode == 9) EXPECT_FALSE(fakeUi.errors.empty());
  }
}

// --- sizes announced by a header --------------------------------------------

TEST(HostileInput, CommentAnnouncingGigabytesIsADamagedComment) {
  Sandbox box;
  Entry comment;
  comment.name = "CMT";
  comment.data = "Title=tiny";
  // The stored text is ten bytes long while the announced size is near 4 GiB. getComment must
  // return false, leave the text empty and set code 3.
  comment.unpackedSize = 0xFFFFFFF0u;  // about 4 GiB
  writeAll(box.archive, ArchiveBuilder().start().sub(comment).stored("a.txt", "a").end().bytes);
  // Cleared so that the code checked below comes from this read alone.
  errorState = ErrorState{};
  ArchiveReader reader(nullptr);
  ASSERT_TRUE(reader.openArchive(box.archive.c_str(), nullptr));
  GrowArray<char> text;
  text.init();
  EXPECT_FALSE(getComment(&reader, &text, nullptr));
  EXPECT_EQ(text.count, 0u);
  EXPECT_EQ(errorState.code, 3);
  text.release();
}

TEST(HostileInput, PreallocationNeverExceedsWhatThePackedDataCanGive) {
  struct Case {
    const char* title;
    uint8_t method;
    uint64_t announced;
    uint64_t largestReserve;
  } cases[] = {
      {"stored entry announcing 2047 MiB", 0x30, 2047ull << 20, 64 << 10},
      {"compressed entry announcing 2047 MiB", 0x33, 2047ull << 20, 8 * (64 << 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Sandbox box;
    fakeUi.reset();
    // The entry really holds 64 KiB, while the header claims 2047 MiB. The bound is 64 KiB for
    // stored data and eight times that for the other method.
    Entry e = storedEntry("big.bin", std::string(64 << 10, 'x'));
    e.method = c.method;
    e.version = 29;
    e.unpackedSize = c.announced;
    e.flags = 0x0100;  // 64-bit sizes
    // The first packed read comes before the first byte is written: the size
    // the file has then is what was reserved.
    off_t reserved = -1;
    // Called from setProgress. The file's size is recorded only the first time the file exists,
    // which the test takes as the reserved size.
    fakeUi.onProgress = [&] {
      struct stat st;
      if (reserved < 0 && stat(box.path("big.bin").c_str(), &st) == 0) reserved = st.st_size;
    };
    box.run(archiveWith(e));
    // A value of -1 here would mean the hook never saw the file during the run.
    EXPECT_GE(reserved, 0);
    EXPECT_LE((uint64_t)reserved, c.largestReserve);
  }
}

// --- the archive as an output -------------------------------------------------

TEST(HostileInput, TheArchiveBeingReadIsNeverAnOutput) {
  Sandbox box;
  fakeUi.reset();
  // The archive sits inside dest under the same name as its first entry, so extracting that entry
  // would overwrite the archive being read.
  std::string self = box.path("me.kex");
  std::string bytes = ArchiveBuilder().start().stored("me.kex", "overwritten").stored("b.txt", "b").end().bytes;
  writeAll(self, bytes);
  std::string hardLink = box.path("alias.kex");
  // A hard link gives the same file a second name inside dest.
  ASSERT_EQ(link(self.c_str(), hardLink.c_str()), 0);
  fakeUi.replaceAnswers.assign(4, 'Y');
  // The run must end with 9 and leave the archive's bytes unchanged, yet still extract b.txt.
  EXPECT_EQ(box.runOn(self), 9);
  EXPECT_EQ(readAll(self), bytes);
  EXPECT_EQ(box.read("b.txt"), "b") << "extraction goes on";
  // The same file under another name is the archive too.
  std::string viaAlias = ArchiveBuilder().start().stored("alias.kex", "overwritten").end().bytes;
  writeAll(box.root + "/other.kex", viaAlias);
  // When other.kex is the archive being read, alias.kex is only an ordinary existing file, so
  // replacing it is allowed and the run ends with 0.
  EXPECT_EQ(box.runOn(box.root + "/other.kex"), 0) << "a different archive may replace it";
}

// --- names: devices, control characters -----------------------------------------

TEST(HostileInput, DeviceNamesAreCreatedUnderARepairedName) {
  struct Case {
    const char* stored;
    const char* created;
  } cases[] = {
      {"CON", "CON_"},
      {"con.txt", "con_.txt"},
      {"sub\\LPT1.log", "sub/LPT1_.log"},
      {"NUL .txt", "NUL_ .txt"},
      {"aux.tar.gz", "aux_.tar.gz"},
      {"CONOUT$", "CONOUT$_"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Sandbox box;
    fakeUi.reset();
    // A case counts as a device name when its created name differs. Those runs must end with 9 and
    // the others with 0, and the data must appear under the created name either way.
    bool device = std::string(c.stored) != c.created;
    EXPECT_EQ(box.run(archiveWith(storedEntry(c.stored, "data"))), device ? 9 : 0);
    EXPECT_EQ(box.read(c.created), "data");
  }
}

TEST(HostileInput, DeviceNamesInTheUnicodeFormAreNeverCreated) {
  for (const char* name : {"COM\xC2\xB9.txt", "lpt\xC2\xB3", "sub\\CON"}) {
    SCOPED_TRACE(name);
    Sandbox box;
    fakeUi.reset();
    Entry e = storedEntry(name, "data");
    e.flags = 0x0200;  // the UTF-8 form of a Unicode name
    EXPECT_EQ(box.run(archiveWith(e)), 9);
    // Each name must end with 9, and nothing created under dest may be judged a device name by
    // hasDeviceName.
    for (const std::string& item : box.contents()) EXPECT_FALSE(hasDeviceName(item.c_str())) << item;
  }
}

TEST(HostileInput, ControlCharactersInNamesAreReplacedOnCreation) {
  Sandbox box;
  fakeUi.reset();
  EXPECT_EQ(box.run(archiveWith(storedEntry("evil.sh\r\x1b[2Kinnocent.txt", "x"))), 9);
  // Each control character becomes '_'. The CR and the ESC here give "evil.sh__[2Kinnocent.txt".
  EXPECT_EQ(box.read("evil.sh__[2Kinnocent.txt"), "x");
}

// --- kexpack: what a terminal shows, signals, passwords ------------------------------

TEST(HostileInput, KexpackShowsNamesWithControlCharactersEscaped) {
  ScratchDir dir;
  writeFile(dir / "evil.kex", archiveWith(storedEntry("evil.sh\r\x1b[2Kinnocent\x1b]0;owned\x07.txt", "x")));
  // For the list, test and extract commands alike, no raw ESC, CR or BEL may reach the output. The
  // name must appear with each of them written as \x followed by two uppercase hex digits.
  for (const char* command : {"l", "t", "x"}) {
    SCOPED_TRACE(command);
    RunResult r = runKexpack({command, dir / "evil.kex"}, dir.path);
    std::string shown = r.out + r.err;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find('\r'), std::string::npos);
    EXPECT_EQ(shown.find('\x07'), std::string::npos);
    EXPECT_NE(shown.find("evil.sh\\x0D\\x1B[2Kinnocent\\x1B]0;owned\\x07.txt"), std::string::npos) << shown;
  }
}

TEST(HostileInput, KexpackMissingPasswordIsNoUserBreak) {
  ScratchDir dir;
  // Encrypted headers: the block after the main header starts with its salt.
  writeFile(dir / "locked.kex", ArchiveBuilder().start(0x0080).raw(std::string(8, 's') + std::string(32, 'h')).bytes);
  for (const char* command : {"x", "t"}) {
    SCOPED_TRACE(command);
    RunResult r = runKexpack({command, dir / "locked.kex"}, dir.path);
    // The status must be an error other than 255, and stderr must point to the -p option.
    EXPECT_NE(r.status, 255);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("needs a password"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-p"), std::string::npos) << r.err;
  }
}

TEST(HostileInput, KexpackDamagedCommentGivesTheInstallersCode) {
  ScratchDir dir;
  Entry comment;
  comment.name = "CMT";
  comment.data = "Title=x";
  comment.dataCrc = 0x12345678;
  writeFile(dir / "c.kex", ArchiveBuilder().start().sub(comment).stored("a.txt", "a").end().bytes);
  // Extract and test must both end with 3, the same code getComment's failure sets in the engine
  // test above.
  EXPECT_EQ(runKexpack({"x", dir / "c.kex", "-o", dir / "out"}).status, 3);
  EXPECT_EQ(runKexpack({"t", dir / "c.kex"}).status, 3);
}

// Every stop signal ends the run as Ctrl-C does: the unfinished file goes, 255.
TEST(HostileInput, KexpackStopSignalsRemoveUnfinishedFiles) {
  ScratchDir dir;
  makeDirs(dir / "in");
  {
    std::ofstream big(dir / "in/big.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    // 256 blocks of 1 MiB each, so the stored file is 256 MiB and extraction takes long enough for
    // the signal to arrive mid-file.
    for (int i = 0; i < 256; i++) {
      block[i] = (char)i;
      big << block;
    }
  }
  ASSERT_EQ(runKexpack({"a", "--method=store", dir / "big.kex", "big.bin"}, dir / "in").status, 0);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    std::string out = dir / ("out" + std::to_string(signal));
    makeDirs(out);
    pid_t child = fork();
    // In the child, stdin and stdout go to /dev/null while stderr is kept. Exit 127 is reached
    // only if execl fails.
    if (child == 0) {
      freopen("/dev/null", "r", stdin);
      freopen("/dev/null", "w", stdout);
      execl(KEXPACK_PATH, "kexpack", "x", (dir / "big.kex").c_str(), "-o", out.c_str(), (char*)nullptr);
      _exit(127);
    }
    std::string partial = out + "/big.bin";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 200 microseconds, for up to 20 seconds, until the output file appears.
    while (!fs::exists(partial) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(fs::exists(partial)) << "the run never started its file";
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    // The process must exit normally with 255 instead of dying from the signal, and the unfinished
    // file must be gone.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_FALSE(fs::exists(partial));
  }
}

// Repeats of one deep folder entry cost one mkdir each, not a walk of the whole path.
TEST(HostileInput, RepeatedDeepFoldersStayLinear) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
  ScratchDir dir;
  std::string deep;
  // Builds "d0\\d1\\...\\d63", a folder 64 levels deep.
  for (int i = 0; i < 64; i++) deep += (i ? "\\d" : "d") + std::to_string(i);
  ArchiveBuilder b;
  b.start();
  for (int i = 0; i < 200; i++) b.directory(deep);
  writeFile(dir / "deep.kex", b.end().bytes);
  std::string log = dir / "trace";
  // With -f, strace follows child processes too, and only mkdir and mkdirat calls go to the log,
  // one line each.
  std::string command = "strace -f -qq -e trace=mkdir,mkdirat -o " + log + " " KEXPACK_PATH " x " + (dir / "deep.kex") +
                        " -o " + (dir / "out") + " >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string trace = readFile(log);
  size_t calls = std::count(trace.begin(), trace.end(), '\n');
  // The bound 64*3 + 200*2 = 592 allows for building the path once plus a little per repeat.
  // Walking all 64 levels for each of the 200 repeats would take far more calls.
  EXPECT_LT(calls, 64u * 3 + 200u * 2) << "mkdir calls for 200 repeats of a 64-deep folder";
}

}  // namespace
