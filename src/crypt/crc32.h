// CRC-32, reflected polynomial 0xEDB88320. No seed or final complement here:
// callers seed with 0xFFFFFFFF and compare complements.
#pragma once
#include "platform/types.h"

// The tables build themselves on the first call.
uint32 crc32Update(uint32 crc, const void* data, size_t size);
