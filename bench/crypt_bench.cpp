// Measures AES-128-CBC decryption and the password key derivation against
// OpenSSL on the same data in the same run.
//
// Usage: crypt_bench [--repeat=N]
// AES speeds are MB/s (1 MB = 10^6 bytes) over a 16 MiB buffer decrypted in
// place; derivations are per second. Every figure is the best of N rounds; each
// result is checked against the peer's once, outside the timings.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypt/cpu_features.h"
#include "crypt/key_derivation.h"
#include "crypt/sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Set from --repeat in main and read by bestSeconds, so every timing in the run uses the same
// number of rounds.
int repeat = 5;

// Keeps the shortest of repeat runs. main clamps repeat to at least 1, so the 1e30 start is always
// replaced by a real time.
double bestSeconds(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeat; i++) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one 32-bit
// mt19937 output.
Bytes seeded(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = (uint8_t)rng();
  return v;
}

// Padding is off because the buffer is whole 16-byte blocks with no padding block, and the output
// overwrites the input in place.
void opensslDecrypt(const Bytes& key, const Bytes& iv, Bytes& data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int out = 0;
  EVP_DecryptUpdate(ctx, data.data(), &out, data.data(), (int)data.size());
  EVP_CIPHER_CTX_free(ctx);
}

// A fresh decryptor per call restarts the chain from iv, matching a fresh EVP context on the peer
// side.
void ourDecrypt(const Bytes& key, const Bytes& iv, Bytes& data) {
  AesCbcDecryptor aes;
  aesInitDecrypt(&aes, key.data(), iv.data());
  aesDecryptCbc(&aes, data.data(), (int)data.size());
}

// The derivation with keepInputIntact set (plain iterated SHA-1) over OpenSSL's SHA-1.
void opensslDerive(const Bytes& raw, uint8_t key[16], uint8_t iv[16]) {
  // Each round hashes raw and then i as three little-endian bytes. At i = 0, 0x4000, 0x8000 and so
  // on, a copy of the context is finalized so the running hash goes on unchanged, and its last
  // byte becomes iv[i / 0x4000]. With 16 IV bytes, KDF_ROUNDS must stay at most 16 * 0x4000 =
  // 262144.
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  for (uint32_t i = 0; i < KDF_ROUNDS; i++) {
    SHA1_Update(&ctx, raw.data(), raw.size());
    uint8_t counter[3] = {(uint8_t)i, (uint8_t)(i >> 8), (uint8_t)(i >> 16)};
    SHA1_Update(&ctx, counter, 3);
    if (i % 0x4000 == 0) {
      SHA_CTX copy = ctx;
      uint8_t digest[20];
      SHA1_Final(digest, &copy);
      iv[i / 0x4000] = digest[19];
    }
  }
  uint8_t digest[20];
  SHA1_Final(digest, &ctx);
  // Takes the first 16 digest bytes and reverses each group of four: digest bytes a b c d give key
  // bytes d c b a.
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
}

// Each password character is followed by a zero byte and the salt comes last, so "password" with
// an 8-byte salt gives 16 + 8 = 24 bytes.
Bytes rawInput(const std::string& password, const Bytes& salt) {
  Bytes raw;
  for (char c : password) raw.insert(raw.end(), {(uint8_t)c, 0});
  raw.insert(raw.end(), salt.begin(), salt.end());
  return raw;
}

const char* verdict(double ratio, double target) { return ratio >= target ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    // A value atoi cannot read gives 0, which the max raises to 1.
    if (std::strncmp(argv[i], "--repeat=", 9) == 0) repeat = std::max(1, std::atoi(argv[i] + 9));
  }
  std::printf("processor: AES instructions %s, SHA extensions %s\n", cpuHasAesNi() ? "yes" : "no",
              cpuHasShaExtensions() ? "yes" : "no");

  // 16 << 20 = 16777216 bytes, a whole number of 16-byte AES blocks.
  Bytes key = seeded(16, 1), iv = seeded(16, 2), cipher = seeded(16 << 20, 3);
  Bytes ours = cipher, peer = cipher;
  ourDecrypt(key, iv, ours);
  opensslDecrypt(key, iv, peer);
  bool sameAes = ours == peer;
  // work is decrypted again in place by every timed call, so its contents drift; AES timing does
  // not depend on them, and correctness was checked on ours and peer above.
  Bytes work = cipher;
  double peerAes = bestSeconds([&] { opensslDecrypt(key, iv, work); });
  double ourAes = bestSeconds([&] { ourDecrypt(key, iv, work); });
  // The portable path is timed by swapping the global block function and restoring it afterwards,
  // so the derivation timings below use the selected path.
  AesCbcBlocksFunction selected = aesDecryptCbcBlocks;
  aesDecryptCbcBlocks = aesDecryptCbcPortable;
  double portableAes = bestSeconds([&] { ourDecrypt(key, iv, work); });
  aesDecryptCbcBlocks = selected;
  double mb = cipher.size() / 1e6;
  double aesRatio = peerAes / ourAes;
  std::printf("AES-128-CBC decrypt  OpenSSL EVP %8.1f MB/s  ours %8.1f MB/s (%.2fx)  portable path %7.1f MB/s (%.2fx)%s\n",
              mb / peerAes, mb / ourAes, aesRatio, mb / portableAes, peerAes / portableAes,
              sameAes ? "" : "  RESULT DIFFERS");

  Bytes salt = seeded(8, 4);
  // Keeps the smallest ratio across both passwords, so the final key-derivation target holds only
  // if every password meets it.
  double worstKdf = 1e30;
  for (const std::string& password : {std::string("password"), std::string("a much longer pass phrase, 40 chars.")}) {
    Bytes raw = rawInput(password, salt);
    uint8_t peerKey[16], peerIv[16];
    opensslDerive(raw, peerKey, peerIv);
    CryptState crypt;
    // The cache is emptied first so the checked key is really computed, not returned from an
    // earlier call.
    keyCache = KeyCache{};
    deriveKey(&crypt, password.c_str(), salt.data(), true, false);
    bool same = std::memcmp(crypt.key, peerKey, 16) == 0 && std::memcmp(crypt.iv, peerIv, 16) == 0;
    double peerKdf = bestSeconds([&] { opensslDerive(raw, peerKey, peerIv); });
    // The cache would answer every call after the first: each timed call starts cold.
    auto derive = [&] {
      keyCache = KeyCache{};
      deriveKey(&crypt, password.c_str(), salt.data(), true, false);
    };
    double ourKdf = bestSeconds(derive);
    Sha1BlocksFunction selectedSha = sha1Blocks;
    sha1Blocks = sha1BlocksPortable;
    double portableKdf = bestSeconds(derive);
    sha1Blocks = selectedSha;
    // Peer time over our time: above 1 means ours derives faster.
    double ratio = peerKdf / ourKdf;
    worstKdf = std::min(worstKdf, ratio);
    std::printf("key derivation, %2zu-char password  OpenSSL SHA-1 %6.1f/s  ours %6.1f/s (%.2fx)  portable path %6.1f/s (%.2fx)%s\n",
                password.size(), 1 / peerKdf, 1 / ourKdf, ratio, 1 / portableKdf, peerKdf / portableKdf,
                same ? "" : "  RESULT DIFFERS");
  }
  // aesRatio compares only the selected path; the portable figure is informational.
  std::printf("target AES-128-CBC decrypt >= 0.80x OpenSSL EVP: %.2fx, %s\n", aesRatio, verdict(aesRatio, 0.8));
  std::printf("target key derivation >= 1.00x over OpenSSL SHA-1: %.2fx, %s\n", worstKdf, verdict(worstKdf, 1.0));
  return 0;
}
