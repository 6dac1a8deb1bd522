/*
 * Supplies the archive writer's encryption: random eight-byte salts from getrandom, an AES-128
 * encryptor in CBC mode built on S-box tables and a byte-wise key schedule, and a wrapper that
 * derives key and IV from a password and salt, zero-pads data to whole blocks and encrypts it.
 * Each AesCbcEncryptor expands its key once in the constructor and carries the CBC chain across
 * its encrypt calls.
 */
#include "archive_cipher.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "crypt/key_derivation.h"

Salt randomSalt() {
  Salt salt;
  size_t done = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // at done until all eight bytes are filled.
  while (done < salt.size()) {
    ssize_t got = getrandom(salt.data() + done, salt.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(std::string("no random salt: ") + std::strerror(errno));
    done += (size_t)got;
  }
  return salt;
}

// Multiplication by x in the AES field: a left shift, reduced by 0x1B when the top bit falls out,
// so 0x80 gives 0x1B.
static uint8_t timesX(uint8_t a) { return (uint8_t)(a << 1 ^ ((a & 0x80) ? 0x1B : 0)); }

AesCbcEncryptor::AesCbcEncryptor(const uint8_t key[16], const uint8_t iv[16]) {
  aesEnsureTables();
  std::memcpy(roundKeys[0], key, 16);
  uint8_t roundConstant = 1;
  // Ten rounds fill the eleven 16-byte round keys; roundConstant runs 1, 2, 4 ... 0x80, then 0x1B
  // and 0x36 through timesX.
  for (int round = 1; round <= 10; round++) {
    const uint8_t* previous = roundKeys[round - 1];
    uint8_t* next = roundKeys[round];
    // The first word: the previous key's last word rotated, substituted and offset.
    uint8_t t[4] = {aesSbox[previous[13]], aesSbox[previous[14]], aesSbox[previous[15]], aesSbox[previous[12]]};
    t[0] ^= roundConstant;
    roundConstant = timesX(roundConstant);
    // Bytes 0..3 combine the previous key with t; every later byte uses the byte four places back
    // in the new key, so i must rise in order.
    for (int i = 0; i < 16; i++) next[i] = previous[i] ^ (i < 4 ? t[i] : next[i - 4]);
  }
  std::memcpy(chain, iv, 16);
}

// Bytes are column-major: byte 4c + r is row r of column c.
void AesCbcEncryptor::encryptBlock(uint8_t* s) const {
  for (int i = 0; i < 16; i++) s[i] ^= roundKeys[0][i];
  for (int round = 1; round <= 10; round++) {
    uint8_t t[16];
    // SubBytes and ShiftRows: row r of column c comes from column c + r.
    for (int c = 0; c < 4; c++)
      for (int r = 0; r < 4; r++) t[4 * c + r] = aesSbox[s[4 * ((c + r) & 3) + r]];
    // The last round skips MixColumns.
    if (round != 10) {
      for (int c = 0; c < 4; c++) {
        uint8_t* col = t + 4 * c;
        uint8_t all = col[0] ^ col[1] ^ col[2] ^ col[3], first = col[0];
        // With all the XOR of the column, each byte becomes 2a_r ^ 3a_{r+1} ^ a_{r+2} ^ a_{r+3};
        // col[r+1] is still unchanged at step r, but col[0] is already overwritten when row 3
        // needs it, hence first.
        for (int r = 0; r < 4; r++) col[r] ^= all ^ timesX(col[r] ^ (r == 3 ? first : col[r + 1]));
      }
    }
    for (int i = 0; i < 16; i++) s[i] = t[i] ^ roundKeys[round][i];
  }
}

void AesCbcEncryptor::encrypt(uint8_t* data, size_t size) {
  if (size % 16 != 0) throw std::logic_error("encryption needs whole blocks");
  for (size_t at = 0; at < size; at += 16) {
    // Each plaintext block is XORed with the previous ciphertext block, the IV at first, and the
    // result becomes the chain for the next block, also in the next call.
    for (int i = 0; i < 16; i++) data[at + i] ^= chain[i];
    encryptBlock(data + at);
    std::memcpy(chain, data + at, 16);
  }
}

void deriveArchiveKey(const std::string& password, const Salt& salt, bool keepInputIntact, uint8_t key[16],
                      uint8_t iv[16]) {
  if (password.empty() || password.size() >= PASSWORD_SIZE) throw std::logic_error("bad password length");
  CryptState crypt;
  deriveKey(&crypt, password.c_str(), salt.data(), keepInputIntact, false);
  std::memcpy(key, crypt.key, 16);
  std::memcpy(iv, crypt.iv, 16);
}

std::vector<uint8_t> encryptPadded(std::vector<uint8_t> bytes, const std::string& password, const Salt& salt,
                                   bool keepInputIntact) {
  uint8_t key[16], iv[16];
  deriveArchiveKey(password, salt, keepInputIntact, key, iv);
  // Zero padding to a multiple of 16: 17 bytes become 32, and 0 stays 0 and encrypts to nothing.
  bytes.resize((bytes.size() + 15) & ~(size_t)15, 0);
  AesCbcEncryptor(key, iv).encrypt(bytes.data(), bytes.size());
  return bytes;
}
