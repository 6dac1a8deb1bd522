// Symbol prices for the optimal parser, in 1/16 bit, from symbol statistics.
#pragma once
#include <array>
#include <cstdint>

#include "lz_block_writer.h"
#include "lz_format.h"

namespace lz {

constexpr uint32_t kCostScale = 16;

struct CostModel {
  std::array<uint32_t, 256> literal;
  uint32_t lastMatch;
  std::array<uint32_t, 4> repeatMatch;
  std::array<uint32_t, 256> repeatLength;  // by length - 2, extra bits included
  std::array<uint32_t, 256> fullLength;    // main symbol and extra bits, by length value
  std::array<uint32_t, kDistanceSymbols> distanceSlot;  // with the directly sent extra bits
  std::array<uint32_t, 16> lowBits;
  std::array<uint32_t, kMaxShortDistance> shortMatch;  // by distance - 1

  void build(const SymbolCounts& counts);

  uint32_t distanceCost(uint32_t distance) const {
    int slot = lz::distanceSlot(distance);
    uint32_t cost = distanceSlot[slot];
    if (slot >= kFirstLowBitsSlot) cost += lowBits[(distance - 1) & 15];
    return cost;
  }
};

}  // namespace lz
