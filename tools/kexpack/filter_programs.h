// Byte code of our own for the standard filters: programs that perform the
// transform when interpreted, padded to the length and CRC-32 by which the
// module recognises them and runs them natively.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/standard_filters.h"

// The program of a standard filter type (STANDARD_E8 ...); throws
// std::invalid_argument for a type we have no program for.
const std::vector<uint8_t>& standardFilterProgram(StandardFilter type);
// The types standardFilterProgram serves.
std::vector<StandardFilter> programmedStandardFilters();
