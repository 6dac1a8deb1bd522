// Length and distance tables of the format 2.9 LZ code.
#pragma once
#include "platform/types.h"

enum {
  DISTANCE_SLOTS = 60,
  LENGTH_SLOTS = 28,
  SHORT_DISTANCE_SLOTS = 8,
};

enum { MAIN_SYMBOLS = 299, FIRST_LENGTH_SYMBOL = 271, LOW_DISTANCE_BITS = 4, FIRST_LOW_BITS_SLOT = 10 };

// Process-wide, built by buildLzTables on first use.
extern uint32 distanceBase[DISTANCE_SLOTS];
extern byte distanceExtraBits[DISTANCE_SLOTS];
// Raw bits that follow each code in the stream: a length symbol's extra bits;
// a distance slot's extra bits, less the low 4 that slots from 10 on code
// separately.
extern byte mainRawBits[MAIN_SYMBOLS];
extern byte distanceRawBits[DISTANCE_SLOTS];
void buildLzTables();

extern const byte lengthBase[LENGTH_SLOTS];
extern const byte lengthExtraBits[LENGTH_SLOTS];
extern const byte shortDistanceBase[SHORT_DISTANCE_SLOTS];
extern const byte shortDistanceBits[SHORT_DISTANCE_SLOTS];
