// The seven standard filters run natively, their recognition, and our byte
// code for them interpreted against the native routines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "filter_programs.h"
#include "filter_test_support.h"

using namespace filtertest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes runNative(StandardFilter type, const Bytes& block, std::array<uint32_t, 3> params = {}, uint32_t position = 0) {
  VmHarness h;
  h.prepare(standardFilterProgram(type));
  return h.run(block, params, position);
}

// A stand-in code of the right length and CRC for the type we have no program for.
Bytes nativeOnlyCode(StandardFilter type) {
  if (type != STANDARD_ITANIUM) return standardFilterProgram(type);
  vmasm::Assembler a;
  a.op(VM_RET);
  return vmasm::fitCode(a.assemble(), 120, 0x3769893F);
}

TEST(StandardFilters, KnownCodesAreRecognisedAndNothingElse) {
  for (StandardFilter type : {STANDARD_E8, STANDARD_E8E9, STANDARD_ITANIUM, STANDARD_DELTA, STANDARD_RGB,
                              STANDARD_AUDIO, STANDARD_UPCASE}) {
    Bytes code = nativeOnlyCode(type);
    EXPECT_EQ(findStandardFilter(code.data(), (uint32_t)code.size()), (uint32_t)type);
    VmHarness h;
    h.prepare(code);
    ASSERT_EQ(h.program.instructions.count, 2u);
    EXPECT_EQ(h.program.instructions.items[0].opcode, (uint32_t)VM_STANDARD_FILTER);
    EXPECT_EQ(h.program.instructions.items[0].op1.value, (uint32_t)type);

    // One byte changed (and the XOR byte fixed): interpreted.
    Bytes changed = code;
    changed.back() ^= 0x40;
    changed[0] ^= 0x40;
    EXPECT_EQ(findStandardFilter(changed.data(), (uint32_t)changed.size()), (uint32_t)STANDARD_NONE);
    h.prepare(changed);
    EXPECT_NE(h.program.instructions.items[0].opcode, (uint32_t)VM_STANDARD_FILTER);
  }
  // The right CRC at another length is not recognised either.
  vmasm::Assembler a;
  a.op(VM_RET);
  Bytes longer = vmasm::fitCode(a.assemble(), 54, 0xAD576887);
  EXPECT_EQ(findStandardFilter(longer.data(), (uint32_t)longer.size()), (uint32_t)STANDARD_NONE);
}

struct NativeCase {
  const char* name;
  StandardFilter type;
  Bytes block;
  std::array<uint32_t, 3> params;
  uint32_t position;
  Bytes expected;
};

TEST(StandardFilters, NativeRoutinesOnSmallBlocks) {
  const NativeCase cases[] = {
      {"E8 relative", STANDARD_E8, {0xE8, 5, 0, 0, 0}, {}, 0, {0xE8, 4, 0, 0, 0}},
      {"E8 negative in range", STANDARD_E8, {0xE8, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 0, {0xE8, 0xFF, 0xFF, 0xFF, 0}},
      {"E8 negative out of range", STANDARD_E8, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}, {}, 0, {0xE8, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"E8 at or above 2^24", STANDARD_E8, {0xE8, 0, 0, 0, 1}, {}, 0, {0xE8, 0, 0, 0, 1}},
      {"E8 operand bytes are skipped", STANDARD_E8, {0xE8, 0xE8, 0, 0, 0, 0}, {}, 0, {0xE8, 0xE7, 0, 0, 0, 0}},
      {"E8 block of 4", STANDARD_E8, {0xE8, 5, 0, 0}, {}, 0, {0xE8, 5, 0, 0}},
      {"E8 file position", STANDARD_E8, {0xE8, 0x10, 0, 0, 0}, {}, 8, {0xE8, 7, 0, 0, 0}},
      {"E8 ignores E9", STANDARD_E8, {0xE9, 5, 0, 0, 0}, {}, 0, {0xE9, 5, 0, 0, 0}},
      {"E8E9 converts E9", STANDARD_E8E9, {0xE9, 5, 0, 0, 0}, {}, 0, {0xE9, 4, 0, 0, 0}},
      {"delta one channel", STANDARD_DELTA, {1, 1, 1}, {1}, 0, {0xFF, 0xFE, 0xFD}},
      {"delta two channels", STANDARD_DELTA, {1, 2, 3, 4}, {2}, 0, {0xFF, 0xFD, 0xFD, 0xF9}},
      {"upcase escape", STANDARD_UPCASE, {2, 0x61}, {}, 0, {0x41}},
      {"upcase escaped 2", STANDARD_UPCASE, {2, 2}, {}, 0, {2}},
      {"upcase mixed", STANDARD_UPCASE, {0x61, 2, 0x62, 0x63}, {}, 0, {0x61, 0x42, 0x63}},
      {"rgb one line", STANDARD_RGB, {1, 2, 3, 4, 5, 6}, {9, 0}, 0, {0xFC, 0xFD, 0xF8, 0xF6, 0xF9, 0xEE}},
      {"audio one channel", STANDARD_AUDIO, {10, 3}, {1}, 0, {0xF6, 0xF3}},
  };
  for (const NativeCase& c : cases) {
    VmHarness h;
    h.prepare(nativeOnlyCode(c.type));
    EXPECT_EQ(h.run(c.block, c.params, c.position), c.expected) << c.name;
  }
}

// Bit `bit` of a bundle counted from bit 0 of its first byte.
void putBits(Bytes& b, size_t bundle, uint32_t bit, uint32_t count, uint32_t value) {
  for (uint32_t k = 0; k < count; k++) {
    uint32_t at = bit + k;
    uint8_t& byte = b[bundle + at / 8];
    byte = (uint8_t)((byte & ~(1u << (at % 8))) | (((value >> k) & 1) << (at % 8)));
  }
}

TEST(StandardFilters, ItaniumBranchTargets) {
  std::mt19937 random(7);
  Bytes block(48);
  for (auto& b : block) b = (uint8_t)random();
  // Bundle 0, template 0x10: slot 2 only. Bundle 1, template 0x16: all slots, slot 0
  // a branch, slot 1 not. Bundle 2 is too close to the end.
  Bytes expected;
  auto setUp = [&](Bytes& b, bool filtered) {
    b[0] = 0x10;
    putBits(b, 0, 87 + 37, 4, 5);
    putBits(b, 0, 87 + 13, 20, filtered ? 0x12345 - 2 : 0x12345);
    b[16] = 0x16;
    putBits(b, 16, 5 + 37, 4, 5);
    putBits(b, 16, 5 + 13, 20, filtered ? 0xFFFFE : 1);
    putBits(b, 16, 46 + 37, 4, 4);
    putBits(b, 16, 87 + 37, 4, 5);
    putBits(b, 16, 87 + 13, 20, filtered ? 0x00FFD : 0x01000);
    b[32] = 0x10;
    putBits(b, 32, 87 + 37, 4, 5);
  };
  setUp(block, false);
  expected = block;
  setUp(expected, true);
  VmHarness h;
  h.prepare(nativeOnlyCode(STANDARD_ITANIUM));
  EXPECT_EQ(h.run(block, {}, 0x20), expected);
}

TEST(StandardFilters, BlocksBeyondTheLimitsStayUnchanged) {
  Bytes big(VM_GLOBAL_ADDRESS, 0xE8);
  EXPECT_EQ(runNative(STANDARD_E8, big), big);
  Bytes half(VM_GLOBAL_ADDRESS / 2, 2);
  EXPECT_EQ(runNative(STANDARD_UPCASE, half), half);
}

// Blocks that exercise a program: random bytes rich in the values it acts on;
// for the x86 filters, call operands in and around the converted ranges; for
// the others, a smooth signal with noise (slowly changing deltas, pixels and
// samples) or plain noise.
Bytes testBlock(StandardFilter type, size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b;
  if (type == STANDARD_DELTA || type == STANDARD_RGB || type == STANDARD_AUDIO) {
    bool smooth = seed % 2 == 0;
    for (size_t i = 0; i < n; i++) {
      uint32_t r = random();
      b.push_back(smooth ? (uint8_t)(40 * std::sin(i * 0.01 * (1 + seed % 5)) + (r % 7)) : (uint8_t)r);
    }
    return b;
  }
  while (b.size() < n) {
    uint32_t r = random();
    if (type == STANDARD_UPCASE) {
      b.push_back(r % 4 == 0 ? 2 : (uint8_t)(r >> 8));
      continue;
    }
    if (r % 4 != 0) {
      b.push_back((uint8_t)(r >> 8));
      continue;
    }
    b.push_back(r & 0x10 ? 0xE8 : 0xE9);
    uint32_t operand = random();
    switch ((r >> 5) % 4) {
      case 0: operand &= 0xFFFFFF; break;             // absolute target: converted
      case 1: operand = 0u - (operand % (n + 8)); break;  // small negative
      case 2: operand = 0x1000000 - (operand & 0xFF); break;
    }
    for (int k = 0; k < 4; k++) b.push_back((uint8_t)(operand >> (8 * k)));
  }
  b.resize(n);
  return b;
}

// The record parameters (R0, R1) each type is tried with: channel counts,
// line widths + 3 with the red byte first, second or third, file positions.
std::vector<std::array<uint32_t, 3>> parameterSets(StandardFilter type) {
  switch (type) {
    case STANDARD_DELTA: return {{1}, {2}, {3}, {4}, {7}, {16}};
    case STANDARD_AUDIO: return {{1}, {2}, {3}, {6}};
    case STANDARD_RGB: return {{6, 0}, {6, 2}, {3 * 17 + 3, 1}, {3 * 100 + 3, 0}, {3 * 100 + 3, 2}, {40, 1}, {3, 0}};
    default: return {{0, 0, 0}};
  }
}

TEST(StandardFilters, OurProgramsInterpretedEqualTheNativeRoutines) {
  const size_t sizes[] = {1, 4, 5, 6, 9, 100, 4096, 70000};
  const uint32_t positions[] = {0, 3, 0x00FFFFF0, 0x7FFFFFFF, 0xFFFFFFF8};
  for (StandardFilter type : programmedStandardFilters()) {
    const Bytes& code = standardFilterProgram(type);
    VmHarness native, interpreted;
    native.prepare(code);
    interpreted.prepare(code, true);
    ASSERT_EQ(native.program.instructions.items[0].opcode, (uint32_t)VM_STANDARD_FILTER);
    ASSERT_GT(interpreted.program.instructions.count, 10u);
    unsigned seed = 1;
    for (std::array<uint32_t, 3> params : parameterSets(type)) {
      for (size_t n : sizes) {
        // Channels beyond the block length are outside what our programs take.
        if ((type == STANDARD_DELTA || type == STANDARD_AUDIO) && params[0] > n) continue;
        for (uint32_t position : positions) {
          Bytes block = testBlock(type, n, seed++);
          if (type == STANDARD_UPCASE && position == 3) block.back() = 2;  // an escape at the very end
          Bytes expected = native.run(block, params, position);
          ASSERT_EQ(interpreted.run(block, params, position), expected)
              << type << " n=" << n << " pos=" << position << " R0=" << params[0] << " R1=" << params[1];
          if (type != STANDARD_UPCASE && n >= 100) EXPECT_NE(expected, block) << "no change for n=" << n;
        }
      }
    }
  }
}

}  // namespace
