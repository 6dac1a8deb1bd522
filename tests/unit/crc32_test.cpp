#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/crc32.h"

namespace {

// The plain bitwise definition, independent of any table.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (uint8_t)rng();
  return v;
}

}  // namespace

TEST(Crc32, GivesCheckValue) {
  const char* digits = "123456789";
  EXPECT_EQ(~crc32Update(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
}

TEST(Crc32, ZeroSizeReturnsSeedUnchanged) {
  EXPECT_EQ(crc32Update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesBitwiseRule) {
  auto data = randomBytes(300, 1);
  for (size_t start = 0; start < 16; start++) {
    for (size_t len = 0; start + len <= data.size(); len += (len < 40 ? 1 : 37)) {
      ASSERT_EQ(crc32Update(0xFFFFFFFFu, data.data() + start, len),
                bitwiseCrc(0xFFFFFFFFu, data.data() + start, len))
          << "start " << start << " len " << len;
    }
  }
}

TEST(Crc32, SplitAtEveryPointGivesOneCallResult) {
  auto data = randomBytes(100, 2);
  uint32_t whole = crc32Update(0xFFFFFFFFu, data.data(), data.size());
  for (size_t cut = 0; cut <= data.size(); cut++) {
    uint32_t c = crc32Update(0xFFFFFFFFu, data.data(), cut);
    c = crc32Update(c, data.data() + cut, data.size() - cut);
    ASSERT_EQ(c, whole) << "cut " << cut;
  }
}

// Random starts, lengths (up to many multi-word blocks) and seeds, each also
// computed as a chain of calls cut at random points.
TEST(Crc32, RandomRangesAndCutsMatchBitwiseRule) {
  auto data = randomBytes(5000, 4);
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; round++) {
    size_t start = rng() % 64;
    size_t len = rng() % (round % 4 == 0 ? data.size() - start : 400);
    uint32_t seed = rng();
    const uint8_t* p = data.data() + start;
    uint32_t expected = bitwiseCrc(seed, p, len);
    ASSERT_EQ(crc32Update(seed, p, len), expected) << "start " << start << " len " << len;
    uint32_t chained = seed;
    for (size_t done = 0; done < len;) {
      size_t piece = std::min<size_t>(len - done, 1 + rng() % 300);
      chained = crc32Update(chained, p + done, piece);
      done += piece;
    }
    ASSERT_EQ(chained, expected) << "start " << start << " len " << len;
  }
}
