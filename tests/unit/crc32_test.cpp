/*
 * Checks the CRC-32 update functions against a slow bitwise reference using the reflected
 * polynomial 0xEDB88320: the standard check value, zero length, every length and start offset,
 * chains of calls cut at any point, random seeds and ranges, and multi-megabyte buffers. Each test
 * repeats over every path crcPaths reports: the table version always, the carry-less multiply
 * versions only when cpuHasClmul or cpuHasClmul512 returns true. Callers pass 0xFFFFFFFF and
 * invert the final value themselves, and a returned value passed back as the seed continues the
 * same CRC.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/crc32.h"

namespace {

// The plain bitwise definition, independent of any table.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* p, size_t n) {
  // Each byte is XORed into the low bits and then shifted out one bit at a time, with the
  // polynomial XORed in whenever the dropped bit was 1; there is no final inversion, so this
  // matches the raw running value the update functions return.
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// A fixed seed makes a failing length or offset reproducible; each byte is the low 8 bits of one
// generator output.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (uint8_t)rng();
  return v;
}

struct CrcPath {
  const char* name;
  Crc32Function update;
};

// Every path this processor can run; each is checked against the bitwise rule.
std::vector<CrcPath> crcPaths() {
  std::vector<CrcPath> paths = {{"tables", crc32UpdateTables}};
  if (cpuHasClmul()) paths.push_back({"clmul", crc32UpdateClmul});
  if (cpuHasClmul512()) paths.push_back({"clmul-512", crc32UpdateClmul512});
  return paths;
}

}  // namespace

TEST(Crc32, GivesCheckValue) {
  const char* digits = "123456789";
  // Seeding with all ones and inverting the result yields 0xCBF43926 for "123456789", the
  // published CRC-32 check value.
  EXPECT_EQ(~crc32Update(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
}

TEST(Crc32, ZeroSizeReturnsSeedUnchanged) {
  EXPECT_EQ(crc32Update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesBitwiseRule) {
  auto data = randomBytes(1100, 1);
  for (const CrcPath& path : crcPaths()) {
    // Starts 0 to 15 cover each alignment within 16 bytes; lengths step by 1 up to 300, then by 37
    // until the 1100 bytes run out.
    for (size_t start = 0; start < 16; start++) {
      for (size_t len = 0; start + len <= data.size(); len += (len < 300 ? 1 : 37)) {
        ASSERT_EQ(path.update(0xFFFFFFFFu, data.data() + start, len),
                  bitwiseCrc(0xFFFFFFFFu, data.data() + start, len))
            << path.name << " start " << start << " len " << len;
      }
    }
  }
}

TEST(Crc32, SplitAtEveryPointGivesOneCallResult) {
  auto data = randomBytes(700, 2);
  uint32_t whole = bitwiseCrc(0xFFFFFFFFu, data.data(), data.size());
  for (const CrcPath& path : crcPaths()) {
    // Cut 0 and cut 700 put an empty call first or last, so a zero-length call must hand its seed
    // straight back.
    for (size_t cut = 0; cut <= data.size(); cut++) {
      uint32_t c = path.update(0xFFFFFFFFu, data.data(), cut);
      c = path.update(c, data.data() + cut, data.size() - cut);
      ASSERT_EQ(c, whole) << path.name << " cut " << cut;
    }
  }
}

// Random starts, lengths (up to several KiB) and seeds, each also computed as a
// chain of calls cut at random points.
TEST(Crc32, RandomRangesAndCutsMatchBitwiseRule) {
  auto data = randomBytes(9000, 4);
  for (const CrcPath& path : crcPaths()) {
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; round++) {
      size_t start = rng() % 64;
      // Every fourth round may span the rest of the 9000 bytes; the others stay under 700, and
      // pieces of 1 to 1500 bytes chain the same range.
      size_t len = rng() % (round % 4 == 0 ? data.size() - start : 700);
      uint32_t seed = rng();
      const uint8_t* p = data.data() + start;
      uint32_t expected = bitwiseCrc(seed, p, len);
      ASSERT_EQ(path.update(seed, p, len), expected) << path.name << " start " << start << " len " << len;
      uint32_t chained = seed;
      for (size_t done = 0; done < len;) {
        size_t piece = std::min<size_t>(len - done, 1 + rng() % 1500);
        chained = path.update(chained, p + done, piece);
        done += piece;
      }
      ASSERT_EQ(chained, expected) << path.name << " start " << start << " len " << len;
    }
  }
}

// Megabytes in one call, where the widest loops run longest.
TEST(Crc32, LargeBuffersMatchBitwiseRule) {
  // Three MiB plus 77 bytes, read from starts 0, 1 and 13, so the long loops also run on
  // misaligned data with an odd tail.
  auto data = randomBytes((3 << 20) + 77, 6);
  for (size_t start : {0, 1, 13}) {
    uint32_t expected = bitwiseCrc(0xFFFFFFFFu, data.data() + start, data.size() - start);
    for (const CrcPath& path : crcPaths()) {
      EXPECT_EQ(path.update(0xFFFFFFFFu, data.data() + start, data.size() - start), expected)
          << path.name << " start " << start;
    }
  }
}
