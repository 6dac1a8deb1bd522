/*
 * Derives each distance slot's base, extra bits and raw bits, and the length symbols' raw bits, by
 * walking extra-bit counts upward once.
 */
#include "unpack/lz_tables.h"

uint32 distanceBase[DISTANCE_SLOTS];
byte distanceExtraBits[DISTANCE_SLOTS];
byte mainRawBits[MAIN_SYMBOLS];
byte distanceRawBits[DISTANCE_SLOTS];

void buildLzTables() {
  // Slot 1's base is 1 once built, so non-zero means done.
  if (distanceBase[1] != 0) return;
  uint32 slot = 0, base = 0;
  for (uint32 bits = 0; bits < DISTANCE_BIT_COUNTS; bits++) {
    for (uint32 k = 0; k < distanceSlotsPerBitCount[bits]; k++, slot++) {
      distanceBase[slot] = base;
      distanceExtraBits[slot] = (byte)bits;
      distanceRawBits[slot] = (byte)(slot < FIRST_LOW_BITS_SLOT ? bits : bits - LOW_DISTANCE_BITS);
      base += 1u << bits;
    }
  }
  for (uint32 i = 0; i < LENGTH_SLOTS; i++) mainRawBits[FIRST_LENGTH_SYMBOL + i] = lengthExtraBits[i];
}
