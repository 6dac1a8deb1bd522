/*
 * Finds long repeats in the output stream with one hash table: head_ maps a hash of the 8 bytes at
 * a position to the latest position with that hash, plus one. append grows the window, find checks
 * a single candidate and records pos, and skip records positions without looking for repeats.
 * Positions are stream offsets, and base_ turns them into indexes into bytes_ once old bytes have
 * been dropped.
 */
#include "ppm_match_finder.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies reach back less than the decoder's window, which also holds the
// bytes being decoded.
constexpr uint64_t kMaxDistance = (1 << 22) - 512;
// Bytes hashed to find a candidate.
constexpr uint32_t kHashedBytes = 8;

}  // namespace

PpmMatchFinder::PpmMatchFinder() : head_(size_t{1} << kHashBits, 0) {}

// Candidates before the current end are refused from now on.
void PpmMatchFinder::forgetHistory() { history_ = end(); }

void PpmMatchFinder::append(std::span<const uint8_t> data) {
  // Keep the last window's worth; drop older bytes in large steps.
  if (bytes_.size() > 4 * kMaxDistance) {
    // Past 4 * kMaxDistance bytes, all but the last kMaxDistance are dropped, so the erase runs
    // rarely and its cost is spread over many appends.
    size_t drop = bytes_.size() - kMaxDistance;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    base_ += drop;
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

uint32_t PpmMatchFinder::hashAt(uint64_t pos) const {
  uint64_t v;
  std::memcpy(&v, bytes_.data() + (pos - base_), sizeof v);
  // Reads 8 bytes in host byte order and keeps the top kHashBits bits of the product, which gives
  // an index below 2^20.
  return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

void PpmMatchFinder::insert(uint64_t pos) {
  // Positions fewer than 8 bytes from the end are not hashed, since hashAt would read past bytes_.
  if (pos + kHashedBytes <= end()) head_[hashAt(pos)] = pos + 1;
}

void PpmMatchFinder::skip(uint64_t pos, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) insert(pos + i);
}

uint32_t PpmMatchFinder::find(uint64_t pos, uint32_t minLength, uint32_t* distance) {
  if (pos + kHashedBytes > end()) return 0;
  uint32_t h = hashAt(pos);
  uint64_t candidate = head_[h];
  // pos replaces the candidate even when no repeat is returned, so each bucket holds only the
  // latest position.
  head_[h] = pos + 1;
  if (candidate == 0) return 0;
  candidate--;
  uint64_t back = pos - candidate;
  // Refused: candidates before a non-solid file's start, already dropped from bytes_, closer than
  // 2 bytes, or beyond the copy reach.
  if (candidate < history_ || candidate < base_ || back < 2 || back > kMaxDistance) return 0;
  uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(kMaxCopy, end() - pos));
  const uint8_t* a = bytes_.data() + (candidate - base_);
  const uint8_t* b = bytes_.data() + (pos - base_);
  uint32_t length = 0;
  while (length < limit && a[length] == b[length]) length++;
  if (length < minLength) return 0;
  *distance = static_cast<uint32_t>(back);
  return length;
}
