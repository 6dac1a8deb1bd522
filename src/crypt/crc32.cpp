#include "crypt/crc32.h"

#include "crypt/cpu_features.h"

// Long buffers run as LANES independent CRCs, lane j taking word j of every
// block of LANES 8-byte words, so that the table lookups of the lanes overlap
// instead of waiting on one another; the last block folds the lanes into one.
enum { LANES = 6, BLOCK = LANES * 8 };

// crc32Table is the byte-at-a-time table; crc32SliceTables[k][n] is the CRC of byte n
// followed by k + 1 zero bytes, so a word folds in with eight lookups;
// crc32BraidTables[k][n] is the CRC of byte n followed by k zero bytes and then the
// other lanes' words of a block, which carries a lane's word to its next one.
// All are built at run time into zero-initialised storage.
static uint32 crc32Table[256];
static uint32 crc32SliceTables[7][256];
static uint32 crc32BraidTables[8][256];

static inline uint32 zeroByte(uint32 crc) { return crc32Table[crc & 0xFF] ^ (crc >> 8); }

static void buildTables() {
  for (uint32 n = 0; n < 256; n++) {
    uint32 c = n;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc32Table[n] = c;
  }
  for (uint32 n = 0; n < 256; n++) {
    uint32 c = crc32Table[n];
    for (int k = 0; k < 7; k++) crc32SliceTables[k][n] = c = zeroByte(c);
    for (int zeros = 8; zeros < BLOCK - 8; zeros++) c = zeroByte(c);
    for (int k = 0; k < 8; k++) crc32BraidTables[k][n] = c = zeroByte(c);
  }
}

static inline uint64 load64le(const byte* p) {
  uint32 low = (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
  uint32 high = (uint32)p[4] | (uint32)p[5] << 8 | (uint32)p[6] << 16 | (uint32)p[7] << 24;
  return (uint64)high << 32 | low;
}

// CRC contribution of the 8 bytes of w; `last` serves the final byte,
// tables[6 - i] byte i.
static inline uint32 foldWord(const uint32 (*tables)[256], const uint32* last, uint64 w) {
  uint32 a = (uint32)w, b = (uint32)(w >> 32);
  return tables[6][a & 0xFF] ^ tables[5][(a >> 8) & 0xFF] ^ tables[4][(a >> 16) & 0xFF] ^ tables[3][a >> 24] ^
         tables[2][b & 0xFF] ^ tables[1][(b >> 8) & 0xFF] ^ tables[0][(b >> 16) & 0xFF] ^ last[b >> 24];
}

uint32 crc32UpdateTables(uint32 crc, const void* data, size_t size) {
  if (crc32Table[1] == 0) buildTables();
  const byte* p = (const byte*)data;
  while (size != 0 && ((uintptr_t)p & 7) != 0) {
    crc = zeroByte(crc ^ *p++);
    size--;
  }
  if (size >= 2 * BLOCK) {
    uint32 lanes[LANES] = {crc};
    size_t blocks = size / BLOCK;
    size -= blocks * BLOCK;
    for (; blocks > 1; blocks--, p += BLOCK) {
      for (int j = 0; j < LANES; j++) {
        lanes[j] = foldWord(crc32BraidTables + 1, crc32BraidTables[0], load64le(p + 8 * j) ^ lanes[j]);
      }
    }
    crc = 0;
    for (int j = 0; j < LANES; j++, p += 8) crc = foldWord(crc32SliceTables, crc32Table, load64le(p) ^ crc ^ lanes[j]);
  }
  for (; size >= 8; p += 8, size -= 8) crc = foldWord(crc32SliceTables, crc32Table, load64le(p) ^ crc);
  while (size != 0) {
    crc = zeroByte(crc ^ *p++);
    size--;
  }
  return crc;
}

Crc32Function crc32Path;

uint32 crc32Update(uint32 crc, const void* data, size_t size) {
  if (!crc32Path) {
    crc32Path = cpuHasClmul512() ? crc32UpdateClmul512 : cpuHasClmul() ? crc32UpdateClmul : crc32UpdateTables;
  }
  return crc32Path(crc, data, size);
}
