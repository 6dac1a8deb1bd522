// Rough bit costs for parsers that decide without statistics.
#pragma once
#include <cstdint>

#include "lz_format.h"
#include "lz_token.h"

namespace lz {

inline int estimatedLengthBits(uint32_t value) { return 4 + kLengthExtraBits[lengthSlot(value)]; }

inline int estimatedDistanceBits(uint32_t distance) { return 5 + kDistanceSlots.extraBits[distanceSlot(distance)]; }

constexpr int kEstimatedLiteralBits = 8;

// Bits a token is expected to cost.
inline int estimatedTokenBits(const Token& token) {
  switch (token.kind) {
    case TokenKind::literal:
      return kEstimatedLiteralBits;
    case TokenKind::last:
      return 5;
    case TokenKind::repeat:
      return 5 + token.value + estimatedLengthBits(token.length - kMinRepeatLength);
    case TokenKind::shortMatch:
      return 7 + (token.distance > 8 ? 4 : 2);
    case TokenKind::full:
      return 5 + estimatedLengthBits(token.length - minFullMatchLength(token.distance)) +
             estimatedDistanceBits(token.distance);
    case TokenKind::filter:  // never priced: records are placed after parsing
      return 0;
  }
  return 0;
}

// Bits saved against sending the covered bytes as literals.
inline int estimatedGain(const Token& token) {
  return static_cast<int>(token.length) * kEstimatedLiteralBits - estimatedTokenBits(token);
}

}  // namespace lz
