// What a parser hands to the block writer: one token per main-table symbol,
// and the match history the decoder keeps, which decides what tokens mean.
#pragma once
#include <cstdint>

#include "lz_format.h"

namespace lz {

enum class TokenKind : uint8_t {
  literal,  // value = the byte
  full,     // match with its own distance (symbols 271-298)
  repeat,   // match at recent distance number value (259-262)
  last,     // the previous match again, same length and distance (258)
  shortMatch,  // length 2, distance up to 256 (263-270)
  filter,      // a filter record (257): distance = its index in the block writer's list; length 0
};

struct Token {
  uint32_t distance;
  uint16_t length;
  TokenKind kind;
  uint8_t value;

  static Token literal(uint8_t byte) { return {0, 1, TokenKind::literal, byte}; }
};

// The decoder's recent distances and last match, updated as it updates them.
struct MatchHistory {
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;

  void apply(const Token& token) {
    switch (token.kind) {
      case TokenKind::literal:
      case TokenKind::last:
      case TokenKind::filter:
        return;
      case TokenKind::full:
      case TokenKind::shortMatch:
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = token.distance;
        break;
      case TokenKind::repeat:
        for (int k = token.value; k > 0; --k) recent[k] = recent[k - 1];
        recent[0] = token.distance;
        break;
    }
    lastDistance = token.distance;
    lastLength = token.length;
  }
};

}  // namespace lz
