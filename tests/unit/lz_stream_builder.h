// Test-only writer of format 2.9 LZ streams, an in-memory UnpackIo and a
// byte-by-byte model of the window, to hand-build decoder inputs.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "unpack/unpack_io.h"

namespace lztest {

// Most-significant-bit-first writer.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int usedBits = 0;  // bits used in the last byte, 0 = a new byte is needed

  void put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (usedBits == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> usedBits);
      usedBits = (usedBits + 1) & 7;
    }
  }
  void alignToByte() { usedBits = 0; }
};

// Canonical codes for a list of lengths: shorter codes first, equal lengths by
// symbol value (the decoder's ordering).
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  int counts[16] = {};
  for (uint8_t l : lengths) counts[l]++;
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) {
    code = (code + counts[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

enum { MAIN = 299, DIST = 60, LOW = 17, REP = 28, ALL = 404 };

const uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Distance slots written out independently of the decoder's builder.
inline uint32_t distanceSlotBase(int slot) {
  if (slot < 4) return slot;
  if (slot < 34) {
    int k = (slot - 2) / 2;
    return (slot & 1) ? 3u << k : 2u << k;
  }
  if (slot < 48) return 131072 + 65536 * (slot - 34);
  return 1048576 + 262144 * (slot - 48);
}
inline int distanceSlotBits(int slot) {
  if (slot < 4) return 0;
  if (slot < 34) return (slot - 2) / 2;
  return slot < 48 ? 16 : 18;
}
// Slot of a distance - 1 value.
inline int distanceSlotOf(uint32_t d) {
  int slot = 59;
  while (distanceSlotBase(slot) > d) slot--;
  return slot;
}

// Flat tables: every symbol of each code gets the same length.
inline std::vector<uint8_t> flatLengths(uint8_t mainLength = 9) {
  std::vector<uint8_t> l(ALL);
  std::fill(l.begin(), l.begin() + MAIN, mainLength);
  std::fill(l.begin() + MAIN, l.begin() + MAIN + DIST, 6);
  std::fill(l.begin() + MAIN + DIST, l.begin() + MAIN + DIST + LOW, 5);
  std::fill(l.begin() + MAIN + DIST + LOW, l.end(), 5);
  return l;
}

// Builds an LZ stream symbol by symbol with the current tables.
struct LzStreamBuilder {
  BitWriter out;
  std::vector<uint8_t> lengths = std::vector<uint8_t>(ALL);
  std::vector<uint32_t> mainCodes, distCodes, lowCodes, repCodes;
  std::vector<uint8_t> mainLen, distLen, lowLen, repLen;

  // A table block. With delta, each written length is (new - previous) mod 16
  // and the header asks the decoder to add the previous block's lengths.
  void tables(const std::vector<uint8_t>& newLengths, bool delta = false) {
    out.alignToByte();
    out.put(0, 1);
    out.put(delta ? 1 : 0, 1);
    // Pre-code: symbols 0..19 all of length 5, so code = symbol.
    for (int i = 0; i < 20; i++) out.put(5, 4);
    for (int i = 0; i < ALL; i++) {
      uint8_t previous = delta ? lengths[i] : 0;
      out.put((newLengths[i] - previous) & 15, 5);
    }
    lengths = newLengths;
    split();
  }
  void split() {
    mainLen.assign(lengths.begin(), lengths.begin() + MAIN);
    distLen.assign(lengths.begin() + MAIN, lengths.begin() + MAIN + DIST);
    lowLen.assign(lengths.begin() + MAIN + DIST, lengths.begin() + MAIN + DIST + LOW);
    repLen.assign(lengths.begin() + MAIN + DIST + LOW, lengths.end());
    mainCodes = canonicalCodes(mainLen);
    distCodes = canonicalCodes(distLen);
    lowCodes = canonicalCodes(lowLen);
    repCodes = canonicalCodes(repLen);
  }
  void symbol(int s) { out.put(mainCodes[s], mainLen[s]); }
  void literal(uint8_t b) { symbol(b); }
  void literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) literal(b);
  }
  // Symbol 256 and the end bits: "1" new tables follow, "00" end of file keeping
  // the tables, "01" end of file with new tables for the next solid file.
  void endOfBlock(uint32_t bits, int count) {
    symbol(256);
    out.put(bits, count);
  }
  // Full match of the coded length (bonus excluded: the decoder adds it for
  // long distances). lowBits >= 0 writes that low-bits symbol for slots >= 10;
  // -1 writes none (a repeat of the last low bits is running).
  void match(uint32_t codedLength, uint32_t distance, int lowBitsSymbol = -2) {
    uint32_t l = codedLength - 3;
    int lslot = 27;
    while (kLengthBase[lslot] > l) lslot--;
    symbol(271 + lslot);
    if (kLengthBits[lslot]) out.put(l - kLengthBase[lslot], kLengthBits[lslot]);
    uint32_t d = distance - 1;
    int dslot = distanceSlotOf(d);
    out.put(distCodes[dslot], distLen[dslot]);
    uint32_t extra = d - distanceSlotBase(dslot);
    int bits = distanceSlotBits(dslot);
    if (dslot < 10) {
      if (bits) out.put(extra, bits);
      return;
    }
    if (bits > 4) out.put(extra >> 4, bits - 4);
    if (lowBitsSymbol == -2) lowBitsSymbol = (int)(extra & 15);
    if (lowBitsSymbol >= 0) out.put(lowCodes[lowBitsSymbol], lowLen[lowBitsSymbol]);
  }
  // Symbols 259-262 with the repeat-length slot and its extra bits.
  void repeat(int index, int lengthSlot, uint32_t extra = 0) {
    symbol(259 + index);
    out.put(repCodes[lengthSlot], repLen[lengthSlot]);
    if (kLengthBits[lengthSlot]) out.put(extra, kLengthBits[lengthSlot]);
  }
  std::vector<uint8_t> bytes() const { return out.bytes; }
};

// Model of the decoder's output: a copy is one byte after the other.
struct OutputModel {
  std::vector<uint8_t> data;
  void literal(uint8_t b) { data.push_back(b); }
  void copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) data.push_back(data[data.size() - distance]);
  }
};

// Packed bytes in (in pieces of at most `chunk`), unpacked bytes out.
struct MemoryIo : UnpackIo {
  std::vector<uint8_t> packed;
  size_t readPos = 0;
  int chunk = 1 << 30;
  int readCalls = 0;
  std::vector<uint8_t> output;
  int writeCalls = 0;

  void setPacked(const std::vector<uint8_t>& bytes) {
    packed = bytes;
    readPos = 0;
  }
  int readPacked(uint8_t* buffer, int count) override {
    readCalls++;
    size_t n = std::min<size_t>({(size_t)count, (size_t)chunk, packed.size() - readPos});
    std::copy(packed.begin() + readPos, packed.begin() + readPos + n, buffer);
    readPos += n;
    return (int)n;
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    writeCalls++;
    output.insert(output.end(), buffer, buffer + count);
  }
};

}  // namespace lztest
