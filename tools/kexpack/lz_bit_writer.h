// Bit output, most significant bit first, as the decoder's bit reader takes it.
#pragma once
#include <cstdint>
#include <vector>

namespace lz {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of value (count 0..32).
  void write(uint32_t value, int count) {
    if (count == 0) return;
    acc_ = (acc_ << count) | (value & ((uint64_t{1} << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> pending_));
    }
  }

  // Pads with zero bits up to the next byte boundary.
  void alignToByte() {
    if (pending_ > 0) write(0, 8 - pending_);
  }

  uint64_t bitCount() const { return uint64_t{out_.size()} * 8 + pending_; }

 private:
  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace lz
