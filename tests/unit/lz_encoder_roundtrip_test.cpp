// Round trips through the real decoder: what the encoder writes must come back
// bit for bit, at every level, alone and in solid runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lz_encoder.h"
#include "unpack/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MemoryIo : public UnpackIo {
 public:
  void setPacked(const Bytes& data) {
    packed = &data;
    readPos = 0;
    output.clear();
  }
  int readPacked(byte* buffer, int count) override {
    size_t n = std::min<size_t>(count, packed->size() - readPos);
    std::memcpy(buffer, packed->data() + readPos, n);
    readPos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const byte* buffer, size_t count) override { output.insert(output.end(), buffer, buffer + count); }

  const Bytes* packed = nullptr;
  size_t readPos = 0;
  Bytes output;
};

// One decoder for a whole run of files, as the extractor keeps it.
class DecoderRun {
 public:
  DecoderRun() : decoder(&io) { decoder.prepareWindow(); }
  Bytes decode(const Bytes& packed, size_t size, bool solid) {
    io.setPacked(packed);
    decoder.destinationSize = size;
    decoder.decodeFile(29, solid);
    return io.output;
  }

 private:
  MemoryIo io;
  StreamDecoder decoder;
};

constexpr LzLevel kLevels[] = {LzLevel::fastest, LzLevel::fast, LzLevel::normal, LzLevel::good, LzLevel::best};

std::string levelName(const testing::TestParamInfo<LzLevel>& info) {
  static const char* names[] = {"", "fastest", "fast", "normal", "good", "best"};
  return names[static_cast<int>(info.param)];
}

Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data(size);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return data;
}

// Words drawn with a skewed distribution, lines of varying length.
Bytes textLike(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    int len = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::geometric_distribution<int> pick(0.01);
  Bytes data;
  while (data.size() < size) {
    const std::string& w = words[std::min(pick(rng), 1999)];
    data.insert(data.end(), w.begin(), w.end());
    data.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  data.resize(size);
  return data;
}

// Runs of one byte, from 1 to several hundred long, and short noisy stretches.
Bytes runs(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  while (data.size() < size) {
    size_t length = rng() % 4 == 0 ? rng() % 2000 : 1 + rng() % 12;
    data.insert(data.end(), length, static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()));
  }
  data.resize(size);
  return data;
}

// Fixed-size records with counters and a few fields: distances that repeat
// and low distance bits that stay the same for long stretches.
Bytes binaryTable(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  uint32_t counter = 0;
  while (data.size() < size) {
    uint8_t record[48] = {};
    uint32_t fields[4] = {counter++, counter * 16, static_cast<uint32_t>(rng() % 7), static_cast<uint32_t>(0x00401000u + (rng() % 64) * 4)};
    std::memcpy(record, fields, sizeof fields);
    record[20 + rng() % 8] = static_cast<uint8_t>(rng());
    data.insert(data.end(), record, record + sizeof record);
  }
  data.resize(size);
  return data;
}

// Bytes in random order whose counts grow like Fibonacci numbers: plain
// Huffman codes for them would be longer than the decoder's 15 bits.
Bytes skewedBytes(size_t size, uint32_t seed) {
  Bytes data;
  uint64_t a = 1, b = 1;
  for (int symbol = 0; symbol < 26 && data.size() < size; ++symbol) {
    data.insert(data.end(), std::min<uint64_t>(a, size - data.size()), static_cast<uint8_t>('A' + symbol));
    uint64_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(data.begin(), data.end(), std::mt19937(seed));
  return data;
}

// Mostly random blocks, with copies of earlier blocks from near and far,
// some farther than the window reaches.
Bytes longDistanceRepeats(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data = textLike(64 * 1024, seed);
  while (data.size() < size) {
    size_t length = 1000 + rng() % 30000;
    if (rng() % 3 == 0) {
      Bytes fresh = rng() % 2 ? randomBytes(length, rng()) : textLike(length, rng());
      data.insert(data.end(), fresh.begin(), fresh.end());
    } else {
      size_t back = std::min<size_t>(data.size() - 1, 1 + rng() % (6u << 20));
      size_t from = data.size() - back;
      for (size_t k = 0; k < length; ++k) data.push_back(data[from + k]);
    }
  }
  data.resize(size);
  return data;
}

void expectSame(const Bytes& expected, const Bytes& actual, const std::string& what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
  ASSERT_TRUE(mismatch.first == expected.end()) << what << ": first difference at " << (mismatch.first - expected.begin());
}

class LzEncoderRoundTrip : public testing::TestWithParam<LzLevel> {
 protected:
  // Encodes and decodes one file alone; returns the packed size.
  size_t roundTrip(const Bytes& data, const std::string& what) {
    LzEncoder encoder(GetParam());
    Bytes packed = encoder.encodeFile(data, false);
    DecoderRun decoder;
    expectSame(data, decoder.decode(packed, data.size(), false), what);
    return packed.size();
  }
};

TEST_P(LzEncoderRoundTrip, SingleFilesOfEveryKind) {
  struct Case {
    const char* name;
    Bytes data;
    size_t maxPacked;  // loose bounds: they catch lost matches, not small changes
  };
  const Case cases[] = {
      {"empty", {}, 16},
      {"one byte", {0x41}, 16},
      {"two bytes", {0, 0}, 16},
      {"random", randomBytes(300000, 1), 301500},
      {"text", textLike(700000, 2), 280000},
      {"runs", runs(600000, 3), 12000},
      {"binary table", binaryTable(500000, 4), 125000},
      {"all zeros", Bytes(1 << 20, 0), 2000},
      {"skewed bytes", skewedBytes(400000, 11), 145000},
  };
  for (const Case& c : cases) {
    size_t packed = roundTrip(c.data, c.name);
    EXPECT_LE(packed, c.maxPacked) << c.name;
  }
}

TEST_P(LzEncoderRoundTrip, InputLargerThanTheWindow) {
  Bytes data = longDistanceRepeats(9 << 20, 5);
  size_t packed = roundTrip(data, "9 MiB with long-distance repeats");
  EXPECT_LT(packed, data.size() * 3 / 4);  // the repeats must be found
}

TEST_P(LzEncoderRoundTrip, SolidRunOfSmallFiles) {
  std::mt19937 rng(6);
  std::vector<Bytes> files;
  for (int i = 0; i < 120; ++i) {
    size_t size = rng() % 4 == 0 ? 0 : rng() % 6000;
    switch (i % 4) {
      case 0: files.push_back(textLike(size, i)); break;
      case 1: files.push_back(binaryTable(size, i)); break;
      case 2: files.push_back(runs(size, i)); break;
      default: files.push_back(randomBytes(size % 700, i)); break;
    }
  }
  // A second copy of the text files later in the run: must reach back across files.
  for (int i = 0; i < 120; i += 4) files.push_back(files[i]);

  LzEncoder encoder(GetParam()), aloneEncoder(GetParam());
  DecoderRun decoder;
  size_t solidTotal = 0, aloneTotal = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    Bytes packed = encoder.encodeFile(files[i], i > 0);
    solidTotal += packed.size();
    expectSame(files[i], decoder.decode(packed, files[i].size(), i > 0), "solid file " + std::to_string(i));
    aloneTotal += aloneEncoder.encodeFile(files[i], false).size();
  }
  EXPECT_LT(solidTotal, aloneTotal * 3 / 4);
}

// A non-solid file in the middle of a run resets both sides; the run then
// continues from that file.
TEST_P(LzEncoderRoundTrip, RestartInsideARun) {
  const Bytes files[] = {textLike(50000, 7), binaryTable(40000, 8), textLike(30000, 7), runs(20000, 9)};
  const bool solid[] = {false, true, false, true};
  LzEncoder encoder(GetParam());
  DecoderRun decoder;
  for (int i = 0; i < 4; ++i) {
    Bytes packed = encoder.encodeFile(files[i], solid[i]);
    expectSame(files[i], decoder.decode(packed, files[i].size(), solid[i]), "file " + std::to_string(i));
  }
}

// A solid run whose window wraps inside a file: later files may only reach
// back 4 MiB, across file boundaries.
TEST_P(LzEncoderRoundTrip, SolidRunAcrossTheWindowEnd) {
  Bytes small = textLike(100000, 12);
  const Bytes files[] = {small, longDistanceRepeats(4600000, 13), small, binaryTable(70000, 14)};
  LzEncoder encoder(GetParam());
  DecoderRun decoder;
  for (int i = 0; i < 4; ++i) {
    Bytes packed = encoder.encodeFile(files[i], i > 0);
    expectSame(files[i], decoder.decode(packed, files[i].size(), i > 0), "file " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LzEncoderRoundTrip, testing::ValuesIn(kLevels), levelName);

TEST(LzEncoderRatio, BestIsNotLargerThanNormalOnText) {
  Bytes text = textLike(1 << 20, 10);
  size_t normal = LzEncoder(LzLevel::normal).encodeFile(text, false).size();
  size_t best = LzEncoder(LzLevel::best).encodeFile(text, false).size();
  EXPECT_LE(best, normal);
  EXPECT_LT(normal, text.size() / 2);
}

}  // namespace
