// Where one set of code tables should end and the next begin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz_token.h"

namespace lz {

// Splits tokens into runs whose own tables pay for themselves: starts from
// pieces of about pieceInput input bytes and merges neighbours while that
// saves bits. Returns the end index of each run.
std::vector<size_t> splitIntoBlocks(std::span<const Token> tokens, uint32_t pieceInput = 4096);

}  // namespace lz
