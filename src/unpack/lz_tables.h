// Distance tables of the format 2.9 LZ code, derived from its constants at run time.
#pragma once
#include "unpack/lz_format.h"

// Process-wide, built by buildLzTables on first use.
extern uint32 distanceBase[DISTANCE_SLOTS];
extern byte distanceExtraBits[DISTANCE_SLOTS];
// Raw bits that follow each code in the stream: a length symbol's extra bits;
// a distance slot's extra bits, less the low 4 that slots from 10 on code
// separately.
extern byte mainRawBits[MAIN_SYMBOLS];
extern byte distanceRawBits[DISTANCE_SLOTS];
void buildLzTables();
