// Encryption for the archive writer: AES-128-CBC under the key and IV that the
// installer derives from the password and a salt, and salts from the system.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Salt = std::array<uint8_t, 8>;

// Eight bytes from the system's random source; throws when it fails.
Salt randomSalt();

class AesCbcEncryptor {
 public:
  AesCbcEncryptor(const uint8_t key[16], const uint8_t iv[16]);
  // size must be a multiple of 16; the chain runs on into the next call.
  void encrypt(uint8_t* data, size_t size);

 private:
  void encryptBlock(uint8_t* block) const;
  uint8_t roundKeys[11][16];
  uint8_t chain[16];
};

// The key and IV the installer derives; keepInputIntact as for version 36 and later.
void deriveArchiveKey(const std::string& password, const Salt& salt, bool keepInputIntact, uint8_t key[16],
                      uint8_t iv[16]);

// bytes padded with zeros to whole cipher blocks and encrypted under (password, salt).
std::vector<uint8_t> encryptPadded(std::vector<uint8_t> bytes, const std::string& password, const Salt& salt,
                                   bool keepInputIntact);
