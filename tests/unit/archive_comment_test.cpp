// The archive comment and sub-block data: stored and packed, ANSI and UTF-16,
// damaged headers and data.
#include "extract/comment.h"

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "extract_test_support.h"

using namespace testarc;

namespace {

// The packed data of the first file of a shared vector archive, as a sub-block entry.
Entry packedEntryFromVector(const std::string& caseName) {
  // Reads the vector's archive and opens it with the reader only to locate the first file header;
  // its packed bytes and fields are then copied into an Entry so that the builder can write them
  // again as a sub-block.
  std::string bytes = readAll(std::string(VECTORS_DIR) + "/archives/" + caseName + "/archive.kex");
  Sandbox box;
  writeAll(box.archive, bytes);
  ArchiveReader r(nullptr);
  EXPECT_TRUE(r.openArchive(box.archive.c_str(), nullptr));
  EXPECT_GT(r.searchBlock(BLOCK_FILE), 0);
  const FileHeader& h = r.fileHeader;
  Entry e;
  // nextBlockPos lies just past the file's packed data, so the data starts packedSize bytes before
  // it; for example, nextBlockPos 120 and packedSize 40 give bytes 80 to 119.
  e.data = bytes.substr((size_t)(r.nextBlockPos - (int64)h.packedSize), (size_t)h.packedSize);
  e.unpackedSize = h.unpackedSize;
  e.dataCrc = h.dataCrc;
  // Decoder version and method are kept so that getComment decodes the data the same way as it
  // decodes the vector's file.
  e.version = h.decoderVersion;
  e.method = h.method;
  return e;
}

class CommentTest : public ::testing::Test {
 protected:
  // fakeUi and errorState are shared globals, so each test starts with no reports and code 0; the
  // GrowArrays need init before use and release afterwards.
  void SetUp() override {
    fakeUi.reset();
    errorState = ErrorState{};
    narrow.init();
    wide.init();
  }
  void TearDown() override {
    narrow.release();
    wide.release();
    errorState = ErrorState{};
  }
  // Opens an archive whose only block before the files is the given CMT sub-block.
  bool comment(Entry cmt, HeaderDamage damage = {}) {
    // The name CMT makes the sub-block the archive comment; a stored file follows it, so the
    // comment is the only block before the files.
    cmt.name = "CMT";
    writeAll(box.archive, ArchiveBuilder().start().sub(cmt, damage).stored("f", "x").end().bytes);
    if (!reader.openArchive(box.archive.c_str(), nullptr)) return false;
    // Reports from opening are dropped so that only those of getComment remain.
    fakeUi.reset();
    return getComment(&reader, &narrow, &wide);
  }
  // count excludes the terminating NUL that the first test reads at items[count]; a null buffer
  // yields the empty string.
  std::string text() const { return std::string(narrow.items ? narrow.items : "", narrow.count); }

  Sandbox box;
  ArchiveReader reader{nullptr};
  GrowArray<char> narrow;
  GrowArray<WideChar> wide;
};

TEST_F(CommentTest, StoredAnsiCommentInBothForms) {
  Entry e;
  e.data = "Title=Demo\r\nText=Hello\r\n";
  ASSERT_TRUE(comment(e));
  EXPECT_EQ(text(), e.data);
  EXPECT_EQ(narrow.items[narrow.count], 0);
  EXPECT_EQ(std::u16string(wide.items, wide.count), u"Title=Demo\r\nText=Hello\r\n");
  // getComment leaves the file at the first block after the main header: 7 marker bytes plus the
  // 13-byte main header.
  EXPECT_EQ(reader.file.tell(), 7 + 13);
  EXPECT_EQ(errorState.code, 0);
}

TEST_F(CommentTest, Utf16CommentUsesWholeCharactersOnly) {
  Entry e;
  e.data = std::string("P\0a\0t\0h", 7);  // 7 bytes: three characters and a stray byte
  // Attributes 1 make the data UTF-16LE, as both UTF-16 tests rely on.
  e.attributes = 1;
  ASSERT_TRUE(comment(e));
  EXPECT_EQ(text(), "Pat");
  EXPECT_EQ(std::u16string(wide.items, wide.count), u"Pat");
}

TEST_F(CommentTest, Utf16CommentConvertsToTheAnsiCodePage) {
  std::u16string source = u"路径=C:\\程序";
  Entry e;
  for (char16_t c : source) put2(e.data, c);
  e.attributes = 1;
  ASSERT_TRUE(comment(e));
  EXPECT_EQ(text(), "路径=C:\\程序");  // the host's ANSI code page is UTF-8
}

TEST_F(CommentTest, PackedCommentIsDecoded) {
  Entry e = packedEntryFromVector("lz_literals_only");
  // Method 0x30 is stored, the builder's default, so this guard makes sure the comment really goes
  // through the decoder.
  ASSERT_NE(e.method, 0x30);
  ASSERT_TRUE(comment(e));
  EXPECT_EQ(text(), readAll(std::string(VECTORS_DIR) + "/archives/lz_literals_only/expected/literals.bin"));
  EXPECT_EQ(errorState.code, 0);
}

TEST_F(CommentTest, FailuresAreSilentApartFromTheCode) {
  // In every case the comment is seen at open (hasComment) but getComment refuses it and leaves
  // narrow empty; only the data whose CRC does not match sets code 3.
  struct Case {
    const char* what;
    Entry entry;
    HeaderDamage damage;
    int code;
  } cases[] = {
      {"empty data", Entry{}, {}, 0},
      {"damaged data", Entry{.data = "abc", .dataCrc = 1}, {}, 3},
      {"method out of range", Entry{.data = "abc", .method = 0x36}, {}, 0},
      {"version above 36", Entry{.data = "abc", .version = 37}, {}, 0},
      {"encrypted", Entry{.data = "abc", .flags = 0x0004}, {}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader r(nullptr);
    c.entry.name = "CMT";
    // Unlike comment(), no file follows the sub-block here.
    writeAll(box.archive, ArchiveBuilder().start().sub(c.entry, c.damage).end().bytes);
    ASSERT_TRUE(r.openArchive(box.archive.c_str(), nullptr));
    EXPECT_TRUE(r.hasComment);
    fakeUi.reset();
    errorState = ErrorState{};
    EXPECT_FALSE(getComment(&r, &narrow, &wide));
    EXPECT_EQ(narrow.count, 0u);
    EXPECT_EQ(errorState.code, c.code);
    EXPECT_TRUE(fakeUi.errors.empty());  // messages 1135-1137 have no text
  }
}

TEST_F(CommentTest, DamagedCommentHeaderHidesTheComment) {
  Entry e{.name = "CMT", .data = "abc"};
  writeAll(box.archive, ArchiveBuilder().start().sub(e, {.badCrc = true}).end().bytes);
  ASSERT_TRUE(reader.openArchive(box.archive.c_str(), nullptr));
  EXPECT_TRUE(wasReported(messageText(MSG_HEADER_DAMAGED, "CMT- ???")));
  EXPECT_FALSE(reader.hasComment);
  EXPECT_FALSE(getComment(&reader, &narrow, &wide));
  EXPECT_EQ(errorState.code, 1);
}

// A header whose parsed part checks out but whose whole bytes do not: the
// data reader checks again and refuses it.
TEST_F(CommentTest, SubBlockHeaderCheckedAgainBeforeItsData) {
  // 0x0008 limits the header CRC to the parsed fields, and 0x0400 asks for an 8-byte salt; the
  // builder adds 0x8000 because data follows, which gives 0x8408.
  Entry e{.name = "CMT", .data = "abc", .flags = 0x0408};
  std::string parsed = ArchiveBuilder::entryBody(e, 0x8408);
  std::string head;
  put2(head, 0);
  put1(head, 0x7A);
  put2(head, 0x8408);
  // The header size counts the three trailing bytes, but the CRC is taken before they are
  // appended, so only the reparse done before reading the data can see that the header is short.
  put2(head, (uint32_t)(7 + parsed.size() + 3));
  head += parsed;
  uint32_t crc = crc32Of(head, 2) & 0xFFFF;
  head += "xyz";  // left unread: the salt would need more bytes than remain
  head[0] = (char)(crc & 0xFF);
  head[1] = (char)(crc >> 8);
  // raw keeps the hand-made header as it is; "abc" after it is the sub-block's data.
  writeAll(box.archive, ArchiveBuilder().start().raw(head + "abc").end().bytes);
  ASSERT_TRUE(reader.openArchive(box.archive.c_str(), nullptr));
  EXPECT_TRUE(reader.hasComment);
  EXPECT_FALSE(getComment(&reader, &narrow, &wide));
  EXPECT_TRUE(fakeUi.errors.empty());
  EXPECT_EQ(errorState.code, 3);
}

TEST_F(CommentTest, OldStyleCommentYieldsNone) {
  // A block of type 0x75 is appended to the main header's body and announced by main flag 0x0002;
  // hasComment is set for it, but getComment yields nothing.
  std::string oldComment = std::string("\0\0\x75\0\0\x0D\0", 7) + std::string(6, '\0') + "old text";
  writeAll(box.archive, ArchiveBuilder().marker().mainHeader(0x0002, oldComment).stored("f", "x").end().bytes);
  ASSERT_TRUE(reader.file.open(box.archive.c_str(), nullptr));
  ASSERT_TRUE(reader.isArchive(true));
  EXPECT_TRUE(reader.hasComment);
  EXPECT_FALSE(getComment(&reader, &narrow, &wide));
}

TEST_F(CommentTest, SharedVectorComment) {
  const std::string dir = std::string(VECTORS_DIR) + "/archives/comment_stored_ansi";
  ASSERT_TRUE(reader.openArchive((dir + "/archive.kex").c_str(), nullptr));
  // A null wide array asks for the narrow form only.
  ASSERT_TRUE(getComment(&reader, &narrow, nullptr));
  EXPECT_EQ(text(), "Title=kexoracle comment_stored_ansi\r\nText=Stored ANSI comment.\r\n");
}

TEST_F(CommentTest, SubBlockDataIntoAFile) {
  Entry e;
  e.name = "STM";
  e.data = std::string(200000, 'q');
  writeAll(box.archive, ArchiveBuilder().start().stored("f", "x").sub(e).end().bytes);
  ASSERT_TRUE(reader.openArchive(box.archive.c_str(), nullptr));
  // The STM sub-block follows a file, so it is found by the search and not at open.
  ASSERT_GT(reader.searchSubBlock("STM"), 0);
  File out;
  ASSERT_TRUE(out.create(box.path("stream.bin").c_str(), nullptr));
  ASSERT_TRUE(readSubData(&reader, nullptr, &out));
  // out is closed before the read-back so that all 200000 bytes are on disk.
  out.close();
  EXPECT_EQ(box.read("stream.bin"), e.data);
}

TEST_F(CommentTest, StoredSizeLargerThanItsDataKeepsOnlyWhatWasRead) {
  // The CRC matches the bytes present; the announced size is a lie.
  Entry e;
  e.data = "short";
  e.unpackedSize = 1000000;
  // The data CRC covers the five bytes present, so the comment is accepted and only those bytes
  // are kept.
  ASSERT_TRUE(comment(e));
  EXPECT_EQ(text(), "short");
}

}  // namespace
