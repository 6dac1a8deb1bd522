// The coder choice of kexpack: LZ and PPM pieces inside one file, one kind of
// block for a solid run, each decoded back by the module's decoder.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "file_packer.h"
#include "lz_stream_builder.h"
#include "unpack/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds n bytes from nine fixed words chosen by a seeded generator, so the same seed always gives
// the same bytes. The last word is cut short to hit n exactly.
Bytes textBytes(size_t n, unsigned seed) {
  static const char* words[] = {"packing ", "a ", "sample ", "both ", "ways ", "and ", "keeping ", "the ", "smaller\n"};
  std::mt19937 random(seed);
  Bytes v;
  while (v.size() < n) {
    for (const char* p = words[random() % 9]; *p && v.size() < n; p++) v.push_back((uint8_t)*p);
  }
  return v;
}

// Long repeats far apart, with random bytes between: LZ's case.
Bytes repeatedBlocks(size_t n, unsigned seed) {
  // Repeats one random 20000-byte block. After each copy, one byte among that copy's last 1000 is
  // flipped, so the repeats are close but never exact. The result is then cut to n.
  std::mt19937 random(seed);
  Bytes block(20000);
  for (auto& b : block) b = (uint8_t)random();
  Bytes v;
  while (v.size() < n) {
    v.insert(v.end(), block.begin(), block.end());
    v[v.size() - 1 - random() % 1000] ^= 1;
  }
  v.resize(n);
  return v;
}

// A single StreamDecoder with its window prepared once is reused across calls, so solid files
// decode against the earlier output.
struct Decoder {
  lztest::MemoryIo io;
  StreamDecoder decoder{&io};
  Decoder() { decoder.prepareWindow(); }
  Bytes decode(const Bytes& packed, size_t size, bool solid, int chunk) {
    io.setPacked(packed);
    io.chunk = chunk;
    io.output.clear();
    decoder.destinationSize = size;
    decoder.decodeFile(29, solid);
    return io.output;
  }
};

TEST(FilePacker, AutomaticChoiceMixesLzAndPpmPiecesInOneFile) {
  const size_t piece = FilePacker::kPieceSize;
  // The layout is a full text piece, then a full repeated-block piece, then half a piece of text.
  // The expected PPM byte count is therefore the first piece plus the tail.
  Bytes data = textBytes(piece, 1);
  Bytes lzPart = repeatedBlocks(piece, 2);
  data.insert(data.end(), lzPart.begin(), lzPart.end());
  Bytes tail = textBytes(piece / 2, 3);
  data.insert(data.end(), tail.begin(), tail.end());

  FilePacker packer({LzLevel::good, Packer::automatic, {6, 16}});
  Bytes packed = packer.packFile(data, false);
  EXPECT_EQ(packer.lastPpmBytes(), piece + tail.size());
  // The same packed bytes must decode both with a very large chunk setting and with chunks of 16.
  for (int chunk : {1 << 30, 16}) {
    Decoder d;
    EXPECT_TRUE(d.decode(packed, data.size(), false, chunk) == data) << chunk;
  }
}

TEST(FilePacker, SolidRunsKeepOneKindOfBlock) {
  struct Case {
    Packer packer;
    Bytes sample;
    bool ppm;
  };
  const Case cases[] = {
      {Packer::ppm, {}, true},
      {Packer::automatic, textBytes(100000, 4), true},
      {Packer::automatic, repeatedBlocks(100000, 5), false},
  };
  for (const Case& c : cases) {
    FilePacker packer({LzLevel::normal, c.packer, {4, 4}});
    // The kind of block is chosen once, from the sample; an explicit ppm packer is given an empty
    // sample. After that, every file in the run must be either all PPM or all LZ, whether it holds
    // text or repeats.
    packer.chooseForSolidRun(c.sample);
    Decoder d;
    for (unsigned i = 0; i < 4; i++) {
      Bytes data = i % 2 ? repeatedBlocks(50000 + i, 10 + i) : textBytes(30000 + i, 10 + i);
      // Each file after the first is packed and decoded as solid, through the same Decoder, so
      // each one continues the previous file.
      Bytes packed = packer.packFile(data, i > 0);
      EXPECT_EQ(packer.lastPpmBytes(), c.ppm ? data.size() : 0) << i;
      EXPECT_TRUE(d.decode(packed, data.size(), i > 0, 1 << 30) == data) << i;
    }
  }
}

}  // namespace
