// CRC-32 by carry-less multiplication. Multiplying a 16-byte block by x^D mod P
// moves it D bits further on without changing the CRC, so the data is folded onto
// itself block by block until one block is left, which the tables finish.
#include "crypt/cpu_features.h"
#include "crypt/crc32.h"

#if CRYPT_X86
#include <immintrin.h>

// A register holds a block with its first bit as the highest power, and a product
// of two 64-bit halves comes out one power low. Moving a block D bits on thus takes
// x^(D+63) mod P for its first half and x^(D-1) mod P for its second, each in the
// upper 32 bits of a 64-bit half.
#define FOLD_BY(first, second) (int)(second), 0, (int)(first), 0
#define FOLD_BY_16_BYTES FOLD_BY(0x65673B46u, 0x9BA54C6Fu)
#define FOLD_BY_64_BYTES FOLD_BY(0x653D9822u, 0xCAD38E8Fu)
#define FOLD_BY_256_BYTES FOLD_BY(0x7CC8E1E7u, 0x03F9F863u)

__attribute__((target("pclmul,sse2"))) static inline __m128i fold(__m128i x, __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, by, 0x00), _mm_clmulepi64_si128(x, by, 0x11));
}

#define LOAD(q) _mm_loadu_si128((const __m128i*)(q))

// Four blocks in flight cover the multiplier's latency.
__attribute__((target("pclmul,sse2"))) HARDWARE_ENTRY uint32 crc32UpdateClmul(uint32 crc, const void* data,
                                                                                size_t size) {
  const byte* p = (const byte*)data;
  if (size < 64) return crc32UpdateTables(crc, p, size);
  const __m128i by16 = _mm_set_epi32(FOLD_BY_16_BYTES), by64 = _mm_set_epi32(FOLD_BY_64_BYTES);
  __m128i x0 = _mm_xor_si128(LOAD(p), _mm_cvtsi32_si128((int)crc)), x1 = LOAD(p + 16), x2 = LOAD(p + 32),
          x3 = LOAD(p + 48);
  for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
    x0 = _mm_xor_si128(fold(x0, by64), LOAD(p));
    x1 = _mm_xor_si128(fold(x1, by64), LOAD(p + 16));
    x2 = _mm_xor_si128(fold(x2, by64), LOAD(p + 32));
    x3 = _mm_xor_si128(fold(x3, by64), LOAD(p + 48));
  }
  x0 = _mm_xor_si128(fold(_mm_xor_si128(fold(_mm_xor_si128(fold(x0, by16), x1), by16), x2), by16), x3);
  for (; size >= 16; p += 16, size -= 16) x0 = _mm_xor_si128(fold(x0, by16), LOAD(p));
  byte last[16];
  _mm_storeu_si128((__m128i*)last, x0);
  return crc32UpdateTables(crc32UpdateTables(0, last, 16), p, size);
}

// Four 64-byte registers in flight; what they hold at the end is itself data whose
// CRC (from 0) is that of everything folded so far.
__attribute__((target("avx512f,vpclmulqdq,pclmul"))) HARDWARE_ENTRY uint32 crc32UpdateClmul512(uint32 crc,
                                                                                                 const void* data,
                                                                                                 size_t size) {
  const byte* p = (const byte*)data;
  if (size < 512) return crc32UpdateClmul(crc, p, size);
  const __m512i by256 = _mm512_set4_epi32(FOLD_BY_256_BYTES);
  __m512i z[4];
  for (int j = 0; j < 4; j++) z[j] = _mm512_loadu_si512(p + 64 * j);
  z[0] = _mm512_xor_si512(z[0], _mm512_maskz_set1_epi32(1, (int)crc));
  for (p += 256, size -= 256; size >= 256; p += 256, size -= 256) {
    for (int j = 0; j < 4; j++) {
      z[j] = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z[j], by256, 0x00),
                                       _mm512_clmulepi64_epi128(z[j], by256, 0x11),
                                       _mm512_loadu_si512(p + 64 * j), 0x96);
    }
  }
  byte folded[256];
  for (int j = 0; j < 4; j++) _mm512_storeu_si512(folded + 64 * j, z[j]);
  return crc32UpdateClmul(crc32UpdateClmul(0, folded, 256), p, size);
}
#else
uint32 crc32UpdateClmul(uint32 crc, const void* data, size_t size) { return crc32UpdateTables(crc, data, size); }
uint32 crc32UpdateClmul512(uint32 crc, const void* data, size_t size) { return crc32UpdateTables(crc, data, size); }
#endif
