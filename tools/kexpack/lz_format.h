// Constants of the format 2.9 LZ stream as the decoder reads it, and the
// slot lookups the encoder needs to map lengths and distances onto symbols.
#pragma once
#include <array>
#include <cstdint>

namespace lz {

constexpr uint32_t kWindowSize = 1u << 22;
constexpr uint32_t kMaxDistance = kWindowSize;  // slot 59 with every extra bit set

constexpr int kMainSymbols = 299;
constexpr int kDistanceSymbols = 60;
constexpr int kLowBitsSymbols = 17;
constexpr int kRepeatLengthSymbols = 28;
constexpr int kPreSymbols = 20;
constexpr int kTableLengths = kMainSymbols + kDistanceSymbols + kLowBitsSymbols + kRepeatLengthSymbols;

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
constexpr int kMaxCodeLength = 15;

constexpr int kEndOfBlock = 256;
constexpr int kLastMatch = 258;
constexpr int kRepeatMatch = 259;  // + index into the recent distances
constexpr int kShortMatch = 263;   // + short distance slot
constexpr int kFullMatch = 271;    // + length slot
constexpr int kLowBitsRepeat = 16;  // low-bits symbol: reuse the last value 16 times

// A full match may carry at most 255 + 3 plus the distance bonus; 260 would let
// one symbol fill the decoder's window exactly up to its unflushed start, so we
// stay one below that.
constexpr int kMaxMatchLength = 259;
constexpr int kMinRepeatLength = 2;
constexpr int kMaxRepeatLength = 257;
constexpr uint32_t kMaxShortDistance = 256;

constexpr std::array<uint8_t, 28> kLengthBase = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
                                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::array<uint8_t, 28> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::array<uint8_t, 8> kShortDistanceBase = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::array<uint8_t, 8> kShortDistanceBits = {2, 2, 3, 4, 5, 6, 6, 6};

// Length slot of a length value 0..255 (value = length minus the symbol's minimum).
constexpr int lengthSlot(uint32_t value) {
  int slot = 0;
  while (slot + 1 < 28 && kLengthBase[slot + 1] <= value) ++slot;
  return slot;
}

struct DistanceSlots {
  std::array<uint32_t, kDistanceSymbols> base{};
  std::array<uint8_t, kDistanceSymbols> extraBits{};
};

constexpr DistanceSlots makeDistanceSlots() {
  constexpr int slotsPerBitCount[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots slots;
  uint32_t sum = 0;
  int slot = 0;
  for (int bits = 0; bits < 19; ++bits) {
    for (int i = 0; i < slotsPerBitCount[bits]; ++i, ++slot) {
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

// Slots from 10 up send their lowest 4 extra bits through the low-bits table.
constexpr int kFirstLowBitsSlot = 10;

// The decoder lengthens full matches by one from 0x2000 and by two from 0x40000.
constexpr uint32_t lengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}

constexpr uint32_t minFullMatchLength(uint32_t distance) { return 3 + lengthBonus(distance); }

}  // namespace lz
