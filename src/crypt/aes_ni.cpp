// CBC decryption on the processor's AES instructions. Decryption of CBC has no
// chain between blocks, so several blocks run through the rounds side by side.
#include "crypt/aes.h"
#include "crypt/cpu_features.h"

#if CRYPT_X86
#include <immintrin.h>

// Enough independent blocks to cover the instruction's latency, within the
// vector registers of the build (16 on x86-64, 8 on x86).
#if defined(__x86_64__)
enum { LANES = 8 };
#else
enum { LANES = 4 };
#endif

__attribute__((target("aes,sse2"))) HARDWARE_ENTRY void aesDecryptCbcAesNi(AesCbcDecryptor* aes, byte* data,
                                                                            size_t blocks) {
  __m128i keys[AES_ROUNDS + 1];
  for (int i = 0; i <= AES_ROUNDS; i++) keys[i] = _mm_loadu_si128((const __m128i*)aes->roundKeys[i]);
  __m128i chain = _mm_loadu_si128((const __m128i*)aes->chainingVector);
  __m128i* p = (__m128i*)data;
  for (; blocks >= LANES; blocks -= LANES, p += LANES) {
    __m128i cipher[LANES], s[LANES];
    for (int j = 0; j < LANES; j++) {
      cipher[j] = _mm_loadu_si128(p + j);
      s[j] = _mm_xor_si128(cipher[j], keys[0]);
    }
    for (int round = 1; round < AES_ROUNDS; round++) {
      for (int j = 0; j < LANES; j++) s[j] = _mm_aesdec_si128(s[j], keys[round]);
    }
    for (int j = 0; j < LANES; j++) s[j] = _mm_aesdeclast_si128(s[j], keys[AES_ROUNDS]);
    _mm_storeu_si128(p, _mm_xor_si128(s[0], chain));
    for (int j = 1; j < LANES; j++) _mm_storeu_si128(p + j, _mm_xor_si128(s[j], cipher[j - 1]));
    chain = cipher[LANES - 1];
  }
  for (; blocks != 0; blocks--, p++) {
    __m128i cipher = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(cipher, keys[0]);
    for (int round = 1; round < AES_ROUNDS; round++) s = _mm_aesdec_si128(s, keys[round]);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(s, keys[AES_ROUNDS]), chain));
    chain = cipher;
  }
  _mm_storeu_si128((__m128i*)aes->chainingVector, chain);
}
#else
void aesDecryptCbcAesNi(AesCbcDecryptor* aes, byte* data, size_t blocks) { aesDecryptCbcPortable(aes, data, blocks); }
#endif
