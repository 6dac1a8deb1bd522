// The filter machine on its own: opcodes and flags, jumps, stack, memory,
// budget, output window and the preparation of byte code.
#include <gtest/gtest.h>

#include "filter_test_support.h"
#include "unpack/standard_filters.h"

using namespace filtertest;
using namespace vmasm;

namespace {

// Short names, so each flag set fits on one case line.
constexpr uint32_t C = VM_FLAG_C, Z = VM_FLAG_Z, S = VM_FLAG_S;

// One single-instruction case: R0 and R1 before it, the flags loaded before it, and the R0, R1 and
// flags expected after it.
struct OpCase {
  const char* name;
  VmOpcode opcode;
  bool byteMode;
  uint32_t a, b, flagsIn;
  uint32_t r0, r1, flags;  // after the instruction
};

// These four act on R0 alone, so the probe gives them no second operand.
bool takesOneOperand(VmOpcode op) { return op == VM_INC || op == VM_DEC || op == VM_NOT || op == VM_NEG; }

// R0 = a, R1 = b, flags = flagsIn; one instruction on R0 (and R1); then R0,
// R1 and the flags are stored in the block.
std::vector<uint8_t> probeProgram(const OpCase& c) {
  Assembler a;
  a.op(VM_MOV, reg(0), imm(c.a));
  a.op(VM_MOV, reg(1), imm(c.b));
  // The flags are loaded by pushing the wanted value and popping it with POPF.
  a.op(VM_PUSH, imm(c.flagsIn));
  a.op(VM_POPF);
  Operand second = takesOneOperand(c.opcode) ? Operand{} : reg(1);
  if (c.byteMode)
    a.opb(c.opcode, reg(0), second);
  else
    a.op(c.opcode, reg(0), second);
  // PUSHF followed by POP copies the flags into R2, so they can be stored as a word.
  a.op(VM_PUSHF);
  a.op(VM_POP, reg(2));
  // R0, R1 and the flags go to block offsets 0, 4 and 8, and are read back below as little-endian
  // words.
  a.op(VM_MOV, absolute(0), reg(0));
  a.op(VM_MOV, absolute(4), reg(1));
  a.op(VM_MOV, absolute(8), reg(2));
  a.op(VM_RET);
  return codeOf(a);
}

TEST(FilterVm, OpcodesGiveTheirResultsAndFlags) {
  // Byte mode works on the low byte and keeps the rest. For example, 0x78 + 0x90 = 0x108 leaves
  // 0x08 with carry under 0x123456, giving 0x12345608, and 0x100 - 1 borrows in the low byte,
  // giving 0x1FF. Shifting 1 left by 32 moves it into the carry, while 33 moves it past the carry.
  // ADC 7 + 0xFFFFFFFF + 1 wraps back to 7 with carry, and division by zero leaves R0 as it was.
  const OpCase cases[] = {
      {"add wraps", VM_ADD, false, 0xFFFFFFFF, 1, 0, 0, 1, C | Z},
      {"add sign", VM_ADD, false, 0x7FFFFFFF, 1, C, 0x80000000, 1, S},
      {"add byte carry keeps upper bits", VM_ADD, true, 0x12345678, 0x90, 0, 0x12345608, 0x90, C},
      {"add byte sign is bit 7", VM_ADD, true, 0x70, 0x10, 0, 0x80, 0x10, S},
      {"sub borrow", VM_SUB, false, 1, 2, 0, 0xFFFFFFFF, 2, C | S},
      {"sub zero", VM_SUB, false, 5, 5, C, 0, 5, Z},
      {"sub byte", VM_SUB, true, 0x100, 1, 0, 0x1FF, 1, C | S},
      {"cmp leaves op1", VM_CMP, false, 3, 5, 0, 3, 5, C | S},
      {"cmp equal", VM_CMP, false, 9, 9, 0, 9, 9, Z},
      {"inc drops carry", VM_INC, false, 0xFFFFFFFF, 0, C, 0, 0, Z},
      {"inc byte", VM_INC, true, 0x1FF, 0, 0, 0x100, 0, Z},
      {"dec", VM_DEC, false, 0, 0, 0, 0xFFFFFFFF, 0, S},
      {"dec byte", VM_DEC, true, 0x300, 0, 0, 0x3FF, 0, S},
      {"xor", VM_XOR, false, 0xF0F0, 0x0FF0, Z, 0xFF00, 0x0FF0, 0},
      {"and sign", VM_AND, false, 0x80000001, 0x80000000, 0, 0x80000000, 0x80000000, S},
      {"or zero", VM_OR, false, 0, 0, 0, 0, 0, Z},
      {"test", VM_TEST, false, 0x0F, 0xF0, 0, 0x0F, 0xF0, Z},
      {"not", VM_NOT, false, 0, 0, C, 0xFFFFFFFF, 0, C},
      {"not byte", VM_NOT, true, 0x1200, 0, 0, 0x12FF, 0, 0},
      {"shl carry", VM_SHL, false, 0x80000001, 1, 0, 2, 1, C},
      {"shl to sign", VM_SHL, false, 1, 31, 0, 0x80000000, 31, S},
      {"shl by 0", VM_SHL, false, 0x80000001, 0, C, 0x80000001, 0, S},
      {"shl by 32", VM_SHL, false, 1, 32, 0, 0, 32, C | Z},
      {"shl by 33", VM_SHL, false, 0xFFFFFFFF, 33, 0, 0, 33, Z},
      {"shr carry", VM_SHR, false, 0x80000001, 1, 0, 0x40000000, 1, C},
      {"shr by 0", VM_SHR, false, 5, 0, C, 5, 0, 0},
      {"shr by 32", VM_SHR, false, 0x80000000, 32, 0, 0, 32, C | Z},
      {"shr by 40", VM_SHR, false, 0xFFFFFFFF, 40, 0, 0, 40, Z},
      {"sar keeps sign", VM_SAR, false, 0x80000000, 4, 0, 0xF8000000, 4, S},
      {"sar carry", VM_SAR, false, 0x80000008, 4, 0, 0xF8000000, 4, C | S},
      {"sar by 0", VM_SAR, false, 0x80000000, 0, C, 0x80000000, 0, S},
      {"sar by 32", VM_SAR, false, 0x80000000, 32, 0, 0xFFFFFFFF, 32, C | S},
      {"sar by 40", VM_SAR, false, 0x80000000, 40, 0, 0xFFFFFFFF, 40, S},
      {"neg", VM_NEG, false, 5, 0, 0, 0xFFFFFFFB, 0, C | S},
      {"neg zero", VM_NEG, false, 0, 0, C, 0, 0, Z},
      {"neg byte", VM_NEG, true, 0x101, 0, 0, 0x1FF, 0, C | S},
      {"mul keeps flags", VM_MUL, false, 0x10000, 0x10001, C | Z, 0x10000, 0x10001, C | Z},
      {"mul byte", VM_MUL, true, 0x510, 0x11, 0, 0x510, 0x11, 0},
      {"div", VM_DIV, false, 100, 7, 0, 14, 7, 0},
      {"div by zero", VM_DIV, false, 100, 0, 0, 100, 0, 0},
      {"div byte", VM_DIV, true, 0x1FF, 0x10, 0, 0x10F, 0x10, 0},
      {"adc carry in and out", VM_ADC, false, 0xFFFFFFFF, 0, C, 0, 0, C | Z},
      {"adc", VM_ADC, false, 5, 5, C, 11, 5, 0},
      {"adc equal with carry", VM_ADC, false, 7, 0xFFFFFFFF, C, 7, 0xFFFFFFFF, C},
      {"adc byte", VM_ADC, true, 0xFF, 0, C, 0, 0, C | Z},
      {"sbb borrow", VM_SBB, false, 5, 5, C, 0xFFFFFFFF, 5, C | S},
      {"sbb", VM_SBB, false, 5, 3, 0, 2, 3, 0},
      {"sbb equal with carry", VM_SBB, false, 7, 0xFFFFFFFF, C, 7, 0xFFFFFFFF, C},
      {"movzx", VM_MOVZX, false, 0x55555555, 0x1234F0, 0, 0xF0, 0x1234F0, 0},
      {"movsx", VM_MOVSX, false, 0, 0x1234F0, 0, 0xFFFFFFF0, 0x1234F0, 0},
      {"mov byte", VM_MOV, true, 0xAAAAAAAA, 0x155, 0, 0xAAAAAA55, 0x155, 0},
      {"xchg", VM_XCHG, false, 1, 2, 0, 2, 1, 0},
      {"xchg byte", VM_XCHG, true, 0x1111, 0x2222, 0, 0x1122, 0x2211, 0},
  };
  // One harness serves every case, and prepare loads each new program in place of the last.
  VmHarness h;
  for (const OpCase& c : cases) {
    h.prepare(probeProgram(c));
    // 12 zero bytes give room for the three stored words.
    std::vector<uint8_t> out = h.run(std::vector<uint8_t>(12));
    ASSERT_EQ(out.size(), 12u) << c.name;
    EXPECT_EQ(loadLE32(out.data()), c.r0) << c.name;
    EXPECT_EQ(loadLE32(out.data() + 4), c.r1) << c.name;
    EXPECT_EQ(loadLE32(out.data() + 8), c.flags) << c.name;
  }
}

TEST(FilterVm, ConditionalJumpsFollowTheirFlags) {
  struct JumpCase {
    VmOpcode opcode;
    uint32_t takenWith;  // one bit per flag set {0, C, Z, S, C|Z}, written in that order
  };
  // The order of these sets matches the bits of takenWith, with the first set in the highest of
  // the five bits.
  const uint32_t flagSets[] = {0, C, Z, S, C | Z};
  // For example, JZ 0b00101 is taken with Z and with C|Z, the third and fifth sets.
  const JumpCase cases[] = {
      {VM_JZ, 0b00101},  {VM_JNZ, 0b11010}, {VM_JS, 0b00010},  {VM_JNS, 0b11101},
      {VM_JB, 0b01001},  {VM_JBE, 0b01101}, {VM_JA, 0b10010},  {VM_JAE, 0b10110},
  };
  VmHarness h;
  for (const JumpCase& c : cases) {
    for (int i = 0; i < 5; i++) {
      Assembler a;
      Label taken = a.label();
      a.op(VM_PUSH, imm(flagSets[i]));
      a.op(VM_POPF);
      a.jump(c.opcode, taken);
      a.opb(VM_MOV, absolute(0), imm(1));
      a.op(VM_RET);
      a.bind(taken);
      a.opb(VM_MOV, absolute(0), imm(2));
      h.prepare(codeOf(a));
      std::vector<uint8_t> out = h.run({0});
      // Bit 4 - i belongs to flagSets[i]; byte 0 is 2 when the jump was taken and 1 when it fell
      // through to the first store.
      EXPECT_EQ(out[0], (c.takenWith >> (4 - i)) & 1 ? 2 : 1) << "opcode " << c.opcode << " flags " << flagSets[i];
    }
  }
}

TEST(FilterVm, JumpImmediatesResolveToInstructionIndexes) {
  struct EncodingCase {
    int here;
    uint32_t immediate;
    uint32_t target;
  };
  // At index 10, immediate 3 goes 3 forward to 13, 12 goes back 4 to 6, and 20 goes 12 forward to
  // 22. At index 200, 140 goes back 124 to 76. 260 is index 260 - 256 = 4 from any position.
  const EncodingCase cases[] = {
      {10, 3, 13},      // 0..7: forward
      {10, 12, 6},      // 8..15: back 8..1
      {10, 20, 22},     // 16..135: forward 8..127
      {200, 140, 76},   // 136..255: back 124
      {10, 260, 4},     // 256 and up: absolute
      {300, 260, 4},
  };
  VmHarness h;
  for (const EncodingCase& c : cases) {
    for (VmOpcode opcode : {VM_JMP, VM_JNZ, VM_CALL}) {
      Assembler a;
      // The NOPs put the jump at index here.
      for (int i = 0; i < c.here; i++) a.op(VM_NOP);
      a.op(opcode, imm(c.immediate));
      h.prepare(codeOf(a));
      ASSERT_GT(h.program.instructions.count, (size_t)c.here);
      // The resolved target index is stored in the instruction's first operand.
      EXPECT_EQ(h.program.instructions.items[c.here].op1.value, c.target) << c.here << " " << c.immediate;
    }
  }
  // Jumps through a register or memory take their target at run time.
  Assembler a;
  a.op(VM_MOV, reg(0), imm(3));
  // R0 = 3 is an instruction index, so the jump skips index 2; byte 0 stays 0 and only byte 1 is
  // set.
  a.op(VM_JMP, reg(0));
  a.opb(VM_MOV, absolute(0), imm(1));
  a.opb(VM_MOV, absolute(1), imm(1));
  h.prepare(codeOf(a));
  EXPECT_EQ(h.run({0, 0}), (std::vector<uint8_t>{0, 1}));
}

TEST(FilterVm, StackCallsAndTheStackRegister) {
  Assembler a;
  Label sub = a.label();
  // push R7 stores the value before the decrement; pop R7 keeps the popped value.
  a.op(VM_PUSH, reg(7));
  a.op(VM_POP, reg(0));
  a.op(VM_MOV, absolute(0), reg(0));
  a.op(VM_PUSH, imm(0x3FF00));
  a.op(VM_POP, reg(7));
  a.op(VM_MOV, absolute(4), reg(7));
  // The stack pointer is set back to 0x40000 before PUSHA.
  a.op(VM_MOV, reg(7), imm(0x40000));
  // pusha/popa round trip, with R7 itself restored from the stack.
  for (int i = 0; i < 7; i++) a.op(VM_MOV, reg(i), imm(0x100 + i));
  // PUSHA stores eight words, so R7 drops by 32.
  a.op(VM_PUSHA);
  a.op(VM_MOV, absolute(8), reg(7));
  a.op(VM_MOV, reg(0), absolute(0x3FFFC));  // R0 is stored highest
  a.op(VM_MOV, absolute(12), reg(0));
  for (int i = 0; i < 7; i++) a.op(VM_MOV, reg(i), imm(0));
  a.op(VM_POPA);
  a.op(VM_MOV, absolute(16), reg(6));
  a.op(VM_MOV, absolute(20), reg(7));
  a.op(VM_MOV, absolute(24), reg(0));
  // call pushes the return index; the subroutine's ret comes back.
  a.jump(VM_CALL, sub);
  a.opb(VM_ADD, absolute(28), imm(1));
  a.op(VM_RET);
  a.bind(sub);
  a.opb(VM_MOV, absolute(28), imm(0x40));
  a.op(VM_RET);
  VmHarness h;
  h.prepare(codeOf(a));
  std::vector<uint8_t> out = h.run(std::vector<uint8_t>(32));
  // The results in order: R7 before any push, the popped R7, R7 after PUSHA, the stored R0, and
  // then R6, R7 and R0 after POPA.
  EXPECT_EQ(loadLE32(&out[0]), 0x40000u);
  EXPECT_EQ(loadLE32(&out[4]), 0x3FF00u);
  EXPECT_EQ(loadLE32(&out[8]), 0x40000u - 32);
  EXPECT_EQ(loadLE32(&out[12]), 0x100u);
  EXPECT_EQ(loadLE32(&out[16]), 0x106u);
  EXPECT_EQ(loadLE32(&out[20]), 0x40000u);
  EXPECT_EQ(loadLE32(&out[24]), 0x100u);
  EXPECT_EQ(out[28], 0x41);
}

TEST(FilterVm, MemoryAddressesWrapAt256KiB) {
  Assembler a;
  // VM_MEMORY_SIZE + 4 wraps to 4, so this word lands at bytes 4 to 7.
  a.op(VM_MOV, absolute(VM_MEMORY_SIZE + 4), imm(0x11223344));
  a.op(VM_MOV, reg(0), imm(0x3FFFF));
  a.opb(VM_MOV, mem(0, 2), imm(0x55));  // 0x3FFFF + 2 -> 1
  a.op(VM_MOV, reg(1), imm(0xFFFFFFFF));
  a.opb(VM_MOV, mem(1), imm(0x66));     // -> 0x3FFFF
  // Reading through the same wrapped address gets 0x66 back, which is then stored at byte 0.
  a.opb(VM_MOV, reg(2), mem(1));
  a.opb(VM_MOV, absolute(0), reg(2));
  VmHarness h;
  h.prepare(codeOf(a));
  EXPECT_EQ(h.run(std::vector<uint8_t>(8)), (std::vector<uint8_t>{0x66, 0x55, 0, 0, 0x44, 0x33, 0x22, 0x11}));
}

TEST(FilterVm, OutputWindowIsTakenFromTheGlobalArea) {
  struct WindowCase {
    uint32_t address, size;
    size_t expected;
  };
  const WindowCase cases[] = {
      {0x3C000, 0x40, 0x40},        // the global area itself
      {0x3FFF0, 0xF, 0xF},          // ends just below the top
      {0x3FFF0, 0x10, 0},           // reaches the top: nothing
      {0x7FFF0, 0x4000F, 0xF},      // both taken modulo 256 KiB
      {0x20000, 0x20000, 0},
  };
  VmHarness h;
  for (const WindowCase& c : cases) {
    Assembler a;
    a.op(VM_MOV, mem(3, VM_GLOBAL_OUTPUT_ADDRESS), imm(c.address));
    a.op(VM_MOV, mem(3, VM_GLOBAL_OUTPUT_SIZE), imm(c.size));
    h.prepare(codeOf(a));
    // The output must end below 0x40000 after both values are reduced, so 0x3FFF0 + 0x10 gives
    // nothing, while 0x7FFF0 with 0x4000F becomes 0x3FFF0 with 0xF. The window need not lie within
    // the 3-byte block.
    std::vector<uint8_t> out = h.run({1, 2, 3});
    EXPECT_EQ(out.size(), c.expected) << std::hex << c.address << " " << c.size;
  }
}

TEST(FilterVm, EndlessLoopRunsOutOfBudgetAndDisablesTheProgram) {
  Assembler a;
  Label self = a.label();
  a.opb(VM_MOV, absolute(0), imm(0xEE));
  a.bind(self);
  a.jump(VM_JMP, self);
  VmHarness h;
  h.prepare(codeOf(a));
  // The first run changes the block before it loops; its output is taken as it stands.
  EXPECT_EQ(h.run({1, 2}), (std::vector<uint8_t>{0xEE, 2}));
  // Running out of budget replaces the first instruction with RET, so the second run returns the
  // block unchanged.
  EXPECT_EQ(h.program.instructions.items[0].opcode, (uint32_t)VM_RET);
  EXPECT_EQ(h.run({1, 2}), (std::vector<uint8_t>{1, 2}));
}

TEST(FilterVm, UserDataIsKeptThroughOffset0x30) {
  Assembler a;
  // The word right after the fixed global part starts at 0 and is incremented.
  a.op(VM_INC, absolute(VM_GLOBAL_ADDRESS + VM_GLOBAL_FIXED));
  a.op(VM_MOV, reg(0), absolute(VM_GLOBAL_ADDRESS + VM_GLOBAL_FIXED));
  a.opb(VM_MOV, absolute(0), reg(0));
  // A keep size of 4 asks for that word to be saved as user data.
  a.op(VM_MOV, mem(3, VM_GLOBAL_KEEP_SIZE), imm(4));
  VmHarness h;
  h.prepare(codeOf(a));
  h.run({0});
  // globalData grows to the fixed part plus the 4 kept bytes, and those bytes hold the counter, 1.
  ASSERT_EQ(h.program.globalData.count, (size_t)VM_GLOBAL_FIXED + 4);
  EXPECT_EQ(loadLE32(h.program.globalData.items + VM_GLOBAL_FIXED), 1u);
}

TEST(FilterVm, ByteCodeFailingItsXorTestIsASingleReturn) {
  Assembler a;
  a.opb(VM_MOV, absolute(0), imm(9));
  std::vector<uint8_t> code = codeOf(a);
  VmHarness h;
  h.prepare(code);
  EXPECT_EQ(h.run({1}), (std::vector<uint8_t>{9}));
  // Flipping one bit of the first byte makes the XOR check over the byte code fail.
  code[0] ^= 1;
  h.prepare(code);
  ASSERT_EQ(h.program.instructions.count, 1u);
  // The single RET leaves the block as it came in.
  EXPECT_EQ(h.run({1}), (std::vector<uint8_t>{1}));
}

TEST(FilterVm, StaticDataFollowsTheGlobalData) {
  Assembler a;
  a.op(VM_MOV, reg(0), absolute(VM_GLOBAL_ADDRESS + VM_GLOBAL_FIXED));
  a.op(VM_MOV, absolute(0), reg(0));
  std::vector<uint8_t> data = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
  // assemble places the data after the code, and at run time it follows the fixed global part.
  std::vector<uint8_t> code = a.assemble(data).bytes;
  VmHarness h;
  h.prepare(code);
  EXPECT_EQ(h.program.staticData.count, data.size());
  // The first four static bytes are read as one word and stored back, so they come out in their
  // order; the fifth is never read.
  EXPECT_EQ(h.run(std::vector<uint8_t>(4)), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(FilterVm, ReadVmNumberForms) {
  struct NumberCase {
    std::vector<uint8_t> bytes;
    uint32_t value;
    int bits;
  };
  // The top two bits choose the form, giving 6, 10, 18 and 34 bits in all for 00, 01, 10 and 11; a
  // 01 form whose next four bits are zero reads 14 bits, as the third case shows.
  const NumberCase cases[] = {
      {{0x3C}, 15, 6},                     // 00 1111
      {{0x44, 0x00}, 0x10, 10},            // 01 00010000
      {{0x40, 0x3F, 0x00}, 0xFFFFFF0F, 14},  // 01 0000 00001111
      {{0x80, 0x00, 0x40}, 0x0001, 18},    // 10 + 16 bits
      {{0xC0, 0x00, 0x40, 0x00, 0x40}, 0x00010001, 34},
  };
  for (const NumberCase& c : cases) {
    BitReader r;
    r.allocate();
    // The reader starts at bit 0 of its buffer, so the bytes copied here are the first it reads.
    std::copy(c.bytes.begin(), c.bytes.end(), r.buffer);
    EXPECT_EQ(readVmNumber(r), c.value);
    // The position is counted in bits from the start of the buffer.
    EXPECT_EQ(r.bytePos * 8 + (int)r.bitPos, c.bits);
    r.release();
  }
}

}  // namespace
