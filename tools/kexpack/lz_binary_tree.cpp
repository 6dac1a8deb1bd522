#include "lz_match_finder.h"

namespace lz {

BinaryTree::BinaryTree(int depth, uint32_t niceLength)
    : depth_(depth),
      niceLength_(niceLength),
      head_(size_t{1} << kHashBits, 0),
      children_(size_t{2} * kWindowSize, 0) {}

int BinaryTree::find(const Window& window, uint32_t pos, Match* out) { return walk(window, pos, out); }

// Inserts pos as the root of its bucket's tree, splitting the old tree into the
// subtrees of smaller and greater suffixes; matches met on the way are reported
// when out is given.
int BinaryTree::walk(const Window& window, uint32_t pos, Match* out) {
  uint32_t available = window.available(pos);
  if (available < 4) return 0;
  const uint8_t* cur = window.at(pos);
  uint32_t maxDistance = std::min(window.maxDistance(pos), kMaxFinderDistance);
  uint32_t maxLength = std::min(available, uint32_t{kMaxMatchLength});
  uint32_t treeLimit = std::min(maxLength, niceLength_);
  int count = 0;
  uint32_t best = 1;

  uint32_t distance2, distance3;
  shortHeads_.update(cur, pos, distance2, distance3);
  if (out) {
    if (distance2 - 1 < std::min(maxDistance, kMaxShortDistance)) {
      uint32_t length = matchLength(cur, cur - distance2, maxLength);
      if (length >= 2) out[count++] = {best = length, distance2};
    }
    if (distance3 - 1 < maxDistance) {
      uint32_t length = matchLength(cur, cur - distance3, maxLength);
      if (length > best) out[count++] = {best = length, distance3};
    }
  }

  uint32_t& head = head_[hash4(cur)];
  uint32_t candidate = head;
  head = pos;
  uint32_t* smaller = &children_[2 * (pos & kCyclicMask)];
  uint32_t* greater = smaller + 1;
  uint32_t smallerLength = 0, greaterLength = 0;
  // Marks an empty link: always farther away than any later position may reach.
  const uint32_t empty = pos - kWindowSize;
  for (int depth = depth_;; --depth) {
    uint32_t distance = pos - candidate;
    if (depth == 0 || distance == 0 || distance > maxDistance) {
      *smaller = *greater = empty;
      break;
    }
    uint32_t* pair = &children_[2 * (candidate & kCyclicMask)];
    const uint8_t* match = cur - distance;
    uint32_t length = std::min(smallerLength, greaterLength);
    length += matchLength(cur + length, match + length, treeLimit - length);
    if (out && length > best) {
      uint32_t full = length == treeLimit ? length + matchLength(cur + length, match + length, maxLength - length) : length;
      out[count++] = {best = full, distance};
    }
    if (length == treeLimit) {
      // Same prefix as far as the tree looks: the new node takes over its children.
      *smaller = pair[0];
      *greater = pair[1];
      break;
    }
    if (match[length] < cur[length]) {
      *smaller = candidate;
      smaller = pair + 1;
      candidate = *smaller;
      smallerLength = length;
    } else {
      *greater = candidate;
      greater = pair;
      candidate = *greater;
      greaterLength = length;
    }
  }
  return count;
}

}  // namespace lz
