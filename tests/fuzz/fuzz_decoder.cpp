// Arbitrary bytes as packed format 2.9 data for one decoder and up to four
// files, solid or not. Input layout:
//   byte 0: bits 0-1 file count - 1, bits 2-5 solid flag of files 1-4,
//           bit 6 packed data arrives in 16-byte pieces, bit 7 version 36
//   bytes 1-3: destinationSize of every file (little-endian, up to 16 MiB)
//   rest: the packed data, split evenly between the files
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "fuzz_io.h"
#include "unpack/stream_decoder.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int files = (data[0] & 3) + 1;
  FuzzIo io;
  io.smallPieces = data[0] & 0x40;
  int version = data[0] & 0x80 ? 36 : 29;
  uint64_t destinationSize = data[1] | data[2] << 8 | data[3] << 16;
  const uint8_t* packed = data + 4;
  size_t packedSize = size - 4, piece = packedSize / files;

  StreamDecoder* decoder = new StreamDecoder(&io);
  decoder->prepareWindow();
  for (int i = 0; i < files; i++) {
    io.packed = packed + piece * i;
    io.size = i + 1 == files ? packedSize - piece * i : piece;
    io.pos = 0;
    io.written = 0;
    io.destinationSize = destinationSize;
    decoder->destinationSize = destinationSize;
    decoder->decodeFile(version, (data[0] >> (2 + i)) & 1);
  }
  delete decoder;
  return 0;
}
