// The crypt paths of the module build: every hardware path the processor offers
// gives what the portable one gives, on standard vectors and on seeded data.
#include "crypt/cpu_features.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"
#include "harness.h"
#include "platform/text.h"

// Checks the AES, SHA-1 and CRC-32 implementations chosen at run time. testCryptPaths first
// confirms that the selected function pointers match what the cpuHas calls report. It then points
// aesDecryptCbcBlocks and sha1Blocks at each available path in turn and runs fixed vectors through
// the public calls. Where hardware paths exist, they are also compared byte for byte with the
// portable ones on seeded data, including chaining state and calls split at different points.
// Afterwards the global pointers are restored to the selection found at the start. fromHex expects
// lowercase hex digits.
static void fromHex(const char* hex, byte* out) {
  for (; hex[0] && hex[1]; hex += 2) {
    int high = hex[0] <= '9' ? hex[0] - '0' : hex[0] - 'a' + 10;
    int low = hex[1] <= '9' ? hex[1] - '0' : hex[1] - 'a' + 10;
    *out++ = (byte)(high << 4 | low);
  }
}

static bool equalsHex(const byte* p, const char* hex, size_t n) {
  // Holds 64 bytes, so hex strings passed here must have at most 128 digits.
  byte expected[64];
  fromHex(hex, expected);
  return bytesEqual(p, expected, n);
}

static void seeded(byte* p, size_t n, uint32 seed) {
  for (size_t i = 0; i < n; i++) {
    // A linear congruential step. Bits 16..23 of each new state become the byte, so a given seed
    // always gives the same data.
    seed = seed * 1103515245u + 12345u;
    p[i] = (byte)(seed >> 16);
  }
}

static void testAesPath(AesCbcBlocksFunction path) {
  aesDecryptCbcBlocks = path;
  byte key[16], iv[16], data[64];
  fromHex("2b7e151628aed2a6abf7158809cf4f3c", key);
  fromHex("000102030405060708090a0b0c0d0e0f", iv);
  fromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
          "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7", data);
  AesCbcDecryptor aes;
  aesInitDecrypt(&aes, key, iv);
  // Decrypting 16 and then 48 bytes needs the chaining vector to carry over between calls. Each
  // call returns the number of bytes it processed.
  CHECK(aesDecryptCbc(&aes, data, 16) == 16);
  CHECK(aesDecryptCbc(&aes, data + 16, 48) == 48);
  CHECK(equalsHex(data, "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51", 32));
  CHECK(equalsHex(data + 32, "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710", 32));
}

static void testSha1Path(Sha1BlocksFunction path) {
  sha1Blocks = path;
  byte message[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha1Context ctx;
  sha1Init(&ctx);
  // sizeof - 1 leaves out the string literal's trailing NUL.
  sha1Update(&ctx, message, sizeof message - 1, false);
  uint32 digest[5];
  sha1Final(&ctx, digest);
  CHECK(digest[0] == 0x84983E44u && digest[1] == 0x1C3BD26Eu && digest[2] == 0xBAAE4AA1u &&
        digest[3] == 0xF95129E5u && digest[4] == 0xE54670F1u);
  // One derivation that plain SHA-1 gives and one that the in-place rule changes.
  static const struct {
    const char *password, *salt;
    bool keepInputIntact;
    const char *key, *iv;
  } vectors[] = {
      {"password", "0102030405060708", true, "41a7563217cfc8193f89bdd55afccb02", "e3ae79bb6f8bc28ea66d55b1858dabf1"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "1122334455667788", false, "ed27cf55f1c4c708dd3c2e75ed071e4a",
       "17b4f3053ddbd7a8a2e64683a75bb9cc"},
  };
  for (const auto& v : vectors) {
    // keyCache is cleared before each derivation, so a result cached by an earlier vector or path
    // cannot stand in for a fresh one.
    fillBytes(&keyCache, 0, sizeof keyCache);
    byte salt[8];
    fromHex(v.salt, salt);
    CryptState crypt;
    deriveKey(&crypt, v.password, salt, v.keepInputIntact, false);
    CHECK(equalsHex(crypt.key, v.key, 16));
    CHECK(equalsHex(crypt.iv, v.iv, 16));
  }
}

static void compareAesPaths() {
  byte key[16], iv[16], portable[16 * 37], hardware[16 * 37];
  seeded(key, 16, 1);
  seeded(iv, 16, 2);
  seeded(portable, sizeof portable, 3);
  copyBytes(hardware, portable, sizeof portable);
  AesCbcDecryptor a, b;
  aesInitDecrypt(&a, key, iv);
  aesInitDecrypt(&b, key, iv);
  // Here the count is in 16-byte blocks. The portable side does 37 blocks in one call, while the
  // AES-NI side does 5 and then 32, so the hardware path must keep the chaining vector across the
  // call boundary.
  aesDecryptCbcPortable(&a, portable, 37);
  aesDecryptCbcAesNi(&b, hardware, 5);
  aesDecryptCbcAesNi(&b, hardware + 16 * 5, 32);
  CHECK(bytesEqual(portable, hardware, sizeof portable));
  CHECK(bytesEqual(a.chainingVector, b.chainingVector, 16));
}

static void compareSha1Paths() {
  byte portable[64 * 5], hardware[64 * 5];
  seeded(portable, sizeof portable, 4);
  copyBytes(hardware, portable, sizeof portable);
  uint32 statePortable[5] = {1, 2, 3, 4, 5}, stateHardware[5] = {1, 2, 3, 4, 5};
  // Both paths start from the same arbitrary state and are given the same final argument. Their
  // buffers are compared afterwards too, so both must leave the input bytes in the same state.
  sha1BlocksPortable(statePortable, portable, 5, true);
  sha1BlocksShaExt(stateHardware, hardware, 5, true);
  CHECK(bytesEqual(statePortable, stateHardware, sizeof statePortable));
  CHECK(bytesEqual(portable, hardware, sizeof portable));
}

// Reference CRC-32 computed one bit at a time with the reflected polynomial. It does no inversion
// of its own, so it compares directly with the paths given the same start value.
static uint32 bitwiseCrc(uint32 crc, const byte* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Seeded starts and lengths up to several KiB, each also cut in two calls at a
// seeded point, and one long buffer at an odd start.
static void compareCrcPath(Crc32Function path) {
  enum { SIZE = 1 << 20 };
  byte* data = (byte*)memAlloc(SIZE + 64);
  seeded(data, SIZE + 64, 5);
  uint32 draws[3];
  bool same = true;
  for (int round = 0; round < 300; round++) {
    seeded((byte*)draws, sizeof draws, (uint32)round);
    // A start below 64 varies the alignment, and cut can take any value from 0 to size, so either
    // half can be empty. For example, size 100 and a draw of 250 give cut 250 % 101 = 48.
    size_t start = draws[0] % 64, size = draws[1] % 9000, cut = draws[2] % (size + 1);
    uint32 expected = bitwiseCrc(0xFFFFFFFFu, data + start, size);
    // Each path must match the reference both in one call and in two calls, where the first result
    // is the start value of the second.
    same = same && path(0xFFFFFFFFu, data + start, size) == expected &&
           path(path(0xFFFFFFFFu, data + start, cut), data + start + cut, size - cut) == expected;
  }
  CHECK(same);
  // data+3 plus SIZE bytes stays inside the SIZE+64 allocation, giving an odd start on a 1 MiB
  // buffer.
  CHECK(path(0xFFFFFFFFu, data + 3, SIZE) == bitwiseCrc(0xFFFFFFFFu, data + 3, SIZE));
  memFree(data);
}

void testCryptPaths() {
  aesEnsureTables();
  Sha1Context ctx;
  sha1Init(&ctx);
  // The pointers are captured only after the initialisation calls above, so the checks compare
  // against the selection left in place at that point.
  AesCbcBlocksFunction selectedAes = aesDecryptCbcBlocks;
  Sha1BlocksFunction selectedSha1 = sha1Blocks;
  char line[128];
  formatText(line, "crypt paths: AES instructions %s, SHA extensions %s\r\n", cpuHasAesNi() ? "yes" : "no",
             cpuHasShaExtensions() ? "yes" : "no");
  writeOut(line);
  CHECK(selectedAes == (cpuHasAesNi() ? aesDecryptCbcAesNi : aesDecryptCbcPortable));
  CHECK(selectedSha1 == (cpuHasShaExtensions() ? sha1BlocksShaExt : sha1BlocksPortable));
  testAesPath(aesDecryptCbcPortable);
  testSha1Path(sha1BlocksPortable);
  if (cpuHasAesNi()) {
    testAesPath(aesDecryptCbcAesNi);
    compareAesPaths();
  }
  if (cpuHasShaExtensions()) {
    testSha1Path(sha1BlocksShaExt);
    compareSha1Paths();
  }
  // testAesPath and testSha1Path overwrite the global pointers, so the selection captured above is
  // put back.
  aesDecryptCbcBlocks = selectedAes;
  sha1Blocks = selectedSha1;

  // One CRC call is made before crc32Path is read, so the check sees the path that is in place
  // after a call.
  crc32Update(0, "x", 1);
  formatText(line, "crc paths: carry-less multiply %s, 512-bit %s\r\n", cpuHasClmul() ? "yes" : "no",
             cpuHasClmul512() ? "yes" : "no");
  writeOut(line);
  // The selection order checked is the 512-bit path if available, else carry-less multiply, else
  // tables.
  CHECK(crc32Path == (cpuHasClmul512() ? crc32UpdateClmul512 : cpuHasClmul() ? crc32UpdateClmul : crc32UpdateTables));
  compareCrcPath(crc32UpdateTables);
  if (cpuHasClmul()) compareCrcPath(crc32UpdateClmul);
  if (cpuHasClmul512()) compareCrcPath(crc32UpdateClmul512);
}
