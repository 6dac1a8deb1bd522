// PPM blocks against the reference vectors in tests/data/ppm: the model alone
// (decodeByte gives symbols.bin and reads exactly the stream), and the whole
// decoder (the file's packed data gives data.bin, also fed in 16-byte pieces).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "lz_stream_builder.h"
#include "mini_json.h"
#include "ppm_encoder.h"
#include "unpack/ppm_model.h"
#include "unpack/stream_decoder.h"

namespace fs = std::filesystem;

namespace {

// Each case is a subdirectory of this folder holding a case.json.
const fs::path kRoot = fs::path(VECTORS_DIR) / "ppm";

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> v;
  // Two hex digits per byte; an odd trailing digit is ignored, so "a3f" gives the single byte
  // 0xA3.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  return v;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bytes of one buffer through a BitReader that is refilled the way the decoder does.
struct BufferSource : PpmByteSource {
  std::vector<uint8_t> data;
  size_t base = 0;  // offset of buffer[0] in data
  BitReader r;

  // The reader gets its buffer, the model reads through reader, and the first window of data is
  // loaded at once.
  explicit BufferSource(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    r.allocate();
    reader = &r;
    load();
  }
  ~BufferSource() { r.release(); }
  void load() {
    // The buffer is zeroed before each load, so reads past the end of data see zero bytes.
    std::fill(r.buffer, r.buffer + BitReader::BUFFER_SIZE, 0);
    // Once base is at or past the end, n is 0 and the buffer stays all zero.
    size_t n = std::min<size_t>(BitReader::BUFFER_SIZE, data.size() - std::min(base, data.size()));
    if (n) std::copy(data.begin() + base, data.begin() + base + n, r.buffer);
  }
  void refill() override {
    // The bytes the reader has used are added to base, and the window moves on to start at the
    // first unread byte.
    base += r.bytePos;
    r.bytePos = 0;
    load();
  }
  // The total bytes taken from data over all refills.
  size_t consumed() const { return base + r.bytePos; }
};

struct Segment {
  // One block: its header bytes, the range-coded stream after it, and the symbols the model must
  // give for it.
  std::vector<uint8_t> header, stream, symbols;
};

struct Case {
  std::string name;
  minijson::Value json;
  std::vector<Segment> segments;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (auto& dir : fs::directory_iterator(kRoot)) {
    // Directories without case.json are skipped.
    if (!fs::exists(dir.path() / "case.json")) continue;
    Case c;
    c.name = dir.path().filename().string();
    std::vector<uint8_t> text = readFile(dir.path() / "case.json");
    c.json = minijson::parse(std::string(text.begin(), text.end()));
    for (const minijson::Value& s : c.json["segments"].items) {
      c.segments.push_back({fromHex(s["block_header_hex"].text), readFile(dir.path() / s["stream"].text),
                            readFile(dir.path() / s["symbols"].text)});
    }
    cases.push_back(std::move(c));
  }
  // Sorted by name, since directory_iterator gives no set order.
  std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  return cases;
}

TEST(PpmVectors, ModelReproducesTheSymbolsAndReadsExactlyTheStream) {
  std::vector<Case> cases = allCases();
  // A floor on the count, so a missing or empty vector folder cannot pass with no cases.
  ASSERT_GE(cases.size(), 16u);
  for (const Case& c : cases) {
    PpmModel model;
    // One model per case, so later segments decode from the state the earlier ones left.
    model.construct();
    // The escape value carries across segments like the model; startPpm may replace it from a
    // block header.
    int32_t escape = 2;
    for (size_t k = 0; k < c.segments.size(); k++) {
      const Segment& s = c.segments[k];
      // 64 bytes of padding let the model read past the stream, so the consumed check below shows
      // whether it stops exactly at the stream's end.
      BufferSource source(concat(concat(s.header, s.stream), std::vector<uint8_t>(64, 0xA5)));
      ASSERT_TRUE(model.startPpm(&source, &escape)) << c.name;
      EXPECT_EQ(escape, (int32_t)c.json["escape"].number) << c.name;
      size_t i = 0;
      for (; i < s.symbols.size(); i++) {
        int b = model.decodeByte();
        // Stop at the first wrong symbol, so i tells how many symbols matched.
        if (b != s.symbols[i]) break;
      }
      EXPECT_EQ(i, s.symbols.size()) << c.name << " segment " << k << ": first wrong symbol";
      EXPECT_EQ(source.consumed(), s.header.size() + s.stream.size()) << c.name << " segment " << k;
    }
    model.release();
  }
}

// One file's packed data: its blocks one after the other.
std::vector<uint8_t> packedOf(const std::vector<Segment>& segments) {
  std::vector<uint8_t> packed;
  // Each block's header and then its stream, in segment order.
  for (const Segment& s : segments) packed = concat(concat(packed, s.header), s.stream);
  return packed;
}

TEST(PpmVectors, DecoderExtractsTheDataWholeAndInSmallPieces) {
  // A chunk of 16 hands the packed data to the decoder in 16-byte pieces, making it refill in
  // mid-block.
  for (int chunk : {1 << 30, 16}) {
    for (const Case& c : allCases()) {
      lztest::MemoryIo io;
      io.chunk = chunk;
      auto decoder = std::make_unique<StreamDecoder>(&io);
      decoder->prepareWindow();
      // Two files of a solid run, or one file with every block.
      bool twoFiles = c.name == "solid_two_files";
      std::vector<std::vector<Segment>> files;
      if (twoFiles) {
        files = {{c.segments[0]}, {c.segments[1]}};
      } else {
        files = {c.segments};
      }
      for (size_t f = 0; f < files.size(); f++) {
        // data_files lists each file's expected output in the same order as the files.
        fs::path expected = kRoot / c.name / c.json["data_files"].items[f]["file"].text;
        std::vector<uint8_t> data = readFile(expected);
        io.setPacked(packedOf(files[f]));
        io.output.clear();
        decoder->destinationSize = data.size();
        decoder->decodeFile(29, f > 0);
        EXPECT_TRUE(io.output == data) << c.name << " file " << f << " chunk " << chunk << ": " << io.output.size()
                                       << " of " << data.size() << " bytes";
      }
    }
  }
}

}  // namespace

namespace {

TEST(PpmVectors, EncoderReproducesTheStreams) {
  for (const Case& c : allCases()) {
    // One encoder per case, so each segment is encoded from the state the earlier ones left,
    // restarting only where its segment says so.
    PpmEncoder encoder({(uint32_t)c.json["order"].number, (uint32_t)c.json["mem_mib"].number});
    for (size_t k = 0; k < c.segments.size(); k++) {
      const Segment& s = c.segments[k];
      std::vector<uint8_t> stream = encoder.encodeSymbols(s.symbols, c.json["segments"].items[k]["restart_model"].boolean);
      EXPECT_TRUE(stream == s.stream) << c.name << " segment " << k << ": " << stream.size() << " bytes for "
                                      << s.stream.size();
    }
  }
}

}  // namespace
