// CBC decryption on the processor's AES instructions. Decryption of CBC has no
// chain between blocks, so several blocks run through the rounds side by side.
#include "crypt/aes.h"
#include "crypt/cpu_features.h"

#if CRYPT_X86
#include <immintrin.h>

// Enough independent blocks to cover the instruction's latency, within the
// vector registers of the build (16 on x86-64, 8 on x86). Written out per lane
// so that no build keeps a lane in memory.
#if defined(__x86_64__)
enum { LANES = 8 };
#define FOR_LANES(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7)
#else
enum { LANES = 4 };
#define FOR_LANES(X) X(0) X(1) X(2) X(3)
#endif
#define LOAD_LANE(j) __m128i s##j = _mm_xor_si128(_mm_loadu_si128(p + j), first);
#define ROUND_LANE(j) s##j = _mm_aesdec_si128(s##j, key);
#define LAST_LANE(j) s##j = _mm_aesdeclast_si128(s##j, last);
// From the last lane down, so that each lane's ciphertext is read before its
// plaintext is stored over it.
#define STORE_LANE(j) _mm_storeu_si128(p + j, _mm_xor_si128(s##j, j == 0 ? chain : _mm_loadu_si128(p + j - 1)));

__attribute__((target("aes,sse2"))) HARDWARE_ENTRY void aesDecryptCbcAesNi(AesCbcDecryptor* aes, byte* data,
                                                                            size_t blocks) {
  const __m128i* keys = (const __m128i*)aes->roundKeys;
  const __m128i first = _mm_loadu_si128(keys), last = _mm_loadu_si128(keys + AES_ROUNDS);
  __m128i chain = _mm_loadu_si128((const __m128i*)aes->chainingVector);
  __m128i* p = (__m128i*)data;
  for (; blocks >= LANES; blocks -= LANES, p += LANES) {
    FOR_LANES(LOAD_LANE)
    for (int round = 1; round < AES_ROUNDS; round++) {
      __m128i key = _mm_loadu_si128(keys + round);
      FOR_LANES(ROUND_LANE)
    }
    FOR_LANES(LAST_LANE)
    __m128i nextChain = _mm_loadu_si128(p + LANES - 1);
#if defined(__x86_64__)
    STORE_LANE(7) STORE_LANE(6) STORE_LANE(5) STORE_LANE(4)
#endif
    STORE_LANE(3) STORE_LANE(2) STORE_LANE(1) STORE_LANE(0)
    chain = nextChain;
  }
  for (; blocks != 0; blocks--, p++) {
    __m128i cipher = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(cipher, first);
    for (int round = 1; round < AES_ROUNDS; round++) s = _mm_aesdec_si128(s, _mm_loadu_si128(keys + round));
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(s, last), chain));
    chain = cipher;
  }
  _mm_storeu_si128((__m128i*)aes->chainingVector, chain);
}
#else
void aesDecryptCbcAesNi(AesCbcDecryptor* aes, byte* data, size_t blocks) { aesDecryptCbcPortable(aes, data, blocks); }
#endif
