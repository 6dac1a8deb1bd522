/*
 * Tests SHA-1 on every path sha1Paths lists: the FIPS 180 vectors fed in pieces of several sizes
 * with and without keepInputIntact, and the rule that sha1Update with keepInputIntact false
 * overwrites whole caller blocks with their last sixteen schedule words while still giving the
 * standard digest. A last test compares the SHA-extension block function with the portable one
 * directly, on both the resulting state and the rewritten data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt_test_support.h"

using namespace crypttest;

namespace {

// Each state word is written most significant byte first, so a state word 0xA9993E36 becomes the
// hex text a9993e36.
std::string digestHex(const uint32_t digest[5]) {
  uint8_t bytes[20];
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 4; j++) bytes[4 * i + j] = (uint8_t)(digest[i] >> (24 - 8 * j));
  return toHex(bytes, 20);
}

// Hashes data fed in pieces of the given size.
std::string sha1Hex(std::vector<uint8_t> data, size_t piece, bool keepInputIntact) {
  Sha1Context ctx;
  sha1Init(&ctx);
  for (size_t at = 0; at < data.size(); at += piece)
    sha1Update(&ctx, data.data() + at, std::min(piece, data.size() - at), keepInputIntact);
  uint32_t digest[5];
  sha1Final(&ctx, digest);
  return digestHex(digest);
}

// The message schedule of one block as FIPS 180 defines it.
std::vector<uint32_t> schedule(const uint8_t* block) {
  std::vector<uint32_t> w(80);
  // Words 0 to 15 are read big-endian from the block; each later word is the XOR of words t-3,
  // t-8, t-14 and t-16 rotated left by one bit.
  for (int t = 0; t < 16; t++)
    w[t] = (uint32_t)block[4 * t] << 24 | block[4 * t + 1] << 16 | block[4 * t + 2] << 8 | block[4 * t + 3];
  for (int t = 16; t < 80; t++) {
    uint32_t x = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
    w[t] = x << 1 | x >> 31;
  }
  return w;
}

}  // namespace

TEST(Sha1, Fips180VectorsOnEveryPathAndPieceSize) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
       "stu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Sha1Path& path : sha1Paths()) {
    UsePath<Sha1BlocksFunction> use(sha1Blocks, path.blocks);
    for (const Case& c : cases) {
      std::vector<uint8_t> bytes(c.message.begin(), c.message.end());
      // Pieces of 63, 64 and 65 bytes straddle the block boundary, and 1000000 feeds every message
      // in a single call.
      for (size_t piece : {(size_t)1, (size_t)3, (size_t)63, (size_t)64, (size_t)65, (size_t)1000000}) {
        for (bool keep : {true, false})
          EXPECT_EQ(sha1Hex(bytes, piece, keep), c.digest)
              << path.name << " length " << bytes.size() << " piece " << piece << " keep " << keep;
      }
    }
  }
}

// Whole blocks after the completed context buffer are rewritten with W[64..79]
// unless the input is to stay intact; the digest is the standard one either way.
TEST(Sha1, UpdateRewritesWholeCallerBlocksWithTheirSchedule) {
  for (const Sha1Path& path : sha1Paths()) {
    UsePath<Sha1BlocksFunction> use(sha1Blocks, path.blocks);
    // The prefix leaves 0, 1, 17 or 63 bytes waiting in the context buffer before the caller's
    // data arrives.
    for (size_t used : {0, 1, 17, 63}) {
      for (size_t length : {64, 65, 127, 128, 200, 300}) {
        std::vector<uint8_t> prefix = seededBytes(used, 1), original = seededBytes(length, 2 + (unsigned)length);
        std::vector<uint8_t> altered = original, intact = original;
        Sha1Context a, b;
        sha1Init(&a);
        sha1Init(&b);
        sha1Update(&a, prefix.data(), used, true);
        sha1Update(&b, prefix.data(), used, true);
        sha1Update(&a, altered.data(), length, false);
        sha1Update(&b, intact.data(), length, true);
        uint32_t da[5], db[5];
        sha1Final(&a, da);
        sha1Final(&b, db);
        std::vector<uint8_t> whole(prefix);
        whole.insert(whole.end(), original.begin(), original.end());
        SCOPED_TRACE(std::string(path.name) + " used " + std::to_string(used) + " length " + std::to_string(length));
        // Both digests must equal a one-call hash of prefix plus original, so rewriting the input
        // must not change the result.
        EXPECT_EQ(digestHex(da), sha1Hex(whole, whole.size(), true));
        EXPECT_EQ(digestHex(db), digestHex(da));
        EXPECT_EQ(intact, original);

        std::vector<uint8_t> expected = original;
        // The first block expected to change starts at 64 minus used, after the bytes that
        // complete the context buffer; with used 17 and length 128 only bytes 47 to 110 change,
        // and 111 onward are left as they were.
        for (size_t at = 64 - used; at + 64 <= length; at += 64) {
          std::vector<uint32_t> w = schedule(original.data() + at);
          for (int n = 0; n < 16; n++)
            for (int j = 0; j < 4; j++) expected[at + 4 * n + j] = (uint8_t)(w[64 + n] >> (8 * j));
        }
        EXPECT_EQ(altered, expected);
      }
    }
  }
}

TEST(Sha1, HardwarePathEqualsPortableOnManyBlocks) {
  // The block functions are called directly with a non-standard starting state, so any difference
  // in the rounds shows in the state.
  if (!cpuHasShaExtensions()) GTEST_SKIP() << "no SHA extensions on this processor";
  for (size_t blocks : {1, 2, 7, 33}) {
    for (bool writeSchedule : {false, true}) {
      std::vector<uint8_t> portable = seededBytes(64 * blocks, 7 + (unsigned)blocks), hardware = portable;
      uint32_t statePortable[5] = {1, 2, 3, 4, 5}, stateHardware[5] = {1, 2, 3, 4, 5};
      sha1BlocksPortable(statePortable, portable.data(), blocks, writeSchedule);
      sha1BlocksShaExt(stateHardware, hardware.data(), blocks, writeSchedule);
      EXPECT_EQ(std::memcmp(statePortable, stateHardware, sizeof statePortable), 0) << blocks;
      // The data is compared as well, so with writeSchedule true the hardware path must write the
      // same schedule words as the portable one.
      EXPECT_EQ(portable, hardware) << blocks << " " << writeSchedule;
    }
  }
}
