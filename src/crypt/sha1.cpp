/*
 * Computes SHA-1 over data fed in pieces. The block transform runs through the shared sha1Blocks
 * pointer, which only sha1Init sets, so sha1Init must come before any update. sha1Update keeps a
 * partial block in the context and transforms whole blocks of the caller's data where they lie,
 * optionally leaving their message schedule there. sha1Final pads, emits the state and wipes the
 * context.
 */
#include "crypt/sha1.h"

#include "crypt/cpu_features.h"
#include "platform/text.h"

Sha1BlocksFunction sha1Blocks;

static inline uint32 rotl(uint32 x, int n) { return x << n | x >> (32 - n); }

static inline uint32 loadBigEndian(const byte* p) {
  return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3];
}

static inline void storeBigEndian(byte* p, uint32 v) {
  p[0] = (byte)(v >> 24);
  p[1] = (byte)(v >> 16);
  p[2] = (byte)(v >> 8);
  p[3] = (byte)v;
}

void sha1BlocksPortable(uint32* state, byte* data, size_t blocks, bool writeSchedule) {
  for (; blocks != 0; blocks--, data += SHA1_BLOCK_SIZE) {
    // w[t & 15] holds W[t]: after round 79 word n is W[64 + n].
    uint32 w[16];
    for (int i = 0; i < 16; i++) w[i] = loadBigEndian(data + 4 * i);
    uint32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
// The 16-word ring works because W[t] needs only W[t-3], W[t-8], W[t-14] and W[t-16]; the last
// shares slot t & 15 with W[t].
#define SHA1_ROUND(t, f, k)                                                                      \
  {                                                                                              \
    if ((t) >= 16) w[(t) & 15] = rotl(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ w[((t) - 14) & 15] ^ w[(t) & 15], 1); \
    uint32 next = rotl(a, 5) + (f) + e + (k) + w[(t) & 15];                                      \
    e = d;                                                                                       \
    d = c;                                                                                       \
    c = rotl(b, 30);                                                                             \
    b = a;                                                                                       \
    a = next;                                                                                    \
  }
    for (int t = 0; t < 20; t++) SHA1_ROUND(t, (b & c) | (~b & d), 0x5A827999u)
    for (int t = 20; t < 40; t++) SHA1_ROUND(t, b ^ c ^ d, 0x6ED9EBA1u)
    for (int t = 40; t < 60; t++) SHA1_ROUND(t, (b & c) | (b & d) | (c & d), 0x8F1BBCDCu)
    for (int t = 60; t < 80; t++) SHA1_ROUND(t, b ^ c ^ d, 0xCA62C1D6u)
#undef SHA1_ROUND
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    // Little-endian order, unlike the big-endian input, so the rewritten bytes differ from a plain
    // store of the words.
    if (writeSchedule) {
      for (int i = 0; i < 16; i++) {
        byte* p = data + 4 * i;
        p[0] = (byte)w[i];
        p[1] = (byte)(w[i] >> 8);
        p[2] = (byte)(w[i] >> 16);
        p[3] = (byte)(w[i] >> 24);
      }
    }
  }
}

// The key derivation appends a few bytes half a million times: copies stay inline.
static inline void copyShort(byte* dst, const byte* src, size_t n) {
  for (; n >= 8; n -= 8, dst += 8, src += 8) __builtin_memcpy(dst, src, 8);
  for (; n != 0; n--) *dst++ = *src++;
}

void sha1Init(Sha1Context* ctx) {
  // The choice is made once per process; later calls keep whatever is already set.
  if (!sha1Blocks) sha1Blocks = cpuHasShaExtensions() ? sha1BlocksShaExt : sha1BlocksPortable;
  ctx->state[0] = 0x67452301u;
  ctx->state[1] = 0xEFCDAB89u;
  ctx->state[2] = 0x98BADCFEu;
  ctx->state[3] = 0x10325476u;
  ctx->state[4] = 0xC3D2E1F0u;
  ctx->bitCountLow = ctx->bitCountHigh = 0;
}

void sha1Update(Sha1Context* ctx, byte* data, size_t length, bool keepInputIntact) {
  // Bytes held in the buffer come from the bit count: after 70 bytes, 560 >> 3 = 70, and 70 & 63 =
  // 6.
  size_t used = (ctx->bitCountLow >> 3) & (SHA1_BLOCK_SIZE - 1);
  // The 64-bit sum carries overflow of the low word into the high word.
  uint64 bits = ((uint64)ctx->bitCountHigh << 32 | ctx->bitCountLow) + (uint64)length * 8;
  ctx->bitCountLow = (uint32)bits;
  ctx->bitCountHigh = (uint32)(bits >> 32);
  if (used + length < SHA1_BLOCK_SIZE) {
    copyShort(ctx->buffer + used, data, length);
    return;
  }
  // Example: used 6, length 200 gives first 58, then (200 - 58) / 64 = 2 blocks in place, done
  // 186, and 14 bytes left in the buffer.
  size_t first = SHA1_BLOCK_SIZE - used;
  copyShort(ctx->buffer + used, data, first);
  sha1Blocks(ctx->state, ctx->buffer, 1, false);
  size_t blocks = (length - first) / SHA1_BLOCK_SIZE;
  // Only these blocks from the caller may be rewritten; the context's own buffer is never given
  // the schedule.
  if (blocks != 0) sha1Blocks(ctx->state, data + first, blocks, !keepInputIntact);
  size_t done = first + blocks * SHA1_BLOCK_SIZE;
  copyShort(ctx->buffer, data + done, length - done);
}

void sha1Final(Sha1Context* ctx, uint32 digest[SHA1_DIGEST_WORDS]) {
  enum { LENGTH_OFFSET = SHA1_BLOCK_SIZE - 8 };
  size_t used = (ctx->bitCountLow >> 3) & (SHA1_BLOCK_SIZE - 1);
  ctx->buffer[used++] = 0x80;
  // With more than 56 bytes after the 0x80 marker the 8-byte length no longer fits, so an extra
  // zero-padded block is transformed first.
  if (used > LENGTH_OFFSET) {
    fillBytes(ctx->buffer + used, 0, SHA1_BLOCK_SIZE - used);
    sha1Blocks(ctx->state, ctx->buffer, 1, false);
    used = 0;
  }
  fillBytes(ctx->buffer + used, 0, LENGTH_OFFSET - used);
  storeBigEndian(ctx->buffer + LENGTH_OFFSET, ctx->bitCountHigh);
  storeBigEndian(ctx->buffer + LENGTH_OFFSET + 4, ctx->bitCountLow);
  sha1Blocks(ctx->state, ctx->buffer, 1, false);
  for (int i = 0; i < SHA1_DIGEST_WORDS; i++) digest[i] = ctx->state[i];
  // The context is left zeroed, so it needs sha1Init again before reuse.
  fillBytes(ctx, 0, sizeof *ctx);
}
