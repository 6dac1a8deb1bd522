// The format 2.9 LZ constants (one definition, shared with the decoder) under
// the encoder's names, and the slot lookups the encoder needs to map lengths and
// distances onto symbols.
#pragma once
#include <array>
#include <cstdint>

#include "unpack/lz_format.h"

namespace lz {

constexpr uint32_t kWindowSize = LZ_WINDOW_SIZE;
constexpr uint32_t kMaxDistance = kWindowSize;  // slot 59 with every extra bit set

constexpr int kMainSymbols = MAIN_SYMBOLS;
constexpr int kDistanceSymbols = DISTANCE_SYMBOLS;
constexpr int kLowBitsSymbols = LOW_BITS_SYMBOLS;
constexpr int kRepeatLengthSymbols = REPEAT_LENGTH_SYMBOLS;
constexpr int kPreSymbols = PRE_SYMBOLS;
constexpr int kTableLengths = TABLE_LENGTHS;

// A table block's lengths hold the four codes one after the other; symbol
// statistics and code tables are indexed the same way.
constexpr int kDistanceOffset = kMainSymbols;
constexpr int kLowBitsOffset = kDistanceOffset + kDistanceSymbols;
constexpr int kRepeatLengthOffset = kLowBitsOffset + kLowBitsSymbols;
struct CodeSection {
  int offset, size;
};
constexpr CodeSection kCodeSections[4] = {{0, kMainSymbols},
                                          {kDistanceOffset, kDistanceSymbols},
                                          {kLowBitsOffset, kLowBitsSymbols},
                                          {kRepeatLengthOffset, kRepeatLengthSymbols}};
constexpr int kMaxCodeLength = MAX_CODE_LENGTH;

constexpr int kEndOfBlock = END_OF_BLOCK_SYMBOL;
constexpr int kFilterRecord = FILTER_SYMBOL;
constexpr int kLastMatch = LAST_MATCH_SYMBOL;
constexpr int kRepeatMatch = REPEAT_MATCH_SYMBOL;
constexpr int kShortMatch = SHORT_MATCH_SYMBOL;
constexpr int kFullMatch = FIRST_LENGTH_SYMBOL;
constexpr int kLowBitsRepeat = LOW_BITS_REPEAT_SYMBOL;

// A full match may carry at most 255 + 3 plus the distance bonus; 260 would let
// one symbol fill the decoder's window exactly up to its unflushed start, so we
// stay one below that.
constexpr int kMaxMatchLength = 259;
constexpr int kMinRepeatLength = 2;
constexpr int kMaxRepeatLength = 257;
constexpr uint32_t kMaxShortDistance = 256;

inline constexpr const auto& kLengthBase = lengthBase;
inline constexpr const auto& kLengthExtraBits = lengthExtraBits;
inline constexpr const auto& kShortDistanceBase = shortDistanceBase;
inline constexpr const auto& kShortDistanceBits = shortDistanceBits;

// Length slot of a length value 0..255 (value = length minus the symbol's minimum).
constexpr int lengthSlot(uint32_t value) {
  int slot = 0;
  while (slot + 1 < LENGTH_SLOTS && kLengthBase[slot + 1] <= value) ++slot;
  return slot;
}

struct DistanceSlots {
  std::array<uint32_t, kDistanceSymbols> base{};
  std::array<uint8_t, kDistanceSymbols> extraBits{};
};

constexpr DistanceSlots makeDistanceSlots() {
  DistanceSlots slots;
  uint32_t sum = 0;
  int slot = 0;
  for (int bits = 0; bits < DISTANCE_BIT_COUNTS; ++bits) {
    for (int i = 0; i < distanceSlotsPerBitCount[bits]; ++i, ++slot) {
      slots.base[slot] = sum;
      slots.extraBits[slot] = static_cast<uint8_t>(bits);
      sum += 1u << bits;
    }
  }
  return slots;
}

inline constexpr DistanceSlots kDistanceSlots = makeDistanceSlots();

// Slot of a distance 1..kMaxDistance; the decoder adds 1 to the slot base.
inline int distanceSlot(uint32_t distance) {
  uint32_t x = distance - 1;
  if (x < 4) return static_cast<int>(x);
  if (x < 131072) {
    int k = 30 - __builtin_clz(x);  // floor(log2 x) - 1
    return 2 * k + 2 + static_cast<int>((x >> k) & 1);
  }
  if (x < 1048576) return 34 + static_cast<int>((x - 131072) >> 16);
  return 48 + static_cast<int>((x - 1048576) >> 18);
}

constexpr int kFirstLowBitsSlot = FIRST_LOW_BITS_SLOT;

constexpr uint32_t lengthBonus(uint32_t distance) {
  return (distance >= LONG_DISTANCE_1 ? 1u : 0u) + (distance >= LONG_DISTANCE_2 ? 1u : 0u);
}

constexpr uint32_t minFullMatchLength(uint32_t distance) { return 3 + lengthBonus(distance); }

}  // namespace lz
