// Filters for pictures, sound and tables: 24-bit pixels (BMP, PPM), PCM
// sound (WAV) and fixed-width records; where in a file each applies, and the
// encoding side of each transform.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "filter_transforms.h"

// The RGB, audio or delta filter that suits data, with its parameters and the
// region it covers, when it makes a sample of the region pack smaller.
std::optional<FilterPlan> chooseMediaFilter(std::span<const uint8_t> data);

// The bytes that plan's filter turns back into block.
std::vector<uint8_t> encodeMediaBlock(const FilterPlan& plan, std::span<const uint8_t> block);
