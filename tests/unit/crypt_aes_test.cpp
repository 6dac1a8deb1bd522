/*
 * Tests AES-128 CBC decryption: aesEnsureTables must produce the standard S-box, standard vectors
 * must decrypt on every path aesPaths lists, and bad or partial input must be left alone. Path
 * tests build a UsePath from aesDecryptCbcBlocks and a path's block function for the body of each
 * loop. A decryptor set up by aesInitDecrypt keeps its chaining vector between calls, so
 * consecutive calls decrypt one CBC stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypt_test_support.h"

using namespace crypttest;

namespace {

// The data is taken by value and decrypted in place, so the caller's ciphertext stays as it was;
// the whole length must be reported back, so inputs here are whole 16-byte blocks.
std::vector<uint8_t> decrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                             std::vector<uint8_t> data) {
  AesCbcDecryptor aes;
  aesInitDecrypt(&aes, key.data(), iv.data());
  EXPECT_EQ(aesDecryptCbc(&aes, data.data(), (int)data.size()), (int)data.size());
  return data;
}

}  // namespace

TEST(Aes, TablesAreBuiltAtRunTime) {
  aesEnsureTables();
  // The checked entries are standard S-box values, for example 0x00 maps to 0x63 and 0xFF to 0x16.
  EXPECT_EQ(aesSbox[0x00], 0x63);
  EXPECT_EQ(aesSbox[0x01], 0x7C);
  EXPECT_EQ(aesSbox[0x53], 0xED);
  EXPECT_EQ(aesSbox[0xFF], 0x16);
}

// FIPS-197 appendix C.1 (one block, so CBC with a zero IV) and SP 800-38A F.2.2.
TEST(Aes, StandardVectorsOnEveryPath) {
  struct Case {
    const char *key, *iv, *cipher, *plain;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000", "69c4e0d86a7b0430d8cdb78070b4c55a",
       "00112233445566778899aabbccddeeff"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
       "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
       "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"},
  };
  aesEnsureTables();
  for (const AesPath& path : aesPaths()) {
    // Every case is decrypted again under each path's block function.
    UsePath<AesCbcBlocksFunction> use(aesDecryptCbcBlocks, path.blocks);
    for (const Case& c : cases) {
      std::vector<uint8_t> plain = decrypt(fromHex(c.key), fromHex(c.iv), fromHex(c.cipher));
      EXPECT_EQ(toHex(plain.data(), plain.size()), c.plain) << path.name;
    }
  }
}

TEST(Aes, PartialBlocksAndBadArgumentsAreLeftAlone) {
  std::vector<uint8_t> key(16, 0x11), iv(16, 0x22);
  std::vector<uint8_t> data = seededBytes(20, 3), original = data;
  AesCbcDecryptor aes;
  aesInitDecrypt(&aes, key.data(), iv.data());
  AesCbcDecryptor before = aes;
  // A null pointer, zero, a negative length and a length under one block all return 0.
  EXPECT_EQ(aesDecryptCbc(&aes, nullptr, 16), 0);
  EXPECT_EQ(aesDecryptCbc(&aes, data.data(), 0), 0);
  EXPECT_EQ(aesDecryptCbc(&aes, data.data(), -16), 0);
  EXPECT_EQ(aesDecryptCbc(&aes, data.data(), 15), 0);
  // The decryptor is compared byte by byte, so a rejected call must not advance the chaining
  // vector either.
  EXPECT_EQ(std::memcmp(&aes, &before, sizeof aes), 0);
  EXPECT_EQ(data, original);
  // From 20 bytes only the first whole block is decrypted and 16 is returned; the trailing 4 bytes
  // stay unchanged.
  EXPECT_EQ(aesDecryptCbc(&aes, data.data(), 20), 16);
  EXPECT_NE(std::memcmp(data.data(), original.data(), 16), 0);
  EXPECT_EQ(std::memcmp(data.data() + 16, original.data() + 16, 4), 0);
}

// Calls continue one CBC stream, whatever the path and the split.
TEST(Aes, SplitCallsAndPathsGiveOnePlaintext) {
  aesEnsureTables();
  std::vector<uint8_t> key = seededBytes(16, 10), iv = seededBytes(16, 11);
  // Block counts from one to forty, odd and even, so runs both shorter and longer than any
  // multi-block loop are compared.
  for (size_t blocks : {1, 3, 8, 9, 17, 40}) {
    std::vector<uint8_t> cipher = seededBytes(16 * blocks, 12 + (unsigned)blocks);
    std::vector<uint8_t> reference;
    {
      // The reference plaintext comes from the portable block function, which the other paths must
      // reproduce.
      UsePath<AesCbcBlocksFunction> use(aesDecryptCbcBlocks, aesDecryptCbcPortable);
      reference = decrypt(key, iv, cipher);
    }
    for (const AesPath& path : aesPaths()) {
      UsePath<AesCbcBlocksFunction> use(aesDecryptCbcBlocks, path.blocks);
      EXPECT_EQ(decrypt(key, iv, cipher), reference) << path.name << " " << blocks;
      // Splitting after 1, 3, 5 and so on blocks checks that the second call continues from the
      // chaining vector the first call left, giving the same bytes as one call.
      for (size_t first = 1; first < blocks; first += 2) {
        std::vector<uint8_t> data = cipher;
        AesCbcDecryptor aes;
        aesInitDecrypt(&aes, key.data(), iv.data());
        aesDecryptCbc(&aes, data.data(), (int)(16 * first));
        aesDecryptCbc(&aes, data.data() + 16 * first, (int)(16 * (blocks - first)));
        EXPECT_EQ(data, reference) << path.name << " " << blocks << " split " << first;
      }
    }
  }
}
