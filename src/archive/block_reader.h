// One block header being read: the bytes taken from the archive so far and a
// read position over them. Every getter is bounds-checked: past the bytes read
// it yields zeros and does not move. An encrypted header is read in whole
// cipher blocks and decrypted as it arrives.
#pragma once
#include "crypt/aes.h"
#include "platform/file.h"
#include "platform/text.h"

class BlockReader {
 public:
  // cipher: null for a header in clear.
  BlockReader(File* source, AesCbcDecryptor* cipher);
  ~BlockReader();

  // Appends up to n bytes from the source; returns how many arrived. Encrypted:
  // what is missing is read and decrypted in whole blocks, and the n bytes count
  // as arrived when any did.
  int read(int n);
  byte get1();
  uint16 get2();
  uint32 get4();
  void getBytes(void* dst, int n);
  // CRC-32 (seeded, not complemented) over bytes 2 .. end, where end is the read
  // position when partial, else everything read; 0xFFFFFFFF below 3 bytes.
  uint32 checksum(bool partial) const;

  int dataSize() const { return size; }
  // The bytes taken from the archive: the data size rounded up to whole cipher blocks when encrypted.
  int bufferSize() const { return (int)buffer.count; }
  int position() const { return readPos; }
  int remaining() const { return size - readPos; }

 private:
  File* source;
  AesCbcDecryptor* cipher;
  GrowArray<byte> buffer;
  int size;
  int readPos;
};
