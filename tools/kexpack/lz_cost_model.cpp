#include "lz_cost_model.h"

#include <algorithm>
#include <cmath>

namespace lz {
namespace {

// -log2 of the symbol's share within its code, with a little weight for unseen
// symbols so that they stay possible but dear; capped near the longest code,
// and never below one bit, the shortest code there is.
std::array<uint32_t, kTableLengths> prices(const SymbolCounts& counts) {
  constexpr double kUnseen = 0.3;
  std::array<uint32_t, kTableLengths> result;
  for (const CodeSection& code : kCodeSections) {
    double total = kUnseen * code.size;
    for (int i = code.offset; i < code.offset + code.size; ++i) total += counts.all[i];
    for (int i = code.offset; i < code.offset + code.size; ++i) {
      double bits = std::log2(total / (counts.all[i] + kUnseen));
      result[i] = static_cast<uint32_t>(std::lround(std::clamp(bits, 1.0, 17.0) * kCostScale));
    }
  }
  return result;
}

}  // namespace

void CostModel::build(const SymbolCounts& counts) {
  std::array<uint32_t, kTableLengths> price = prices(counts);
  const uint32_t* main = price.data();
  const uint32_t* slots = main + kDistanceOffset;
  const uint32_t* low = main + kLowBitsOffset;
  const uint32_t* repeat = main + kRepeatLengthOffset;

  for (int i = 0; i < 256; ++i) literal[i] = main[i];
  lastMatch = main[kLastMatch];
  for (int k = 0; k < 4; ++k) repeatMatch[k] = main[kRepeatMatch + k];
  for (uint32_t value = 0; value < 256; ++value) {
    int slot = lengthSlot(value);
    repeatLength[value] = repeat[slot] + kLengthExtraBits[slot] * kCostScale;
    fullLength[value] = main[kFullMatch + slot] + kLengthExtraBits[slot] * kCostScale;
  }
  for (int slot = 0; slot < kDistanceSymbols; ++slot) {
    int direct = kDistanceSlots.extraBits[slot] - (slot >= kFirstLowBitsSlot ? 4 : 0);
    distanceSlot[slot] = slots[slot] + direct * kCostScale;
  }
  for (int i = 0; i < 16; ++i) lowBits[i] = low[i];
  for (int slot = 0; slot < 8; ++slot) {
    for (uint32_t d = kShortDistanceBase[slot]; d < kShortDistanceBase[slot] + (1u << kShortDistanceBits[slot]); ++d)
      shortMatch[d] = main[kShortMatch + slot] + kShortDistanceBits[slot] * kCostScale;
  }
}

}  // namespace lz
