// Where one set of code tables should end and the next begin.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "lz_token.h"

namespace lz {

// Splits tokens into runs whose own tables pay for themselves: starts from
// small pieces and merges neighbours while that saves bits. Returns the end
// index of each run.
std::vector<size_t> splitIntoBlocks(std::span<const Token> tokens);

}  // namespace lz
