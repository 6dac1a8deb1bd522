// Format 2.9 LZ decoding on hand-built streams.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "lz_stream_builder.h"
#include "unpack/stream_decoder.h"

using namespace lztest;

namespace {

struct StreamDecoderTest : ::testing::Test {
  MemoryIo io;
  std::unique_ptr<StreamDecoder> decoder;

  void SetUp() override {
    decoder = std::make_unique<StreamDecoder>(&io);
    decoder->prepareWindow();
  }
  std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, uint64_t size, bool solid = false,
                              int version = 29) {
    io.setPacked(packed);
    io.output.clear();
    decoder->destinationSize = size;
    decoder->decodeFile(version, solid);
    return io.output;
  }
};

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (uint8_t)random();
  return v;
}

// Literals of `data` through the builder and the model.
void addLiterals(LzStreamBuilder& b, OutputModel& m, const std::vector<uint8_t>& data) {
  b.literals(data);
  for (uint8_t x : data) m.literal(x);
}

// A full match; the model adds the long-distance bonus.
void addMatch(LzStreamBuilder& b, OutputModel& m, uint32_t codedLength, uint32_t distance) {
  b.match(codedLength, distance);
  m.copy(codedLength + (distance >= 0x2000) + (distance >= 0x40000), distance);
}

TEST_F(StreamDecoderTest, OnlyVersions29And36AreDecoded) {
  LzStreamBuilder b;
  b.tables(flatLengths());
  b.literals(bytesOf("hello"));
  b.endOfBlock(0, 2);
  for (int version : {20, 26, 0, 30, 37}) {
    io.readCalls = 0;
    EXPECT_TRUE(decode(b.bytes(), 5, false, version).empty()) << version;
    EXPECT_EQ(io.readCalls, 0) << version;
  }
  EXPECT_EQ(decode(b.bytes(), 5, false, 29), bytesOf("hello"));
  EXPECT_EQ(decode(b.bytes(), 5, false, 36), bytesOf("hello"));
}

TEST_F(StreamDecoderTest, LastMatchSymbolRepeatsOnlyAfterAMatch) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  b.symbol(258);  // no match yet: nothing
  addLiterals(b, m, bytesOf("abc"));
  b.match(4, 2);
  m.copy(4, 2);
  b.symbol(258);
  m.copy(4, 2);
  b.symbol(264);  // short distance slot 1: base 4 + 1 + 2 bits
  b.out.put(1, 2);
  m.copy(2, 6);
  b.symbol(258);
  m.copy(2, 6);
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), m.data.size()), m.data);
}

TEST_F(StreamDecoderTest, MatchBeforeTheFirstByteReadsZeros) {
  LzStreamBuilder b;
  b.tables(flatLengths());
  b.match(5, 300);
  b.literals(bytesOf("x"));
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), 6), std::vector<uint8_t>({0, 0, 0, 0, 0, 'x'}));
}

TEST_F(StreamDecoderTest, LongDistancesAddToTheMatchLength) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(0x40000 + 64, 1));
  // Coded length 3 each: +1 from 0x2000, +2 from 0x40000.
  const struct {
    uint32_t distance, length;
  } matches[] = {{0x1FFF, 3}, {0x2000, 4}, {0x3FFFF, 4}, {0x40000, 5}, {0x40001, 5}, {0x100, 3}};
  for (auto& x : matches) {
    b.match(3, x.distance);
    m.copy(x.length, x.distance);
  }
  // Repeat distances keep their length: recentDistances[2] is 0x40000 now.
  b.repeat(2, 1);
  m.copy(3, 0x40000);
  b.repeat(0, 0);
  m.copy(2, 0x40000);
  b.endOfBlock(0, 2);
  std::vector<uint8_t> out = decode(b.bytes(), m.data.size());
  ASSERT_EQ(out.size(), m.data.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(StreamDecoderTest, RepeatDistancesRotateAndCoverEveryLengthSlot) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(3000, 2));
  const uint32_t d[4] = {1000, 2000, 300, 40};  // pushed in this order
  for (uint32_t x : d) {
    b.match(5, x);
    m.copy(5, x);
  }
  uint32_t recent[4] = {d[3], d[2], d[1], d[0]};
  for (int slot = 0; slot < 28; slot++) {
    int k = slot % 4;
    uint32_t extra = kLengthBits[slot] ? (1u << kLengthBits[slot]) - 1 : 0;
    b.repeat(k, slot, extra);
    uint32_t distance = recent[k];
    for (int i = k; i > 0; i--) recent[i] = recent[i - 1];
    recent[0] = distance;
    m.copy(kLengthBase[slot] + 2 + extra, distance);
  }
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), m.data.size()), m.data);
}

TEST_F(StreamDecoderTest, LowBitsSymbol16ReusesTheLastLowBitsForFifteenMoreMatches) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(5000, 3));
  // Slot >= 10 distances (above 48) whose low 4 bits of distance - 1 are 5.
  auto far = [](uint32_t k) { return 64 + 16 * k + 5 + 1; };
  b.match(4, far(1));  // reads low bits 5
  m.copy(4, far(1));
  b.match(4, far(2), 16);  // 16: reuse 5, and for the next 15 such matches
  m.copy(4, far(2));
  for (uint32_t k = 0; k < 15; k++) {
    b.match(4, far(10 + k), -1);
    m.copy(4, far(10 + k));
    // Matches that read no low bits do not count down the repeat.
    b.match(3, 7);  // slot 5
    m.copy(3, 7);
    b.symbol(263);  // short distance 1 + 2 bits
    b.out.put(3, 2);
    m.copy(2, 4);
    b.repeat(1, 0);  // recentDistances: 4, 7, ... -> 7
    m.copy(2, 7);
  }
  // The sixteenth match after symbol 16 reads its low bits again.
  b.match(4, 64 + 16 * 40 + 9 + 1);
  m.copy(4, 64 + 16 * 40 + 9 + 1);
  b.match(4, 64 + 16 * 41 + 9 + 1, 16);  // 16 again reuses the new value 9
  m.copy(4, 64 + 16 * 41 + 9 + 1);
  addLiterals(b, m, bytesOf("end"));
  b.endOfBlock(0, 2);
  std::vector<uint8_t> out = decode(b.bytes(), m.data.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(StreamDecoderTest, TableBlockWithBit14AddsToThePreviousLengths) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, bytesOf("first block "));
  b.endOfBlock(1, 1);  // new tables follow at once
  std::vector<uint8_t> next = flatLengths();
  for (int i = 0; i < 128; i++) next[i] = 8;  // written as (8 - 9) & 15 = 15
  next[MAIN + 3] = 5;                         // a different distance length
  b.tables(next, true);
  addLiterals(b, m, bytesOf("second block, shorter codes"));
  b.match(6, 13);
  m.copy(6, 13);
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), m.data.size()), m.data);
}

TEST_F(StreamDecoderTest, EndOfBlockBitsDecideTheTablesOfTheNextSolidFile) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, bytesOf("one"));
  b.endOfBlock(0, 2);  // 00: file ends, tables stay
  EXPECT_EQ(decode(b.bytes(), 3), bytesOf("one"));

  b.out = BitWriter();
  addLiterals(b, m, bytesOf("two"));
  addMatch(b, m, 3, 6);  // back into the first file
  b.endOfBlock(1, 2);    // 01: file ends, the next one brings tables
  EXPECT_EQ(decode(b.bytes(), 6, true), bytesOf("twoone"));

  b.out = BitWriter();
  b.tables(flatLengths(10));  // not deltas: bit 14 clear clears the old lengths
  addLiterals(b, m, bytesOf("three"));
  b.endOfBlock(1, 1);  // 1: new tables in the same file
  b.tables(flatLengths(9));
  addLiterals(b, m, bytesOf("!"));
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), 6, true), bytesOf("three!"));

  b.out = BitWriter();
  addLiterals(b, m, bytesOf("4"));
  b.symbol(258);  // the last match of the second file, length 3 distance 6
  m.copy(3, 6);
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), 4, true), std::vector<uint8_t>(m.data.end() - 4, m.data.end()));
}

TEST_F(StreamDecoderTest, NonSolidFileStartsAfreshAndAlwaysReadsTables) {
  LzStreamBuilder b;
  b.tables(flatLengths());
  b.literals(bytesOf("abc"));
  b.match(3, 3);
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), 6), bytesOf("abcabc"));

  // Non-solid: tables are read although the last file kept them, and symbol
  // 258 has no last match to repeat.
  LzStreamBuilder c;
  c.tables(flatLengths(10));
  c.symbol(258);
  c.literals(bytesOf("xy"));
  c.endOfBlock(0, 2);
  EXPECT_EQ(decode(c.bytes(), 2), bytesOf("xy"));
}

TEST_F(StreamDecoderTest, MatchesWrapAroundTheWindowEnd) {
  const uint32_t W = StreamDecoder::WINDOW_SIZE;
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(1000, 4));
  while (m.data.size() < W - 300) {
    uint32_t distance = 700 + (uint32_t)(m.data.size() % 251);
    b.match(258, distance);
    m.copy(258, distance);
  }
  addLiterals(b, m, randomBytes(W - 7 - m.data.size(), 5));
  addMatch(b, m, 20, 250);  // destination crosses the end
  addLiterals(b, m, bytesOf("after"));
  addMatch(b, m, 30, 21);  // source crosses the end
  addMatch(b, m, 40, W);   // the full window: each byte onto itself
  addLiterals(b, m, randomBytes(200, 6));
  addMatch(b, m, 13, 100);
  addMatch(b, m, 9, W - 2);  // source just ahead: the last match wrote no further
  addMatch(b, m, 200, 1);
  // Once more around: decoding now catches up with unflushed data from behind.
  while (m.data.size() < 2 * W - 300) addMatch(b, m, 258, 600 + (uint32_t)(m.data.size() % 307));
  addLiterals(b, m, randomBytes(2 * W - 33 - m.data.size(), 7));
  addMatch(b, m, 33, 100);  // ends exactly at the window end
  while (m.data.size() < 2 * W + 300000) addMatch(b, m, 258, 600 + (uint32_t)(m.data.size() % 307));
  b.endOfBlock(0, 2);
  std::vector<uint8_t> out = decode(b.bytes(), m.data.size());
  ASSERT_EQ(out.size(), m.data.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(StreamDecoderTest, LongestMatchWithExactlyItsLengthOfRoomLeft) {
  // 260 bytes (258 coded + 2 for a long distance) starting 260 bytes before the
  // unflushed start: the decoder must flush first instead of writing up to that start
  // and taking the full window for an empty one.
  const uint32_t W = StreamDecoder::WINDOW_SIZE;
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(0x50000, 9));
  while (m.data.size() + 258 <= W - 260) addMatch(b, m, 258, 1000 + (uint32_t)(m.data.size() % 97));
  addLiterals(b, m, randomBytes(W - 260 - m.data.size(), 10));
  ASSERT_EQ(m.data.size(), W - 260);
  addMatch(b, m, 258, 0x40000);
  addLiterals(b, m, bytesOf("after the longest match"));
  b.endOfBlock(0, 2);
  std::vector<uint8_t> out = decode(b.bytes(), m.data.size());
  ASSERT_EQ(out.size(), m.data.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(StreamDecoderTest, OutputBeyondTheDestinationSizeIsNotWritten) {
  LzStreamBuilder b;
  std::vector<uint8_t> data = randomBytes(100, 6);
  b.tables(flatLengths());
  b.literals(data);
  b.endOfBlock(0, 2);
  EXPECT_EQ(decode(b.bytes(), 60), std::vector<uint8_t>(data.begin(), data.begin() + 60));
  EXPECT_EQ(decode(b.bytes(), 100), data);
  EXPECT_TRUE(decode(b.bytes(), 0).empty());
}

TEST_F(StreamDecoderTest, FlushInsideTheLoopPastTheDestinationSizeEndsDecoding) {
  const uint32_t W = StreamDecoder::WINDOW_SIZE;
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  addLiterals(b, m, randomBytes(1000, 7));
  while (m.data.size() < W + 1000) {
    b.match(258, 999);
    m.copy(258, 999);
  }
  addLiterals(b, m, randomBytes(100000, 8));  // more packed bytes than one read takes
  b.endOfBlock(0, 2);
  std::vector<uint8_t> packed = b.bytes();

  std::vector<uint8_t> out = decode(packed, 1000);
  EXPECT_TRUE(out == std::vector<uint8_t>(m.data.begin(), m.data.begin() + 1000));
  EXPECT_LT(io.readPos, packed.size());

  out = decode(packed, m.data.size());
  EXPECT_EQ(io.readPos, packed.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(StreamDecoderTest, RepeatCodeAtTheFirstLengthIsACorruptTable) {
  for (uint32_t code : {16u, 17u}) {
    BitWriter w;
    w.put(0, 2);
    for (int i = 0; i < 20; i++) w.put(5, 4);
    w.put(code, 5);
    w.put(0, 7);
    for (int i = 0; i < 100; i++) w.put(0, 5);
    io.writeCalls = 0;
    EXPECT_TRUE(decode(w.bytes, 100).empty()) << code;
    EXPECT_EQ(io.writeCalls, 0);
  }
}

TEST_F(StreamDecoderTest, TruncatedDataDecodesUntilTheReaderPassesItsEnd) {
  LzStreamBuilder b;
  b.tables(flatLengths());  // 9-bit codes: the code of a literal is its value
  const size_t tableBits = b.out.bytes.size() * 8 - (8 - b.out.usedBits) % 8;
  for (int i = 1; i <= 200; i++) b.literal((uint8_t)i);
  std::vector<uint8_t> packed = b.bytes();
  for (size_t end : {tableBits / 8 + 40, tableBits / 8 + 101}) {
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + end);
    // Every step that starts at a byte not beyond the end runs; what lies
    // past the end reads as zero bits.
    std::vector<uint8_t> expected;
    for (size_t bit = tableBits; bit / 8 <= end; bit += 9) {
      uint32_t code = 0;
      for (size_t k = bit; k < bit + 9; k++) code = code << 1 | (k / 8 < end ? (cut[k / 8] >> (7 - k % 8)) & 1 : 0);
      expected.push_back((uint8_t)code);
    }
    EXPECT_EQ(decode(cut, 1000), expected) << end;
  }
}

TEST_F(StreamDecoderTest, InputArrivingInSmallPiecesDecodesTheSame) {
  LzStreamBuilder b;
  OutputModel m;
  b.tables(flatLengths());
  std::vector<uint8_t> text = randomBytes(20000, 9);
  for (size_t i = 0; i < text.size(); i += 97) {
    addLiterals(b, m, std::vector<uint8_t>(text.begin() + i, text.begin() + std::min(text.size(), i + 50)));
    addMatch(b, m, 40, 30 + i % 100);
    if (i % 5 == 0) {
      b.endOfBlock(1, 1);
      b.tables(flatLengths(i % 2 ? 9 : 10));
    }
  }
  b.endOfBlock(0, 2);
  io.chunk = 16;
  EXPECT_TRUE(decode(b.bytes(), m.data.size()) == m.data);
  EXPECT_GT(io.readCalls, (int)(b.bytes().size() / 16));
}

}  // namespace
