#include "archive/block_reader.h"

#include "crypt/crc32.h"

BlockReader::BlockReader(File* source) : source(source), readPos(0) { buffer.init(); }

BlockReader::~BlockReader() { buffer.release(); }

int BlockReader::read(int n) {
  if (n <= 0) return 0;
  buffer.reserve(buffer.count + n);
  int got = source->read(buffer.items + buffer.count, n);
  if (got <= 0) return 0;
  buffer.count += got;
  return got;
}

byte BlockReader::get1() {
  if (remaining() < 1) return 0;
  return buffer.items[readPos++];
}

uint16 BlockReader::get2() {
  if (remaining() < 2) return 0;
  const byte* p = buffer.items + readPos;
  readPos += 2;
  return (uint16)(p[0] | p[1] << 8);
}

uint32 BlockReader::get4() {
  if (remaining() < 4) return 0;
  const byte* p = buffer.items + readPos;
  readPos += 4;
  return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

void BlockReader::getBytes(void* dst, int n) {
  if (n <= 0) return;
  if (remaining() < n) {
    fillBytes(dst, 0, n);
    return;
  }
  copyBytes(dst, buffer.items + readPos, n);
  readPos += n;
}

uint32 BlockReader::checksum(bool partial) const {
  int end = partial ? readPos : (int)buffer.count;
  if (buffer.count < 3 || end <= 2) return 0xFFFFFFFFu;
  return crc32Update(0xFFFFFFFFu, buffer.items + 2, end - 2);
}
