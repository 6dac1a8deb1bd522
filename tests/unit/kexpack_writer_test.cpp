// The archive writer and the file-tree scan of kexpack, checked on the bytes.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "archive_writer.h"
#include "cli_options.h"
#include "crypt/crc32.h"
#include "file_tree.h"
#include "kexpack_test_support.h"

namespace {

// Local time is UTC inside these tests so that MS-DOS values are fixed.
class UtcZone {
 public:
  // Records whether TZ was set as well as its value, so the destructor can unset it instead of
  // setting it empty. tzset makes localtime follow the change at once.
  UtcZone() {
    const char* tz = getenv("TZ");
    saved = tz ? tz : "";
    hadZone = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (hadZone) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved;
  bool hadZone;
};

// Packs a local time into the MS-DOS layout: years since 1980 in bits 25-31, month in 21-24, day
// in 16-20, hour in 11-15, minute in 5-10 and seconds halved in 0-4. So 58 s and 59 s both give
// 29.
uint32_t dosTime(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 | (uint32_t)hour << 11 |
         (uint32_t)minute << 5 | (uint32_t)second / 2;
}

std::vector<std::string> storedNames(const std::vector<SourceEntry>& entries) {
  std::vector<std::string> names;
  for (const SourceEntry& e : entries) names.push_back(e.storedName);
  return names;
}

// mode is one time's 4-bit field, dos the 4-byte stamp read for it, and subSecond its fraction in
// 100 ns units.
struct DecodedTime {
  unsigned mode = 0;
  uint32_t dos = 0;
  uint32_t subSecond = 0;
};

// The reader's rule for the extended-time record, written out independently.
std::vector<DecodedTime> decodeExtendedTimes(const std::vector<uint8_t>& b, size_t at) {
  // The 16-bit flags hold four 4-bit modes, with the highest nibble first; the tests fill them as
  // modification, creation, access and archiving time.
  unsigned flags = b.at(at) | b.at(at + 1) << 8;
  at += 2;
  std::vector<DecodedTime> times;
  for (int i = 0; i < 4; i++) {
    DecodedTime t;
    // Bit 0x8 marks a time as present, and the low two bits count its fraction bytes. The first
    // time reads no 4-byte stamp in the record; each later time does.
    t.mode = (flags >> (12 - 4 * i)) & 0xF;
    if (t.mode & 0x8) {
      if (i > 0) {
        t.dos = b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | (uint32_t)b.at(at + 3) << 24;
        at += 4;
      }
      unsigned n = t.mode & 3;
      // The fraction bytes fill the top of a 3-byte value, so a missing low byte counts as zero.
      // With n = 2 they shift by 8 and 16, so AB CD gives 0xCDAB00.
      for (unsigned j = 0; j < n; j++) t.subSecond |= (uint32_t)b.at(at++) << (8 * (j + 3 - n));
    }
    times.push_back(t);
  }
  // Every byte of the record must be consumed, so a record holding more fields than the modes
  // announce fails here.
  EXPECT_EQ(at, b.size()) << "bytes left after the time records";
  return times;
}

TEST(KexpackWriter, EmptyArchiveIsMarkerMainHeaderAndEnd) {
  ScratchDir dir;
  ArchiveWriter writer(dir / "a.kex", {});
  writer.finish();
  std::string bytes = readFile(dir / "a.kex");
  // 20 bytes cover the marker and a 13-byte main header; the 7 bytes after them, which make up the
  // 27, are the end block, checked through walkBlocks.
  const std::string expected("Kex!\x1a\x07\x00\xcf\x90\x73\x00\x00\x0d\x00\x00\x00\x00\x00\x00\x00", 20);
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes.substr(0, 20), expected);
  std::vector<RawBlock> blocks = walkBlocks(bytes);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].type, 0x7B);
  EXPECT_TRUE(blocks[1].crcMatches);
  // The archive must be the only file in the folder once finish returns.
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path)->path().filename(), "a.kex") << "temporary file left";
}

TEST(KexpackWriter, SolidFlagAndModuleInFront) {
  ScratchDir dir;
  WriterOptions options;
  options.solid = true;
  options.module.assign(1000, 'M');
  // The module is written first and the marker right after it. The solid option sets 0x0008 in the
  // main header's flags, and the header CRC covers it.
  ArchiveWriter writer(dir / "setup.exe", options);
  writer.finish();
  std::string bytes = readFile(dir / "setup.exe");
  EXPECT_EQ(bytes.substr(0, 1000), std::string(1000, 'M'));
  EXPECT_EQ(bytes.substr(1000, 4), "Kex!");
  std::vector<RawBlock> blocks = walkBlocks(bytes);
  EXPECT_EQ(blocks[0].flags, 0x0008);
  EXPECT_TRUE(blocks[0].crcMatches);
}

TEST(KexpackWriter, RefusesModulesBehindWhichTheArchiveIsNotFound) {
  std::string withMarker = std::string(50, 'M') + std::string("Kex!\x1a\x07\x00", 7) + std::string(50, 'M');
  // Each module is refused in the constructor and leaves nothing on disk: the two-byte "MZ", a
  // module that already holds the marker with its zero byte, and one of kMaxArchiveOffset bytes.
  // walkBlocks, like any search for the first marker, would stop at a marker inside the module.
  for (const std::string& module : {std::string("MZ"), withMarker, std::string(kMaxArchiveOffset, 'M')}) {
    ScratchDir dir;
    WriterOptions options;
    options.module.assign(module.begin(), module.end());
    EXPECT_THROW(ArchiveWriter(dir / "setup.exe", options), std::runtime_error) << module.size();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  }
  ScratchDir dir;
  WriterOptions largest;
  // One byte fewer than the refused size is still accepted, so the limit is exact.
  largest.module.assign(kMaxArchiveOffset - 1, 'M');  // the marker then starts at the last offset found
  ArchiveWriter(dir / "setup.exe", largest).finish();
}

TEST(KexpackWriter, HeadersDescribeFilesAndFolders) {
  ScratchDir dir;
  makeDirs(dir / "tree/folder");
  writeFile(dir / "tree/folder/plain.txt", "plain contents");
  writeFile(dir / "tree/中文 名.txt", "unicode");
  writeFile(dir / "tree/locked.txt", "read only");
  chmod((dir / "tree/locked.txt").c_str(), 0444);
  writeFile(dir / "tree/empty", "");

  // Any warning fails the test, because every name in this tree can be stored.
  std::vector<SourceEntry> entries = scanTree({"tree"}, {dir.path, {}}, [](const std::string& w) { FAIL() << w; });
  ArchiveWriter writer(dir / "out.kex", {});
  for (const SourceEntry& e : entries) EXPECT_TRUE(writer.addEntry(e));
  writer.finish();
  std::string bytes = readFile(dir / "out.kex");
  std::vector<RawBlock> blocks = walkBlocks(bytes);

  struct Expect {
    std::string name;
    uint16_t flags;
    uint32_t attributes;
    std::string data;
  };
  // Sibling names sort by byte: 'e' < 'f' < 'l' < the UTF-8 bytes of 中. Folders have attributes
  // 0x10 and no data, files 0x20, and the read-only file 0x21. Only the name with non-ASCII
  // characters has 0x0200 added to its flags.
  const Expect expected[] = {
      {"tree", 0x90E0, 0x10, ""},
      {"tree\\empty", 0x9000, 0x20, ""},
      {"tree\\folder", 0x90E0, 0x10, ""},
      {"tree\\folder\\plain.txt", 0x9000, 0x20, "plain contents"},
      {"tree\\locked.txt", 0x9000, 0x21, "read only"},
      {"tree\\中文 名.txt", 0x9200, 0x20, "unicode"},
  };
  ASSERT_EQ(blocks.size(), 2 + std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    const RawBlock& b = blocks[i + 1];
    const Expect& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(b.type, 0x74);
    EXPECT_TRUE(b.crcMatches);
    EXPECT_EQ(b.name, e.name);
    EXPECT_EQ(b.flags, e.flags);
    EXPECT_EQ(b.attributes, e.attributes);
    EXPECT_EQ(b.host, 2);
    EXPECT_EQ(b.method, 0x30);
    EXPECT_EQ(b.version, 20);
    EXPECT_EQ(b.packedSize, e.data.size());
    EXPECT_EQ(b.unpackedSize, e.data.size());
    // With method 0x30, each entry's data follows its header unchanged, so the data can be
    // compared directly and both sizes equal its length.
    EXPECT_EQ(bytes.substr(b.offset + b.header.size(), e.data.size()), e.data);
    // The expected value is the CRC-32 started at 0xFFFFFFFF and complemented at the end.
    EXPECT_EQ(b.dataCrc, ~crc32Update(0xFFFFFFFF, e.data.data(), e.data.size()));
  }
}

TEST(KexpackWriter, CommentIsACmtSubBlockRightAfterTheMainHeader) {
  ScratchDir dir;
  writeFile(dir / "f", "x");
  std::vector<SourceEntry> entries = scanTree({dir / "f"}, {}, nullptr);
  const std::string script = "Title=安装\r\nSilent=1\r\n";
  ArchiveWriter writer(dir / "out.kex", {});
  // The comment has to come before any entry: once addEntry has run, a further addComment throws
  // logic_error.
  writer.addComment(std::vector<uint8_t>(script.begin(), script.end()));
  writer.addEntry(entries.at(0));
  EXPECT_THROW(writer.addComment({}), std::logic_error);
  writer.finish();
  std::string bytes = readFile(dir / "out.kex");
  std::vector<RawBlock> blocks = walkBlocks(bytes);
  ASSERT_EQ(blocks.size(), 4u);
  const RawBlock& cmt = blocks[1];
  // Offset 20 is right after the 7-byte marker and the 13-byte main header.
  EXPECT_EQ(cmt.offset, 20u);
  EXPECT_EQ(cmt.type, 0x7A);
  EXPECT_TRUE(cmt.crcMatches);
  EXPECT_EQ(cmt.name, "CMT");
  // 32 fixed bytes plus the 3 bytes of "CMT" make 35.
  EXPECT_EQ(cmt.header.size(), 35u) << "no service data";
  EXPECT_EQ(cmt.attributes & 1, 0u) << "text is not UTF-16";
  EXPECT_EQ(cmt.method, 0x30);
  EXPECT_EQ(bytes.substr(cmt.offset + cmt.header.size(), cmt.packedSize), script);
  EXPECT_EQ(cmt.dataCrc, ~crc32Update(0xFFFFFFFF, script.data(), script.size()));
}

TEST(KexpackWriter, PacksFilesAndStoresWhatDoesNotShrinkOutsideASolidStream) {
  ScratchDir dir;
  makeDirs(dir / "in");
  std::string text;
  // i % 37 repeats the same 37 lines, so the text packs well.
  for (int i = 0; i < 400; i++) text += "line " + std::to_string(i % 37) + " of some text\n";
  std::mt19937 rng(5);
  std::string noise(3000, 0);
  for (char& c : noise) c = (char)rng();
  writeFile(dir / "in/a.txt", text);
  writeFile(dir / "in/b.bin", noise);
  writeFile(dir / "in/c.empty", "");
  writeFile(dir / "in/d.txt", text + text);
  std::vector<SourceEntry> entries = scanTree({"."}, {dir / "in", {}}, nullptr);
  ASSERT_EQ(entries.size(), 4u);

  struct Expect {
    uint8_t method, version;
    bool solidFlag;
  };
  struct Case {
    bool solid;
    Expect a, b, c, d;
  };
  // The entries are a.txt, b.bin, c.empty and d.txt, in that order. Outside solid mode, noise that
  // does not shrink is stored with method 0x30 and version 20, like the empty file.
  const Case cases[] = {
      {false, {0x33, 29, false}, {0x30, 20, false}, {0x30, 20, false}, {0x33, 29, false}},
      // In one stream every later packed file continues it; noise stays packed, empty files stay out.
      {true, {0x33, 29, false}, {0x33, 29, true}, {0x30, 20, false}, {0x33, 29, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.solid);
    WriterOptions options;
    options.method = 0x33;
    options.solid = c.solid;
    ArchiveWriter writer(dir / "out.kex", options);
    for (const SourceEntry& e : entries) writer.addEntry(e);
    writer.finish();
    std::vector<RawBlock> blocks = walkBlocks(readFile(dir / "out.kex"));
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0].flags & 0x0008, c.solid ? 0x0008 : 0);
    const Expect* expected[] = {&c.a, &c.b, &c.c, &c.d};
    const std::string* contents[] = {&text, &noise, nullptr, nullptr};
    for (int i = 0; i < 4; i++) {
      const RawBlock& b = blocks[i + 1];
      SCOPED_TRACE(b.name);
      EXPECT_TRUE(b.crcMatches);
      EXPECT_EQ(b.method, expected[i]->method);
      EXPECT_EQ(b.version, expected[i]->version);
      EXPECT_EQ((b.flags & 0x0010) != 0, expected[i]->solidFlag);
      if (contents[i]) EXPECT_EQ(b.dataCrc, ~crc32Update(0xFFFFFFFF, contents[i]->data(), contents[i]->size()));
      // a.txt is 400 repeated lines and d.txt is the same text twice, so both must pack to less
      // than a quarter of their size.
      if (i == 0 || i == 3) EXPECT_LT(b.packedSize, b.unpackedSize / 4);
    }
  }
}

TEST(KexpackWriter, ACheckThatThrowsLeavesNoArchive) {
  ScratchDir dir;
  writeFile(dir / "out.kex", "previous archive");
  ArchiveWriter writer(dir / "out.kex", {});
  std::string checked;
  // The check receives the path of the finished archive before that archive replaces out.kex. When
  // the check throws, the exception leaves finish and the previous file is kept.
  EXPECT_THROW(writer.finish([&](const std::string& path) {
    checked = readFile(path);
    throw std::runtime_error("bad");
  }),
               std::runtime_error);
  EXPECT_EQ(checked.substr(0, 4), "Kex!") << "the check sees the finished archive";
  EXPECT_EQ(readFile(dir / "out.kex"), "previous archive");
}

TEST(KexpackWriter, ExtendedTimesKeep100NanosecondUnits) {
  UtcZone utc;
  const int64_t base = 1197158400;  // 2007-12-09 00:00:00 UTC
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    unsigned mode;
    std::vector<uint8_t> subSecondBytes;
  };
  // {base + 1, 0} sets only the odd-second bit. 100 ns is 1 unit and needs all three bytes, 01 00
  // 00. 0x120000 units have only their top byte nonzero, so one byte (mode 0x9) is enough.
  const Case cases[] = {
      {base, 0, 0x8, {}},
      {base + 1, 0, 0xC, {}},
      {base + 3, 1347865600, 0xE, {0xAB, 0xCD}},  // 0xCDAB00 units: the low zero byte is left out
      {base, 100, 0xB, {0x01, 0x00, 0x00}},
      {base, 999999999, 0xB, {0x7F, 0x96, 0x98}},  // 9,999,999 units; the last 99 ns cannot be kept
      {base, 0x120000 * 100, 0x9, {0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nanoseconds);
    EntryTimes times;
    times.modification = {c.seconds, c.nanoseconds};
    // Creation is base + 61 s and 500 ns: its stamp rounds down to 00:01:00, with the odd bit set
    // and a fraction of 5 units. Access is base + 3600 s, with no fraction.
    times.creation = {base + 61, 500};
    times.access = {base + 3600, 0};
    std::vector<uint8_t> record;
    appendExtendedTimes(record, times);
    // The top nibble is the modification mode: 0x8 present, 0x4 odd second, and the low two bits
    // the number of fraction bytes.
    unsigned flags = record[0] | record[1] << 8;
    EXPECT_EQ(flags >> 12, c.mode);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 2, record.begin() + 2 + c.subSecondBytes.size()), c.subSecondBytes);
    std::vector<DecodedTime> decoded = decodeExtendedTimes(record, 0);
    EXPECT_EQ(decoded[0].subSecond, c.nanoseconds / 100);
    EXPECT_EQ(decoded[1].dos, dosTime(2007, 12, 9, 0, 1, 0));
    EXPECT_EQ(decoded[1].mode & 0x4, 0x4u) << "61 s is odd";
    EXPECT_EQ(decoded[1].subSecond, 5u);
    EXPECT_EQ(decoded[2].dos, dosTime(2007, 12, 9, 1, 0, 0));
    EXPECT_EQ(decoded[3].mode, 0u) << "no archiving time";
  }
}

TEST(KexpackWriter, DosStampsAreLocalAndClamped) {
  UtcZone utc;
  struct Case {
    int64_t seconds;
    uint32_t dos;
    bool odd;
  };
  // An odd second is rounded down and reported in oddSecond. Times before 1980-01-01 00:00:00
  // clamp to it, and times past 2107 clamp to 2107-12-31 23:59:58 with oddSecond false.
  const Case cases[] = {
      {1199145599, dosTime(2007, 12, 31, 23, 59, 58), true},  // 2007-12-31 23:59:59
      {315532800, dosTime(1980, 1, 1, 0, 0, 0), false},
      {0, dosTime(1980, 1, 1, 0, 0, 0), false},  // 1970 has no MS-DOS form
      {4354819200, dosTime(2107, 12, 31, 23, 59, 58), false},  // 2108-01-01
  };
  for (const Case& c : cases) {
    DosStamp stamp = toDosStamp({c.seconds, 0});
    EXPECT_EQ(stamp.dos, c.dos) << c.seconds;
    EXPECT_EQ(stamp.oddSecond, c.odd) << c.seconds;
  }
}

TEST(KexpackWriter, LargeSizesUseTheHighHalves) {
  BlockFields fields;
  fields.name = "big";
  fields.packedSize = 0x123456789ull;
  fields.unpackedSize = 0xFFFFFFFFull;
  // A size above 32 bits throws unless FILE_LARGE_SIZES is set.
  EXPECT_THROW(encodeBlockHeader(fields), std::logic_error);
  fields.packedSize = 100;
  EXPECT_THROW(encodeBlockHeader(fields), std::logic_error) << "0xFFFFFFFF alone means unknown size";
  fields.flags |= FILE_LARGE_SIZES;
  fields.packedSize = 0x123456789ull;
  std::vector<uint8_t> h = encodeBlockHeader(fields);
  // With the flag set, the low halves sit at 7 and 11 and the high halves at 32 and 36, which
  // pushes the name to 40: 40 + 3 = 43 bytes.
  ASSERT_EQ(h.size(), 43u);
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 7, h.begin() + 15),
            (std::vector<uint8_t>{0x89, 0x67, 0x45, 0x23, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 32, h.begin() + 40), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(h.begin() + 40, h.end()), "big");
}

TEST(KexpackScan, SortsFoldersBeforeContentsAndSkipsWhatCannotBeStored) {
  ScratchDir dir;
  makeDirs(dir / "t/a/deep");
  makeDirs(dir / "t/a b");
  makeDirs(dir / "t/empty");
  // Each file's content is its own relative path, so link.txt reads as the 7 bytes "t/a.txt".
  for (const char* name :
       {"t/a/deep/x", "t/a b/y", "t/a.txt", "t/Z", "t/😀 emoji", "t/bad\\name", "t/\xff\xfe.bin", "t/__KEX_x"})
    writeFile(dir / name, name);
  symlink("../t", (dir / "t/a/loop").c_str());
  symlink("a.txt", (dir / "t/link.txt").c_str());
  symlink("missing", (dir / "t/broken").c_str());

  std::vector<std::string> warnings;
  std::vector<SourceEntry> entries =
      scanTree({"t"}, {dir.path, {}}, [&](const std::string& w) { warnings.push_back(w); });
  const std::vector<std::string> expected = {
      "t",        "t\\Z",      "t\\__KEX_x",   "t\\a",          "t\\a\\deep", "t\\a\\deep\\x",
      "t\\a b",   "t\\a b\\y", "t\\a.txt",      "t\\empty",      "t\\link.txt",  "t\\😀 emoji",
  };
  EXPECT_EQ(storedNames(entries), expected);
  // Four names are not stored: the broken link, the name with a backslash, the invalid UTF-8 name
  // and the loop back to an ancestor. A fifth warning, containing "never extracts", belongs to a
  // name that is still stored.
  ASSERT_EQ(warnings.size(), 5u);
  for (const char* what : {"broken", "bad\\name", "UTF-8", "loop", "never extracts"}) {
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
      return w.find(what) != std::string::npos;
    })) << what;
  }
  auto linkEntry = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.storedName == "t\\link.txt"; });
  // A size of 7, the length of a.txt's content, shows that the link's target was read.
  EXPECT_EQ(linkEntry->size, 7u) << "links are followed";
}

TEST(KexpackScan, WarnsAboutNamesThatDifferOnlyInCase) {
  ScratchDir dir;
  makeDirs(dir / "t/html");
  for (const char* name : {"t/html/Index.html", "t/html/index.html", "t/html/index.htm", "t/HTML.txt"})
    writeFile(dir / name, name);
  std::vector<std::string> warnings;
  auto entries = scanTree({"t"}, {dir.path, {}}, [&](const std::string& w) { warnings.push_back(w); });
  // Six entries: t, t\HTML.txt, t\html and its three files. Only Index.html and index.html are the
  // same name apart from case, and the warning names the later one.
  EXPECT_EQ(entries.size(), 6u) << "both are stored";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("t\\html\\index.html, which differs from t\\html\\Index.html only in case"),
            std::string::npos)
      << warnings[0];
}

TEST(KexpackScan, StoredNamesComeFromThePathsAsGiven) {
  ScratchDir dir;
  makeDirs(dir / "top/sub");
  writeFile(dir / "top/sub/f", "f");
  writeFile(dir / "top/g", "g");
  struct Case {
    std::vector<std::string> paths;
    std::string base;
    std::vector<std::string> names;
  };
  // '.' and '..' parts in the middle of a path collapse; '.' stands for the base's contents; and
  // "../top/g" from the top folder is stored as top\g.
  const Case cases[] = {
      {{"top/sub/f"}, dir.path, {"top\\sub\\f"}},
      {{"./top/../top/g"}, dir.path, {"top\\g"}},
      {{"."}, dir / "top", {"g", "sub", "sub\\f"}},
      {{"../top/g"}, dir / "top", {"top\\g"}},
      {{"sub", "g", "sub/f"}, dir / "top", {"g", "sub", "sub\\f"}},  // sorted, duplicate dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storedNames(scanTree(c.paths, {c.base, {}}, nullptr)), c.names) << c.paths[0];
  }
  // An absolute path loses its root and keeps its separators as '\'.
  auto entries = scanTree({dir / "top/g"}, {}, nullptr);
  // substr(1) drops the leading '/' of the absolute scratch path.
  std::string expected = (dir / "top/g").substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(entries.at(0).storedName, expected);
}

TEST(KexpackScan, TheArchiveBeingWrittenAndOverlongNamesAreLeftOut) {
  ScratchDir dir;
  // Four 250-byte folders: "t\" + 4 * 251 bytes, then a last name of 17 bytes ends at 1023.
  std::string folders = "t";
  for (int i = 0; i < 4; i++) folders += "/" + std::string(250, (char)('a' + i));
  makeDirs(dir / folders);
  writeFile(dir / (folders + "/" + std::string(17, 'k')), "kept");
  writeFile(dir / (folders + "/" + std::string(18, 'l')), "too long");
  writeFile(dir / "t/out.kex", "old archive");
  struct stat info;
  ASSERT_EQ(stat((dir / "t/out.kex").c_str(), &info), 0);

  std::vector<std::string> warnings;
  // The second part of the options lists device and inode pairs to leave out, so out.kex is
  // excluded by identity, not by its name.
  auto entries = scanTree({"t"}, {dir.path, {{info.st_dev, info.st_ino}}},
                          [&](const std::string& w) { warnings.push_back(w); });
  // Six entries: t, the four long folders and the 17-byte file. The warning for the long name
  // comes before the one for the archive.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back().storedName.size(), kMaxStoredName);
  EXPECT_EQ(entries.back().storedName.substr(kMaxStoredName - 17), std::string(17, 'k'));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("longer than 1023"), std::string::npos);
  EXPECT_NE(warnings[1].find("archive being written"), std::string::npos);
}

TEST(KexpackOptions, ParsesGnuStyle) {
  std::vector<OptionSpec> specs = {{.longName = "output", .shortName = 'o', .valueName = "DIR"},
                                   {.longName = "overwrite"},
                                   {.longName = "password", .shortName = 'p', .valueName = "PASS"},
                                   {.longName = "sfx", .valueName = "MODULE", .valueOptional = true}};
  // -psecret joins the value to the short option, and "--" ends option parsing, so "-file" becomes
  // an operand.
  ParsedArgs a = parseArgs({"arc", "-o", "dir", "--overwrite", "-psecret", "--", "-file"}, specs);
  EXPECT_EQ(a.value("output"), "dir");
  EXPECT_EQ(a.value("password"), "secret");
  EXPECT_TRUE(a.has("overwrite"));
  EXPECT_EQ(a.operands, (std::vector<std::string>{"arc", "-file"}));
  // "--pass" is accepted as the only long name it begins, and a lone "-" is an operand.
  ParsedArgs b = parseArgs({"--output=x y", "--pass", "pw", "-"}, specs);
  EXPECT_EQ(b.value("output"), "x y");
  EXPECT_EQ(b.value("password"), "pw");
  EXPECT_EQ(b.operands, std::vector<std::string>{"-"});
  // An optional value only comes attached: the next word stays an operand.
  ParsedArgs c = parseArgs({"--sfx", "out.exe", "--sfx=m.exe"}, specs);
  EXPECT_EQ(c.value("sfx"), "m.exe");
  EXPECT_EQ(c.operands, std::vector<std::string>{"out.exe"});
  EXPECT_EQ(parseArgs({"--sfx", "out.exe"}, specs).value("sfx"), "");
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--nope"}, {"--o"}, {"-q"}, {"--output"}, {"-o"}, {"--overwrite=yes"}}) {
    EXPECT_THROW(parseArgs(bad, specs), UsageError) << bad[0];
  }
}

}  // namespace
