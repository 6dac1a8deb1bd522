/*
 * Finds matches by hashing the four bytes at each position into head_, which holds the newest
 * position with that hash. previous_, indexed by position under the cyclic mask, links each
 * position to the head it replaced, so a chain runs from newer to older positions. Every position
 * must pass through insert, by find or skip, and in order, or the chains miss candidates;
 * shortHeads_ supplies the latest two- and three-byte candidates alongside.
 */
#include "lz_match_finder.h"

namespace lz {

HashChain::HashChain(int depth, uint32_t niceLength)
    : depth_(depth), niceLength_(niceLength), head_(size_t{1} << kHashBits, 0), previous_(kWindowSize, 0) {}

uint32_t HashChain::insert(const Window& window, uint32_t pos, uint32_t& distance2, uint32_t& distance3) {
  const uint8_t* p = window.at(pos);
  shortHeads_.update(p, pos, distance2, distance3);
  uint32_t& head = head_[hash4(p)];
  uint32_t candidate = head;
  head = pos;
  previous_[pos & kCyclicMask] = candidate;
  return candidate;
}

void HashChain::skip(const Window& window, uint32_t pos) {
  // hash4 reads four bytes, so positions with fewer left are never inserted.
  if (window.available(pos) < 4) return;
  uint32_t distance2, distance3;
  insert(window, pos, distance2, distance3);
}

Match HashChain::find(const Window& window, uint32_t pos, uint32_t& shortDistance) {
  shortDistance = 0;
  Match best{0, 0};
  uint32_t available = window.available(pos);
  if (available < 4) return best;
  uint32_t distance2, distance3;
  uint32_t candidate = insert(window, pos, distance2, distance3);
  const uint8_t* cur = window.at(pos);
  uint32_t maxDistance = std::min(window.maxDistance(pos), kMaxFinderDistance);
  uint32_t maxLength = std::min(available, uint32_t{kMaxMatchLength});

  // Stale table entries are harmless: every candidate is checked against the window.
  if (distance2 - 1 < std::min(maxDistance, kMaxShortDistance) && matchLength(cur, cur - distance2, 2) == 2)
    shortDistance = distance2;
  // A distance2 or distance3 of zero becomes the largest unsigned value after subtracting one, so
  // an empty entry fails these range checks.
  if (distance3 - 1 < std::min(maxDistance, 0x1FFFu)) {
    uint32_t length = matchLength(cur, cur - distance3, maxLength);
    if (length >= 3) best = {length, distance3};
  }
  uint32_t previousDistance = 0;
  for (int depth = depth_; depth > 0 && best.length < maxLength; --depth) {
    uint32_t distance = pos - candidate;
    // Distances along a chain must grow strictly; an entry overwritten in the cyclic previous_
    // array, or the zero of an unused head, breaks that or reaches past maxDistance, and the walk
    // stops.
    if (distance <= previousDistance || distance > maxDistance) break;
    previousDistance = distance;
    const uint8_t* match = cur - distance;
    // Comparing the byte at best.length first rejects, with one read, most candidates that cannot
    // beat the current best.
    if (match[best.length] == cur[best.length]) {
      uint32_t length = matchLength(cur, match, maxLength);
      if (length > best.length && length >= minFullMatchLength(distance)) {
        best = {length, distance};
        if (length >= niceLength_) break;
      }
    }
    candidate = previous_[candidate & kCyclicMask];
  }
  return best;
}

}  // namespace lz
