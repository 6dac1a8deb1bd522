#include "unpack/huffman.h"

// Decode result of v for code length L (v >= limit[L - 1]).
static uint32 entryFor(const HuffmanTable& t, uint32 v, uint32 length) {
  uint32 i = t.firstIndex[length] + ((v - t.limit[length - 1]) >> (16 - length));
  // An incomplete code leaves values that no symbol owns.
  if (i >= t.symbolCount) i = 0;
  uint32 symbol = t.symbols[i];
  uint32 raw = t.rawBits != 0 ? t.rawBits[symbol] : 0;
  return symbol << 11 | raw << 6 | (length + raw);
}

uint32 HuffmanTable::lookupLong(uint32 v) const {
  // The lowest bit never takes part; it matters against a limit clamped to 0xFFFF.
  v &= 0xFFFE;
  uint32 length = HUFFMAN_FAST_BITS + 1;
  while (length < 15 && v >= limit[length]) length++;
  return entryFor(*this, v, length);
}

void buildTable(const byte* lengths, uint32 count, HuffmanTable* t, const byte* rawBits) {
  uint32 counter[16] = {};
  uint32 next[16];
  for (uint32 i = 0; i < count; i++) {
    t->symbols[i] = 0;
    counter[lengths[i] & 15]++;
  }
  counter[0] = 0;
  t->limit[0] = 0;
  t->firstIndex[0] = 0;
  next[0] = 0;
  uint32 code = 0;
  for (uint32 length = 1; length < 16; length++) {
    code = 2 * (code + counter[length]);
    uint32 limit = code << (15 - length);
    t->limit[length] = limit > 0xFFFF ? 0xFFFF : limit;
    t->firstIndex[length] = t->firstIndex[length - 1] + counter[length - 1];
    next[length] = t->firstIndex[length];
  }
  for (uint32 i = 0; i < count; i++) {
    uint32 length = lengths[i] & 15;
    if (length != 0) t->symbols[next[length]++] = (uint16)i;
  }
  t->symbolCount = count;
  t->rawBits = rawBits;

  // Lengths up to FAST_BITS own consecutive prefix ranges from limit[L - 1]
  // to limit[L], each code a run of 2^(FAST_BITS - L) prefixes. Beyond an
  // over-full code's clamped limit nothing is left; past the last such range
  // the codes are longer.
  const uint32 shift = 16 - HUFFMAN_FAST_BITS;
  uint32 prefix = 0;
  for (uint32 length = 1; length <= HUFFMAN_FAST_BITS; length++) {
    if (t->limit[length] == t->limit[length - 1]) continue;
    uint32 end = t->limit[length] == 0xFFFF ? 1u << HUFFMAN_FAST_BITS : t->limit[length] >> shift;
    uint32 run = 1u << (HUFFMAN_FAST_BITS - length);
    for (uint32 i = t->firstIndex[length]; prefix < end; i++) {
      uint32 symbol = t->symbols[i];
      uint32 raw = rawBits != 0 ? rawBits[symbol] : 0;
      uint32 e = symbol << 11 | raw << 6 | (length + raw);
      for (uint32 k = 0; k < run; k++) t->fast[prefix++] = e;
    }
  }
  while (prefix < (1u << HUFFMAN_FAST_BITS)) t->fast[prefix++] = 0;
}
