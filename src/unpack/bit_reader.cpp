#include "unpack/bit_reader.h"

#include "platform/text.h"

void BitReader::allocate() {
  buffer = (byte*)memAllocOrStop(BUFFER_SIZE + BUFFER_SLACK);
  // Zeroed once so that reads past the data are deterministic.
  fillBytes(buffer, 0, BUFFER_SIZE + BUFFER_SLACK);
  bytePos = 0;
  bitPos = 0;
}

void BitReader::release() {
  memFree(buffer);
  buffer = 0;
}
