// Canonical prefix codes for the encoder: optimal code lengths limited to 15
// bits, and the codes the decoder assigns to those lengths.
#pragma once
#include <cstdint>
#include <span>

namespace lz {

// Fills lengths[i] (0 = unused) for frequencies freqs[i]. A lone used symbol gets
// length 1 so that it still has a code the decoder can read.
void buildCodeLengths(std::span<const uint32_t> freqs, std::span<uint8_t> lengths, int maxLength);

// Canonical codes in the decoder's order: shorter first, equal lengths by symbol.
void assignCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace lz
