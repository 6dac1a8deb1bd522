#include "unpack/lz_tables.h"

uint32 distanceBase[DISTANCE_SLOTS];
byte distanceExtraBits[DISTANCE_SLOTS];
byte mainRawBits[MAIN_SYMBOLS];
byte distanceRawBits[DISTANCE_SLOTS];

const byte lengthBase[LENGTH_SLOTS] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                       24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const byte lengthExtraBits[LENGTH_SLOTS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const byte shortDistanceBase[SHORT_DISTANCE_SLOTS] = {0, 4, 8, 16, 32, 64, 128, 192};
const byte shortDistanceBits[SHORT_DISTANCE_SLOTS] = {2, 2, 3, 4, 5, 6, 6, 6};

void buildLzTables() {
  if (distanceBase[1] != 0) return;
  // Slots per extra-bit count 0..18; each slot's base is the running sum.
  static const byte slotsPerBitCount[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  uint32 slot = 0, base = 0;
  for (uint32 bits = 0; bits < 19; bits++) {
    for (uint32 k = 0; k < slotsPerBitCount[bits]; k++, slot++) {
      distanceBase[slot] = base;
      distanceExtraBits[slot] = (byte)bits;
      distanceRawBits[slot] = (byte)(slot < FIRST_LOW_BITS_SLOT ? bits : bits - LOW_DISTANCE_BITS);
      base += 1u << bits;
    }
  }
  for (uint32 i = 0; i < LENGTH_SLOTS; i++) mainRawBits[FIRST_LENGTH_SYMBOL + i] = lengthExtraBits[i];
}
