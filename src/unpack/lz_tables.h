// Length and distance tables of the format 2.9 LZ code.
#pragma once
#include "platform/types.h"

enum {
  DISTANCE_SLOTS = 60,
  LENGTH_SLOTS = 28,
  SHORT_DISTANCE_SLOTS = 8,
};

// Process-wide, built by buildDistanceTables on first use.
extern uint32 distanceBase[DISTANCE_SLOTS];
extern byte distanceExtraBits[DISTANCE_SLOTS];
void buildDistanceTables();

extern const byte lengthBase[LENGTH_SLOTS];
extern const byte lengthExtraBits[LENGTH_SLOTS];
extern const byte shortDistanceBase[SHORT_DISTANCE_SLOTS];
extern const byte shortDistanceBits[SHORT_DISTANCE_SLOTS];
