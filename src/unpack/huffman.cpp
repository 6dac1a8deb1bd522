#include "unpack/huffman.h"

// Decode result of v for code length L (v >= limit[L - 1]).
static uint32 entryFor(const CanonicalCode& c, uint32 v, uint32 length) {
  uint32 i = c.firstIndex[length] + ((v - c.limit[length - 1]) >> (16 - length));
  // An incomplete code leaves values that no symbol owns.
  if (i >= c.symbolCount) i = 0;
  uint32 symbol = c.symbols[i];
  uint32 raw = c.rawBits != 0 ? c.rawBits[symbol] : 0;
  return symbol << 11 | raw << 6 | (length + raw);
}

uint32 CanonicalCode::search(uint32 v, uint32 minLength) const {
  // The lowest bit never takes part; it matters against a limit clamped to 0xFFFF.
  v &= 0xFFFE;
  uint32 length = minLength;
  while (length < 15 && v >= limit[length]) length++;
  return entryFor(*this, v, length);
}

void buildCanonical(const byte* lengths, uint32 count, CanonicalCode* c, const byte* rawBits) {
  uint32 counter[16] = {};
  uint32 next[16];
  for (uint32 i = 0; i < count; i++) {
    c->symbols[i] = 0;
    counter[lengths[i] & 15]++;
  }
  counter[0] = 0;
  c->limit[0] = 0;
  c->firstIndex[0] = 0;
  next[0] = 0;
  uint32 code = 0;
  for (uint32 length = 1; length < 16; length++) {
    code = 2 * (code + counter[length]);
    uint32 limit = code << (15 - length);
    c->limit[length] = limit > 0xFFFF ? 0xFFFF : limit;
    c->firstIndex[length] = c->firstIndex[length - 1] + counter[length - 1];
    next[length] = c->firstIndex[length];
  }
  for (uint32 i = 0; i < count; i++) {
    uint32 length = lengths[i] & 15;
    if (length != 0) c->symbols[next[length]++] = (uint16)i;
  }
  c->symbolCount = count;
  c->rawBits = rawBits;
}

void fillFastTable(const CanonicalCode& c, uint32* fast, uint32 fastBits) {
  // Lengths up to fastBits own consecutive prefix ranges from limit[L - 1]
  // to limit[L], each code a run of 2^(fastBits - L) prefixes. Beyond an
  // over-full code's clamped limit nothing is left; past the last such range
  // the codes are longer.
  const uint32 size = 1u << fastBits, shift = 16 - fastBits;
  uint32 prefix = 0;
  for (uint32 length = 1; length <= fastBits; length++) {
    if (c.limit[length] == c.limit[length - 1]) continue;
    uint32 end = c.limit[length] == 0xFFFF ? size : c.limit[length] >> shift;
    uint32 run = 1u << (fastBits - length);
    for (uint32 i = c.firstIndex[length]; prefix < end; i++) {
      uint32 symbol = c.symbols[i];
      uint32 raw = c.rawBits != 0 ? c.rawBits[symbol] : 0;
      uint32 e = symbol << 11 | raw << 6 | (length + raw);
      for (uint32 k = 0; k < run; k++) fast[prefix++] = e;
    }
  }
  while (prefix < size) fast[prefix++] = 0;
}
