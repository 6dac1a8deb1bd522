// Constants of the format 2.9 LZ stream: the one definition that the decoder
// and kexpack's encoder both read.
#pragma once
#include "platform/types.h"

enum : uint32 { LZ_WINDOW_SIZE = 0x400000 };

enum {
  // The four alphabets of a table block, stored one after the other.
  MAIN_SYMBOLS = 299,
  DISTANCE_SYMBOLS = 60,
  LOW_BITS_SYMBOLS = 17,
  REPEAT_LENGTH_SYMBOLS = 28,
  TABLE_LENGTHS = MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_BITS_SYMBOLS + REPEAT_LENGTH_SYMBOLS,
  // The code-length alphabet that transmits a table block.
  PRE_SYMBOLS = 20,
  MAX_CODE_LENGTH = 15,

  // Main symbols above the literals.
  END_OF_BLOCK_SYMBOL = 256,
  FILTER_SYMBOL = 257,
  LAST_MATCH_SYMBOL = 258,
  REPEAT_MATCH_SYMBOL = 259,  // + index into the four recent distances
  SHORT_MATCH_SYMBOL = 263,   // + short distance slot
  FIRST_LENGTH_SYMBOL = 271,  // + length slot of a full match

  LENGTH_SLOTS = 28,
  SHORT_DISTANCE_SLOTS = 8,
  DISTANCE_SLOTS = DISTANCE_SYMBOLS,
  // Distance slots from this one send their lowest 4 extra bits through the low-bits code.
  FIRST_LOW_BITS_SLOT = 10,
  LOW_DISTANCE_BITS = 4,
  // The low-bits symbol that reuses the last value for itself and 15 more matches.
  LOW_BITS_REPEAT_SYMBOL = 16,
  LOW_BITS_REPEAT_COUNT = 15,
  // A full match at least this far away is one byte longer than its code says, and one more.
  LONG_DISTANCE_1 = 0x2000,
  LONG_DISTANCE_2 = 0x40000,
};

inline constexpr byte lengthBase[LENGTH_SLOTS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr byte lengthExtraBits[LENGTH_SLOTS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                       2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr byte shortDistanceBase[SHORT_DISTANCE_SLOTS] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr byte shortDistanceBits[SHORT_DISTANCE_SLOTS] = {2, 2, 3, 4, 5, 6, 6, 6};
// Distance slots per extra-bit count 0..18; each slot's base is the running sum of the sizes before it.
enum { DISTANCE_BIT_COUNTS = 19 };
inline constexpr byte distanceSlotsPerBitCount[DISTANCE_BIT_COUNTS] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                                       2, 2, 2, 2, 2, 2, 14, 0, 12};

// Decoder versions whose data the format 2.9 decoder reads.
inline bool isDecodableVersion(int version) { return version == 29 || version == 36; }
