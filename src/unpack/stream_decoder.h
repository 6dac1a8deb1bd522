// Format 2.9 decoder: LZ77 over a 4 MiB window with Huffman codes.
#pragma once
#include "platform/types.h"
#include "unpack/unpack_io.h"

class StreamDecoder {
 public:
  explicit StreamDecoder(UnpackIo* io);
  ~StreamDecoder();
  // Allocates the 4 MiB window; failure is the fatal out-of-memory report.
  void prepareWindow();
  // Decodes one file for versions 29 and 36; any other version returns at once.
  void decodeFile(int version, bool solid);

  // Unpacked size of the current file; the caller sets it before each decodeFile.
  uint64 destinationSize;
};
