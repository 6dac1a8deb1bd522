// Long repeats for the PPM encoder: the decoder's PPM blocks can copy 32 to
// 287 bytes from up to 2^24 + 1 bytes back (escape code 4), which costs a few
// model symbols where coding a long repeat symbol by symbol costs many.
// Keeps the decoder's window: every byte the decoder outputs in the stream, of
// PPM blocks and of LZ blocks alike.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

class PpmMatchFinder {
 public:
  static constexpr uint32_t kMinCopy = 32, kMaxCopy = 287;

  PpmMatchFinder();
  // A non-solid file: nothing before it can be copied.
  void forgetHistory();
  // Bytes the decoder outputs next; find() then works on them.
  void append(std::span<const uint8_t> data);
  // Length (0 when below minLength) and distance of the longest repeat the
  // hash finds at stream position pos; indexes pos.
  uint32_t find(uint64_t pos, uint32_t minLength, uint32_t* distance);
  // Indexes positions without looking for repeats (bytes inside a copy).
  void skip(uint64_t pos, uint32_t count);

  uint64_t end() const { return base_ + bytes_.size(); }
  uint8_t at(uint64_t pos) const { return bytes_[pos - base_]; }

 private:
  static constexpr int kHashBits = 20;
  void insert(uint64_t pos);
  uint32_t hashAt(uint64_t pos) const;

  std::vector<uint8_t> bytes_;
  uint64_t base_ = 0;     // stream position of bytes_[0]
  uint64_t history_ = 0;  // first position a copy may reach back to
  std::vector<uint64_t> head_;  // per hash: last position + 1, 0 for none
};
