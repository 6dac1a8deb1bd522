// Locating the archive, the main header check, block headers parsed from bytes,
// damaged and truncated headers.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "core/error_state.h"
#include "extract_test_support.h"
#include "platform/fs.h"

using namespace testarc;

namespace {

class ReaderTest : public ::testing::Test {
 protected:
  // Each test starts with no reports and error code 0, because both are process-wide.
  void SetUp() override {
    fakeUi.reset();
    errorState = ErrorState{};
  }
  void TearDown() override { errorState = ErrorState{}; }

  // Writes bytes and opens them with the reader, as the comment loader does.
  bool open(const std::string& bytes) {
    writeAll(box.archive, bytes);
    return reader.openArchive(box.archive.c_str(), nullptr);
  }
  // Reads the first block after the main header.
  int firstBlock(const std::string& bytes) {
    // Returns -1 when opening fails; otherwise readHeader's result, which is the header size (7
    // for a bare end header) and 0 at a clean end of the file.
    if (!open(bytes)) return -1;
    return reader.readHeader();
  }

  Sandbox box;
  ArchiveReader reader{nullptr};
};

// Random bytes that never contain the marker's first byte, so no marker hides in them.
std::string filler(size_t n, unsigned seed) {
  // The fixed seed makes every filler reproducible; 'K' is swapped because the marker begins with
  // it, so no false marker can start inside the filler.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) {
    c = (char)rng();
    if (c == 'K') c = 'k';
  }
  return s;
}

TEST_F(ReaderTest, PlainMainHeaderFromTheFormatExample) {
  // A marker and a 13-byte main header of type 0x73 whose stored CRC is 0x90CF, read from its
  // first two bytes, little-endian.
  std::string bytes = markerBytes() + std::string("\xCF\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00", 13);
  bytes += ArchiveBuilder().end().bytes;
  ASSERT_TRUE(open(bytes));
  EXPECT_EQ(reader.archiveStart, 0u);
  EXPECT_EQ(reader.mainHeader.headerCrc, 0x90CF);
  EXPECT_TRUE(fakeUi.errors.empty());
  EXPECT_EQ(reader.readHeader(), 7);
  EXPECT_EQ(reader.currentBlockType, BLOCK_END);
}

TEST_F(ReaderTest, MarkerPositionsFoundByTheScan) {
  std::string archive = ArchiveBuilder().start().end().bytes;
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{7, true}, {1, false}, {6, false}, {1000, true}, {524278, true}, {524279, false}};
  for (const Case& c : cases) {
    fakeUi.reset();
    ArchiveReader r(nullptr);
    // Seeding with the offset gives each case different filler.
    writeAll(box.archive, filler(c.offset, (unsigned)c.offset) + archive);
    EXPECT_EQ(r.openArchive(box.archive.c_str(), nullptr), c.found) << c.offset;
    if (c.found) {
      EXPECT_EQ(r.archiveStart, c.offset);
    } else {
      EXPECT_TRUE(wasReported(messageText(MSG_BAD_ARCHIVE))) << c.offset;
    }
  }
}

TEST_F(ReaderTest, FirstOfTwoMarkerCopiesWins) {
  std::string first = ArchiveBuilder().start().stored("first.txt", "1").end().bytes;
  std::string second = ArchiveBuilder().start().stored("second.txt", "2").end().bytes;
  // The scan stops at the first marker, at offset 100, so the first file read is the first
  // archive's.
  ASSERT_TRUE(open(filler(100, 1) + first + filler(50, 2) + second));
  EXPECT_EQ(reader.archiveStart, 100u);
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_STREQ(reader.fileHeader.name, "first.txt");
}

TEST_F(ReaderTest, DamagedMainHeaderRefusedByOpenAcceptedWhenBrokenAllowed) {
  std::string bytes = ArchiveBuilder().marker().mainHeader(0, "", {.badCrc = true}).end().bytes;
  // openArchive refuses a main header whose CRC does not match and reports both messages.
  EXPECT_FALSE(open(bytes));
  EXPECT_TRUE(wasReported(messageText(MSG_MAIN_HEADER_DAMAGED)));
  EXPECT_TRUE(wasReported(messageText(MSG_BAD_ARCHIVE)));

  fakeUi.reset();
  ArchiveReader r(nullptr);
  ASSERT_TRUE(r.file.open(box.archive.c_str(), nullptr));
  // isArchive(true) reports the damage but accepts the header, and reading goes on to the end
  // header.
  EXPECT_TRUE(r.isArchive(true));
  EXPECT_TRUE(wasReported(messageText(MSG_MAIN_HEADER_DAMAGED)));
  EXPECT_EQ(r.readHeader(), 7);
}

TEST_F(ReaderTest, CheckArchiveStopsWhenTheFileIsNoArchive) {
  writeAll(box.archive, "no archive in here");
  ASSERT_TRUE(reader.file.open(box.archive.c_str(), nullptr));
  // checkArchive ends the process with code 2, so EXPECT_EXIT runs it in a child process.
  EXPECT_EXIT(reader.checkArchive(true), ::testing::ExitedWithCode(2), "");
}

TEST_F(ReaderTest, CipherVersionAbove36IsNotAnArchive) {
  // Main flag 0x0200 adds a cipher version byte: 0x24, which is 36, is accepted; 0x25 is refused
  // with code 1.
  std::string ok = ArchiveBuilder().marker().mainHeader(0x0200, "\x24").end().bytes;
  EXPECT_TRUE(open(ok));
  EXPECT_EQ(reader.mainHeader.cipherVersion, 36);

  ArchiveReader r(nullptr);
  writeAll(box.archive, ArchiveBuilder().marker().mainHeader(0x0200, "\x25").end().bytes);
  EXPECT_FALSE(r.openArchive(box.archive.c_str(), nullptr));
  EXPECT_EQ(errorState.code, 1);
  EXPECT_TRUE(wasReported(messageText(MSG_BAD_ARCHIVE)));
}

TEST_F(ReaderTest, FileHeaderFieldsAndUnknownSizeRule) {
  Entry e;
  e.name = "dir/sub/f.txt";
  e.data = "abc";
  // A low unpacked size of 0xFFFFFFFF without flag 0x0100 is read as an unknown size: unpackedSize
  // becomes 0x7FFFFFFF00000000 and the low half 0.
  e.unpackedSize = 0xFFFFFFFFu;
  e.host = 3;
  e.version = 29;
  e.method = 0x33;
  e.attributes = 0x81A4;
  e.dataCrc = 0x12345678;
  ASSERT_GT(firstBlock(ArchiveBuilder().start().file(e).end().bytes), 0);
  const FileHeader& h = reader.fileHeader;
  EXPECT_EQ(reader.currentBlockType, BLOCK_FILE);
  EXPECT_EQ(h.packedSize, 3u);
  EXPECT_EQ(h.unpackedSize, 0x7FFFFFFF00000000ull);
  EXPECT_EQ(h.unpackedSizeLow, 0u);
  EXPECT_EQ(h.hostSystem, 3);
  EXPECT_EQ(h.dataCrc, 0x12345678u);
  EXPECT_EQ(h.decoderVersion, 29);
  EXPECT_EQ(h.method, 0x33);
  EXPECT_EQ(h.attributes, 0x81A4u);
  // Slashes in stored names become backslashes.
  EXPECT_STREQ(h.name, "dir\\sub\\f.txt");
  EXPECT_EQ(h.modification.year, 2011);
  EXPECT_EQ(h.modification.second, 30);
  // Without extended times, the creation time stays zero.
  EXPECT_EQ(h.creation.year, 0);
  // The next block starts after the header and the three data bytes.
  EXPECT_EQ(reader.nextBlockPos, reader.currentBlockPos + h.headerSize + 3);
  EXPECT_FALSE(reader.brokenHeader);
}

TEST_F(ReaderTest, LargeSizesTakeTheHighHalves) {
  Entry e;
  e.name = "big";
  e.flags = 0x0100;
  // With flag 0x0100 the builder writes the high halves, here 5 over a low half of 7, and the
  // reader joins them into 0x500000007.
  e.unpackedSize = 0x500000000ull + 7;
  ASSERT_GT(firstBlock(ArchiveBuilder().start().file(e).end().bytes), 0);
  EXPECT_EQ(reader.fileHeader.unpackedSize, 0x500000007ull);
  EXPECT_EQ(reader.fileHeader.unpackedSizeHigh, 5u);
}

TEST_F(ReaderTest, ExtendedTimes) {
  Entry e;
  e.name = "t";
  e.flags = 0x1000;
  std::string ext;
  put2(ext, 0xE8C0);  // modification 0xE, creation 0x8, access 0xC, archiving 0
  ext += "\xAB\xCD";  // modification: two sub-second bytes
  put4(ext, dosTime(2020, 2, 29, 23, 59, 58));  // creation
  put4(ext, dosTime(1999, 12, 31, 0, 0, 0));    // access
  e.afterName = ext;
  ASSERT_GT(firstBlock(ArchiveBuilder().start().file(e).end().bytes), 0);
  const FileHeader& h = reader.fileHeader;
  // The two sub-second bytes 0xAB 0xCD fill the upper two bytes of a three-byte value, giving
  // 0xCDAB00; mode 0xE also adds one second to the stored 30.
  EXPECT_EQ(h.modification.subSecond, 0xCDAB00);
  EXPECT_EQ(h.modification.second, 31);
  EXPECT_EQ(h.creation.year, 2020);
  EXPECT_EQ(h.creation.day, 29);
  EXPECT_EQ(h.creation.second, 58);
  // Creation mode 0x8 carries no sub-second bytes and no extra second, so 58 stays 58.
  EXPECT_EQ(h.creation.subSecond, 0);
  EXPECT_EQ(h.access.year, 1999);
  EXPECT_EQ(h.access.second, 1);  // mode 0xC: one second more, no sub-second bytes
  // Archiving mode 0 means no archiving time is stored.
  EXPECT_EQ(h.archiving.year, 0);
  EXPECT_FALSE(reader.brokenHeader);
}

// Flag 0x0200 with either a plain UTF-8 name or a narrow name followed by the encoded form; both
// must give the same wide name, with backslashes and no '/' left in the narrow name.
TEST_F(ReaderTest, UnicodeNameFormsGiveTheSameName) {
  std::u16string wide = u"Привет/文件.txt";
  std::string utf8 = "Привет/文件.txt";
  Entry a;
  a.name = utf8;
  a.flags = 0x0200;
  Entry b;
  b.name = encodedUnicodeName("Privet/file.txt", wide);
  b.flags = 0x0200;
  for (const Entry& e : {a, b}) {
    ArchiveReader r(nullptr);
    writeAll(box.archive, ArchiveBuilder().start().file(e).end().bytes);
    ASSERT_TRUE(r.openArchive(box.archive.c_str(), nullptr));
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(std::u16string(r.fileHeader.nameW), u"Привет\\文件.txt");
    EXPECT_TRUE(r.fileHeader.flags & FILE_UNICODE_NAME);
    EXPECT_EQ(std::string(r.fileHeader.name).find('/'), std::string::npos);
  }
}

TEST_F(ReaderTest, EncodedNameThatDecodesToNothingClearsTheFlag) {
  Entry e;
  e.name = std::string("plain\0", 6) + std::string("\0\0", 2);  // high byte, then mode 0 with a zero
  e.flags = 0x0200;
  ASSERT_GT(firstBlock(ArchiveBuilder().start().file(e).end().bytes), 0);
  EXPECT_EQ(reader.fileHeader.nameW[0], 0);
  // The encoded part decodes to nothing, so the flag is cleared and only the narrow part "plain"
  // remains.
  EXPECT_FALSE(reader.fileHeader.flags & FILE_UNICODE_NAME);
  EXPECT_STREQ(reader.fileHeader.name, "plain");
}

TEST(EncodedName, RunsCopyAndCorrectTheNarrowName) {
  const char narrow[] = "abcdef";
  // high byte 0x04; flags 0b11'11'01'00: run of 2+2 copied, run of 0+2 corrected by 1, mode 1, mode 0
  const uint8_t encoded[] = {0x04, 0xF4, 0x02, 0x80, 0x01, 0x10, 'z'};
  WideChar out[NAME_SIZE];
  decodeEncodedName((const byte*)narrow, sizeof narrow, encoded, sizeof encoded, out);
  EXPECT_EQ(std::u16string(out), (std::u16string{u'a', u'b', u'c', u'd', 0x0400 + 'f', 0x0400 + 'g', 0x0410, u'z'}));
}

TEST(EncodedName, OutputIsCutAt1023Units) {
  std::vector<uint8_t> encoded = {0};
  for (int i = 0; i < 600; i++) {
    encoded.push_back(0xFF);  // four long runs per flag byte
    for (int k = 0; k < 4; k++) encoded.push_back(0x7F);
  }
  std::vector<uint8_t> narrow(NAME_SIZE, 'n');
  WideChar out[NAME_SIZE];
  decodeEncodedName(narrow.data(), (int)narrow.size(), encoded.data(), (int)encoded.size(), out);
  // However long the runs, decoding stops at 1023 units and leaves a terminated string in out.
  EXPECT_EQ(std::u16string(out).size(), 1023u);
}

// On host 7 attributes 0xFFFF are replaced: a directory entry (flags 0x00E0) gets 0x10 and a file
// 0x20; with version 15, attribute 0x10 alone marks a directory.
TEST_F(ReaderTest, ForeignHostAndOldVersionAttributes) {
  Entry dir;
  dir.name = "d";
  dir.host = 7;
  dir.flags = 0x00E0;
  dir.attributes = 0xFFFF;
  Entry file = dir;
  file.name = "f";
  file.flags = 0;
  Entry old;
  old.name = "o";
  old.version = 15;
  old.attributes = 0x10;
  ASSERT_TRUE(open(ArchiveBuilder().start().file(dir).file(file).file(old).end().bytes));
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_EQ(reader.fileHeader.attributes, 0x10u);
  reader.seekToNext();
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_EQ(reader.fileHeader.attributes, 0x20u);
  reader.seekToNext();
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_TRUE(reader.fileHeader.isDirectory());
}

TEST_F(ReaderTest, OverlongNameIsCutAndTheNextBlockStillFound) {
  Entry e;
  e.name = std::string(5000, 'x');
  // The header size still covers all 5000 name bytes, so after the name is cut to 1023 characters
  // seekToNext still lands on "next".
  ASSERT_TRUE(open(ArchiveBuilder().start().file(e).stored("next", "n").end().bytes));
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_EQ(strlen(reader.fileHeader.name), 1023u);
  reader.seekToNext();
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_STREQ(reader.fileHeader.name, "next");
}

// With large sizes the two high halves sit before the name and do not belong to the service data.
TEST_F(ReaderTest, SubBlockNameSaltAndServiceData) {
  // 0x0500 adds large sizes to the salt flag; the eight high bytes come before the name, so the
  // service data after the salt is still the four given bytes.
  for (uint16_t flags : {0x0400, 0x0500}) {
    SCOPED_TRACE(flags);
    Entry e;
    e.name = "STM";
    e.flags = flags;
    e.afterName = std::string("SALTSALT") + std::string(":\0s\0", 4);
    ArchiveReader r(nullptr);
    writeAll(box.archive, ArchiveBuilder().start().sub(e).end().bytes);
    ASSERT_TRUE(r.openArchive(box.archive.c_str(), nullptr));
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(r.currentBlockType, BLOCK_SUB);
    EXPECT_STREQ(r.subHeader.name, "STM");
    EXPECT_EQ(std::string((char*)r.subHeader.salt, 8), "SALTSALT");
    ASSERT_EQ(r.subHeader.serviceData.count, 4u);
    EXPECT_EQ(std::string((char*)r.subHeader.serviceData.items, 4), std::string(":\0s\0", 4));
  }
}

TEST_F(ReaderTest, PartialCrcCoversOnlyTheParsedFields) {
  Entry e;
  e.name = "p";
  e.flags = 0x0008;
  std::string parsed = ArchiveBuilder::entryBody(e, 0x0008);
  std::string head;
  put2(head, 0);
  put1(head, 0x74);
  put2(head, 0x0008);
  // Flag 0x0008 with a header size five bytes larger than the parsed fields; the CRC is taken
  // before the five bytes are appended, and the reader accepts it without marking the header
  // broken.
  put2(head, (uint32_t)(7 + parsed.size() + 5));
  head += parsed;
  uint32_t crc = crc32Of(head, 2) & 0xFFFF;  // before the trailing bytes
  head += "junk!";
  head[0] = (char)(crc & 0xFF);
  head[1] = (char)(crc >> 8);
  ASSERT_GT(firstBlock(ArchiveBuilder().start().raw(head).end().bytes), 0);
  EXPECT_FALSE(reader.brokenHeader);
  EXPECT_TRUE(fakeUi.errors.empty());
}

TEST_F(ReaderTest, OtherBlockTypesAreSkippedWithTheirData) {
  std::string body;
  put4(body, 5);
  // Flag 0x8000 on a block of unknown type 0x77 makes its four body bytes a data size of 5, which
  // seekToNext skips, so "after" is read next.
  ASSERT_TRUE(open(ArchiveBuilder().start().header(0x77, 0x8000, body).raw("12345").stored("after", "a").end().bytes));
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_EQ(reader.currentBlockType, 0x77);
  reader.seekToNext();
  ASSERT_GT(reader.readHeader(), 0);
  EXPECT_STREQ(reader.fileHeader.name, "after");
}

TEST_F(ReaderTest, EndHeaderWithWrongChecksumIsAcceptedSilently) {
  // Flags 0x000A bring an archive data CRC and a volume number, read little-endian from the six
  // body bytes; a bad CRC on the end header raises no message and no code.
  ASSERT_GT(firstBlock(ArchiveBuilder().start().header(0x7B, 0x000A, "\1\2\3\4\5\6", {.badCrc = true}).bytes), 0);
  EXPECT_EQ(reader.currentBlockType, BLOCK_END);
  EXPECT_EQ(reader.endHeader.archiveDataCrc, 0x04030201u);
  EXPECT_EQ(reader.endHeader.volumeNumber, 0x0605);
  EXPECT_TRUE(fakeUi.errors.empty());
  EXPECT_EQ(errorState.code, 0);
}

// Damaged and truncated archives: the message, the code, and whether reading goes on.
TEST_F(ReaderTest, CorruptionTable) {
  std::string good = ArchiveBuilder().start().stored("a.txt", "aaaa").end().bytes;
  Entry big;
  big.name = "huge";
  big.flags = 0x0100;
  big.data = "x";
  std::string hugeBody = ArchiveBuilder::entryBody(big, 0x8100);
  hugeBody[0] = hugeBody[1] = hugeBody[2] = hugeBody[3] = '\xFF';  // packed size low
  // Both halves of the packed size are set to all ones; 32 - 7 is the high half's offset in the
  // full header minus the 7-byte block header.
  hugeBody[32 - 7] = hugeBody[33 - 7] = hugeBody[34 - 7] = hugeBody[35 - 7] = '\xFF';  // packed size high
  std::string farBody = hugeBody;
  farBody[35 - 7] = '\x40';  // 2^62 and more: no overflow, but no file is that long
  struct Case {
    const char* what;
    std::string bytes;
    int message;
    std::string argument;
    int code;
    bool headerReturned;
  } cases[] = {
      {"file header CRC", ArchiveBuilder().start().file(Entry{.name = "a.txt", .data = "aaaa"}, {.badCrc = true}).bytes,
       MSG_HEADER_DAMAGED, "a.txt", 1, true},
      {"header size below 7", ArchiveBuilder().start().header(0x74, 0, "", {.headerSize = 6}).bytes,
       MSG_HEADER_DAMAGED, "???", 3, false},
      {"truncated data", good.substr(0, good.size() - 9), MSG_UNEXPECTED_END, "", 1, false},
      {"size past any position", ArchiveBuilder().start().header(0x74, 0x8100, hugeBody).bytes, MSG_HEADER_DAMAGED,
       "???", 3, false},
      {"size far past the end", ArchiveBuilder().start().header(0x74, 0x8100, farBody).bytes, MSG_UNEXPECTED_END, "",
       1, false},
  };
  // Only the damaged file CRC still returns a header; the other cases end reading with the message
  // and code in the table.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeUi.reset();
    errorState = ErrorState{};
    ArchiveReader r(nullptr);
    writeAll(box.archive, c.bytes);
    ASSERT_TRUE(r.openArchive(box.archive.c_str(), nullptr));
    fakeUi.reset();
    errorState = ErrorState{};
    int size = r.readHeader();
    if (c.message == MSG_UNEXPECTED_END) {
      // The header is whole; the end shows when the next block is due.
      ASSERT_GT(size, 0);
      r.seekToNext();
      size = r.readHeader();
    }
    EXPECT_EQ(size > 0, c.headerReturned);
    // messageText is called with the argument only for the messages that have one.
    std::string expected = c.argument.empty() ? messageText(c.message) : messageText(c.message, c.argument.c_str());
    EXPECT_TRUE(wasReported(expected)) << (fakeUi.errors.empty() ? "" : fakeUi.errors[0]);
    EXPECT_EQ(errorState.code, c.code);
  }
}

// Without an end header, readHeader returns 0 after the last file, with no message and no code.
TEST_F(ReaderTest, CleanEndOfFileAfterTheLastBlockIsSilent) {
  ASSERT_TRUE(open(ArchiveBuilder().start().stored("a", "x").bytes));
  ASSERT_GT(reader.readHeader(), 0);
  reader.seekToNext();
  EXPECT_EQ(reader.readHeader(), 0);
  EXPECT_TRUE(fakeUi.errors.empty());
  EXPECT_EQ(errorState.code, 0);
}

TEST_F(ReaderTest, SearchFindsBlocksAndStopsAtTheEnd) {
  Entry cmt;
  cmt.name = "CMT";
  cmt.data = "c";
  ASSERT_TRUE(open(ArchiveBuilder().start().sub(cmt).stored("a", "x").end().stored("late", "y").bytes));
  EXPECT_TRUE(reader.hasComment);
  // The position after the main header is kept so that each search starts again from the first
  // block.
  int64_t first = reader.file.tell();
  EXPECT_GT(reader.searchBlock(BLOCK_FILE), 0);
  EXPECT_STREQ(reader.fileHeader.name, "a");
  reader.file.seekOrReport(first, SeekOrigin::Start);
  EXPECT_GT(reader.searchBlock(BLOCK_END), 0);
  reader.file.seekOrReport(first, SeekOrigin::Start);
  // The search stops at the end header and returns 0, so the file stored after the end is never
  // reached.
  EXPECT_EQ(reader.searchSubBlock("ACL"), 0);
  EXPECT_EQ(reader.currentBlockType, BLOCK_END);
}

TEST_F(ReaderTest, CommentOnlyAfterOtherBlocksIsNotSeenAtOpen) {
  Entry cmt;
  cmt.name = "CMT";
  // Only a CMT sub-block that comes before the files is seen at open.
  ASSERT_TRUE(open(ArchiveBuilder().start().stored("a", "x").sub(cmt).end().bytes));
  EXPECT_FALSE(reader.hasComment);
  // The scan leaves the reader where it was.
  EXPECT_EQ(reader.file.tell(), 7 + 13);
}

// Bytes that do not decrypt to a header under the password: message 112 and code 3.
TEST_F(ReaderTest, EncryptedHeaderUnderAWrongPasswordIsRefused) {
  fakeUi.password = "secret";
  // Main flag 0x0080 with 8 salt bytes and 32 bytes that do not decrypt to a valid header.
  std::string bytes = ArchiveBuilder().marker().mainHeader(0x0080).raw(std::string(8, 's') + std::string(32, '\x11')).bytes;
  EXPECT_FALSE(open(bytes));
  // The password is asked for once, for the headers; the single message names the archive, the
  // file is closed, the header is marked broken and the code is EXIT_CRC.
  EXPECT_EQ(fakeUi.passwordReasons, std::vector<int>{PASSWORD_FOR_HEADERS});
  EXPECT_EQ(fakeUi.errors, std::vector<std::string>{messageText(MSG_ENCRYPTED_CRC, box.archive.c_str())});
  EXPECT_FALSE(reader.file.isOpen());
  EXPECT_TRUE(reader.brokenHeader);
  EXPECT_EQ(errorState.code, EXIT_CRC);
}

TEST(ArchiveMarker, BuiltAtRunTime) {
  byte marker[MARKER_SIZE];
  // makeArchiveMarker must produce the same seven bytes as the builder's marker.
  makeArchiveMarker(marker);
  EXPECT_EQ(std::string((char*)marker, MARKER_SIZE), markerBytes());
}

}  // namespace
