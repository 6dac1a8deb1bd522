#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "crypt/key_derivation.h"
#include "crypt_test_support.h"
#include "mini_json.h"

using namespace crypttest;

namespace {

struct KdfCase {
  std::string password;
  std::vector<uint8_t> salt;
  bool hasSalt;
  bool keepInputIntact;
  std::string key, iv;
};

std::vector<KdfCase> loadCases() {
  std::ifstream in(std::string(VECTORS_DIR) + "/kdf/kdf.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  minijson::Value root = minijson::parse(text.str());
  std::vector<KdfCase> cases;
  for (const minijson::Value& v : root.items) {
    // The host's ANSI code page is UTF-8: the text is what the user would type.
    KdfCase c{v["password"].text, {}, !v["salt_hex"].isNull(), v["keep_input_intact"].boolean,
              v["key_hex"].text, v["iv_hex"].text};
    if (c.hasSalt) c.salt = fromHex(v["salt_hex"].text);
    cases.push_back(c);
  }
  return cases;
}

CryptState derive(const std::string& password, const uint8_t* salt, bool keepInputIntact) {
  CryptState crypt;
  std::memset(&crypt, 0, sizeof crypt);
  deriveKey(&crypt, password.c_str(), salt, keepInputIntact, false);
  return crypt;
}

}  // namespace

// Every vector on every SHA-1 path, each from a cold cache; the entries with long
// passwords and keepInputIntact false depend on the in-place update rule.
TEST(KeyDerivation, VectorsOnEveryPath) {
  std::vector<KdfCase> cases = loadCases();
  ASSERT_EQ(cases.size(), 13u);
  for (const Sha1Path& path : sha1Paths()) {
    UsePath<Sha1BlocksFunction> use(sha1Blocks, path.blocks);
    keyCache = KeyCache{};
    for (const KdfCase& c : cases) {
      CryptState crypt = derive(c.password, c.hasSalt ? c.salt.data() : nullptr, c.keepInputIntact);
      SCOPED_TRACE(std::string(path.name) + " password " + c.password + " keep " + std::to_string(c.keepInputIntact));
      EXPECT_EQ(toHex(crypt.key, 16), c.key);
      EXPECT_EQ(toHex(crypt.iv, 16), c.iv);
      // The decryptor is keyed: its chaining vector starts as the IV.
      EXPECT_EQ(toHex(crypt.decryptor.chainingVector, 16), c.iv);
    }
  }
}

TEST(KeyDerivation, EmptyPasswordOrOldVersionChangesNothing) {
  CryptState crypt;
  std::memset(&crypt, 0x5A, sizeof crypt);
  CryptState before = crypt;
  KeyCache cacheBefore = keyCache;
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  deriveKey(&crypt, "", salt, true, false);
  deriveKey(&crypt, "secret", salt, true, true);
  EXPECT_EQ(std::memcmp(&crypt, &before, sizeof crypt), 0);
  EXPECT_EQ(std::memcmp(&keyCache, &cacheBefore, sizeof keyCache), 0);
}

// The cache answers by password, salt (or none) and flag; entries are replaced in turn.
TEST(KeyDerivation, CacheMatchesExactlyAndReplacesInTurn) {
  keyCache = KeyCache{};
  const uint8_t saltA[8] = {1, 1, 1, 1, 1, 1, 1, 1}, saltB[8] = {1, 1, 1, 1, 1, 1, 1, 2};
  CryptState first = derive("pw", saltA, true);
  EXPECT_EQ(keyCache.nextSlot, 1);
  // A marked cached key shows which derivations are answered from the cache.
  keyCache.entries[0].key[0] ^= 0xFF;
  const uint8_t marked = (uint8_t)(first.key[0] ^ 0xFF);
  EXPECT_EQ(derive("pw", saltA, true).key[0], marked);
  EXPECT_EQ(keyCache.nextSlot, 1);
  // Each of these differs in one part and is derived and stored.
  derive("pw", saltB, true);
  derive("pw", nullptr, true);
  derive("pw", saltA, false);
  EXPECT_EQ(keyCache.nextSlot, 0);
  EXPECT_EQ(std::memcmp(keyCache.entries[1].salt, saltB, 8), 0);
  EXPECT_FALSE(keyCache.entries[2].saltPresent);
  EXPECT_FALSE(keyCache.entries[3].keepInputIntact);
  EXPECT_EQ(derive("pw", saltA, true).key[0], marked);
  // The fifth pair replaces entry 0, so the first is derived again into entry 1.
  derive("pw2", saltA, true);
  EXPECT_STREQ(keyCache.entries[0].password, "pw2");
  EXPECT_EQ(toHex(derive("pw", saltA, true).key, 16), toHex(first.key, 16));
  EXPECT_STREQ(keyCache.entries[1].password, "pw");
  EXPECT_EQ(std::memcmp(keyCache.entries[1].salt, saltA, 8), 0);
  EXPECT_EQ(keyCache.nextSlot, 2);
}
