// Archives with encrypted headers under the password the fuzzing UI gives:
// the input is the plaintext, as chunks of [u16 header length, header bytes,
// u32 data length, data bytes]; each header is encrypted behind one fixed salt,
// so the fuzzer steers the decrypted bytes that the reader parses. The first
// byte picks the command and the cipher version.
#include "archive_cipher.h"
#include "archive_run.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p(data), end(data + size) {}
  bool done() const { return p >= end; }
  size_t take(size_t width) {  // little-endian, zeros past the end
    size_t v = 0;
    for (size_t i = 0; i < width; i++, p++) v |= (size_t)(p < end ? *p : 0) << (8 * i);
    return v;
  }
  std::string bytes(size_t n) {
    n = std::min(n, p < end ? (size_t)(end - p) : 0);  // take() may have run past the end
    std::string s((const char*)p, n);
    p += n;
    return s;
  }

 private:
  const uint8_t* p;
  const uint8_t* end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enum { MAX_DATA = 1 << 16 };
  static const Salt salt = {0x5A, 0x17, 0xC3, 0x08, 0x91, 0x6E, 0x24, 0xB0};
  static uint8_t keys[2][2][16];  // [keepInputIntact][key, iv]
  static bool derived;
  if (!derived) {
    for (int keep = 0; keep < 2; keep++) deriveArchiveKey("fuzz", salt, keep != 0, keys[keep][0], keys[keep][1]);
    derived = true;
  }
  Input input(data, size);
  size_t choice = input.take(1);
  uint8_t cipherVersion = (choice & 2) ? 36 : 29;
  const uint8_t(*key)[16] = keys[cipherVersion >= 36];

  std::string archive = "Kex!\x1A\x07";
  archive += '\0';
  std::string main = std::string("\0\0\x73\x80\x02\x0E\0", 7) + std::string(6, '\0') + (char)cipherVersion;
  uint32 crc = ~crc32Update(0xFFFFFFFFu, main.data() + 2, main.size() - 2);
  main[0] = (char)crc;
  main[1] = (char)(crc >> 8);
  archive += main;
  while (!input.done()) {
    std::string header = input.bytes(input.take(2));
    header.resize((header.size() + 15) & ~(size_t)15, '\0');
    AesCbcEncryptor(key[0], key[1]).encrypt((uint8_t*)header.data(), header.size());
    archive += std::string(salt.begin(), salt.end()) + header;
    archive += input.bytes(std::min<size_t>(input.take(4), MAX_DATA));
  }
  runArchive((const uint8_t*)archive.data(), archive.size(), (choice & 1) ? COMMAND_TEST : COMMAND_EXTRACT);
  return 0;
}
