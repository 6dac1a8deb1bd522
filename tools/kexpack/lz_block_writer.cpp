#include "lz_block_writer.h"

#include "lz_huffman_encoder.h"

namespace lz {
namespace {

constexpr int kDistanceOffset = kMainSymbols;
constexpr int kLowBitsOffset = kDistanceOffset + kDistanceSymbols;
constexpr int kRepeatLengthOffset = kLowBitsOffset + kLowBitsSymbols;

int shortDistanceSlot(uint32_t distance) {
  int slot = 7;
  while (kShortDistanceBase[slot] > distance - 1) --slot;
  return slot;
}

bool sendsLowBits(const Token& token) {
  return token.kind == TokenKind::full && distanceSlot(token.distance) >= kFirstLowBitsSlot;
}

uint32_t lowBitsOf(uint32_t distance) { return (distance - 1) & 15; }

template <size_t N>
uint64_t codedBits(const std::array<uint32_t, N>& counts, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (size_t i = 0; i < N; ++i) bits += uint64_t{counts[i]} * lengths[i];
  return bits;
}

template <size_t N>
bool allCoded(const std::array<uint32_t, N>& counts, const uint8_t* lengths) {
  for (size_t i = 0; i < N; ++i) {
    if (counts[i] != 0 && lengths[i] == 0) return false;
  }
  return true;
}

bool allCoded(const SymbolCounts& counts, const TableLengths& lengths) {
  return allCoded(counts.main, lengths.data()) && allCoded(counts.distance, lengths.data() + kDistanceOffset) &&
         allCoded(counts.lowBits, lengths.data() + kLowBitsOffset) &&
         allCoded(counts.repeatLength, lengths.data() + kRepeatLengthOffset);
}

template <size_t N>
void addCounts(std::array<uint32_t, N>& to, const std::array<uint32_t, N>& from) {
  for (size_t i = 0; i < N; ++i) to[i] += from[i];
}

}  // namespace

SymbolCounts& SymbolCounts::operator+=(const SymbolCounts& other) {
  addCounts(main, other.main);
  addCounts(distance, other.distance);
  addCounts(lowBits, other.lowBits);
  addCounts(repeatLength, other.repeatLength);
  return *this;
}

uint64_t codedBits(const SymbolCounts& counts, const TableLengths& lengths) {
  return codedBits(counts.main, lengths.data()) + codedBits(counts.distance, lengths.data() + kDistanceOffset) +
         codedBits(counts.lowBits, lengths.data() + kLowBitsOffset) +
         codedBits(counts.repeatLength, lengths.data() + kRepeatLengthOffset);
}

TableLengths fitLengths(const SymbolCounts& counts) {
  TableLengths lengths{};
  std::span<uint8_t> all(lengths);
  buildCodeLengths(counts.main, all.subspan(0, kMainSymbols), kMaxCodeLength);
  buildCodeLengths(counts.distance, all.subspan(kDistanceOffset, kDistanceSymbols), kMaxCodeLength);
  buildCodeLengths(counts.lowBits, all.subspan(kLowBitsOffset, kLowBitsSymbols), kMaxCodeLength);
  buildCodeLengths(counts.repeatLength, all.subspan(kRepeatLengthOffset, kRepeatLengthSymbols), kMaxCodeLength);
  return lengths;
}


void BlockWriter::startFresh() {
  hasTables_ = false;
  lengths_.fill(0);
  lastLowBits_ = 0;
}

std::vector<int8_t> BlockWriter::planLowBits(std::span<const Token> tokens, int lastLowBits) const {
  std::vector<uint8_t> values;
  for (const Token& token : tokens) {
    if (sendsLowBits(token)) values.push_back(static_cast<uint8_t>(lowBitsOf(token.distance)));
  }
  // Symbol 16 stands for the last sent value in this match and the next 15;
  // it only pays (and is only safe) when all sixteen are at hand.
  std::vector<int8_t> plan(values.size());
  for (size_t i = 0; i < values.size();) {
    size_t run = 0;
    while (run < 16 && i + run < values.size() && values[i + run] == lastLowBits) ++run;
    if (run == 16) {
      plan[i] = kLowBitsRepeat;
      for (size_t k = 1; k < 16; ++k) plan[i + k] = -1;
      i += 16;
    } else {
      plan[i] = static_cast<int8_t>(values[i]);
      lastLowBits = values[i];
      ++i;
    }
  }
  return plan;
}

SymbolCounts countSymbols(std::span<const Token> tokens, const std::vector<int8_t>* lowBitsPlan) {
  SymbolCounts counts;
  ++counts.main[kEndOfBlock];  // every block ends with one: new tables or end of file
  if (lowBitsPlan) {
    for (int8_t symbol : *lowBitsPlan) {
      if (symbol >= 0) ++counts.lowBits[symbol];
    }
  }
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::literal:
        ++counts.main[token.value];
        break;
      case TokenKind::last:
        ++counts.main[kLastMatch];
        break;
      case TokenKind::shortMatch:
        ++counts.main[kShortMatch + shortDistanceSlot(token.distance)];
        break;
      case TokenKind::repeat:
        ++counts.main[kRepeatMatch + token.value];
        ++counts.repeatLength[lengthSlot(token.length - kMinRepeatLength)];
        break;
      case TokenKind::full:
        ++counts.main[kFullMatch + lengthSlot(token.length - minFullMatchLength(token.distance))];
        ++counts.distance[distanceSlot(token.distance)];
        if (!lowBitsPlan && sendsLowBits(token)) ++counts.lowBits[lowBitsOf(token.distance)];
        break;
    }
  }
  return counts;
}

void BlockWriter::setTables(const TableLengths& lengths) {
  lengths_ = lengths;
  std::span<const uint8_t> all(lengths_);
  std::span<uint16_t> codes(codes_);
  assignCanonicalCodes(all.subspan(0, kMainSymbols), codes.subspan(0, kMainSymbols));
  assignCanonicalCodes(all.subspan(kDistanceOffset, kDistanceSymbols), codes.subspan(kDistanceOffset, kDistanceSymbols));
  assignCanonicalCodes(all.subspan(kLowBitsOffset, kLowBitsSymbols), codes.subspan(kLowBitsOffset, kLowBitsSymbols));
  assignCanonicalCodes(all.subspan(kRepeatLengthOffset, kRepeatLengthSymbols),
                       codes.subspan(kRepeatLengthOffset, kRepeatLengthSymbols));
  hasTables_ = true;
  lastLowBits_ = 0;  // the decoder resets its low-bits state with every table block
}

void BlockWriter::writeBlock(BitWriter& out, std::span<const Token> tokens) {
  std::vector<int8_t> freshPlan = planLowBits(tokens, 0);
  SymbolCounts freshCounts = countSymbols(tokens, &freshPlan);
  TableLengths freshLengths = fitLengths(freshCounts);
  if (hasTables_) {
    std::vector<int8_t> keptPlan = planLowBits(tokens, lastLowBits_);
    SymbolCounts keptCounts = countSymbols(tokens, &keptPlan);
    // Switching costs the end-of-block code, one bit and the alignment.
    uint64_t switchBits = lengths_[kEndOfBlock] + 1 + 4;
    uint64_t freshBits = switchBits + writeTableBlock(nullptr, freshLengths, lengths_) + codedBits(freshCounts, freshLengths);
    if (allCoded(keptCounts, lengths_) && codedBits(keptCounts, lengths_) <= freshBits) {
      writeTokens(out, tokens, keptPlan);
      return;
    }
    out.write(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
    out.write(1, 1);
    out.alignToByte();
  }
  writeTableBlock(&out, freshLengths, lengths_);
  setTables(freshLengths);
  writeTokens(out, tokens, freshPlan);
}

void BlockWriter::writeTokens(BitWriter& out, std::span<const Token> tokens, const std::vector<int8_t>& lowBitsPlan) {
  auto put = [&](int index) { out.write(codes_[index], lengths_[index]); };
  size_t lowBitsIndex = 0;
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::literal:
        put(token.value);
        break;
      case TokenKind::last:
        put(kLastMatch);
        break;
      case TokenKind::shortMatch: {
        int slot = shortDistanceSlot(token.distance);
        put(kShortMatch + slot);
        out.write(token.distance - 1 - kShortDistanceBase[slot], kShortDistanceBits[slot]);
        break;
      }
      case TokenKind::repeat: {
        uint32_t value = token.length - kMinRepeatLength;
        int slot = lengthSlot(value);
        put(kRepeatMatch + token.value);
        put(kRepeatLengthOffset + slot);
        out.write(value - kLengthBase[slot], kLengthExtraBits[slot]);
        break;
      }
      case TokenKind::full: {
        uint32_t value = token.length - minFullMatchLength(token.distance);
        int slot = lengthSlot(value);
        put(kFullMatch + slot);
        out.write(value - kLengthBase[slot], kLengthExtraBits[slot]);
        int distanceSlotIndex = distanceSlot(token.distance);
        uint32_t extra = token.distance - 1 - kDistanceSlots.base[distanceSlotIndex];
        int extraBits = kDistanceSlots.extraBits[distanceSlotIndex];
        put(kDistanceOffset + distanceSlotIndex);
        if (distanceSlotIndex < kFirstLowBitsSlot) {
          out.write(extra, extraBits);
        } else {
          out.write(extra >> 4, extraBits - 4);
          int8_t symbol = lowBitsPlan[lowBitsIndex++];
          if (symbol >= 0) put(kLowBitsOffset + symbol);
          if (symbol >= 0 && symbol != kLowBitsRepeat) lastLowBits_ = symbol;
        }
        break;
      }
    }
  }
}

void BlockWriter::writeEndOfFile(BitWriter& out) {
  out.write(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
  out.write(0, 2);  // end of file; the next solid file keeps these tables
  out.alignToByte();
}

}  // namespace lz
