// The key and IV of AES-128-CBC from a password and an optional 8-byte salt:
// 0x40000 rounds of SHA-1, with a cache of the last four derivations.
#pragma once
#include "crypt/aes.h"

enum {
  CRYPT_SALT_SIZE = 8,
  PASSWORD_SIZE = 128,  // ANSI bytes, terminator included
  KDF_ROUNDS = 0x40000,
  KEY_CACHE_ENTRIES = 4,
  // The version from which the SHA-1 input stays intact during the derivation.
  KDF_INTACT_INPUT_VERSION = 36,
  // Older versions have no cipher here: the derivation does nothing for them.
  KDF_FIRST_VERSION = 29,
};

struct CryptState {
  AesCbcDecryptor decryptor;
  byte key[AES_KEY_SIZE];
  byte iv[AES_BLOCK_SIZE];
};

struct KeyCacheEntry {
  byte key[AES_KEY_SIZE];
  byte iv[AES_BLOCK_SIZE];
  char password[PASSWORD_SIZE];
  bool saltPresent;
  byte salt[CRYPT_SALT_SIZE];
  bool keepInputIntact;
};

struct KeyCache {
  KeyCacheEntry entries[KEY_CACHE_ENTRIES];
  int nextSlot;
};
// Process-wide, never cleared; entries are replaced in turn.
extern KeyCache keyCache;

// Keys the decryptor of crypt; salt may be null. Does nothing for an empty
// password or an old version. keepInputIntact false hashes the password with
// the update that rewrites whole blocks of it, which changes the key of long ones.
void deriveKey(CryptState* crypt, const char* password, const byte* salt, bool keepInputIntact, bool oldVersion);
