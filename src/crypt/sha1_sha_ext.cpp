// SHA-1 on the processor's SHA extensions: four rounds per instruction, the
// message schedule in four registers that end holding W[64..79].
#include "crypt/cpu_features.h"
#include "crypt/sha1.h"

#if CRYPT_X86
#include <immintrin.h>

// W[4g..4g+3] from the four before it; a holds W[4g-16..], d W[4g-4..].
#define SCHEDULE(a, b, c, d) a = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(a, b), c), d)
// Four rounds: `use` holds the state before the previous group and becomes this
// group's E plus message; `keep` takes the state before this group.
#define GROUP(use, keep, msg, func)          \
  use = _mm_sha1nexte_epu32(use, msg);       \
  keep = abcd;                               \
  abcd = _mm_sha1rnds4_epu32(abcd, use, func)
#define FOUR_GROUPS(f0, f1, f2, f3) \
  SCHEDULE(m0, m1, m2, m3);         \
  GROUP(e0, e1, m0, f0);            \
  SCHEDULE(m1, m2, m3, m0);         \
  GROUP(e1, e0, m1, f1);            \
  SCHEDULE(m2, m3, m0, m1);         \
  GROUP(e0, e1, m2, f2);            \
  SCHEDULE(m3, m0, m1, m2);         \
  GROUP(e1, e0, m3, f3)

__attribute__((target("sha,ssse3,sse4.1"))) HARDWARE_ENTRY void sha1BlocksShaExt(uint32* state, byte* data,
                                                                                  size_t blocks, bool writeSchedule) {
  // Lanes hold words in reverse order: A (and W[4g]) in the top lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
  __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
  for (; blocks != 0; blocks--, data += SHA1_BLOCK_SIZE) {
    __m128i abcdSaved = abcd, eSaved = e0, e1;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)data), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16)), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 32)), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 48)), byteSwap);
    e0 = _mm_add_epi32(e0, m0);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    GROUP(e1, e0, m1, 0);
    GROUP(e0, e1, m2, 0);
    GROUP(e1, e0, m3, 0);
    FOUR_GROUPS(0, 1, 1, 1);
    FOUR_GROUPS(1, 1, 2, 2);
    FOUR_GROUPS(2, 2, 2, 3);
    FOUR_GROUPS(3, 3, 3, 3);
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
    if (writeSchedule) {
      // Lane order back to word order: word n of the block = W[64 + n].
      _mm_storeu_si128((__m128i*)data, _mm_shuffle_epi32(m0, 0x1B));
      _mm_storeu_si128((__m128i*)(data + 16), _mm_shuffle_epi32(m1, 0x1B));
      _mm_storeu_si128((__m128i*)(data + 32), _mm_shuffle_epi32(m2, 0x1B));
      _mm_storeu_si128((__m128i*)(data + 48), _mm_shuffle_epi32(m3, 0x1B));
    }
  }
  _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = (uint32)_mm_extract_epi32(e0, 3);
}
#else
void sha1BlocksShaExt(uint32* state, byte* data, size_t blocks, bool writeSchedule) {
  sha1BlocksPortable(state, data, blocks, writeSchedule);
}
#endif
