/*
 * Collects one block header's bytes from a File into a growing buffer and lets the parsers take
 * little-endian fields from it. read appends bytes: in clear directly, or, when encrypted, in
 * whole 16-byte blocks decrypted in place. size counts the bytes treated as arrived, and readPos
 * walks over them. checksum hashes the same buffer after the stored CRC.
 */
#include "archive/block_reader.h"

#include "crypt/crc32.h"

BlockReader::BlockReader(File* source, AesCbcDecryptor* cipher) : source(source), cipher(cipher), size(0), readPos(0) {
  buffer.init();
}

BlockReader::~BlockReader() { buffer.release(); }

int BlockReader::read(int n) {
  if (n <= 0) return 0;
  if (!cipher) {
    buffer.reserve(buffer.count + n);
    int got = source->read(buffer.items + buffer.count, n);
    if (got <= 0) return 0;
    buffer.count += got;
    size += got;
    return got;
  }
  // When encrypted, count can run ahead of size because earlier calls read whole blocks, so only
  // the shortfall is fetched. Example: size 7 and count 16: read(6) fetches nothing; read(20)
  // misses 11 and requests 16.
  if (size + n > (int)buffer.count) {
    int missing = size + n - (int)buffer.count;
    int request = (missing + AES_BLOCK_SIZE - 1) & ~(AES_BLOCK_SIZE - 1);
    buffer.reserve(buffer.count + request);
    byte* start = buffer.items + buffer.count;
    // A short read leaves zeros, never stale memory, under the bytes that count as read.
    fillBytes(start, 0, request);
    if (source->read(start, request) <= 0) return 0;
    aesDecryptCbc(cipher, start, request);
    buffer.count += request;
  }
  size += n;
  return n;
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
  int end = partial ? readPos : size;
  // Bytes 0 and 1 hold the stored CRC and are skipped, so with nothing after them the seed comes
  // back unchanged.
  if (size < 3 || end <= 2) return 0xFFFFFFFFu;
  return crc32Update(0xFFFFFFFFu, buffer.items + 2, end - 2);
}
