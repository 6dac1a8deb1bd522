// Canonical prefix codes of the format 2.9 decoder, built from code lengths.
#pragma once
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/lz_format.h"

enum { HUFFMAN_MAX_SYMBOLS = MAIN_SYMBOLS };

// A decode result packs the symbol, its code length and the number of raw
// bits that the alphabet puts right after that symbol's code, so that one
// lookup yields both: bits 0-5 code length + raw bits, 6-10 raw bits, 11- symbol.
inline uint32 entryBits(uint32 e) { return e & 63; }
inline uint32 entryRawBits(uint32 e) { return (e >> 6) & 31; }
inline uint32 entrySymbol(uint32 e) { return e >> 11; }

// The code itself: enough to decode any input by searching the limits.
struct CanonicalCode {
  uint32 symbolCount;
  // limit[L]: one past the largest left-justified 16-bit code of length L or
  // less, clamped to 0xFFFF; non-decreasing in L.
  uint32 limit[16];
  uint32 firstIndex[16];  // index in symbols of the first code of length L
  uint16 symbols[HUFFMAN_MAX_SYMBOLS];  // by code length, then by value
  const byte* rawBits;  // per symbol, or 0 when the alphabet has none

  // Decode result for the next 16 bits v, searching lengths from minLength up.
  uint32 search(uint32 v, uint32 minLength) const;
};

// lengths[0..count-1] are 0..15, 0 for an absent symbol; count <= HUFFMAN_MAX_SYMBOLS.
// rawBits (count entries, at most 18 each, or 0) stays referenced by the code.
void buildCanonical(const byte* lengths, uint32 count, CanonicalCode* code, const byte* rawBits);
// Decode results for every value of the first fastBits bits whose code is not
// longer; 0 where it is.
void fillFastTable(const CanonicalCode& code, uint32* fast, uint32 fastBits);

// A code with a lookup table for its first FastBits bits. Each alphabet gets
// its own size: a table costs its whole size to fill at every table block.
template <uint32 FastBits>
struct HuffmanTable : CanonicalCode {
  uint32 fast[1 << FastBits];

  // Decode result for the next 16 bits v. Every input gives a symbol below
  // symbolCount, whatever the lengths were: over-full and incomplete codes
  // decode to some symbol, never out of bounds.
  uint32 lookup(uint32 v) const {
    uint32 e = fast[v >> (16 - FastBits)];
    return e != 0 ? e : search(v, FastBits + 1);
  }
};

template <uint32 FastBits>
void buildTable(const byte* lengths, uint32 count, HuffmanTable<FastBits>* table, const byte* rawBits = 0) {
  buildCanonical(lengths, count, table, rawBits);
  fillFastTable(*table, table->fast, FastBits);
}

// Reads one symbol's code (not its raw bits).
template <uint32 FastBits>
uint32 decodeSymbol(BitReader& input, const HuffmanTable<FastBits>& table) {
  uint32 e = table.lookup(input.peek16());
  input.skipBits(entryBits(e) - entryRawBits(e));
  return entrySymbol(e);
}
