// Shared helpers of the crypt tests: hex, seeded bytes and the hardware paths
// the processor offers next to the portable one.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"
#include "crypt/sha1.h"

namespace crypttest {

// Reads the text two characters at a time, so an odd last character is dropped because the loop
// needs i + 1 < size; "abc" gives the single byte 0xab. A pair that std::stoul cannot start
// parsing makes it throw.
inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Writes the high nibble first, in lowercase, with no separators. The byte 0xA5 gives "a5", so n
// bytes always give 2n characters.
inline std::string toHex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// std::mt19937 is fully specified, so the same seed and count give the same bytes on every
// platform. Each byte is the low 8 bits of one 32-bit output.
inline std::vector<uint8_t> seededBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (uint8_t)rng();
  return v;
}

struct Sha1Path {
  const char* name;
  Sha1BlocksFunction blocks;
};

// The portable path always comes first. The SHA-extension path is added only when
// cpuHasShaExtensions reports support, so a loop over the result runs just what this processor can
// execute.
inline std::vector<Sha1Path> sha1Paths() {
  std::vector<Sha1Path> paths = {{"portable", sha1BlocksPortable}};
  if (cpuHasShaExtensions()) paths.push_back({"sha-extensions", sha1BlocksShaExt});
  return paths;
}

struct AesPath {
  const char* name;
  AesCbcBlocksFunction blocks;
};

// Has the same shape as sha1Paths: the portable decryptor always comes first, and the AES-NI one
// follows only when cpuHasAesNi is true.
inline std::vector<AesPath> aesPaths() {
  std::vector<AesPath> paths = {{"portable", aesDecryptCbcPortable}};
  if (cpuHasAesNi()) paths.push_back({"aes-ni", aesDecryptCbcAesNi});
  return paths;
}

// Puts a path in place for one scope.
template <class Function>
class UsePath {
 public:
  // Saves the slot's current function before installing the new one. The destructor puts the saved
  // function back, even when a failed assertion leaves the scope early. The slot must outlive this
  // object.
  UsePath(Function& slot, Function path) : slot(slot), saved(slot) { slot = path; }
  ~UsePath() { slot = saved; }

 private:
  Function& slot;
  Function saved;
};

}  // namespace crypttest
