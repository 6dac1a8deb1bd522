// AES-128 decryption in CBC mode (FIPS 197). The tables are computed at run
// time from the field arithmetic, so the module image carries none of them.
#pragma once
#include "platform/types.h"

enum { AES_BLOCK_SIZE = 16, AES_KEY_SIZE = 16, AES_ROUNDS = 10 };

struct AesCbcDecryptor {
  // In order of use: the last encryption round key first; keys 1 to 9 passed
  // through InvMixColumns (the equivalent inverse cipher).
  byte roundKeys[AES_ROUNDS + 1][AES_BLOCK_SIZE];
  // The IV at first, then the last ciphertext block processed.
  byte chainingVector[AES_BLOCK_SIZE];
};

// Builds the tables unless they are there (S-box entry 0 is 0x63 once built).
void aesEnsureTables();
void aesInitDecrypt(AesCbcDecryptor* aes, const byte key[AES_KEY_SIZE], const byte iv[AES_BLOCK_SIZE]);
// Decrypts floor(length / 16) blocks in place and returns their byte count;
// the chaining vector runs on into the next call.
int aesDecryptCbc(AesCbcDecryptor* aes, byte* buffer, int length);

// The forward S-box, for the builder's encryptor.
extern byte aesSbox[256];

typedef void (*AesCbcBlocksFunction)(AesCbcDecryptor* aes, byte* data, size_t blocks);
void aesDecryptCbcPortable(AesCbcDecryptor* aes, byte* data, size_t blocks);
// Only where cpuHasAesNi().
void aesDecryptCbcAesNi(AesCbcDecryptor* aes, byte* data, size_t blocks);
// The path in use: picked with the tables; tests set it to compare paths.
extern AesCbcBlocksFunction aesDecryptCbcBlocks;
