// The progress bar's percentage from the data layer's counts.
#pragma once
#include "platform/types.h"

// Only the low 32 bits of each count are used; above 1,000,000 both are shifted right
// by 8 so that current * 100 stays within 32 bits.
uint32 progressPercent(int64 total, int64 current);
