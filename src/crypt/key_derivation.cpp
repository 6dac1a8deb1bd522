#include "crypt/key_derivation.h"

#include "crypt/sha1.h"
#include "platform/text.h"

KeyCache keyCache;

enum {
  IV_STEP = 0x4000,  // one IV byte every IV_STEP rounds
  // 127 units with the terminator: at most 126 characters are hashed.
  CONVERSION_UNITS = PASSWORD_SIZE - 1,
  RAW_SIZE = 2 * PASSWORD_SIZE + CRYPT_SALT_SIZE,
  COUNTER_SIZE = 3,  // the round number, little-endian
};

static_assert((int)IV_STEP * (int)AES_BLOCK_SIZE == (int)KDF_ROUNDS, "the IV takes one byte per step");

static const KeyCacheEntry* findCached(const char* password, const byte* salt, bool keepInputIntact) {
  for (int i = 0; i < KEY_CACHE_ENTRIES; i++) {
    const KeyCacheEntry* entry = &keyCache.entries[i];
    if (!strEqual(entry->password, password) || entry->keepInputIntact != keepInputIntact) continue;
    if (salt ? entry->saltPresent && bytesEqual(entry->salt, salt, CRYPT_SALT_SIZE) : !entry->saltPresent)
      return entry;
  }
  return 0;
}

// UTF-16LE password, then the salt: the bytes every round hashes.
static size_t buildRawInput(const char* password, const byte* salt, byte* raw) {
  WideChar wide[PASSWORD_SIZE];
  fillBytes(wide, 0, sizeof wide);
  // A password that does not fit keeps what fits, on every system alike.
  if (!ansiToWide(password, wide, CONVERSION_UNITS)) wide[CONVERSION_UNITS - 1] = 0;
  wide[PASSWORD_SIZE - 1] = 0;
  size_t length = 0;
  for (const WideChar* p = wide; *p; p++) {
    raw[length++] = (byte)*p;
    raw[length++] = (byte)(*p >> 8);
  }
  if (salt) {
    copyBytes(raw + length, salt, CRYPT_SALT_SIZE);
    length += CRYPT_SALT_SIZE;
  }
  fillBytes(wide, 0, sizeof wide);
  return length;
}

static void computeKey(const char* password, const byte* salt, bool keepInputIntact, byte* key, byte* iv) {
  byte raw[RAW_SIZE + COUNTER_SIZE];
  size_t length = buildRawInput(password, salt, raw);
  byte* counter = raw + length;
  Sha1Context ctx;
  sha1Init(&ctx);
  for (uint32 i = 0; i < KDF_ROUNDS; i++) {
    counter[0] = (byte)i;
    counter[1] = (byte)(i >> 8);
    counter[2] = (byte)(i >> 16);
    if (keepInputIntact) {
      // The same bytes in one update: only the in-place rule depends on the split.
      sha1Update(&ctx, raw, length + COUNTER_SIZE, true);
    } else {
      // The update may rewrite raw; the next round hashes what it left.
      sha1Update(&ctx, raw, length, false);
      sha1Update(&ctx, counter, COUNTER_SIZE, false);
    }
    if (i % IV_STEP == 0) {
      Sha1Context copy = ctx;
      uint32 digest[SHA1_DIGEST_WORDS];
      sha1Final(&copy, digest);
      iv[i / IV_STEP] = (byte)digest[4];
    }
  }
  uint32 digest[SHA1_DIGEST_WORDS];
  sha1Final(&ctx, digest);
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j < 4; j++) key[4 * k + j] = (byte)(digest[k] >> (8 * j));
  }
  fillBytes(raw, 0, sizeof raw);
}

void deriveKey(CryptState* crypt, const char* password, const byte* salt, bool keepInputIntact, bool oldVersion) {
  if (password[0] == 0 || oldVersion) return;
  const KeyCacheEntry* cached = findCached(password, salt, keepInputIntact);
  if (cached) {
    copyBytes(crypt->key, cached->key, AES_KEY_SIZE);
    copyBytes(crypt->iv, cached->iv, AES_BLOCK_SIZE);
  } else {
    computeKey(password, salt, keepInputIntact, crypt->key, crypt->iv);
    KeyCacheEntry* entry = &keyCache.entries[keyCache.nextSlot];
    strCopyBounded(entry->password, password, PASSWORD_SIZE);
    entry->saltPresent = salt != 0;
    if (salt) copyBytes(entry->salt, salt, CRYPT_SALT_SIZE);
    else fillBytes(entry->salt, 0, CRYPT_SALT_SIZE);
    entry->keepInputIntact = keepInputIntact;
    copyBytes(entry->key, crypt->key, AES_KEY_SIZE);
    copyBytes(entry->iv, crypt->iv, AES_BLOCK_SIZE);
    keyCache.nextSlot = (keyCache.nextSlot + 1) & (KEY_CACHE_ENTRIES - 1);
  }
  aesInitDecrypt(&crypt->decryptor, crypt->key, crypt->iv);
}
