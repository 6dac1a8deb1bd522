// The table block that follows a byte alignment: a mode header, the pre-code
// lengths and the 404 code lengths run-length coded through the pre-code.
#pragma once
#include <array>
#include <cstdint>

#include "lz_bit_writer.h"
#include "lz_format.h"

namespace lz {

using TableLengths = std::array<uint8_t, kTableLengths>;

// Writes lengths as a table block, as deltas on previous when that is shorter.
// With out == nullptr only counts. Returns the number of bits.
uint32_t writeTableBlock(BitWriter* out, const TableLengths& lengths, const TableLengths& previous);

// A quick estimate of writeTableBlock's size without previous lengths, for
// weighing block boundaries.
uint32_t estimateTableBits(const TableLengths& lengths);

}  // namespace lz
