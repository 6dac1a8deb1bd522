// Arbitrary bytes as PPM blocks for one decoder and up to three files, solid
// or not. Input layout:
//   byte 0: bits 0-1 file count - 1, bits 2-4 solid flag of files 1-3,
//           bit 5 packed data arrives in 16-byte pieces
//   byte 1: the first block header's flags byte, with the PPM and restart bits
//           forced on and the order at most 16 (a small model stays fast)
//   byte 2: memory byte, taken modulo 4 (1 to 4 MiB)
//   rest: the range coder bytes and whatever follows (control codes may switch
//         to LZ blocks or start new PPM blocks), split evenly between the files
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "fuzz_io.h"
#include "unpack/stream_decoder.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int files = (data[0] & 3) % 3 + 1;
  FuzzIo io;
  io.smallPieces = data[0] & 0x20;
  std::vector<uint8_t> packed;
  packed.push_back((uint8_t)(0xA0 | (data[1] & 0x4F)));
  packed.push_back(data[2] & 3);
  packed.insert(packed.end(), data + 3, data + size);
  size_t piece = packed.size() / files;

  StreamDecoder* decoder = new StreamDecoder(&io);
  decoder->prepareWindow();
  for (int i = 0; i < files; i++) {
    io.packed = packed.data() + piece * i;
    io.size = i + 1 == files ? packed.size() - piece * i : piece;
    io.pos = 0;
    io.written = 0;
    // Enough room for what a short input can expand to, small enough that a
    // runaway stream ends at the first flush.
    io.destinationSize = 1 << 20;
    decoder->destinationSize = io.destinationSize;
    decoder->decodeFile(29, i > 0 && ((data[0] >> (2 + i)) & 1));
  }
  delete decoder;
  return 0;
}
