// Filter records as the decoder reads them, with its filter numbers mirrored:
// definitions last through a solid run, and a record leaves out what the
// decoder still knows (the number used last, the block length used last).
#pragma once
#include <cstdint>
#include <vector>

#include "filter_transforms.h"

class FilterRecordWriter {
 public:
  // A non-solid file: the decoder starts without definitions.
  void reset();
  // The record (first byte, then the rest) for block, whose start lies
  // startOffset bytes after the decoding position where the record is read.
  std::vector<uint8_t> record(const FilterBlock& block, uint32_t startOffset);

 private:
  std::vector<StandardFilter> defined_;  // program of each filter number
  std::vector<uint32_t> lastLengths_;
  uint32_t lastNumber_ = 0;
};

// Symbol 257's payload in an LZ block: the first byte with the record's
// length coded in its low bits, the length bytes it needs, the rest.
std::vector<uint8_t> frameFilterRecord(const std::vector<uint8_t>& record);
