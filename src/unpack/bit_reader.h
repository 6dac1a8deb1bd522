// Most-significant-bit-first reader over a fixed input buffer.
// The reader never checks bounds and never refills: its owner keeps enough bytes
// ahead (the decoder's refill borders, the filter machine's overflow test).
#pragma once
#include "platform/types.h"

class BitReader {
 public:
  enum {
    BUFFER_SIZE = 32768,
    // Zeroed bytes behind the buffer: a peek at or a little past the end of the
    // data (corrupt or truncated input) reads them instead of foreign memory.
    BUFFER_SLACK = 64,
  };

  byte* buffer;
  int32 bytePos;  // byte holding the next unread bit
  uint32 bitPos;  // bits of that byte already consumed, from its top

  // Allocation failure is the fatal out-of-memory report.
  void allocate();
  void release();

  // The next 16 bits, not consumed: bytes bytePos..bytePos+2 as a big-endian
  // 24-bit number, shifted right by 8 - bitPos.
  uint32 peek16() const {
    const byte* p = buffer + bytePos;
    uint32 v = (uint32)p[0] << 16 | (uint32)p[1] << 8 | p[2];
    return (v >> (8 - bitPos)) & 0xFFFF;
  }
  void skipBits(uint32 n) {
    bitPos += n;
    bytePos += (int32)(bitPos >> 3);
    bitPos &= 7;
  }
  // n is 1..16.
  uint32 readBits(uint32 n) {
    uint32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  void alignToByte() { skipBits((8 - bitPos) & 7); }
};
