// What a decoder needs from its caller: packed bytes in, unpacked bytes out.
#pragma once
#include "platform/types.h"

class UnpackIo {
 public:
  // Bytes placed in buffer; 0 when the packed data is exhausted, -1 on a read error.
  // count is always a multiple of 16.
  virtual int readPacked(byte* buffer, int count) = 0;
  // Accepts count bytes of output in order; never fails towards the decoder.
  virtual void writeUnpacked(const byte* buffer, size_t count) = 0;

 protected:
  ~UnpackIo() {}
};
