// The seven filter programs known by their byte code, run natively.
#pragma once
#include "platform/types.h"

enum StandardFilter {
  STANDARD_NONE = 0,
  STANDARD_E8 = 1,
  STANDARD_E8E9 = 2,
  STANDARD_ITANIUM = 3,
  STANDARD_RGB = 4,
  STANDARD_AUDIO = 5,
  STANDARD_DELTA = 6,
  STANDARD_UPCASE = 7,
};

// Type of the code by its length and CRC-32, STANDARD_NONE for any other code.
uint32 findStandardFilter(const byte* code, uint32 length);
// Transforms the block at memory address 0 as the filter's program would,
// reading the machine's registers and setting the output in the global area.
void runStandardFilter(uint32 type, byte* memory, const uint32* registers);

// Both targets are little-endian x86: one unaligned access each.
inline uint32 loadLE32(const byte* p) {
  uint32 v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline void storeLE32(byte* p, uint32 v) { __builtin_memcpy(p, &v, 4); }
