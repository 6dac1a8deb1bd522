// kexpack a, then the module's engine through kexpack x/t/l: whatever goes in
// must come out with its name, contents, times and read-only bit.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "kexpack_test_support.h"

namespace fs = std::filesystem;

namespace {

// What one relative path must be after extraction: folder or file, contents, both times and the
// read-only bit. Files are checked in full; folders only for kind and, when empty, for mtime.
struct Node {
  bool folder = false;
  std::string contents;
  struct timespec mtime{}, atime{};
  bool readOnly = false;
};
using Tree = std::map<std::string, Node>;  // relative path with '/' -> what it must be

// Times in a fixed zone east of UTC, so that local and UTC mix-ups show.
class ZoneForTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = getenv("TZ");
    savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    // POSIX zone strings count west as positive, so CST-8 is eight hours ahead of UTC; tzset
    // applies it to this process's time functions.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    // nullopt means TZ was unset before, so it is unset again rather than set to an empty value.
    if (savedZone) setenv("TZ", savedZone->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> savedZone;
};

// Makes a seeded random tree under root and remembers what it made.
class TreeMaker {
 public:
  TreeMaker(std::string root, unsigned seed) : root(std::move(root)), rng(seed) {}

  Tree make() {
    makeFolder("", 0);
    addFolder("empty folder 空");
    // 1023 bytes stored: four folders of 80 CJK characters, a name of 19 more plus "xx".
    std::string deep;
    // Each CJK character is three bytes in UTF-8: 4 * 80 * 3 + 4 separators + 19 * 3 + 2 = 1023.
    for (int i = 0; i < 4; i++) deep += (i ? "/" : "") + repeat("深", 80);
    addFolder(deep.substr(0, deep.find('/')));
    // Every ancestor of the deep path is recorded as a folder, so expectTree demands each one.
    for (size_t slash = deep.find('/'); slash != std::string::npos; slash = deep.find('/', slash + 1))
      addFolder(deep.substr(0, slash));
    addFolder(deep);
    addFile(deep + "/" + repeat("长", 19) + "xx", "at the name limit");
    // Must run last, because creating entries inside a folder moves its modification time.
    finishFolderTimes();
    return tree;
  }

 private:
  static std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
  }

  struct timespec randomTime() {
    // 1981 .. 2099: inside the MS-DOS range in any zone
    std::uniform_int_distribution<int64_t> seconds(347155200, 4102444799);
    // Random nanoseconds make the comparison in 100 ns units check sub-second precision.
    std::uniform_int_distribution<long> nanoseconds(0, 999999999);
    return {(time_t)seconds(rng), nanoseconds(rng)};
  }

  std::string randomContents() {
    // The sizes include empty, one byte and one just past 65536.
    static const size_t sizes[] = {0, 1, 17, 4096, 65537, 200000};
    size_t size = sizes[std::uniform_int_distribution<size_t>(0, std::size(sizes) - 1)(rng)];
    std::string s(size, 0);
    // Half the files repeat a 20-byte phrase and pack well; the rest are random bytes.
    bool text = rng() & 1;
    for (size_t i = 0; i < size; i++) s[i] = text ? "the quick brown fox\n"[i % 20] : (char)rng();
    return s;
  }

  void makeFolder(const std::string& path, int depth) {
    static const char* const names[] = {"readme.txt",  "数据 文件.bin", "emoji 😀🎉.txt", "Привет мир", "a  b c",
                                        "Ünïcödé é",  "日本語の名前",   "x",              "Setup.EXE",  ".hidden"};
    // The root always gets 8 entries and deeper folders 0 to 4. Folders are only made while depth
    // < 3, so generated nesting stops after three levels.
    int count = depth == 0 ? 8 : std::uniform_int_distribution<int>(0, 4)(rng);
    for (int i = 0; i < count; i++) {
      // The index suffix keeps names unique within one folder, even when the same name is drawn
      // twice.
      std::string name = names[rng() % std::size(names)] + std::string(" ") + std::to_string(i);
      std::string child = path.empty() ? name : path + "/" + name;
      if (depth < 3 && rng() % 3 == 0) {
        addFolder(child);
        makeFolder(child, depth + 1);
      } else {
        addFile(child, randomContents());
        if (rng() % 5 == 0) {
          // chmod runs after addFile has set the times; it changes only the mode, so the recorded
          // times still hold.
          chmod((root + "/" + child).c_str(), 0444);
          tree[child].readOnly = true;
        }
      }
    }
  }

  void addFolder(const std::string& path) {
    makeDirs(root + "/" + path);
    tree[path].folder = true;
  }

  void addFile(const std::string& path, const std::string& contents) {
    // Times are set after writing, since writing moves the modification time.
    writeFile(root + "/" + path, contents);
    Node& node = tree[path];
    node.contents = contents;
    setTimes(path, node);
  }

  void setTimes(const std::string& path, Node& node) {
    node.mtime = randomTime();
    node.atime = randomTime();
    // utimensat takes the access time first and the modification time second.
    struct timespec times[2] = {node.atime, node.mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/" + path).c_str(), times, 0), 0) << path;
  }

  // Deepest first, once nothing more is made inside.
  void finishFolderTimes() {
    // A path sorts after its own prefix, so the reverse walk reaches a folder's entries before the
    // folder itself.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
      if (it->second.folder) setTimes(it->first, it->second);
    }
  }

  std::string root;
  std::mt19937 rng;
  Tree tree;
};

// Both sides are cut to 100 ns units, so digits below 100 ns never count: {1 s, 123456789 ns}
// gives 10000000 + 1234567 = 11234567.
int64_t to100ns(const struct timespec& t) { return (int64_t)t.tv_sec * 10000000 + t.tv_nsec / 100; }

bool isEmptyFolder(const Tree& tree, const std::string& path) {
  // The first key after path in map order decides: if it does not start with path + '/', no entry
  // lies under the folder.
  auto next = tree.upper_bound(path);
  return next == tree.end() || next->first.compare(0, path.size() + 1, path + "/") != 0;
}

// Compares what was extracted under root with the tree. Times are read before
// contents, since reading may move the access time.
void expectTree(const std::string& root, const Tree& tree) {
  std::map<std::string, bool> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // seen holds every path found on disk. Expected entries are erased below, so whatever is left
    // was extracted without being expected.
    seen[fs::relative(it->path(), root).string()] = true;
  }
  for (const auto& [path, node] : tree) {
    SCOPED_TRACE(path);
    // erase returns 0 when the path was not found on disk.
    ASSERT_TRUE(seen.erase(path)) << "missing";
    std::string full = root + "/" + path;
    struct stat info;
    // lstat does not follow links, so a link cannot pass for its target.
    ASSERT_EQ(lstat(full.c_str(), &info), 0);
    ASSERT_EQ(S_ISDIR(info.st_mode), node.folder);
    // A folder's modification time moves when entries are made in it after it was set.
    if (!node.folder || isEmptyFolder(tree, path)) {
      EXPECT_EQ(to100ns(info.st_mtim), to100ns(node.mtime));
    }
    if (!node.folder) {
      EXPECT_EQ(to100ns(info.st_atim), to100ns(node.atime));
      // Read-only means no write bit for anyone, matching the 0444 set on the source.
      EXPECT_EQ((info.st_mode & 0222) == 0, node.readOnly);
      EXPECT_EQ(readFile(full), node.contents);
    }
  }
  for (const auto& [path, unused] : seen) ADD_FAILURE() << "unexpected " << path;
}

std::string toStored(std::string path) {
  // Stored names use backslashes, the form in which the list command prints them.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class KexpackRoundTrip : public ZoneForTest {};

TEST_F(KexpackRoundTrip, GeneratedTreesComeBackWhole) {
  struct Case {
    unsigned seed;
    std::vector<std::string> options;
    const char* firstVolume = "tree.kex";  // what l, t and x are given
    const char* secondVolume = nullptr;    // must exist: the data was split
  };
  const Case cases[] = {
      {1, {"--method=store"}},
      {2, {}},  // normal
      {3, {"-m", "fastest", "--verify"}},
      {4, {"--method=fast", "--solid"}},
      {5, {"-m", "best", "-s", "--verify"}},
      {6, {"--method=store", "--volume-size=8k"}, "tree.part1.kex", "tree.part2.kex"},
      {7, {"--volume-size=3k", "-s"}, "tree.part1.kex", "tree.part2.kex"},
      {8, {"-m", "fastest", "--volume-size=3k", "--old-volume-names"}, "tree.kex", "tree.k00"},
      {9, {"-m", "ppm", "--ppm-order=4", "--ppm-memory=2"}},
      {10, {"-m", "ppm", "-s", "--ppm-order=22", "--verify"}},
      {11, {"-m", "best"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    ScratchDir dir;
    makeDirs(dir / "src");
    Tree tree = TreeMaker(dir / "src", c.seed).make();

    // -C with '.' stores names relative to src, so the stored names are the tree's own paths,
    // which the listing check below relies on.
    std::vector<std::string> args = {"a", dir / "tree.kex", "-C", dir / "src", "."};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult add = runKexpack(args);
    ASSERT_EQ(add.status, 0) << add.err;

    std::string archive = dir / c.firstVolume;
    if (c.secondVolume) {
      EXPECT_TRUE(fs::exists(dir / c.secondVolume)) << "not split into volumes";
    } else {
      RunResult list = runKexpack({"l", archive});
      EXPECT_EQ(list.status, 0) << list.err;
      for (const auto& [path, node] : tree) {
        // The trailing newline requires the name to end a line of the listing.
        EXPECT_NE(list.out.find(toStored(path) + "\n"), std::string::npos) << path;
      }
    }

    RunResult test = runKexpack({"t", archive});
    EXPECT_EQ(test.status, 0) << test.err;

    RunResult extract = runKexpack({"x", archive, "-o", dir / "out"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    // Extraction must succeed without a single warning or message.
    EXPECT_EQ(extract.err, "");
    expectTree(dir / "out", tree);
  }
}

TEST_F(KexpackRoundTrip, ListShowsSizesTimesAttributesAndMethod) {
  ScratchDir dir;
  makeDirs(dir / "d/sub");
  writeFile(dir / "d/sub/f.txt", std::string(1234, 'q'));
  chmod((dir / "d/sub/f.txt").c_str(), 0444);
  // UTIME_OMIT leaves the access time alone. The listing must show the modification time in the
  // +08:00 zone set by the fixture.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1308104431, 500000000}};  // 2011-06-15 10:20:31 +08:00
  utimensat(AT_FDCWD, (dir / "d/sub/f.txt").c_str(), times, 0);
  ASSERT_EQ(runKexpack({"a", dir / "a.kex", "-C", dir.path, "d"}).status, 0);
  uint64_t packed = 0;
  // walkBlocks yields each raw block of the archive; the file's packed size goes into the expected
  // listing line.
  for (const RawBlock& b : walkBlocks(readFile(dir / "a.kex"))) {
    if (b.name == "d\\sub\\f.txt") packed = b.packedSize;
  }
  ASSERT_GT(packed, 0u);
  // 1234 repeated bytes must pack smaller than they are, so the line shows two different sizes.
  ASSERT_LT(packed, 1234u);

  RunResult list = runKexpack({"l", dir / "a.kex"});
  ASSERT_EQ(list.status, 0);
  char line[200];
  // The attribute column shows R for the 0444 file. Sizes are right-aligned in 14 columns, and the
  // method is normal when none was asked for.
  snprintf(line, sizeof line, ".R.A %14d %14d  2011-06-15 10:20:31  normal   d\\sub\\f.txt\n", 1234, (int)packed);
  EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
  // Folders show D and zero sizes, and the summary counts d and d/sub as its two folders.
  EXPECT_NE(list.out.find("D...              0              0"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("1 files, 2 folders, 1234 bytes, " + std::to_string(packed) + " packed\n"),
            std::string::npos)
      << list.out;
}

TEST_F(KexpackRoundTrip, DamagedDataFailsTestAndLeavesNoFile) {
  ScratchDir dir;
  makeDirs(dir / "in");
  writeFile(dir / "in/good.txt", "fine");
  writeFile(dir / "in/data.bin", std::string(5000, 'd'));
  ASSERT_EQ(runKexpack({"a", dir / "a.kex", "-C", dir / "in", "."}).status, 0);
  EXPECT_EQ(runKexpack({"t", dir / "a.kex"}).status, 0);

  std::string bytes = readFile(dir / "a.kex");
  for (const RawBlock& b : walkBlocks(bytes)) {
    // Flips one bit halfway through data.bin's packed data, which starts right after its header.
    if (b.name == "data.bin") bytes[b.offset + b.header.size() + b.packedSize / 2] ^= 0x40;
  }
  writeFile(dir / "a.kex", bytes);
  RunResult test = runKexpack({"t", dir / "a.kex"});
  // Status 3 marks damaged data, and the message names the file.
  EXPECT_EQ(test.status, 3);
  EXPECT_NE(test.err.find("data.bin"), std::string::npos) << test.err;

  // Runs inside dir with relative names. good.txt still comes out, while the damaged file is not
  // left behind.
  RunResult extract = runKexpack({"x", "a.kex", "-o", "out"}, dir.path);  // relative names
  EXPECT_EQ(extract.status, 3);
  EXPECT_EQ(readFile(dir / "out/good.txt"), "fine");
  EXPECT_FALSE(fs::exists(dir / "out/data.bin"));

  for (const RawBlock& b : walkBlocks(bytes)) {
    if (b.name == "good.txt") bytes[b.offset + b.afterName - 1] ^= 0x01;  // "good.txu": header CRC fails
  }
  writeFile(dir / "a.kex", bytes);
  RunResult list = runKexpack({"l", dir / "a.kex"});
  // A bad header gives status 1, yet the listing goes on and still prints the entry.
  EXPECT_EQ(list.status, 1);
  EXPECT_NE(list.err.find("good.txu"), std::string::npos) << list.err;
  EXPECT_NE(list.out.find("good.txu\n"), std::string::npos) << "listing goes on";
}

// The PPM heap is allocated when the block header asks for it: if the machine
// cannot give it, extraction stops with message 107 and code 8, and the file
// being written is removed.
TEST_F(KexpackRoundTrip, PpmHeapTheMachineCannotGiveStopsWithoutLeavingAFile) {
  ScratchDir dir;
  makeDirs(dir / "in");
  writeFile(dir / "in/text.txt", std::string(20000, 't'));
  ASSERT_EQ(runKexpack({"a", dir / "a.kex", "-m", "ppm", "--ppm-memory=256", "-C", dir / "in", "."}).status, 0);
  // ulimit -v caps virtual memory in kilobytes, and exec puts kexpack in the shell's place so the
  // status is kexpack's own. Under this cap the heap asked for by --ppm-memory=256 cannot be had,
  // and LC_ALL=C keeps the message in English.
  std::string command = "ulimit -v 200000 && LC_ALL=C exec '" + std::string(KEXPACK_PATH) + "' x '" + (dir / "a.kex") +
                        "' -o '" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 8);
  EXPECT_NE(readFile(dir / "err").find("Not enough memory"), std::string::npos) << readFile(dir / "err");
  EXPECT_FALSE(fs::exists(dir / "out/text.txt"));
  // Without the cap the same archive extracts, so the failure came from memory alone.
  EXPECT_EQ(runKexpack({"x", dir / "a.kex", "-o", dir / "out"}).status, 0);
  EXPECT_EQ(readFile(dir / "out/text.txt"), std::string(20000, 't'));
}

TEST_F(KexpackRoundTrip, ExistingFilesAreReplacedOrKeptAsAsked) {
  ScratchDir dir;
  makeDirs(dir / "in");
  writeFile(dir / "in/f.txt", "new");
  writeFile(dir / "in/g.txt", "new g");
  writeFile(dir / "in/h.txt", "only in the archive");  // with nothing extracted the engine warns (1)
  ASSERT_EQ(runKexpack({"a", dir / "a.kex", "-C", dir / "in", "."}).status, 0);
  struct Case {
    std::vector<std::string> options;
    std::string f, g;
    int status;
  };
  const Case cases[] = {
      {{"--overwrite"}, "new", "new g", 0},
      {{"--skip-existing"}, "old", "old g", 0},
      {{}, "old", "old g", 0},  // no terminal to ask: kept
      {{"--overwrite", "--skip-existing"}, "old", "old g", 2},
  };
  for (const Case& c : cases) {
    // One output folder per case, numbered by the case's index in the array.
    std::string out = dir / ("out" + std::to_string(&c - cases));
    makeDirs(out);
    writeFile(out + "/f.txt", "old");
    writeFile(out + "/g.txt", "old g");
    // g.txt is read-only, so --overwrite must replace a file it cannot simply write to.
    chmod((out + "/g.txt").c_str(), 0444);
    std::vector<std::string> args = {"x", dir / "a.kex", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = runKexpack(args);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(readFile(out + "/f.txt"), c.f);
    EXPECT_EQ(readFile(out + "/g.txt"), c.g);
    // h.txt is new in every case, so it appears exactly when the run succeeded. With both options
    // the call is a usage error and extracts nothing.
    EXPECT_EQ(fs::exists(out + "/h.txt"), c.status == 0);
  }
}

TEST_F(KexpackRoundTrip, InstallerFindsItsArchiveBehindTheModule) {
  ScratchDir dir;
  std::mt19937 rng(7);
  std::string module = "MZ";
  while (module.size() < 70000) module += (char)(rng() % 0x4B);  // no 'K': no marker inside
  writeFile(dir / "module.exe", module);
  std::string script = "Title=测试\nSilent=1\n";
  for (int i = 0; i < 20; i++) script += ";comment line " + std::to_string(i) + "\n";
  writeFile(dir / "script.txt", script);
  makeDirs(dir / "app");
  writeFile(dir / "app/program.exe", "program");

  RunResult add = runKexpack({"a", "--sfx=" + dir / "module.exe", "--script", dir / "script.txt", dir / "setup.exe",
                              "-C", dir.path, "app"});
  ASSERT_EQ(add.status, 0) << add.err;
  std::string installer = readFile(dir / "setup.exe");
  // The module is written unchanged in front, so the archive starts at offset 70000, as the
  // listing reports.
  EXPECT_EQ(installer.substr(0, module.size()), module);
  // The second block holds the script as the archive comment.
  const RawBlock comment = walkBlocks(installer).at(1);
  EXPECT_EQ(comment.name, "CMT");
  EXPECT_EQ(comment.method, 0x33) << "a comment that shrinks is packed";
  EXPECT_LT(comment.packedSize, script.size());

  RunResult list = runKexpack({"l", "--comment", dir / "setup.exe"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("installer: archive at offset 70000\nmodule: no version resource\n" + script + "--------\n"), std::string::npos)
      << list.out;
  EXPECT_EQ(runKexpack({"t", dir / "setup.exe"}).status, 0);
  RunResult extract = runKexpack({"x", dir / "setup.exe", "-o", dir / "out"});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(readFile(dir / "out/app/program.exe"), "program");
}

TEST(KexpackCommandLine, HelpUsageErrorsAndWarnings) {
  for (const char* command : {"a", "l", "t", "x"}) {
    RunResult help = runKexpack({command, "--help"});
    EXPECT_EQ(help.status, 0);
    // Each command's help names its usage and the exit statuses.
    EXPECT_NE(help.out.find(std::string("Usage: kexpack ") + command), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
  }
  EXPECT_EQ(runKexpack({"--help"}).status, 0);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case usage[] = {
      {{}, "Usage: kexpack COMMAND"},
      {{"q"}, "unknown command 'q'"},
      {{"x", "--frobnicate", "a.kex"}, "unrecognized option '--frobnicate'"},
      {{"a", "only.kex"}, "need the archive name and at least one PATH"},
      {{"t"}, "need exactly one ARCHIVE"},
      {{"a", "--ppm-order=17", "o.kex", "f"}, "--ppm-order must be 2 to 16, or 19, 22, .. up to 64"},
      {{"a", "--ppm-memory=0", "o.kex", "f"}, "--ppm-memory must be 1 to 256"},
      {{"a", "--ppm-memory=lots", "o.kex", "f"}, "--ppm-memory needs a number, not 'lots'"},
  };
  for (const Case& c : usage) {
    RunResult r = runKexpack(c.args);
    // Every usage error exits with status 2 and a message naming the problem.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }

  ScratchDir dir;
  writeFile(dir / "f", "f");
  RunResult partial = runKexpack({"a", dir / "a.kex", dir / "f", dir / "missing"});
  // A missing input is a warning with status 1, and the archive is still written with the rest.
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.err.find("missing: No such file or directory, not added"), std::string::npos) << partial.err;
  EXPECT_TRUE(fs::exists(dir / "a.kex"));

  RunResult noModule = runKexpack({"a", "--sfx=" + dir / "nothing.exe", dir / "b.kex", dir / "f"});
  // A module that cannot be opened gives status 2 and no archive at all.
  EXPECT_EQ(noModule.status, 2);
  EXPECT_NE(noModule.err.find("cannot open"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "b.kex"));

  // A plain file given as an archive gives status 2; a missing archive gives 6.
  RunResult notArchive = runKexpack({"l", dir / "f"});
  EXPECT_EQ(notArchive.status, 2);
  EXPECT_EQ(runKexpack({"x", dir / "missing.kex", "-o", dir / "o"}).status, 6);
}

}  // namespace
