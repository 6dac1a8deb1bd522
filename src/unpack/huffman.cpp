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

  // The code length only grows with v, so one walk over the prefixes finds it.
  const uint32 shift = 16 - HUFFMAN_FAST_BITS;
  uint32 length = 1;
  for (uint32 prefix = 0; prefix < (1u << HUFFMAN_FAST_BITS); prefix++) {
    uint32 v = prefix << shift;
    while (length <= HUFFMAN_FAST_BITS && v >= t->limit[length]) length++;
    t->fast[prefix] = length <= HUFFMAN_FAST_BITS ? entryFor(*t, v, length) : 0;
  }
}
