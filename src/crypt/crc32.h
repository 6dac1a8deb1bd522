// CRC-32, reflected polynomial 0xEDB88320. No seed or final complement here:
// callers seed with 0xFFFFFFFF and compare complements.
#pragma once
#include "platform/types.h"

// The tables build themselves on the first call.
uint32 crc32Update(uint32 crc, const void* data, size_t size);

typedef uint32 (*Crc32Function)(uint32 crc, const void* data, size_t size);
uint32 crc32UpdateTables(uint32 crc, const void* data, size_t size);
// Only where cpuHasClmul(), the second only where cpuHasClmul512().
uint32 crc32UpdateClmul(uint32 crc, const void* data, size_t size);
uint32 crc32UpdateClmul512(uint32 crc, const void* data, size_t size);
// The path in use: picked on the first call; tests set it to compare paths.
extern Crc32Function crc32Path;
