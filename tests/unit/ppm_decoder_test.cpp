// PPM blocks in the decoder: switching between LZ and PPM inside a file and
// across a solid run, escape bytes, control codes at the window's end, block
// headers that cannot be decoded, and a heap the machine cannot give.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "lz_stream_builder.h"
#include "ppm_encoder.h"
#include "unpack/stream_decoder.h"

using namespace lztest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes textBytes(size_t n, unsigned seed) {
  static const char* words[] = {"the ", "model ", "of ", "context ", "and ", "escape ", "symbol ", "order ", "\n"};
  std::mt19937 random(seed);
  Bytes v;
  while (v.size() < n) {
    for (const char* p = words[random() % 9]; *p && v.size() < n; p++) v.push_back((uint8_t)*p);
  }
  return v;
}

Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes v(n);
  for (auto& b : v) b = (uint8_t)random();
  return v;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PpmDecoderTest : ::testing::Test {
  MemoryIo io;
  std::unique_ptr<StreamDecoder> decoder;

  void SetUp() override {
    decoder = std::make_unique<StreamDecoder>(&io);
    decoder->prepareWindow();
  }
  Bytes decode(const Bytes& packed, uint64_t size, bool solid, int chunk = 1 << 30) {
    io.setPacked(packed);
    io.chunk = chunk;
    io.output.clear();
    decoder->destinationSize = size;
    decoder->decodeFile(29, solid);
    return io.output;
  }
};

TEST_F(PpmDecoderTest, BlocksSwitchBetweenLzAndPpmInsideAFileAndAcrossASolidRun) {
  PpmEncoder ppm({5, 2});
  OutputModel m;
  // File 1: LZ, a PPM block ending in a new block header, LZ again whose match
  // reaches into the PPM output; its end asks the next file for new tables.
  LzStreamBuilder b;
  b.tables(flatLengths());
  Bytes lzStart = randomBytes(300, 1);
  b.literals(lzStart);
  for (uint8_t x : lzStart) m.literal(x);
  b.endOfBlock(1, 1);
  b.out.alignToByte();
  Bytes ppm1 = textBytes(5000, 2);
  ppm.beginFile(false);
  ppm.encodeBlock(b.out.bytes, ppm1, false);
  m.data = concat(m.data, ppm1);
  b.tables(flatLengths());
  b.match(40, 4000);
  m.copy(40, 4000);
  b.endOfBlock(1, 2);  // "01"
  Bytes file1 = b.out.bytes;
  Bytes expected1 = m.data;

  // File 2: PPM only, the model going on from file 1.
  Bytes ppm2 = textBytes(3000, 3);
  Bytes file2;
  ppm.beginFile(true);
  ppm.encodeBlock(file2, ppm2, true);
  m.data = concat(m.data, ppm2);

  // File 3: LZ with fresh tables, a match into file 2's bytes.
  LzStreamBuilder c;
  c.tables(flatLengths());
  c.match(100, 2000);
  m.copy(100, 2000);
  c.endOfBlock(0, 2);
  Bytes expected3(m.data.end() - 100, m.data.end());

  for (int chunk : {1 << 30, 16}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decode(file1, expected1.size(), false, chunk), expected1);
    EXPECT_EQ(decode(file2, ppm2.size(), true, chunk), ppm2);
    EXPECT_EQ(decode(c.out.bytes, 100, true, chunk), expected3);
  }
}

TEST_F(PpmDecoderTest, EscapeByteChangesForASolidRunAndReturnsToTheDefault) {
  PpmEncoder ppm({4, 1});
  // Every byte but 0x41 occurs in the first file: its escape byte becomes 0x41.
  Bytes all;
  for (int i = 0; i < 256; i++) {
    if (i != 0x41) all.insert(all.end(), 3, (uint8_t)i);
  }
  Bytes first = concat(all, textBytes(2000, 4));
  Bytes second = concat(Bytes(50, 0x41), all);  // 0x41 frequent now: another escape byte
  Bytes third = Bytes(100, 2);                  // non-solid: the default escape byte again
  Bytes p1 = ppm.encodeFile(first, false), p2 = ppm.encodeFile(second, true), p3 = ppm.encodeFile(third, false);
  EXPECT_EQ(p1[0] & PpmModel::FLAG_NEW_ESCAPE, PpmModel::FLAG_NEW_ESCAPE);
  EXPECT_EQ(p1[2], 0x41);
  EXPECT_EQ(p2[0] & PpmModel::FLAG_NEW_ESCAPE, PpmModel::FLAG_NEW_ESCAPE);
  EXPECT_EQ(p3[0] & PpmModel::FLAG_NEW_ESCAPE, PpmModel::FLAG_NEW_ESCAPE);
  EXPECT_EQ(decode(p1, first.size(), false), first);
  EXPECT_EQ(decode(p2, second.size(), true), second);
  EXPECT_EQ(decode(p3, third.size(), false), third);
}

// Model symbols straight through the range coder behind a block header.
Bytes ppmBlock(const Bytes& header, const Bytes& symbols, uint32_t order, uint32_t memoryMiB) {
  PpmEncoder encoder({order, memoryMiB});
  return concat(header, encoder.encodeSymbols(symbols, true));
}

TEST_F(PpmDecoderTest, LongestCopiesAroundTheWindowEndAndTheFlushMargin) {
  // Random literals, then steps of a 287-byte copy at distance 300 (escape 4)
  // and one literal, 288 bytes a step, until the window has wrapped. 466
  // literals put a step start 270 bytes before the unflushed start of the
  // window: the copy must not run over it. Every fifth step is a run (escape 5).
  OutputModel m;
  Bytes symbols;
  auto literal = [&](uint8_t x) {
    symbols.push_back(x);
    m.literal(x);
    if (x == 2) symbols.push_back(1);
  };
  for (uint8_t x : randomBytes(466, 5)) literal(x);
  for (int i = 0; m.data.size() < StreamDecoder::WINDOW_SIZE + 100000; i++) {
    if (m.data.size() > StreamDecoder::WINDOW_SIZE && i % 5 == 4) {
      symbols.insert(symbols.end(), {2, 5, 255});
      m.copy(259, 1);
    } else {
      symbols.insert(symbols.end(), {2, 4, 0, 1, 42, 255});  // distance 0x12A + 2 = 300
      m.copy(287, 300);
    }
    literal((uint8_t)(i * 7 + 3));
  }
  symbols.insert(symbols.end(), {2, 2});
  Bytes packed = ppmBlock({0xA3, 0x00}, symbols, 4, 1);
  Bytes out = decode(packed, m.data.size(), false);
  ASSERT_EQ(out.size(), m.data.size());
  EXPECT_TRUE(out == m.data);
}

TEST_F(PpmDecoderTest, HeadersThatCannotStartEndTheFile) {
  Bytes text = textBytes(1000, 6);
  PpmEncoder ppm({6, 1});
  Bytes valid = ppm.encodeFile(text, false);
  Bytes continued = valid;
  continued[0] &= ~PpmModel::FLAG_RESTART;
  continued.erase(continued.begin() + 1);  // no memory byte
  Bytes orderOne = valid;
  orderOne[0] = (uint8_t)((orderOne[0] & ~PpmModel::ORDER_BITS) | 0);

  // No model yet: a block without the restart bit decodes nothing.
  EXPECT_TRUE(decode(continued, text.size(), false).empty());
  EXPECT_EQ(decode(valid, text.size(), false), text);
  // Order 1 fails and takes the model with it: a continuation fails too.
  EXPECT_TRUE(decode(orderOne, text.size(), false).empty());
  EXPECT_TRUE(decode(continued, text.size(), true).empty());
}

TEST_F(PpmDecoderTest, ANonSolidFileWithoutTheRestartBitContinuesTheModel) {
  Bytes first = textBytes(4000, 7), second = textBytes(3000, 8);
  PpmEncoder ppm({6, 1});
  Bytes p1 = ppm.encodeFile(first, false);
  Bytes p2 = ppm.encodeFile(second, true);
  ASSERT_EQ(p2[0] & (PpmModel::FLAG_RESTART | PpmModel::FLAG_NEW_ESCAPE), 0);
  EXPECT_EQ(decode(p1, first.size(), false), first);
  EXPECT_EQ(decode(p2, second.size(), false), second);
}

TEST_F(PpmDecoderTest, AHeapTheMachineCannotGiveIsFatal) {
  // 256 MiB asked for, with the address space held to what the process uses
  // now plus 64 MiB.
  Bytes packed = ppmBlock({0xBF, 0xFF}, {'a', 2, 2}, 64, 256);
  auto limitedDecode = [&] {
    long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
      if (fscanf(f, "%ld", &pages) != 1) pages = 0;
      fclose(f);
    }
    rlim_t limit = (rlim_t)pages * 4096 + (64 << 20);
    struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
    decode(packed, 1, false);
  };
  EXPECT_EXIT(limitedDecode(), ::testing::ExitedWithCode(8), "没有足够的内存");
}

}  // namespace
