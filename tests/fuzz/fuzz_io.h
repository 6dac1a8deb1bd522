// The decoder's packed input from a fuzz input and a checking sink for its output,
// shared by the decoder targets.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "unpack/filter_vm.h"
#include "unpack/unpack_io.h"

struct FuzzIo : UnpackIo {
  const uint8_t* packed = nullptr;
  size_t size = 0, pos = 0;
  bool smallPieces = false;
  uint64_t destinationSize = 0, written = 0;
  uint32_t sum = 0;

  int readPacked(byte* buffer, int count) override {
    if (count < 0 || count % 16 != 0) abort();
    size_t n = std::min(size - pos, (size_t)count);
    if (smallPieces) n = std::min<size_t>(n, 16);
    memcpy(buffer, packed + pos, n);
    pos += n;
    return (int)n;
  }
  void writeUnpacked(const byte* buffer, size_t count) override {
    // Plain output is cut at the destination size; only a filter's output, written
    // whole and never more than the machine's work area at once, may pass it.
    if (written + count > destinationSize && count > VM_GLOBAL_ADDRESS) abort();
    written += count;
    for (size_t i = 0; i < count; i++) sum = sum * 31 + buffer[i];
  }
};
