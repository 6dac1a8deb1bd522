// Filters for pictures, sound and tables: 24-bit pixels (BMP, PPM), PCM
// sound (WAV) and fixed-width records; where in a file each applies, and the
// encoding side of each transform.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "filter_transforms.h"

// The RGB or audio filter for pictures and sound known by their headers, with
// its parameters and the region it covers, when it makes a sample of the
// region pack smaller.
std::optional<FilterPlan> chooseMediaFilter(std::span<const uint8_t> data);
// The delta filter for fixed-width records, when it makes the sample pack
// smaller than rivalSize() (the sample packed as it is, or with a rival filter).
std::optional<FilterPlan> chooseRecordFilter(std::span<const uint8_t> data, const std::function<size_t()>& rivalSize);

// The sample of data that filters are judged by, and its packed size.
std::span<const uint8_t> filterSample(std::span<const uint8_t> data);
size_t packedSize(std::span<const uint8_t> bytes);

// The bytes that plan's filter turns back into block.
std::vector<uint8_t> encodeMediaBlock(const FilterPlan& plan, std::span<const uint8_t> block);
