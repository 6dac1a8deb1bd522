// Match finders over the window. Positions go in in increasing order, each
// through a find call or skip(); a position left out cannot be matched later
// (the hash chains allow that, the binary trees need every position).
#pragma once
#include <cstdint>
#include <vector>

#include "lz_window.h"

namespace lz {

constexpr int kHashBits = 20;
constexpr uint32_t kCyclicMask = kWindowSize - 1;
// Tables are indexed by position modulo the window, so a distance of exactly
// the window size would alias the position itself.
constexpr uint32_t kMaxFinderDistance = kWindowSize - 1;

inline uint32_t hash4(const uint8_t* p) { return (read32(p) * 2654435761u) >> (32 - kHashBits); }

struct Match {
  uint32_t length;
  uint32_t distance;
};

// Small direct-mapped tables for the nearest 2- and 3-byte repeats: length-2
// matches only exist as short-distance symbols, length 3 only below 0x2000.
class ShortHeads {
 public:
  ShortHeads() : head2_(1 << 16, 0), head3_(1 << 16, 0) {}
  // Candidate distances for pos (possibly stale: callers check them against the
  // window) and pos recorded. Needs 3 bytes at p.
  void update(const uint8_t* p, uint32_t pos, uint32_t& distance2, uint32_t& distance3) {
    uint32_t key2 = p[0] | uint32_t{p[1]} << 8;
    uint32_t key3 = ((key2 | uint32_t{p[2]} << 16) * 2654435761u) >> 16;
    distance2 = pos - head2_[key2];
    distance3 = pos - head3_[key3];
    head2_[key2] = pos;
    head3_[key3] = pos;
  }

 private:
  std::vector<uint32_t> head2_, head3_;
};

// Hash chains over 4-byte prefixes, for the greedy and lazy parsers.
class HashChain {
 public:
  HashChain(int depth, uint32_t niceLength);
  // Longest usable match at pos (length 0 if none), nearest among equals;
  // shortDistance is a distance <= 256 with a 2-byte match, or 0. Inserts pos.
  Match find(const Window& window, uint32_t pos, uint32_t& shortDistance);
  void skip(const Window& window, uint32_t pos);

 private:
  uint32_t insert(const Window& window, uint32_t pos, uint32_t& distance2, uint32_t& distance3);

  int depth_;
  uint32_t niceLength_;
  ShortHeads shortHeads_;
  std::vector<uint32_t> head_, previous_;
};

// Binary trees over 4-byte hash buckets, for the optimal parser: all matches
// of increasing length, each at the nearest distance seen for it.
class BinaryTree {
 public:
  BinaryTree(int depth, uint32_t niceLength);
  // Writes matches with strictly increasing lengths to out (room for
  // kMaxMatchLength + 2 entries) and returns their count. Inserts pos.
  int find(const Window& window, uint32_t pos, Match* out);
  void skip(const Window& window, uint32_t pos) { walk(window, pos, nullptr); }

 private:
  int walk(const Window& window, uint32_t pos, Match* out);

  int depth_;
  uint32_t niceLength_;
  ShortHeads shortHeads_;
  std::vector<uint32_t> head_, children_;
};

}  // namespace lz
