// The encoder's view of the decoder window: input bytes addressed by absolute
// stream positions, with up to 4 MiB of history kept before the parse position.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lz_format.h"

namespace lz {

class Window {
 public:
  // Room for the history, one run of new input and the lookahead past it.
  static constexpr uint32_t kInputRun = kWindowSize;
  static constexpr uint32_t kLookahead = 512;

  Window() : buffer_(kWindowSize + kInputRun + kLookahead) {}

  // A non-solid file: nothing before the current end can be referenced.
  void forgetHistory() { historyStart_ = end_; }

  // Appends up to kInputRun bytes. Bytes more than kWindowSize before parsePos
  // may be dropped to make room.
  void append(const uint8_t* data, uint32_t count, uint32_t parsePos) {
    if (end_ - start_ + count > buffer_.size()) {
      uint32_t keepFrom = std::max(start_, parsePos - std::min(parsePos - start_, kWindowSize));
      std::memmove(buffer_.data(), buffer_.data() + (keepFrom - start_), end_ - keepFrom);
      start_ = keepFrom;
    }
    std::memcpy(buffer_.data() + (end_ - start_), data, count);
    end_ += count;
  }

  const uint8_t* at(uint32_t pos) const { return buffer_.data() + (pos - start_); }
  uint32_t end() const { return end_; }
  uint32_t available(uint32_t pos) const { return end_ - pos; }
  // Largest distance a match at pos may use.
  uint32_t maxDistance(uint32_t pos) const { return std::min(pos - historyStart_, kMaxDistance); }

 private:
  std::vector<uint8_t> buffer_;
  uint32_t start_ = 0;         // absolute position of buffer_[0]
  uint32_t end_ = 0;           // one past the last byte appended
  uint32_t historyStart_ = 0;  // first position a match may reach back to
};

// Length of the common prefix of a and b, at most limit bytes.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) return length + (__builtin_ctzll(x ^ y) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

inline uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace lz
