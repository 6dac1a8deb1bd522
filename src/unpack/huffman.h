// Canonical prefix codes of the format 2.9 decoder, built from code lengths.
#pragma once
#include "platform/types.h"
#include "unpack/bit_reader.h"

enum {
  HUFFMAN_MAX_SYMBOLS = 299,
  // Codes up to this length decode with one table lookup.
  HUFFMAN_FAST_BITS = 10,
};

// A decode result packs the symbol, its code length and the number of raw
// bits that the alphabet puts right after that symbol's code, so that one
// lookup yields both: bits 0-5 code length + raw bits, 6-10 raw bits, 11- symbol.
inline uint32 entryBits(uint32 e) { return e & 63; }
inline uint32 entryRawBits(uint32 e) { return (e >> 6) & 31; }
inline uint32 entrySymbol(uint32 e) { return e >> 11; }

struct HuffmanTable {
  uint32 symbolCount;
  // limit[L]: one past the largest left-justified 16-bit code of length L or
  // less, clamped to 0xFFFF; non-decreasing in L.
  uint32 limit[16];
  uint32 firstIndex[16];  // index in symbols of the first code of length L
  uint16 symbols[HUFFMAN_MAX_SYMBOLS];  // by code length, then by value
  const byte* rawBits;  // per symbol, or 0 when the alphabet has none
  // Decode result for each value of the first FAST_BITS bits whose code is
  // not longer; 0 where it is.
  uint32 fast[1 << HUFFMAN_FAST_BITS];

  // Decode result for the next 16 bits v. Every input gives a symbol below
  // symbolCount, whatever the lengths were: over-full and incomplete codes
  // decode to some symbol, never out of bounds.
  uint32 lookup(uint32 v) const {
    uint32 e = fast[v >> (16 - HUFFMAN_FAST_BITS)];
    return e != 0 ? e : lookupLong(v);
  }
  uint32 lookupLong(uint32 v) const;
};

// lengths[0..count-1] are 0..15, 0 for an absent symbol; count <= HUFFMAN_MAX_SYMBOLS.
// rawBits (count entries, at most 18 each, or 0) stays referenced by the table.
void buildTable(const byte* lengths, uint32 count, HuffmanTable* table, const byte* rawBits = 0);

// Reads one symbol's code (not its raw bits).
inline uint32 decodeSymbol(BitReader& input, const HuffmanTable& table) {
  uint32 e = table.lookup(input.peek16());
  input.skipBits(entryBits(e) - entryRawBits(e));
  return entrySymbol(e);
}
