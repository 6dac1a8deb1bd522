#include "crypt/crc32.h"

// crc32Table is the byte-at-a-time table; sliceTables[k][n] is the CRC of byte n
// followed by k + 1 zero bytes, so eight bytes fold in with eight lookups.
uint32 crc32Table[256];
static uint32 sliceTables[7][256];

void crc32Init() {
  for (uint32 n = 0; n < 256; n++) {
    uint32 c = n;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc32Table[n] = c;
  }
  for (uint32 n = 0; n < 256; n++) {
    uint32 c = crc32Table[n];
    for (int k = 0; k < 7; k++) {
      c = crc32Table[c & 0xFF] ^ (c >> 8);
      sliceTables[k][n] = c;
    }
  }
}

static inline uint32 load32le(const byte* p) {
  return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

uint32 crc32Update(uint32 crc, const void* data, size_t size) {
  if (crc32Table[1] == 0) crc32Init();
  const byte* p = (const byte*)data;
  while (size != 0 && ((uintptr_t)p & 7) != 0) {
    crc = crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  for (; size >= 8; p += 8, size -= 8) {
    uint32 a = load32le(p) ^ crc;
    uint32 b = load32le(p + 4);
    crc = sliceTables[6][a & 0xFF] ^ sliceTables[5][(a >> 8) & 0xFF] ^ sliceTables[4][(a >> 16) & 0xFF] ^
          sliceTables[3][a >> 24] ^ sliceTables[2][b & 0xFF] ^ sliceTables[1][(b >> 8) & 0xFF] ^
          sliceTables[0][(b >> 16) & 0xFF] ^ crc32Table[b >> 24];
  }
  while (size != 0) {
    crc = crc32Table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    size--;
  }
  return crc;
}
