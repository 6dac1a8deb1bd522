/*
 * Decrypts AES in CBC mode, in place, through a block routine that aesEnsureTables picks once: the
 * portable table version or the AES-NI one. aesEnsureTables builds the S-box, its inverse and the
 * four decryption tables on first use. aesInitDecrypt expands a 4-word key into round keys stored
 * in reverse order for the equivalent inverse cipher, and copies in the chaining vector.
 * aesDecryptCbc then decrypts whole blocks. The portable routine writes the chaining vector back,
 * so successive calls continue one CBC stream.
 */
#include "crypt/aes.h"

#include "crypt/cpu_features.h"
#include "platform/text.h"

// Column words are little-endian: row r of a column sits in bits 8r..8r+7.
byte aesSbox[256];
static byte inverseSbox[256];
// decryptTables[j][x]: InvSubBytes of x multiplied into column j of InvMixColumns;
// each table is the one before rotated by a row.
static uint32 decryptTables[4][256];
// Null until aesEnsureTables runs; aesInitDecrypt calls that first.
AesCbcBlocksFunction aesDecryptCbcBlocks;

// Multiplies by x in GF(2^8), reducing with 0x1B when the top bit falls off: 0x80 gives 0x1B, and
// 0x57 gives 0xAE.
static inline byte timesX(byte a) { return (byte)(a << 1 ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add: a doubles as b halves. Example 0x57 times 0x13 gives 0x57, then 0xF9, then 0xFE.
static byte multiply(byte a, byte b) {
  byte product = 0;
  for (; b != 0; b >>= 1, a = timesX(a)) {
    if (b & 1) product ^= a;
  }
  return product;
}

// n may be 0: the right shift stays below the word width.
static inline uint32 rotl(uint32 x, int n) { return x << n | x >> ((32 - n) & 31); }
static inline byte rotlByte(byte x, int n) { return (byte)(x << n | x >> (8 - n)); }

void aesEnsureTables() {
  // Once built, aesSbox[0] is 0x63, because the inverse of 0 is 0 and the affine step adds 0x63,
  // so a nonzero entry means the tables exist.
  if (aesSbox[0] != 0) return;
  // Powers of the generator 3 give every inverse in GF(2^8) mod 0x11B.
  byte power[256], logarithm[256];
  byte x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = (byte)i;
    // Adding timesX multiplies by 3; the 255 steps visit every nonzero element once, which fills
    // logarithm for 1 to 255.
    x ^= timesX(x);
  }
  for (int i = 0; i < 256; i++) {
    // The inverse of g^k is g^(255-k); the modulo maps 1, whose logarithm is 0, back to power[0] =
    // 1.
    byte inverse = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    byte s = (byte)(inverse ^ rotlByte(inverse, 1) ^ rotlByte(inverse, 2) ^ rotlByte(inverse, 3) ^
                    rotlByte(inverse, 4) ^ 0x63);
    aesSbox[i] = s;
    inverseSbox[s] = (byte)i;
  }
  for (int i = 0; i < 256; i++) {
    byte s = inverseSbox[i];
    // Row 0 gets 0E, then 09, 0D and 0B. Rotating by 8j moves them down j rows, which makes table
    // j.
    uint32 column = (uint32)multiply(s, 0x0E) | (uint32)multiply(s, 0x09) << 8 |
                    (uint32)multiply(s, 0x0D) << 16 | (uint32)multiply(s, 0x0B) << 24;
    for (int j = 0; j < 4; j++) decryptTables[j][i] = rotl(column, 8 * j);
  }
  aesDecryptCbcBlocks = cpuHasAesNi() ? aesDecryptCbcAesNi : aesDecryptCbcPortable;
}

static inline uint32 loadWord(const byte* p) {
  return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

static inline void storeWord(byte* p, uint32 v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}

static inline uint32 subWord(uint32 w) {
  return (uint32)aesSbox[w & 0xFF] | (uint32)aesSbox[(w >> 8) & 0xFF] << 8 |
         (uint32)aesSbox[(w >> 16) & 0xFF] << 16 | (uint32)aesSbox[w >> 24] << 24;
}

// InvMixColumns of a column: the tables undo the S-box they include.
static inline uint32 inverseMixColumn(uint32 w) {
  return decryptTables[0][aesSbox[w & 0xFF]] ^ decryptTables[1][aesSbox[(w >> 8) & 0xFF]] ^
         decryptTables[2][aesSbox[(w >> 16) & 0xFF]] ^ decryptTables[3][aesSbox[w >> 24]];
}

void aesInitDecrypt(AesCbcDecryptor* aes, const byte key[AES_KEY_SIZE], const byte iv[AES_BLOCK_SIZE]) {
  aesEnsureTables();
  enum { KEY_WORDS = 4 * (AES_ROUNDS + 1) };
  uint32 w[KEY_WORDS];
  for (int i = 0; i < 4; i++) w[i] = loadWord(key + 4 * i);
  byte roundConstant = 1;
  for (int i = 4; i < KEY_WORDS; i++) {
    uint32 t = w[i - 1];
    if (i % 4 == 0) {
      // Rotating by 24 moves byte 0 to the top (RotWord). The round constant lands in row 0 and
      // doubles each time: 1, 2, 4, … 0x80, then 0x1B.
      t = subWord(rotl(t, 24)) ^ roundConstant;
      roundConstant = timesX(roundConstant);
    }
    w[i] = w[i - 4] ^ t;
  }
  for (int round = 0; round <= AES_ROUNDS; round++) {
    const uint32* source = w + 4 * (AES_ROUNDS - round);
    for (int c = 0; c < 4; c++) {
      // The equivalent inverse cipher mixes the state before adding the key, so the inner round
      // keys are passed through InvMixColumns; the first and last are not.
      bool inner = round != 0 && round != AES_ROUNDS;
      storeWord(aes->roundKeys[round] + 4 * c, inner ? inverseMixColumn(source[c]) : source[c]);
    }
  }
  copyBytes(aes->chainingVector, iv, AES_BLOCK_SIZE);
  // Clears the expanded key words from the stack.
  fillBytes(w, 0, sizeof w);
}

// Output column c takes row r from input column c - r (InvShiftRows).
#define INNER_COLUMN(c0, c1, c2, c3)                                                                    \
  (decryptTables[0][c0 & 0xFF] ^ decryptTables[1][(c3 >> 8) & 0xFF] ^ decryptTables[2][(c2 >> 16) & 0xFF] ^ \
   decryptTables[3][c1 >> 24])
#define LAST_COLUMN(c0, c1, c2, c3)                                                                     \
  ((uint32)inverseSbox[c0 & 0xFF] | (uint32)inverseSbox[(c3 >> 8) & 0xFF] << 8 |                        \
   (uint32)inverseSbox[(c2 >> 16) & 0xFF] << 16 | (uint32)inverseSbox[c1 >> 24] << 24)

void aesDecryptCbcPortable(AesCbcDecryptor* aes, byte* data, size_t blocks) {
  uint32 keys[AES_ROUNDS + 1][4];
  for (int round = 0; round <= AES_ROUNDS; round++) {
    for (int c = 0; c < 4; c++) keys[round][c] = loadWord(aes->roundKeys[round] + 4 * c);
  }
  uint32 chain0 = loadWord(aes->chainingVector), chain1 = loadWord(aes->chainingVector + 4);
  uint32 chain2 = loadWord(aes->chainingVector + 8), chain3 = loadWord(aes->chainingVector + 12);
  for (; blocks != 0; blocks--, data += AES_BLOCK_SIZE) {
    // The ciphertext words are kept before data is overwritten; they become the chain for the next
    // block, which allows decrypting in place.
    uint32 cipher0 = loadWord(data), cipher1 = loadWord(data + 4);
    uint32 cipher2 = loadWord(data + 8), cipher3 = loadWord(data + 12);
    uint32 s0 = cipher0 ^ keys[0][0], s1 = cipher1 ^ keys[0][1], s2 = cipher2 ^ keys[0][2], s3 = cipher3 ^ keys[0][3];
    for (int round = 1; round < AES_ROUNDS; round++) {
      uint32 t0 = INNER_COLUMN(s0, s1, s2, s3) ^ keys[round][0];
      uint32 t1 = INNER_COLUMN(s1, s2, s3, s0) ^ keys[round][1];
      uint32 t2 = INNER_COLUMN(s2, s3, s0, s1) ^ keys[round][2];
      uint32 t3 = INNER_COLUMN(s3, s0, s1, s2) ^ keys[round][3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    // The last round has no InvMixColumns, only the inverse S-box and the shift. Its output is
    // XORed with the previous ciphertext block, or with the IV for the first block.
    storeWord(data, LAST_COLUMN(s0, s1, s2, s3) ^ keys[AES_ROUNDS][0] ^ chain0);
    storeWord(data + 4, LAST_COLUMN(s1, s2, s3, s0) ^ keys[AES_ROUNDS][1] ^ chain1);
    storeWord(data + 8, LAST_COLUMN(s2, s3, s0, s1) ^ keys[AES_ROUNDS][2] ^ chain2);
    storeWord(data + 12, LAST_COLUMN(s3, s0, s1, s2) ^ keys[AES_ROUNDS][3] ^ chain3);
    chain0 = cipher0;
    chain1 = cipher1;
    chain2 = cipher2;
    chain3 = cipher3;
  }
  storeWord(aes->chainingVector, chain0);
  storeWord(aes->chainingVector + 4, chain1);
  storeWord(aes->chainingVector + 8, chain2);
  storeWord(aes->chainingVector + 12, chain3);
  fillBytes(keys, 0, sizeof keys);
}

int aesDecryptCbc(AesCbcDecryptor* aes, byte* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  // Only whole blocks are decrypted; a shorter tail stays as it is and is left out of the count
  // returned. Example: length 40 gives 2 blocks and returns 32.
  size_t blocks = (size_t)length / AES_BLOCK_SIZE;
  if (blocks != 0) aesDecryptCbcBlocks(aes, buffer, blocks);
  return (int)(blocks * AES_BLOCK_SIZE);
}
