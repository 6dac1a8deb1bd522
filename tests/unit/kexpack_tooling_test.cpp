// kexpack as a tool: the language of its console, reproducible output, the JSON
// listing, the module it finds by itself and the version the module carries.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "console_texts.h"
#include "entry_times.h"
#include "kexpack_test_support.h"
#include "mini_json.h"
#include "module_file.h"

namespace fs = std::filesystem;

namespace {

// Sets environment variables for the kexpack runs of one test and restores them after.
class Environment {
 public:
  // Gives each touched variable back the value it had before its first set; a saved nullopt means
  // the variable was absent, so it is unset again. tzset then brings the test process's own time
  // conversions back in line with TZ.
  ~Environment() {
    for (auto& [name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    tzset();
  }
  // Only the first set of a name records the old value, so setting the same name again still
  // restores the original. A null value unsets the variable. The child started by runKexpack
  // inherits the environment. TZ may be among the names, hence tzset.
  void set(const std::string& name, const char* value) {
    if (!saved.count(name)) {
      const char* old = getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
    tzset();
  }

 private:
  // Maps each touched name to its value before the first set. nullopt marks a name that was not
  // set at all, which differs from an empty value.
  std::map<std::string, std::optional<std::string>> saved;
};

// Collects the character after each '%', so the conversions of two formats can be compared in
// order; the text in between is ignored. For example, "%s failed: %d%%" gives "sd%".
std::string conversions(const char* format) {
  std::string found;
  for (const char* p = format; *p; p++) {
    if (*p == '%') found += *++p;
  }
  return found;
}

TEST(KexpackConsole, EveryStringTableTextHasAnEnglishTextWithTheSameConversions) {
  struct Entry {
    int id;
    const char* text;
  };
  // The X-macro turns each STR(id, text) line of resources/strings.inc into one Entry, so the
  // table always follows that file.
  const Entry table[] = {
#define STR(id, text) {id, text},
#include "resources/strings.inc"
#undef STR
  };
  for (const Entry& entry : table) {
    const char* english = englishText(entry.id);
    ASSERT_NE(english, nullptr) << entry.id;
    // The conversion characters must match in order, not only in number, so a text whose %s and %d
    // swap places fails.
    EXPECT_EQ(conversions(english), conversions(entry.text)) << entry.id;
  }
}

TEST(KexpackConsole, LocaleChoosesTheLanguageOfMessagesAndProgressLines) {
  ScratchDir dir;
  makeDirs(dir / "in");
  writeFile(dir / "in/data.bin", std::string(5000, 'd'));
  ASSERT_EQ(runKexpack({"a", dir / "good.kex", "-C", dir / "in", "."}).status, 0);
  std::string bytes = readFile(dir / "good.kex");
  for (const RawBlock& b : walkBlocks(bytes)) {
    // Flips one bit halfway into data.bin's packed data (header end plus half the packed size).
    // The headers stay intact, so testing reports a CRC failure for data.bin with status 3.
    if (b.name == "data.bin") bytes[b.offset + b.header.size() + b.packedSize / 2] ^= 0x40;
  }
  writeFile(dir / "bad.kex", bytes);

  struct Case {
    const char *lcAll, *lcMessages, *lang;
    bool chinese;
  };
  // Each case gives LC_ALL, LC_MESSAGES and LANG, where null unsets. The expectations show that
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, and that an empty value counts as unset: in
  // the last case, zh_SG in LANG alone chooses Chinese.
  const Case cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", true},   {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, nullptr, false},        {nullptr, "zh_TW.UTF-8", "C", true},
      {"C.UTF-8", "zh_CN.UTF-8", "zh_CN", false}, {"", "", "zh_SG", true},
  };
  for (const Case& c : cases) {
    // Created inside the loop, so all three variables go back to the test's starting values before
    // the next case sets them.
    Environment env;
    env.set("LC_ALL", c.lcAll);
    env.set("LC_MESSAGES", c.lcMessages);
    env.set("LANG", c.lang);
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(no LANG)") + (c.chinese ? " chinese" : " english"));
    RunResult test = runKexpack({"t", dir / "good.kex"});
    EXPECT_EQ(test.status, 0);
    EXPECT_EQ(test.out, c.chinese ? "正在测试 data.bin\n" : "Testing data.bin\n");
    RunResult extract = runKexpack({"x", dir / "good.kex", "-o", dir / "out"});
    EXPECT_EQ(extract.out, c.chinese ? "正在解压 data.bin\n" : "Extracting data.bin\n");
    RunResult damaged = runKexpack({"t", dir / "bad.kex"});
    EXPECT_EQ(damaged.status, 3);
    EXPECT_EQ(damaged.err, c.chinese ? "kexpack: data.bin CRC 失败。\n" : "kexpack: CRC failed in data.bin\n");
    // Removing the extraction folder lets every case extract into a folder that does not exist
    // yet.
    fs::remove_all(dir / "out");
  }
}

// utimensat takes the access time first and the modification time second, both here in whole
// seconds; flag 0 follows symlinks.
void setTimes(const std::string& path, time_t modified, time_t accessed) {
  struct timespec times[2] = {{accessed, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(KexpackReproducible, CopiesWithOtherTimesAndZonesGiveTheSameBytesUnderTheClamp) {
  const time_t clamp = 1700000000;  // 2023-11-14 22:13:20 UTC
  ScratchDir dir;
  writeFile(dir / "script.txt", "Title=Same\r\n");
  writeFile(dir / "module.exe", "MZ" + std::string(4000, '\x01'));
  for (const char* copy : {"one", "two"}) {
    makeDirs(dir / (std::string(copy) + "/app/docs"));
    writeFile(dir / (std::string(copy) + "/app/program.exe"), std::string(3000, 'p') + "end");
    writeFile(dir / (std::string(copy) + "/app/docs/old.txt"), "kept from long ago");
    writeFile(dir / (std::string(copy) + "/app/docs/new.txt"), "changed today");
  }
  // The old file keeps its modification time in both copies, but was read at other times.
  setTimes(dir / "one/app/docs/old.txt", clamp - 86400 * 400, clamp - 5);
  setTimes(dir / "two/app/docs/old.txt", clamp - 86400 * 400, clamp + 86400 * 30);
  setTimes(dir / "one/app/docs/new.txt", clamp + 3600, clamp + 3600);
  setTimes(dir / "two/app/docs/new.txt", clamp + 86400 * 9, clamp + 86400 * 9);
  // After these calls, the two copies differ in the times of every file except old.txt's
  // modification time.
  setTimes(dir / "two/app/program.exe", clamp + 77, clamp + 99);

  int builds = 0;
  // builds numbers the outputs, so the first build writes setup1.exe, which the listing below
  // reads. TZ and SOURCE_DATE_EPOCH are set for one build only; a null epoch removes the variable,
  // leaving --mtime, when given, as the only clamp.
  auto build = [&](const char* copy, const char* zone, const char* epoch, std::vector<std::string> extra) {
    Environment env;
    env.set("TZ", zone);
    env.set("SOURCE_DATE_EPOCH", epoch);
    std::string out = dir / ("setup" + std::to_string(++builds) + ".exe");
    std::vector<std::string> args = {"a", "--sfx=" + dir / "module.exe", "--script", dir / "script.txt", "-m", "best",
                                     out, "-C", dir / copy, "app"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = runKexpack(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return readFile(out);
  };
  // The same instant is given three ways: SOURCE_DATE_EPOCH under CST-8, --mtime=@seconds under
  // UTC, and a date without a zone under EST+5. Equal bytes show that the text form is read as UTC
  // and that the zone never reaches the archive.
  const std::string epoch = std::to_string(clamp);
  std::string first = build("one", "CST-8", epoch.c_str(), {});
  std::string second = build("two", "UTC", nullptr, {"--mtime=@" + epoch});
  EXPECT_EQ(first, second);
  EXPECT_EQ(build("two", "EST+5", nullptr, {"--mtime=2023-11-14T22:13:20"}), first);
  EXPECT_NE(build("one", "CST-8", nullptr, {}), build("two", "CST-8", nullptr, {}))
      << "without the clamp the copies' times show";

  // Stored in UTC: the clamp reads 22:13:20 whatever the zone of the listing.
  RunResult list = runKexpack({"l", dir / "setup1.exe"});
  // new.txt is newer than the clamp in both copies and is listed at the clamp. old.txt keeps its
  // earlier time: 1700000000 - 86400 * 400 = 1665440000, which is 2022-10-10 22:13:20 UTC.
  EXPECT_NE(list.out.find("2023-11-14 22:13:20  store    app\\docs\\new.txt\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2022-10-10 22:13:20  store    app\\docs\\old.txt\n"), std::string::npos) << list.out;

  for (const std::string& bad : {"--mtime=yesterday", "--mtime=2023-13-01", "--mtime=@12x"}) {
    RunResult r = runKexpack({"a", bad, dir / "x.kex", dir / "script.txt"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("bad --mtime"), std::string::npos) << r.err;
  }
  // A bad SOURCE_DATE_EPOCH is a usage error like a bad --mtime, and it is caught before x.kex is
  // created.
  Environment env;
  env.set("SOURCE_DATE_EPOCH", "soon");
  EXPECT_EQ(runKexpack({"a", dir / "x.kex", dir / "script.txt"}).status, 2);
  EXPECT_FALSE(fs::exists(dir / "x.kex"));
}

// Files packed side by side are written in order: the bytes do not depend on
// the number of jobs, for each kind of archive.
TEST(KexpackReproducible, JobsDoNotChangeTheBytes) {
  ScratchDir dir;
  // The fixed seed makes the tree the same on every run. Both lambdas draw from the same rng, so
  // the order of the calls fixes the content.
  std::mt19937 rng(7);
  auto text = [&rng](size_t n) {
    static const char* words[] = {"setup ", "file ", "window ", "install ", "data\n", "path ", "0123 "};
    std::string s;
    while (s.size() < n) s += words[rng() % 7];
    return s;
  };
  auto noise = [&rng](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = (char)rng();
    return s;
  };
  for (int folder = 0; folder < 3; folder++) {
    std::string base = dir / ("tree/f" + std::to_string(folder));
    makeDirs(base + "/empty");
    for (int i = 0; i < 7; i++) {
      std::string name = base + "/file" + std::to_string(i);
      // In each folder, file0 is empty, file1 is 20000 random bytes, file2 is 150000 bytes of
      // words followed by 3000 random bytes, and file3..file6 are word text of 1000 + 9000 * i
      // bytes, for example 28000 for file3.
      writeFile(name, i == 0 ? "" : i == 1 ? noise(20000) : i == 2 ? text(150000) + noise(3000) : text(1000 + 9000 * i));
    }
  }
  writeFile(dir / "stream.bin", text(5000));
  // Each jobs count has its own output folder, emptied first. The result maps every file in that
  // folder by name, so volume sets are compared whole.
  auto pack = [&](const std::string& jobs, std::vector<std::string> extra) {
    std::string out = dir / ("j" + jobs);
    fs::remove_all(out);
    makeDirs(out);
    std::vector<std::string> args = {"a", "--mtime=@1700000000", "-j", jobs, "--stream=f1/file3:notes=" + dir / "stream.bin",
                                     out + "/out.kex", "-C", dir / "tree", "."};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = runKexpack(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> files;
    for (const auto& file : fs::directory_iterator(out)) files[file.path().filename()] = readFile(file.path());
    return files;
  };
  // Only the case with --volume-size may give more than one output file. For each mode, 4 and 2
  // jobs must then reproduce the one-job files byte for byte.
  for (std::vector<std::string> extra : std::vector<std::vector<std::string>>{
           {}, {"-m", "best"}, {"-m", "fastest", "--volume-size=40k"}, {"--solid"}, {"-m", "store"}}) {
    std::string label;
    for (const std::string& arg : extra) label += arg + " ";
    auto one = pack("1", extra);
    EXPECT_EQ(one.size() > 1, label.find("volume") != std::string::npos) << label;
    EXPECT_TRUE(one == pack("4", extra)) << label;
    EXPECT_TRUE(one == pack("2", extra)) << label;
  }
  // j2 holds the archive of the last mode, -m store, which must test clean. A job count of 0 is a
  // usage error.
  EXPECT_EQ(runKexpack({"t", dir / "j2/out.kex"}).status, 0);
  EXPECT_EQ(runKexpack({"a", "-j", "0", dir / "x.kex", dir / "stream.bin"}).status, 2);
}

TEST(KexpackReproducible, ClampDates) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  // A date alone means midnight UTC: 1699920000 is 80000 s (22:13:20) before 1700000000. The
  // rejected forms show that @ needs digits and no sign, that a time needs seconds, that month 0
  // and hour 24 are out of range, and that only a bare Z may follow the time.
  const Case cases[] = {
      {"@0", 0},
      {"@1700000000", 1700000000},
      {"2023-11-14", 1699920000},
      {"2023-11-14T22:13:20", 1700000000},
      {"2023-11-14 22:13:20", 1700000000},
      {"2023-11-14T22:13:20Z", 1700000000},
      {"@", std::nullopt},
      {"@-5", std::nullopt},
      {"2023-11-14x", std::nullopt},
      {"2023-11-14T22:13", std::nullopt},
      {"2023-00-14", std::nullopt},
      {"2023-11-14T24:00:00", std::nullopt},
      {"2023-11-14T22:13:20+01", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseClampDate(c.text), c.seconds) << c.text;
}

// A module image with a version resource's key and fixed part, as the resource compiler lays them out.
std::string moduleWithVersion(uint16_t major, uint16_t minor, uint16_t patch) {
  // 1000 bytes of image, then six fixed header bytes and the key in UTF-16LE with its two-byte
  // terminator. Two more zero bytes put the fixed part at offset 1040, a multiple of 4.
  std::string image = "MZ" + std::string(998, '\x02');
  std::string key;
  for (char c : std::string("VS_VERSION_INFO")) key += std::string{c, '\0'};
  image += std::string("\x34\x03\x34\x00\x00\x00", 6) + key + std::string(2, '\0') + std::string(2, '\0');
  auto u32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
  // u32 writes little-endian. For 2.14.7, major << 16 | minor is 0x0002000E and patch << 16 is
  // 0x00070000.
  image += u32(0xFEEF04BD) + u32(0x00010000) + u32((uint32_t)major << 16 | minor) + u32((uint32_t)patch << 16);
  return image + std::string(500, '\x03');
}

TEST(KexpackModule, VersionResourceIsFoundOrReportedMissing) {
  std::string image = moduleWithVersion(2, 14, 7);
  EXPECT_EQ(moduleVersion(std::span((const uint8_t*)image.data(), image.size())), "2.14.7");
  std::string plain = "MZ" + std::string(3000, '\x02');
  EXPECT_EQ(moduleVersion(std::span((const uint8_t*)plain.data(), plain.size())), "");
  // Removing the 500 filler bytes and 8 more cuts off both version words, so a key without the
  // whole fixed part behind it gives no version.
  std::string cut = image.substr(0, image.size() - 500 - 8);  // the fixed part ends early
  EXPECT_EQ(moduleVersion(std::span((const uint8_t*)cut.data(), cut.size())), "");
}

TEST(KexpackListJson, ArchiveFactsAndOneObjectPerEntry) {
  ScratchDir dir;
  writeFile(dir / "module.exe", moduleWithVersion(0, 3, 1));
  writeFile(dir / "script.txt", "Title=T\r\n");
  makeDirs(dir / "in/子目录");
  writeFile(dir / "in/子目录/a \"q\".txt", std::string(2000, 'a'));
  writeFile(dir / "in/b.txt", "bee");
  // Mode 0444 makes b.txt show attributes 0x21 in the listing instead of the 0x20 of a writable
  // file.
  chmod((dir / "in/b.txt").c_str(), 0444);
  ASSERT_EQ(runKexpack({"a", "--sfx=" + dir / "module.exe", "--script", dir / "script.txt", "--solid", "--mtime=@1600000000",
                        dir / "setup.exe", "-C", dir / "in", "."})
                .status,
            0);
  RunResult list = runKexpack({"l", "--json", dir / "setup.exe"});
  ASSERT_EQ(list.status, 0) << list.err;
  minijson::Value doc = minijson::Parser(list.out).parse();
  // The archive starts right after the module, so its offset equals the module's file size.
  EXPECT_EQ(doc["installer"]["archiveOffset"].number, (double)fs::file_size(dir / "module.exe"));
  EXPECT_EQ(doc["installer"]["moduleVersion"].text, "0.3.1");
  EXPECT_TRUE(doc["comment"].boolean);
  EXPECT_TRUE(doc["solid"].boolean);
  EXPECT_FALSE(doc["volumes"]["nextVolume"].boolean);
  const std::vector<minijson::Value>& entries = doc["entries"].items;
  ASSERT_EQ(entries.size(), 3u);
  // Entries come in order of their stored names: b.txt comes before the folder, whose UTF-8 bytes
  // are higher than 'b', and the folder comes before its contents.
  EXPECT_EQ(entries[0]["name"].text, "b.txt");
  EXPECT_EQ(entries[0]["attributes"].number, 0x21);
  EXPECT_EQ(entries[0]["size"].number, 3);
  EXPECT_EQ(entries[0]["method"].text, "normal") << "in a solid stream even a file that does not shrink is packed";
  EXPECT_FALSE(entries[0]["solid"].boolean) << "it begins the stream";
  EXPECT_EQ(entries[0]["crc32"].text, "9140cc69");
  // Both times show 1600000000, which is 2020-09-13 12:26:40 UTC, as written under the clamp.
  EXPECT_EQ(entries[0]["modified"].text, "2020-09-13T12:26:40");
  EXPECT_EQ(entries[0]["accessed"].text, "2020-09-13T12:26:40");
  EXPECT_EQ(entries[1]["name"].text, "子目录");
  EXPECT_TRUE(entries[1]["folder"].boolean);
  EXPECT_TRUE(entries[1]["crc32"].isNull());
  // The name keeps its space and quotes, so the listing must escape the quotes for minijson to
  // read it back; the separator is '\'.
  EXPECT_EQ(entries[2]["name"].text, "子目录\\a \"q\".txt");
  EXPECT_EQ(entries[2]["method"].text, "normal");
  EXPECT_LT(entries[2]["packedSize"].number, 2000);
  EXPECT_TRUE(entries[2]["solid"].boolean) << "continues the stream begun by b.txt";
  EXPECT_FALSE(entries[2]["encrypted"].boolean);

  // A JSON listing with --comment is refused with status 2.
  RunResult plain = runKexpack({"l", "--json", dir / "setup.exe", "--comment"});
  EXPECT_EQ(plain.status, 2);
}

TEST(KexpackModule, SfxWithoutPathTakesTheBuildTreeModuleAndNeverOverwritesAModule) {
  ScratchDir dir;
  writeFile(dir / "f.txt", "f");
  RunResult add = runKexpack({"a", "--sfx", dir / "setup.exe", "-C", dir.path, "f.txt"});
  // The result depends on whether the build tree holds the module at KEXSFX_MODULE_PATH. When it
  // does, the archive starts right after it; when it does not, the run fails with status 2 and
  // names the missing module.
  if (fs::exists(KEXSFX_MODULE_PATH)) {
    ASSERT_EQ(add.status, 0) << add.err;
    RunResult list = runKexpack({"l", dir / "setup.exe"});
    EXPECT_NE(list.out.find("installer: archive at offset " + std::to_string(fs::file_size(KEXSFX_MODULE_PATH))),
              std::string::npos)
        << list.out;
  } else {
    EXPECT_EQ(add.status, 2);
    EXPECT_NE(add.err.find("no installer module found"), std::string::npos) << add.err;
  }
  // The old spelling "--sfx MODULE OUT" now names OUT first: a bare module there stays as it is.
  std::string module = "MZ" + std::string(5000, '\x05');
  writeFile(dir / "kexsfx.exe", module);
  // --sfx takes no separate value, so kexsfx.exe becomes the output operand. Because that file
  // already holds a module, the run fails with status 2, points to the --sfx= spelling, and leaves
  // the file's bytes unchanged.
  RunResult old = runKexpack({"a", "--sfx", dir / "kexsfx.exe", dir / "out.exe", dir / "f.txt"});
  EXPECT_EQ(old.status, 2);
  EXPECT_NE(old.err.find("--sfx=" + dir / "kexsfx.exe"), std::string::npos) << old.err;
  EXPECT_EQ(readFile(dir / "kexsfx.exe"), module);
}

}  // namespace
