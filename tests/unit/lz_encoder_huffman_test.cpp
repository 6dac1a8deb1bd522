// Code lengths and canonical codes of the encoder's prefix codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lz_huffman_encoder.h"

namespace {

// Kraft sum scaled by 2^15: exactly 2^15 for a complete prefix code.
uint32_t kraftSum(const std::vector<uint8_t>& lengths) {
  uint32_t sum = 0;
  for (uint8_t length : lengths) {
    if (length) sum += 1u << (15 - length);
  }
  return sum;
}

uint64_t totalBits(const std::vector<uint32_t>& freqs, const std::vector<uint8_t>& lengths) {
  uint64_t bits = 0;
  for (size_t i = 0; i < freqs.size(); ++i) bits += uint64_t{freqs[i]} * lengths[i];
  return bits;
}

TEST(LzHuffman, LengthsAreCompleteAndLimited) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
  };
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  std::vector<uint32_t> flat(299, 7);
  std::vector<uint32_t> sparse(60, 0);
  sparse[3] = 100;
  sparse[59] = 1;
  sparse[17] = 5;
  const Case cases[] = {{"fibonacci", fibonacci}, {"flat", flat}, {"sparse", sparse}, {"two", {0, 9, 0, 1}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> lengths(c.freqs.size());
    lz::buildCodeLengths(c.freqs, lengths, 15);
    EXPECT_EQ(kraftSum(lengths), 1u << 15) << c.name;
    for (size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_LE(lengths[i], 15) << c.name;
      EXPECT_EQ(lengths[i] == 0, c.freqs[i] == 0) << c.name << " symbol " << i;
    }
  }
}

// With a tight limit the result must still be optimal: compare with every
// complete assignment for a small alphabet.
TEST(LzHuffman, LimitedLengthsAreOptimal) {
  const std::vector<uint32_t> freqs = {1, 1, 2, 3, 5, 8, 13};
  std::vector<uint8_t> lengths(freqs.size());
  lz::buildCodeLengths(freqs, lengths, 4);
  uint64_t best = UINT64_MAX;
  std::vector<uint8_t> trial(freqs.size());
  // Every length vector with entries 1..4 (4^7 of them) that forms a complete code.
  for (uint32_t code = 0; code < (1u << 14); ++code) {
    for (size_t i = 0; i < trial.size(); ++i) trial[i] = 1 + ((code >> (2 * i)) & 3);
    if (kraftSum(trial) == 1u << 15) best = std::min(best, totalBits(freqs, trial));
  }
  EXPECT_EQ(kraftSum(lengths), 1u << 15);
  EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 4);
  EXPECT_EQ(totalBits(freqs, lengths), best);
}

TEST(LzHuffman, LoneSymbolGetsOneBit) {
  std::vector<uint32_t> freqs(20, 0);
  freqs[7] = 42;
  std::vector<uint8_t> lengths(20);
  lz::buildCodeLengths(freqs, lengths, 15);
  for (size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], i == 7 ? 1 : 0);
}

// The decoder orders codes by length, then by symbol value.
TEST(LzHuffman, CanonicalCodesFollowTheDecoderOrder) {
  std::vector<uint8_t> lengths = {2, 1, 3, 0, 3};
  std::vector<uint16_t> codes(lengths.size());
  lz::assignCanonicalCodes(lengths, codes);
  EXPECT_EQ(codes[1], 0b0);
  EXPECT_EQ(codes[0], 0b10);
  EXPECT_EQ(codes[2], 0b110);
  EXPECT_EQ(codes[4], 0b111);
}

}  // namespace
