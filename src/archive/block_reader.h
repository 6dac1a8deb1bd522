// One block header being read: the bytes taken from the archive so far and a
// read position over them. Every getter is bounds-checked: past the bytes read
// it yields zeros and does not move.
#pragma once
#include "platform/file.h"
#include "platform/text.h"

class BlockReader {
 public:
  explicit BlockReader(File* source);
  ~BlockReader();

  // Appends up to n bytes from the source; returns how many arrived.
  int read(int n);
  byte get1();
  uint16 get2();
  uint32 get4();
  void getBytes(void* dst, int n);
  // CRC-32 (seeded, not complemented) over bytes 2 .. end, where end is the read
  // position when partial, else everything read; 0xFFFFFFFF below 3 bytes.
  uint32 checksum(bool partial) const;

  int dataSize() const { return (int)buffer.count; }
  int position() const { return readPos; }
  int remaining() const { return (int)buffer.count - readPos; }

 private:
  File* source;
  GrowArray<byte> buffer;
  int readPos;
};
