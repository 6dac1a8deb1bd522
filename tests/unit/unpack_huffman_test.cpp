// Bit reader and Huffman tables of the format 2.9 decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/huffman.h"

namespace {

struct ReaderFixture : ::testing::Test {
  BitReader reader;
  // Each test gets a freshly allocated buffer, and TearDown releases it, so every test must finish
  // with the reader's buffer still owned by the fixture.
  void SetUp() override { reader.allocate(); }
  void TearDown() override { reader.release(); }
  // Copies the bytes to the start of the buffer without touching bytePos or bitPos, so callers
  // reset the positions themselves when they need to.
  void load(std::initializer_list<uint8_t> bytes) {
    int i = 0;
    for (uint8_t b : bytes) reader.buffer[i++] = b;
  }
};

using BitReaderTest = ReaderFixture;

TEST_F(BitReaderTest, PeekTakesSixteenBitsFromTheBitPosition) {
  load({0xAB, 0xCD, 0xEF});
  EXPECT_EQ(reader.peek16(), 0xABCDu);
  reader.bitPos = 4;
  // With bitPos 4 the window is bits 4..19 of AB CD EF, which drops the leading A and takes the
  // high nibble E of the third byte.
  EXPECT_EQ(reader.peek16(), 0xBCDEu);
  EXPECT_EQ(reader.bytePos, 0);  // peeking consumes nothing
}

TEST_F(BitReaderTest, SkipAndFieldReadsAdvanceAcrossBytes) {
  reader.bitPos = 6;
  // Bits 6 + 12 = 18 are 2 whole bytes plus 2 bits. The buffer contents don't matter, because
  // skipping reads nothing.
  reader.skipBits(12);
  EXPECT_EQ(reader.bytePos, 2);
  EXPECT_EQ(reader.bitPos, 2u);

  load({0xAB, 0xCD, 0xEF, 0x12});
  reader.bytePos = 0;
  reader.bitPos = 0;
  // The three reads take 4 + 8 + 16 = 28 bits in order: A, then BC, then DEF1 across bytes 1..3.
  // That leaves bytePos 3 and bitPos 4.
  EXPECT_EQ(reader.readBits(4), 0xAu);
  EXPECT_EQ(reader.readBits(8), 0xBCu);
  EXPECT_EQ(reader.readBits(16), 0xDEF1u);
  EXPECT_EQ(reader.bytePos, 3);
  EXPECT_EQ(reader.bitPos, 4u);
  reader.alignToByte();
  EXPECT_EQ(reader.bytePos, 4);
  EXPECT_EQ(reader.bitPos, 0u);
  reader.alignToByte();  // already aligned: stays
  EXPECT_EQ(reader.bytePos, 4);
}

// The plain rule: the smallest length in 1..14 whose limit exceeds the value
// (else 15), the index from the first symbol of that length, 0 when outside.
uint32_t searchDecode(const CanonicalCode& t, uint32_t peek, uint32_t* length) {
  // Clearing bit 0 before comparing against the limits means the lowest peek bit never changes the
  // result, so peek values differing only there decode alike.
  uint32_t v = peek & 0xFFFE;
  uint32_t l = 1;
  while (l < 15 && v >= t.limit[l]) l++;
  // The offset of v above the previous length's limit counts codes of length l in steps of
  // 2^(16-l). At length 2, a v that is 0x4000 above limit[1] is one code past firstIndex[2].
  uint32_t i = t.firstIndex[l] + ((v - t.limit[l - 1]) >> (16 - l));
  // An index that runs past the symbol array falls back to slot 0. This is how the holes of an
  // incomplete or empty code decode.
  if (i >= t.symbolCount) i = 0;
  *length = l;
  return t.symbols[i];
}

template <uint32_t FastBits>
void expectLookupMatchesSearch(const std::vector<uint8_t>& lengths, const char* what) {
  HuffmanTable<FastBits> t;
  buildTable(lengths.data(), (uint32_t)lengths.size(), &t);
  // Every one of the 65536 peek values is checked, so direct lookup entries and longer codes that
  // fall back to a search are all covered at each lookup width.
  for (uint32_t v = 0; v < 0x10000; v++) {
    uint32_t length;
    uint32_t symbol = searchDecode(t, v, &length);
    uint32_t e = t.lookup(v);
    ASSERT_EQ(entrySymbol(e), symbol) << what << " v=" << v << " lookup bits " << FastBits;
    ASSERT_EQ(entryBits(e), length) << what << " v=" << v << " lookup bits " << FastBits;
    // Whatever the lengths, even over-full or all zero, the decoded symbol must stay inside the
    // alphabet.
    ASSERT_LT(symbol, lengths.size()) << what;
  }
}

// The decoder's tables use 7, 9 and 10 lookup bits; 11 and 1 are the edges.
void expectLookupMatchesSearchAtEveryTableSize(const std::vector<uint8_t>& lengths, const char* what) {
  expectLookupMatchesSearch<1>(lengths, what);
  expectLookupMatchesSearch<7>(lengths, what);
  expectLookupMatchesSearch<9>(lengths, what);
  expectLookupMatchesSearch<10>(lengths, what);
  expectLookupMatchesSearch<11>(lengths, what);
}

TEST(HuffmanTable, LookupEqualsTheLimitSearchForEveryPeekValue) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"two of length 1", {1, 1}},
      {"single code", {0, 1, 0}},
      {"2,1,2", {2, 1, 2}},
      {"all zero", std::vector<uint8_t>(299, 0)},
      {"over-full", std::vector<uint8_t>(20, 1)},
      {"flat 9", std::vector<uint8_t>(299, 9)},
      {"incomplete long codes", {0, 15, 0, 12, 14, 0, 11}},
      {"all fifteen", std::vector<uint8_t>(299, 15)},
  };
  // A complete code with many long lengths: 256 codes of 8 bits split deeper.
  std::vector<uint8_t> deep(299, 0);
  // 200 symbols of length 8, then lengths 11 to 15 cycling by i % 5. The last symbol stays unused.
  for (int i = 0; i < 200; i++) deep[i] = 8;
  for (int i = 200; i < 298; i++) deep[i] = (uint8_t)(11 + i % 5);
  cases.push_back({"deep", deep});
  // Over-full beyond the lookup bits: limits clamped to 0xFFFF from length 11
  // (8 for the second case, inside a 9- or 10-bit lookup).
  std::vector<uint8_t> overFullLong(299, 11);
  // Lengths 1..10 on the first ten symbols already take all but 1/1024 of the code space, so the
  // length-11 symbols overflow it.
  for (int i = 0; i < 10; i++) overFullLong[i] = (uint8_t)(i + 1);
  cases.push_back({"over-full long codes", overFullLong});
  std::vector<uint8_t> overFullMiddle(299, 8);
  // Lengths 1..7 leave room for only two codes of length 8, so the remaining length-8 symbols
  // overflow.
  for (int i = 0; i < 7; i++) overFullMiddle[i] = (uint8_t)(i + 1);
  cases.push_back({"over-full middle codes", overFullMiddle});
  // The fixed seed keeps the random cases the same on every run. Lengths fall in 0..15, and most
  // of these cases are over-full.
  std::mt19937 random(29);
  for (int round = 0; round < 6; round++) {
    std::vector<uint8_t> l(round < 3 ? 299 : 60);
    for (auto& x : l) x = (uint8_t)(random() % 16);
    cases.push_back({"random", l});
  }
  for (auto& c : cases) expectLookupMatchesSearchAtEveryTableSize(c.second, c.first);
}

TEST(HuffmanTable, EqualLengthsAreOrderedBySymbolValue) {
  HuffmanTable<10> t;
  const uint8_t lengths[] = {2, 1, 2};
  // Symbol 1 takes code 0. Symbols 0 and 2 share length 2 and get 10 and 11 in symbol order, which
  // gives the peek ranges 0x8000..0xBFFF and 0xC000..0xFFFF.
  buildTable(lengths, 3, &t);
  struct {
    uint32_t peek, symbol, length;
  } cases[] = {{0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 2}, {0xBFFF, 0, 2}, {0xC000, 2, 2}, {0xFFFF, 2, 2}};
  for (auto& c : cases) {
    uint32_t e = t.lookup(c.peek);
    EXPECT_EQ(entrySymbol(e), c.symbol) << c.peek;
    EXPECT_EQ(entryBits(e), c.length) << c.peek;
  }
}

TEST(HuffmanTable, TwoCodesOfLengthOneFillTheLimit) {
  HuffmanTable<10> t;
  const uint8_t lengths[] = {1, 1};
  buildTable(lengths, 2, &t);
  // A full code's limit is clamped to 0xFFFF so it fits 16 bits, and 0xFFFF still decodes as
  // symbol 1.
  EXPECT_EQ(t.limit[1], 0xFFFFu);
  const struct {
    uint32_t peek, symbol;
  } cases[] = {{0x7FFF, 0}, {0x8000, 1}, {0xFFFF, 1}};
  for (auto& c : cases) {
    EXPECT_EQ(entrySymbol(t.lookup(c.peek)), c.symbol);
    EXPECT_EQ(entryBits(t.lookup(c.peek)), 1u);
  }
}

TEST(HuffmanTable, SingleCodeLeavesHolesThatDecodeAsOtherSymbols) {
  HuffmanTable<10> t;
  const uint8_t lengths[] = {0, 1, 0};
  buildTable(lengths, 3, &t);
  // A single length-1 code leaves every limit at 0x8000, so any peek from 0x8000 up searches all
  // the way to length 15.
  for (int l = 1; l < 16; l++) EXPECT_EQ(t.limit[l], 0x8000u) << l;
  EXPECT_EQ(t.symbols[0], 1);
  EXPECT_EQ(t.symbols[1], 0);
  EXPECT_EQ(t.symbols[2], 0);
  struct {
    uint32_t peek, symbol, length;
  } cases[] = {{0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 15}, {0x8003, 0, 15}, {0x8004, 1, 15}, {0xFFFF, 1, 15}};
  for (auto& c : cases) {
    uint32_t e = t.lookup(c.peek);
    EXPECT_EQ(entrySymbol(e), c.symbol) << std::hex << c.peek;
    EXPECT_EQ(entryBits(e), c.length) << std::hex << c.peek;
  }
}

TEST(HuffmanTable, RawBitsOfASymbolComeWithItsCode) {
  HuffmanTable<10> t;
  const uint8_t lengths[] = {2, 1, 2, 0};
  const uint8_t raw[] = {5, 0, 18, 3};
  // raw gives extra bits per symbol. entryBits counts the code plus those raw bits, for example 2
  // + 18 = 20 for symbol 2.
  buildTable(lengths, 4, &t, raw);
  struct {
    uint32_t peek, symbol, codeLength;
  } cases[] = {{0x0000, 1, 1}, {0x8000, 0, 2}, {0xC000, 2, 2}};
  for (auto& c : cases) {
    uint32_t e = t.lookup(c.peek);
    EXPECT_EQ(entrySymbol(e), c.symbol);
    EXPECT_EQ(entryRawBits(e), raw[c.symbol]);
    EXPECT_EQ(entryBits(e), c.codeLength + raw[c.symbol]);
  }
  // A long code takes its raw bits the same way.
  const uint8_t longLengths[] = {1, 12, 12, 0};
  buildTable(longLengths, 4, &t, raw);
  // Symbol 1's 12-bit code covers peeks 0x8000..0x800F, so 0x8010 is the first peek of symbol 2.
  uint32_t e = t.lookup(0x8010);
  EXPECT_EQ(entrySymbol(e), 2u);
  EXPECT_EQ(entryBits(e), 12u + 18);
}

TEST_F(BitReaderTest, DecodeSymbolConsumesTheCodeLength) {
  HuffmanTable<10> t;
  const uint8_t lengths[] = {2, 1, 2};
  buildTable(lengths, 3, &t);
  // Codes: symbol 1 = 0, symbol 0 = 10, symbol 2 = 11; bits 0 10 11 0 11 10 ...
  load({0x5B, 0x80, 0x00});
  const uint32_t expected[] = {1, 0, 2, 1, 2, 0};
  for (uint32_t s : expected) EXPECT_EQ(decodeSymbol(reader, t), s);
  EXPECT_EQ(reader.bytePos, 1);
  EXPECT_EQ(reader.bitPos, 2u);

  // All lengths 0: every input is symbol 0 with 15 bits.
  const uint8_t zeros[20] = {};
  // With no codes at all, each decode takes 15 bits, so two calls end 30 bits in, at byte 3, bit
  // 6.
  buildTable(zeros, 20, &t);
  reader.bytePos = 0;
  reader.bitPos = 0;
  EXPECT_EQ(decodeSymbol(reader, t), 0u);
  EXPECT_EQ(decodeSymbol(reader, t), 0u);
  EXPECT_EQ(reader.bytePos, 3);
  EXPECT_EQ(reader.bitPos, 6u);
}

}  // namespace
