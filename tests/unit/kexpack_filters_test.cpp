// kexpack's filters: the choice by content, and files packed with filters
// coming back through the real decoder, alone and in solid runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "filter_transforms.h"
#include "lz_encoder.h"
#include "lz_stream_builder.h"
#include "unpack/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Code-like bytes: filler without E8/E9, and calls and jumps to a few dozen
// targets, each written relative to its own position.
Bytes x86Like(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> targets(40);
  // Forty targets means the same few absolute addresses recur once the relative operands are
  // resolved.
  for (auto& t : targets) t = random() % (uint32_t)n;
  Bytes b;
  while (b.size() < n) {
    uint32_t r = random();
    if (r % 6 == 0) {
      b.push_back(r & 0x100 ? 0xE8 : 0xE9);
      // The operand holds the target minus the end of the operand. An opcode at index 99 leaves
      // size 100, so target 500 gives 500 - 104 = 396.
      uint32_t relative = targets[(r >> 9) % targets.size()] - (uint32_t)(b.size() + 4);
      for (int k = 0; k < 4; k++) b.push_back((uint8_t)(relative >> (8 * k)));
    } else {
      // Filler stays below 0xE0, so E8 and E9 opcodes appear only where a call or jump is written;
      // operand bytes can still hold those values.
      uint8_t x = (uint8_t)(r >> 16) % 0xE0;
      b.push_back(x);
    }
  }
  b.resize(n);
  return b;
}

Bytes textLike(size_t n) {
  const char* words[] = {"filter ", "window ", "block ", "the ", "of ", "Machine ", "record\n"};
  Bytes b;
  // Index i runs 0, 3, 24, 171 and so on, a fixed but irregular word order; overflow of the
  // unsigned index only wraps.
  for (size_t i = 0; b.size() < n; i = i * 7 + 3) {
    const char* w = words[i % 7];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

// Words capitalised at random, now and then a byte 2 (the escape itself).
Bytes mixedCaseText(size_t n, unsigned seed) {
  const char* words[] = {"alpha", "window", "filter", "machine", "record", "program", "block", "decoder"};
  std::mt19937 random(seed);
  Bytes b;
  while (b.size() < n) {
    uint32_t r = random();
    std::string w = words[r % 8];
    // Subtracting 32 capitalises the lower-case first letter when bit 8 of r is set.
    if (r & 0x100) w[0] = (char)(w[0] - 32);
    b.insert(b.end(), w.begin(), w.end());
    b.push_back(r % 97 == 0 ? 2 : ' ');
  }
  b.resize(n);
  return b;
}

// Keeps one StreamDecoder over an in-memory io for every call. Files of a solid run decoded in
// turn therefore share the window prepared once in the constructor.
struct Decoder {
  lztest::MemoryIo io;
  StreamDecoder decoder{&io};
  Decoder() { decoder.prepareWindow(); }
  Bytes decode(const Bytes& packed, size_t size, bool solid) {
    io.setPacked(packed);
    io.output.clear();
    decoder.destinationSize = size;
    decoder.decodeFile(29, solid);
    return io.output;
  }
};

TEST(KexpackFilters, ChoiceByContent) {
  std::optional<FilterPlan> plan = chooseFilter(x86Like(100000, 1));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->type == STANDARD_E8 || plan->type == STANDARD_E8E9);
  // Text and random noise must get no filter at all.
  EXPECT_FALSE(chooseFilter(textLike(100000)));
  std::mt19937 random(5);
  Bytes noise(100000);
  for (auto& x : noise) x = (uint8_t)random();
  EXPECT_FALSE(chooseFilter(noise));
}

TEST(KexpackFilters, BlocksCoverTheFileAndDecodeBack) {
  Bytes data = x86Like(600000, 2);
  FilterPlan plan;
  plan.type = STANDARD_E8E9;
  std::vector<FilterBlock> blocks;
  Bytes filtered = applyFilter(plan, data, blocks);
  ASSERT_EQ(filtered.size(), data.size());
  EXPECT_NE(filtered, data);
  ASSERT_GE(blocks.size(), 3u);
  // The blocks must tile the file: each starts where the previous one ended, the first at 0 and
  // the last ending at the file's size. Filtering keeps the length.
  uint32_t next = 0;
  for (const FilterBlock& b : blocks) {
    EXPECT_EQ(b.offset, next);
    next = b.offset + b.length;
  }
  EXPECT_EQ(next, data.size());
}

TEST(KexpackFilters, FilteredFilesComeBackAndShrink) {
  Bytes data = x86Like(600000, 3);
  // Both encoders use the same level with and without filters, so the size gap below comes from
  // the filters alone. The filtered output must be at least 10% smaller.
  LzEncoder plain(LzLevel::fast, false), filtered(LzLevel::fast, true);
  Bytes packedPlain = plain.encodeFile(data, false);
  Bytes packedFiltered = filtered.encodeFile(data, false);
  Decoder d;
  EXPECT_EQ(d.decode(packedFiltered, data.size(), false), data);
  // Calls to a few targets become a few repeated absolute addresses.
  EXPECT_LT(packedFiltered.size() * 10, packedPlain.size() * 9);
}

TEST(KexpackFilters, SolidRunsKeepFilterNumbers) {
  std::vector<Bytes> files = {x86Like(300000, 4), textLike(50000), x86Like(200000, 5), x86Like(5000, 6)};
  for (LzLevel level : {LzLevel::fastest, LzLevel::best}) {
    LzEncoder encoder(level, true);
    Decoder d;
    for (size_t i = 0; i < files.size(); i++) {
      // Files after the first continue the run (solid when i > 0). The decoder must keep its
      // window and filter numbering from the files before, across the text file placed between
      // code files.
      Bytes packed = encoder.encodeFile(files[i], i > 0);
      EXPECT_EQ(d.decode(packed, files[i].size(), i > 0), files[i]) << "file " << i;
    }
    // A fresh (non-solid) file after the run defines its filter anew.
    Bytes packed = encoder.encodeFile(files[2], false);
    EXPECT_EQ(d.decode(packed, files[2].size(), false), files[2]);
  }
}

TEST(KexpackFilters, CapitalsAreEscapedWhereItPays) {
  Bytes text = mixedCaseText(300000, 7);
  std::optional<FilterPlan> plan = chooseFilter(text);
  ASSERT_TRUE(plan);
  // Mixed capitals with an occasional byte 2 get the upcase filter. The result must decode back
  // and pack smaller than without filters.
  EXPECT_EQ(plan->type, STANDARD_UPCASE);
  LzEncoder plain(LzLevel::normal, false), filtered(LzLevel::normal, true);
  Bytes packed = filtered.encodeFile(text, false);
  Decoder d;
  EXPECT_EQ(d.decode(packed, text.size(), false), text);
  EXPECT_LT(packed.size(), plain.encodeFile(text, false).size());
}

void put16(Bytes& b, uint32_t v) {
  // Little-endian, low byte first, so put32(b, 44100) writes 0xAC44 as 44 AC 00 00.
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void putText(Bytes& b, const char* s) { b.insert(b.end(), s, s + strlen(s)); }

// Stereo 16-bit PCM: two tones with a little noise.
Bytes waveFile(size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b;
  putText(b, "RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus four bytes per
  // stereo 16-bit frame. The samples therefore start at 44, the start expected below.
  put32(b, (uint32_t)(36 + frames * 4));
  putText(b, "WAVEfmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, 2);
  put32(b, 44100);
  put32(b, 44100 * 4);
  put16(b, 4);
  put16(b, 16);
  putText(b, "data");
  put32(b, (uint32_t)(frames * 4));
  for (size_t i = 0; i < frames; i++) {
    put16(b, (uint16_t)(int16_t)(8000 * std::sin(i * 0.031) + (int)(random() % 64)));
    put16(b, (uint16_t)(int16_t)(6000 * std::sin(i * 0.017 + 1) + (int)(random() % 64)));
  }
  return b;
}

// Smooth colour gradients with noise, lines of width * 3 bytes.
Bytes pixels(uint32_t width, uint32_t height, uint32_t stride, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      b.push_back((uint8_t)(x + y + random() % 5));
      b.push_back((uint8_t)(2 * x - y + random() % 5));
      b.push_back((uint8_t)(x * y / 64 + random() % 5));
    }
    // Pads each line with zero bytes from width * 3 up to stride.
    b.resize(b.size() + stride - width * 3, 0);
  }
  return b;
}

Bytes bitmapFile(uint32_t width, uint32_t height, unsigned seed) {
  // Lines round up to a multiple of four bytes: width 200 gives 600, and width 301 gives 903,
  // rounded to 904.
  uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b;
  putText(b, "BM");
  put32(b, 54 + stride * height);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  // Zero-fills the remaining header fields up to the 54-byte pixel offset written above.
  b.resize(54, 0);
  Bytes p = pixels(width, height, stride, seed);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

Bytes portablePixmap(uint32_t width, uint32_t height, unsigned seed) {
  Bytes b;
  // For 301 by 150 this header is 3 + 12 + 8 + 4 = 27 bytes, the start expected below.
  std::string header = "P6\n# a comment\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  putText(b, header.c_str());
  Bytes p = pixels(width, height, width * 3, seed);
  b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Records of 12 bytes: a rising key, a slowly changing measure, a flag.
Bytes recordTable(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b;
  uint32_t measure = 100000;
  for (size_t i = 0; i < count; i++) {
    put32(b, (uint32_t)(1000 + 7 * i + random() % 3));
    // random() % 200 - 100 moves the measure by -100 to 99; the unsigned sum wraps back to the
    // right value.
    measure += random() % 200 - 100;
    put32(b, measure);
    put32(b, random() % 4);
  }
  return b;
}

// Records of 16 bytes whose keys step by 7: bytes E8 and E9 before 00 are
// common enough to pass for x86 calls.
Bytes codeLikeRecords(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b;
  uint32_t measure = 100000;
  for (size_t i = 0; i < count; i++) {
    // Keys step by exactly 7 with no jitter. Since 7 is odd, the low byte passes through all 256
    // values, E8 and E9 included, every 256 records.
    put32(b, (uint32_t)(1000 + 7 * i));
    measure += random() % 201 - 100;
    put32(b, measure);
    put32(b, random() % 4);
    put32(b, (uint32_t)(i / 50));
  }
  return b;
}

TEST(KexpackFilters, PicturesSoundAndRecordsGetTheirFilters) {
  struct Case {
    const char* name;
    Bytes data;
    StandardFilter type;
    uint32_t r0, start;
  };
  // The expected first parameter is 4 for the wave, width * 3 + 3 for the pictures and the record
  // size for the tables. start is where the header ends.
  const Case cases[] = {
      {"wav", waveFile(50000, 1), STANDARD_AUDIO, 4, 44},
      {"bmp padded lines", bitmapFile(200, 200, 2), STANDARD_RGB, 200 * 3 + 3, 54},
      {"ppm", portablePixmap(301, 150, 3), STANDARD_RGB, 301 * 3 + 3, 27},
      {"records", recordTable(20000, 4), STANDARD_DELTA, 12, 0},
      {"records that look like code", codeLikeRecords(20000, 5), STANDARD_DELTA, 16, 0},
  };
  for (const Case& c : cases) {
    std::optional<FilterPlan> plan = chooseFilter(c.data);
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(plan->type, c.type) << c.name;
    EXPECT_EQ(plan->params[0], c.r0) << c.name;
    EXPECT_EQ(plan->start, c.start) << c.name;
    LzEncoder plain(LzLevel::fast, false), filtered(LzLevel::fast, true);
    Bytes packed = filtered.encodeFile(c.data, false);
    Decoder d;
    EXPECT_EQ(d.decode(packed, c.data.size(), false), c.data) << c.name;
    EXPECT_LT(packed.size() * 10, plain.encodeFile(c.data, false).size() * 9) << c.name;
  }
  // Lines of a width that mixes the colours across channels, and pictures
  // of noise, get no RGB filter.
  Bytes mixed = bitmapFile(301, 100, 5);
  std::optional<FilterPlan> plan = chooseFilter(mixed);
  EXPECT_TRUE(!plan || plan->type != STANDARD_RGB);
  Bytes noise = bitmapFile(200, 200, 6);
  std::mt19937 random(6);
  // Only the 54-byte header is left intact; every pixel byte is noise, and no filter may be
  // chosen.
  for (size_t i = 54; i < noise.size(); i++) noise[i] = (uint8_t)random();
  EXPECT_FALSE(chooseFilter(noise));
}

}  // namespace
