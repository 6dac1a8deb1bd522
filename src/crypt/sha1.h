// SHA-1 (FIPS 180) with the update rule the key derivation depends on: whole
// blocks of the caller's data are transformed where they lie and, unless the
// caller asks to keep its input intact, are left holding the message schedule.
#pragma once
#include "platform/types.h"

enum { SHA1_BLOCK_SIZE = 64, SHA1_DIGEST_WORDS = 5 };

struct Sha1Context {
  uint32 state[SHA1_DIGEST_WORDS];
  uint32 bitCountLow, bitCountHigh;
  byte buffer[SHA1_BLOCK_SIZE];
};

void sha1Init(Sha1Context* ctx);
// The first bytes complete the context's block buffer; every complete block of
// data after them is transformed in place. Without keepInputIntact such a block
// keeps word n = W[64 + n] of its schedule, little-endian, afterwards.
void sha1Update(Sha1Context* ctx, byte* data, size_t length, bool keepInputIntact);
// Pads, copies the chaining words out and zeroes the context.
void sha1Final(Sha1Context* ctx, uint32 digest[SHA1_DIGEST_WORDS]);

// Transforms consecutive blocks; writeSchedule leaves W[64..79] in each block.
typedef void (*Sha1BlocksFunction)(uint32* state, byte* data, size_t blocks, bool writeSchedule);
void sha1BlocksPortable(uint32* state, byte* data, size_t blocks, bool writeSchedule);
// Only where cpuHasShaExtensions().
void sha1BlocksShaExt(uint32* state, byte* data, size_t blocks, bool writeSchedule);
// The path in use: picked by the first sha1Init; tests set it to compare paths.
extern Sha1BlocksFunction sha1Blocks;
