// kexpack's filters: the choice by content, and files packed with filters
// coming back through the real decoder, alone and in solid runs.
#include <gtest/gtest.h>

#include <random>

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
  for (auto& t : targets) t = random() % (uint32_t)n;
  Bytes b;
  while (b.size() < n) {
    uint32_t r = random();
    if (r % 6 == 0) {
      b.push_back(r & 0x100 ? 0xE8 : 0xE9);
      uint32_t relative = targets[(r >> 9) % targets.size()] - (uint32_t)(b.size() + 4);
      for (int k = 0; k < 4; k++) b.push_back((uint8_t)(relative >> (8 * k)));
    } else {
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
    if (r & 0x100) w[0] = (char)(w[0] - 32);
    b.insert(b.end(), w.begin(), w.end());
    b.push_back(r % 97 == 0 ? 2 : ' ');
  }
  b.resize(n);
  return b;
}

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
  uint32_t next = 0;
  for (const FilterBlock& b : blocks) {
    EXPECT_EQ(b.offset, next);
    next = b.offset + b.length;
  }
  EXPECT_EQ(next, data.size());
}

TEST(KexpackFilters, FilteredFilesComeBackAndShrink) {
  Bytes data = x86Like(600000, 3);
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
  EXPECT_EQ(plan->type, STANDARD_UPCASE);
  LzEncoder plain(LzLevel::normal, false), filtered(LzLevel::normal, true);
  Bytes packed = filtered.encodeFile(text, false);
  Decoder d;
  EXPECT_EQ(d.decode(packed, text.size(), false), text);
  EXPECT_LT(packed.size(), plain.encodeFile(text, false).size());
}

}  // namespace
