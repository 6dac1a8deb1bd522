// The decoder against the shared archive vectors: every compressed entry is
// located by a minimal header walk, decoded and compared with expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "crypt/crc32.h"
#include "lz_stream_builder.h"
#include "unpack/stream_decoder.h"

namespace fs = std::filesystem;

namespace {

// Walks each vector archive's block headers to pull out its file entries, decodes every entry
// whose method byte is not 0x30, and compares the result with the file of the same name under
// expected/. An entry with no expected file must instead fail its recorded CRC. fileEntries yields
// PackedEntry records in archive order, and one StreamDecoder per archive decodes them in that
// order, so the solid flag acts on a decoder that has already seen the earlier entries. The whole
// pass runs twice, with unlimited and with 16-byte input chunks. At the end, five named cases must
// each have produced at least one comparison.
struct PackedEntry {
  std::string name;
  bool solid;
  int version, method;
  uint64_t unpackedSize;
  uint32_t dataCrc;
  std::vector<uint8_t> packed;
};

// Little-endian reads with no bounds check, so callers keep p+1 (p+3 for u32) inside a. For
// example, bytes 34 12 at p give 0x1234.
uint32_t u16(const std::vector<uint8_t>& a, size_t p) { return a[p] | a[p + 1] << 8; }
uint32_t u32(const std::vector<uint8_t>& a, size_t p) { return u16(a, p) | u16(a, p + 2) << 16; }

// File entries of an archive: marker, then blocks of HeaderSize (+ data).
std::vector<PackedEntry> fileEntries(const std::vector<uint8_t>& a) {
  std::vector<PackedEntry> entries;
  // Skips the 7-byte marker. Each block then has the type byte at +2, flags at +3..+4 and the
  // header size at +5..+6.
  size_t pos = 7;
  while (pos + 7 <= a.size()) {
    uint32_t type = a[pos + 2], flags = u16(a, pos + 3), headerSize = u16(a, pos + 5);
    // A header size below 7, or one that runs past the end, stops the walk instead of looping
    // forever or reading beyond the buffer.
    if (headerSize < 7 || pos + headerSize > a.size()) break;
    // Blocks of type 0x74 always carry a 32-bit data size at +7, and other blocks only when flag
    // 0x8000 is set. Because pos advances by this size, the data of skipped blocks is stepped over
    // as well.
    uint64_t dataSize = (type == 0x74 || (flags & 0x8000)) ? u32(a, pos + 7) : 0;
    if (type == 0x74) {
      bool large = flags & 0x100;
      PackedEntry e;
      e.solid = flags & 0x10;
      e.version = a[pos + 24];
      e.method = a[pos + 25];
      // With flag 0x100 the high 32 bits of the size come from +36, and the name moves from +32 to
      // +40. For example, low 0x10 and high 1 give 0x100000010.
      e.unpackedSize = u32(a, pos + 11) | (large ? (uint64_t)u32(a, pos + 36) << 32 : 0);
      e.dataCrc = u32(a, pos + 16);
      size_t nameAt = pos + (large ? 40 : 32);
      std::string name(a.begin() + nameAt, a.begin() + nameAt + u16(a, pos + 26));
      // The name is cut at its first NUL and its backslashes become slashes, so it can be joined
      // under expected/ as a relative path.
      e.name = name.substr(0, name.find('\0'));
      std::replace(e.name.begin(), e.name.end(), '\\', '/');
      size_t dataAt = pos + headerSize;
      if (dataAt + dataSize > a.size()) break;
      e.packed.assign(a.begin() + dataAt, a.begin() + dataAt + dataSize);
      entries.push_back(e);
    }
    pos += headerSize + dataSize;
  }
  return entries;
}

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t crcOf(const std::vector<uint8_t>& data) {
  return ~crc32Update(0xFFFFFFFF, data.data(), data.size());
}

TEST(StreamDecoderVectors, EveryCompressedEntryMatchesItsExpectedFile) {
  fs::path root = fs::path(VECTORS_DIR) / "archives";
  ASSERT_TRUE(fs::is_directory(root)) << root;
  std::vector<std::string> compared;
  // With 1<<30 each entry arrives in effectively one read. With 16 the decoder must refill
  // mid-stream, and both passes must yield identical bytes.
  for (int chunk : {1 << 30, 16}) {
    for (auto& dir : fs::directory_iterator(root)) {
      fs::path archive = dir.path() / "archive.kex";
      if (!fs::exists(archive)) continue;
      std::string caseName = dir.path().filename().string();
      lztest::MemoryIo io;
      io.chunk = chunk;  // 16: a refill for nearly every symbol
      // The same decoder object decodes all entries of one archive, and prepareWindow runs once
      // per archive before the first of them.
      auto decoder = std::make_unique<StreamDecoder>(&io);
      decoder->prepareWindow();
      for (const PackedEntry& e : fileEntries(readFile(archive))) {
        if (e.method == 0x30) continue;
        io.setPacked(e.packed);
        io.output.clear();
        decoder->destinationSize = e.unpackedSize;
        decoder->decodeFile(e.version, e.solid);
        fs::path expected = dir.path() / "expected" / fs::u8path(e.name);
        if (fs::exists(expected)) {
          EXPECT_TRUE(io.output == readFile(expected)) << caseName << ": " << e.name;
          compared.push_back(caseName);
        } else {
          // Entries the extractor must drop: their data fails the CRC.
          EXPECT_NE(crcOf(io.output), e.dataCrc) << caseName << ": " << e.name;
        }
      }
    }
  }
  // Requiring these cases means a missing or renamed vector folder fails the check, rather than
  // the loops passing on fewer archives.
  for (const char* required :
       {"lz_length_slots", "lz_literals_only", "lz_rep_distances", "lz_table_coding", "solid_end_bits"}) {
    EXPECT_NE(std::find(compared.begin(), compared.end(), required), compared.end()) << required;
  }
}

}  // namespace
