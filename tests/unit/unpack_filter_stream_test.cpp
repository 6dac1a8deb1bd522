// Filter records in LZ streams: queueing, runs at flush time, reuse of
// numbers and lengths, user data, clearing, chaining and refused records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "filter_test_support.h"
#include "unpack/stream_decoder.h"

using namespace filtertest;
using namespace lztest;
using namespace vmasm;

namespace {

using Bytes = std::vector<uint8_t>;

// Every byte of the block inverted, in place.
Bytes invertProgram() {
  Assembler a;
  Label loop = a.label();
  a.bind(loop);
  a.opb(VM_NOT, mem(1));
  a.op(VM_INC, reg(1));
  a.op(VM_CMP, reg(1), reg(4));
  a.jump(VM_JB, loop);
  a.op(VM_RET);
  return codeOf(a);
}

// The first byte becomes the invocation's execution count (R5).
Bytes execCountProgram() {
  Assembler a;
  a.opb(VM_MOV, absolute(0), reg(5));
  return codeOf(a);
}

// The first byte becomes a counter kept in user data from run to run.
Bytes counterProgram() {
  Assembler a;
  a.op(VM_INC, absolute(VM_GLOBAL_ADDRESS + VM_GLOBAL_FIXED));
  a.op(VM_MOV, reg(0), absolute(VM_GLOBAL_ADDRESS + VM_GLOBAL_FIXED));
  a.opb(VM_MOV, absolute(0), reg(0));
  a.op(VM_MOV, mem(3, VM_GLOBAL_KEEP_SIZE), imm(4));
  return codeOf(a);
}

// Output: the block twice.
Bytes doubleProgram() {
  Assembler a;
  Label loop = a.label();
  a.op(VM_MOV, reg(2), reg(4));
  a.bind(loop);
  a.opb(VM_MOV, reg(0), mem(1));
  a.opb(VM_MOV, mem(2), reg(0));
  a.op(VM_INC, reg(1));
  a.op(VM_INC, reg(2));
  a.op(VM_CMP, reg(1), reg(4));
  a.jump(VM_JB, loop);
  a.op(VM_ADD, reg(4), reg(4));
  a.op(VM_MOV, mem(3, VM_GLOBAL_OUTPUT_SIZE), reg(4));
  return codeOf(a);
}

Bytes inverted(Bytes b) {
  for (auto& x : b) x = (uint8_t)~x;
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }

struct FilterStreamTest : ::testing::Test {
  MemoryIo io;
  std::unique_ptr<StreamDecoder> decoder;
  LzStreamBuilder b;

  void SetUp() override {
    decoder = std::make_unique<StreamDecoder>(&io);
    decoder->prepareWindow();
    b.tables(flatLengths());
  }
  Bytes decode(uint64_t size, bool solid = false) {
    io.setPacked(b.bytes());
    io.output.clear();
    decoder->destinationSize = size;
    decoder->decodeFile(29, solid);
    return io.output;
  }
  Bytes finishAndDecode(uint64_t size, bool solid = false) {
    b.endOfBlock(0, 2);
    return decode(size, solid);
  }
  // A run of n copies of value: a literal and matches at distance 1.
  void run(uint8_t value, uint32_t n) {
    b.literal(value);
    for (n--; n > 0;) {
      uint32_t length = std::min<uint32_t>(n, 258);
      if (length < 3) {
        for (; length > 0; length--, n--) b.literal(value);
        continue;
      }
      b.match(length, 1);
      n -= length;
    }
  }
};

TEST_F(FilterStreamTest, BlockGoesThroughItsProgram) {
  b.literals(text("head"));
  putFilterRecord(b, {.numberField = 1, .start = 2, .length = 5, .code = invertProgram()});
  b.literals(text("abcdefghij"));
  Bytes expected = concat({text("headab"), inverted(text("cdefg")), text("hij")});
  EXPECT_EQ(finishAndDecode(expected.size()), expected);
}

TEST_F(FilterStreamTest, NumbersAndLengthsAreReused) {
  // Filter 0 defined, then used again without number and without length; the
  // far-start flag adds 258.
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 3, .code = execCountProgram()});
  b.literals(text("xxxyyy"));
  putFilterRecord(b, {.start = 1});
  b.literals(text("zzzzz"));
  putFilterRecord(b, {.start = 0, .farStart = true});
  Bytes filler(258, 'f');
  b.literals(filler);
  b.literals(text("ggg"));
  Bytes expected = concat({Bytes{0}, text("xxyyyz"), Bytes{1}, text("zzz"), filler, Bytes{2}, text("gg")});
  EXPECT_EQ(finishAndDecode(expected.size()), expected);
}

TEST_F(FilterStreamTest, UserDataCarriesOverToTheNextRun) {
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2, .code = counterProgram(), .withUserData = true,
                      .userData = {10, 0, 0, 0}});
  b.literals(text("aabb"));
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2});
  b.literals(text("cc"));
  Bytes expected = {11, 'a', 'b', 'b', 12, 'c'};
  EXPECT_EQ(finishAndDecode(expected.size()), expected);
}

TEST_F(FilterStreamTest, NumberZeroClearsEveryDefinition) {
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2, .code = execCountProgram()});
  putFilterRecord(b, {.numberField = 2, .start = 2, .length = 2, .code = invertProgram()});
  b.literals(text("aabb"));
  // Number 0 again: a new filter 0, counting from 0.
  putFilterRecord(b, {.numberField = 0, .start = 0, .length = 2, .code = execCountProgram()});
  b.literals(text("cc"));
  // Number 1 is gone now: the record fails and the file's data ends.
  putFilterRecord(b, {.numberField = 2, .start = 0, .length = 2});
  b.literals(text("dd"));
  // Invocations still queued go with their definitions.
  Bytes expected = concat({text("aabb"), Bytes{0, 'c'}});
  EXPECT_EQ(finishAndDecode(8), expected);
}

TEST_F(FilterStreamTest, ChainedFiltersTakeTheOutputBefore) {
  b.literals(text("<"));
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 3, .code = doubleProgram()});
  putFilterRecord(b, {.numberField = 2, .start = 0, .length = 6, .code = invertProgram()});
  b.literals(text("abc>"));
  // Filter output is written in full, beyond the file's size too; what the
  // window holds after it is not.
  Bytes expected = concat({text("<"), inverted(text("abcabc"))});
  EXPECT_EQ(finishAndDecode(3), expected);
}

TEST_F(FilterStreamTest, BlockAcrossTheWindowEndArrivesInOnePiece) {
  const uint32_t before = StreamDecoder::WINDOW_SIZE - 3;
  run('a', before);
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 6, .code = invertProgram()});
  b.literals(text("123456!"));
  Bytes out = finishAndDecode(before + 7);
  ASSERT_EQ(out.size(), before + 7u);
  EXPECT_EQ(Bytes(out.end() - 7, out.end()), concat({inverted(text("123456")), text("!")}));
  EXPECT_EQ(out[before - 1], 'a');
}

TEST_F(FilterStreamTest, BlockIncompleteAtAFlushWaitsForTheNextOne) {
  // The window fills while the block is still being decoded: the flush writes
  // what lies before the block and keeps the block for the final flush.
  const uint32_t before = StreamDecoder::WINDOW_SIZE - 1000;
  run('a', before);
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 3000, .code = invertProgram()});
  Bytes block(3000);
  for (size_t i = 0; i < block.size(); i++) block[i] = (uint8_t)(i * 13 + i / 256);
  b.literals(block);
  b.literals(text("tail"));
  Bytes out = finishAndDecode(before + 3004);
  ASSERT_EQ(out.size(), before + 3004u);
  EXPECT_EQ(std::count(out.begin(), out.begin() + before, 'a'), (long)before);
  EXPECT_EQ(Bytes(out.begin() + before, out.end()), concat({inverted(block), text("tail")}));
}

TEST_F(FilterStreamTest, BlockLengthsThatDoNotFitTheMachineAreRefused) {
  // The largest block that fits below the global area runs.
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = VM_GLOBAL_ADDRESS, .code = invertProgram()});
  run(0, VM_GLOBAL_ADDRESS);
  Bytes out = finishAndDecode(VM_GLOBAL_ADDRESS);
  EXPECT_EQ(out, Bytes(VM_GLOBAL_ADDRESS, 0xFF));

  for (int64_t length : {0, VM_GLOBAL_ADDRESS + 1, 0x400000}) {
    b = LzStreamBuilder();
    b.tables(flatLengths());
    b.literals(text("ok"));
    putFilterRecord(b, {.numberField = 1, .start = 0, .length = length, .code = invertProgram()});
    b.literals(text("never"));
    EXPECT_EQ(finishAndDecode(7), text("ok")) << length;
  }
}

TEST_F(FilterStreamTest, SolidFilesKeepTheirFiltersAndFreshFilesDropThem) {
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2, .code = execCountProgram()});
  b.literals(text("ab"));
  EXPECT_EQ(finishAndDecode(2), (Bytes{0, 'b'}));

  // The next file of the solid run goes on with the tables and filter 0.
  b = LzStreamBuilder();
  b.lengths = flatLengths();
  b.split();
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2});
  b.literals(text("cd"));
  EXPECT_EQ(finishAndDecode(2, true), (Bytes{1, 'd'}));

  // A fresh file knows no filter 0: the record would define it and fails.
  b = LzStreamBuilder();
  b.tables(flatLengths());
  b.literals(text("ef"));
  putFilterRecord(b, {.numberField = 1, .start = 0, .length = 2});
  b.literals(text("gh"));
  EXPECT_EQ(finishAndDecode(4), text("ef"));
}

}  // namespace
