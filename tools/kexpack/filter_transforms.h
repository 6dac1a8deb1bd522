// Filters chosen by content, and the encoding side of each: the transform whose
// result the module's filter turns back into the original bytes.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "unpack/standard_filters.h"

struct FilterPlan {
  StandardFilter type = STANDARD_NONE;
  std::array<uint32_t, 3> params{};  // R0..R2 of the record
  uint8_t paramMask = 0;             // which of them the record sets
  uint32_t start = 0;                // first byte the filter covers (after a file's header)
  uint32_t frame = 1;                // block lengths are multiples of this (pixel lines, sample frames)
};

// One filtered block of a file: offset and length in the packed (transformed) bytes.
struct FilterBlock {
  uint32_t offset, length;
  FilterPlan plan;
};

// The filter that suits the file's bytes, if any.
std::optional<FilterPlan> chooseFilter(std::span<const uint8_t> data);

// Transforms data block by block under plan (for x86 code, each block gets
// the x86 filter that suits it, or none); blocks (offsets into the result)
// are appended. A block whose decoding would not give the original back is
// left untransformed and without a record.
std::vector<uint8_t> applyFilter(const FilterPlan& plan, std::span<const uint8_t> data, std::vector<FilterBlock>& blocks);
