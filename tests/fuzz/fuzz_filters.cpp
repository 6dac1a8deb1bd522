// Arbitrary bytes as a sequence of filter records and runs of the queue, for
// the record parser, the byte-code preparation and the machine. Input layout,
// repeated:
//   command byte c: bit 7 set runs every queued invocation on a block of
//     pattern bytes; otherwise a record follows:
//   first byte, record length (2 bytes, little-endian), the record bytes.
//   The decoding position is (c & 0x7F) * 4099; bit 6 of c leaves some data unflushed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "unpack/filter_state.h"

namespace {

enum { WINDOW_MASK = 0x3FFFFF };

void runQueue(FilterState& filters, uint64_t& written) {
  for (size_t i = 0; i < filters.queue.count; i++) {
    FilterRecord* f = filters.queue.items[i];
    if (f == 0) continue;
    // addFilter keeps blocks below the global area.
    if (f->blockLength == 0 || f->blockLength > VM_GLOBAL_ADDRESS) abort();
    byte* memory = filters.vm.memory();
    for (uint32_t k = 0; k < f->blockLength; k++) memory[k] = (byte)(k * 7 + f->blockStart);
    const byte* output;
    uint32_t size;
    filters.runQueued(i, written, &output, &size);
    if (size > 0 && (output < memory || output + size > memory + VM_MEMORY_SIZE)) abort();
    if (filters.queue.items[i] != 0) abort();
    written += size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FilterState filters;
  filters.init();
  uint64_t written = 0;
  size_t pos = 0;
  while (pos < size) {
    uint8_t command = data[pos++];
    if (command & 0x80) {
      runQueue(filters, written);
      continue;
    }
    if (size - pos < 3) break;
    uint32_t first = data[pos];
    uint32_t length = data[pos + 1] | data[pos + 2] << 8;
    pos += 3;
    if (length > size - pos) length = (uint32_t)(size - pos);
    uint32_t decodePos = (command & 0x7F) * 4099u;
    uint32_t flushedPos = command & 0x40 ? decodePos - 1000 : decodePos;
    WindowPositions window = {decodePos & WINDOW_MASK, flushedPos & WINDOW_MASK, WINDOW_MASK};
    filters.addFilter(first, data + pos, length, window);
    pos += length;
  }
  runQueue(filters, written);
  filters.release();
  return 0;
}
