/*
 * Assembles programs for the filter machine into bit-packed byte code and can pad a program so
 * that its bytes have a chosen CRC-32. Assembler collects instructions through add, with jump
 * targets given as labels that bind fixes to an instruction index. assemble writes a leading XOR
 * byte, the optional static data and each instruction with its operands, resolving labels as it
 * goes. fitCode pads the result to a slot length and flips spare bits past the program until the
 * CRC matches.
 */
#include "filter_assembler.h"

#include <array>

#include "crypt/crc32.h"
#include "lz_bit_writer.h"

namespace vmasm {
namespace {

// Operand count and whether the instruction carries a byte-mode bit.
struct Shape {
  int operands;
  bool byteMode;
};

// Any opcode not named takes one operand without byte mode; the two pseudo-values throw, so they
// cannot reach the byte code.
Shape shapeOf(VmOpcode opcode) {
  switch (opcode) {
    case VM_MOV: case VM_CMP: case VM_ADD: case VM_SUB: case VM_XOR: case VM_AND: case VM_OR:
    case VM_TEST: case VM_SHL: case VM_SHR: case VM_SAR: case VM_XCHG: case VM_MUL: case VM_DIV:
    case VM_ADC: case VM_SBB:
      return {2, true};
    case VM_INC: case VM_DEC: case VM_NOT: case VM_NEG:
      return {1, true};
    case VM_MOVZX: case VM_MOVSX:
      return {2, false};
    case VM_RET: case VM_PUSHA: case VM_POPA: case VM_PUSHF: case VM_POPF: case VM_NOP:
      return {0, false};
    case VM_STANDARD_FILTER: case VM_OPCODES:
      throw std::logic_error("not an opcode of the byte code");
    default:  // jumps, push, pop, call
      return {1, false};
  }
}

void writeOperand(lz::BitWriter& out, const Operand& op, bool byteMode) {
  switch (op.kind) {
    case Operand::Kind::reg:
      out.write(8 | op.value, 4);
      break;
    case Operand::Kind::imm:
      out.write(0, 2);
      if (byteMode)
        out.write(op.value & 0xFF, 8);
      else
        writeNumber(out, op.value);
      break;
    case Operand::Kind::mem:
      if (op.base == 0) {
        // Memory through a register alone is 010 and the register; with a nonzero base it is 0110,
        // the register, then the base as a number.
        out.write(0b010, 3);
        out.write(op.value, 3);
      } else {
        out.write(0b0110, 4);
        out.write(op.value, 3);
        writeNumber(out, op.base);
      }
      break;
    case Operand::Kind::absolute:
      out.write(0b0111, 4);
      writeNumber(out, op.base);
      break;
    case Operand::Kind::none:
      throw std::logic_error("missing operand");
  }
}

// The shortest immediate that the machine turns into an absolute target.
uint32_t jumpImmediate(int here, int target) {
  // Picks a form by distance from this instruction: 0..7 stays as is, -8..-1 becomes 8..15, 8..127
  // becomes 16..135, -128..-9 becomes 136..255, and anything farther becomes target+256. For
  // example, here 10 and target 4 give delta -6, which returns 10.
  int delta = target - here;
  if (delta >= 0 && delta < 8) return static_cast<uint32_t>(delta);
  if (delta >= -8 && delta < 0) return static_cast<uint32_t>(delta + 16);
  if (delta >= 8 && delta < 128) return static_cast<uint32_t>(delta + 8);
  if (delta >= -128 && delta < -8) return static_cast<uint32_t>(delta + 264);
  return static_cast<uint32_t>(target + 256);
}

void flipBit(std::vector<uint8_t>& bytes, size_t bit) { bytes[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8)); }

uint32_t crcOf(const std::vector<uint8_t>& bytes) { return ~crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

void fixXorByte(std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (size_t i = 1; i < bytes.size(); ++i) x ^= bytes[i];
  bytes[0] = x;
}

}  // namespace

void writeNumber(lz::BitWriter& out, uint32_t v) {
  // A two-bit prefix picks the width: 00 four bits, 01 eight, 10 sixteen, and 11 two 16-bit
  // halves, high first. Values from 0xFFFFFF00 use 01, a zero nibble, then the low byte; 8-bit
  // values written with 01 are at least 16, so their top nibble is never zero and the two forms
  // cannot collide.
  if (v < 16) {
    out.write(0, 2);
    out.write(v, 4);
  } else if (v < 256) {
    out.write(1, 2);
    out.write(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    out.write(1, 2);
    out.write(0, 4);
    out.write(v & 0xFF, 8);
  } else if (v < 0x10000) {
    out.write(2, 2);
    out.write(v, 16);
  } else {
    out.write(3, 2);
    out.write(v >> 16, 16);
    out.write(v & 0xFFFF, 16);
  }
}

Label Assembler::label() {
  labels_.push_back(-1);
  return static_cast<Label>(labels_.size() - 1);
}

void Assembler::bind(Label l) { labels_.at(l) = static_cast<int>(instructions_.size()); }

void Assembler::add(VmOpcode opcode, bool byteMode, Operand a, Operand b, Label target) {
  Shape shape = shapeOf(opcode);
  if (byteMode && !shape.byteMode) throw std::logic_error("no byte mode for this opcode");
  instructions_.push_back({opcode, byteMode, a, b, target});
}

Code Assembler::assemble(std::span<const uint8_t> staticData) const {
  Code code;
  lz::BitWriter out(code.bytes);
  out.write(0, 8);  // the XOR byte, fixed last
  if (staticData.empty()) {
    out.write(0, 1);
  } else {
    out.write(1, 1);
    writeNumber(out, static_cast<uint32_t>(staticData.size() - 1));
    for (uint8_t b : staticData) out.write(b, 8);
  }
  for (size_t i = 0; i < instructions_.size(); ++i) {
    const Instruction& in = instructions_[i];
    // Opcodes 0..7 take four bits; higher ones take six bits as opcode+24, so 8 becomes 100000,
    // whose leading 1 sets it apart from the four-bit forms.
    if (in.opcode < 8)
      out.write(in.opcode, 4);
    else
      out.write(in.opcode + 24, 6);
    Shape shape = shapeOf(in.opcode);
    if (shape.byteMode) out.write(in.byteMode ? 1 : 0, 1);
    // A labelled instruction writes only the resolved jump immediate, in word form; a and b are
    // ignored.
    if (in.target >= 0) {
      int target = labels_.at(in.target);
      if (target < 0) throw std::logic_error("jump to an unbound label");
      writeOperand(out, imm(jumpImmediate(static_cast<int>(i), target)), false);
      continue;
    }
    if (shape.operands >= 1) writeOperand(out, in.a, in.byteMode);
    if (shape.operands == 2) writeOperand(out, in.b, in.byteMode);
  }
  code.usedBits = out.bitCount();
  out.alignToByte();
  fixXorByte(code.bytes);
  return code;
}

std::vector<uint8_t> fitCode(const Code& code, size_t length, uint32_t crc) {
  if (code.bytes.size() > length) throw std::runtime_error("filter program longer than its slot");
  std::vector<uint8_t> bytes = code.bytes;
  bytes.resize(length, 0);
  fixXorByte(bytes);
  // The CRC is affine in the message and the XOR byte linear in the rest, so
  // each free bit flips a fixed set of CRC bits: solve for the wanted CRC.
  uint32_t base = crcOf(bytes);
  struct Row {
    uint32_t effect;
    std::vector<size_t> bits;  // free bits whose flips add up to effect
  };
  std::array<Row, 32> pivots{};
  std::array<bool, 32> used{};
  // Free bits lie past the program's used bits and never inside the XOR byte.
  for (size_t bit = code.usedBits; bit < length * 8 && bit >= 8; ++bit) {
    std::vector<uint8_t> probe = bytes;
    flipBit(probe, bit);
    fixXorByte(probe);
    // A flip's effect includes the change it causes in the XOR byte; since the CRC is affine, that
    // effect is the same whichever other bits are set.
    Row row{crcOf(probe) ^ base, {bit}};
    // Gaussian elimination over GF(2): the effect is reduced by existing pivots from the top bit
    // down. A leading bit left unclaimed makes a new pivot, and an effect reduced to zero is
    // dropped.
    for (int k = 31; k >= 0 && row.effect != 0; --k) {
      if (!((row.effect >> k) & 1)) continue;
      if (!used[k]) {
        pivots[k] = row;
        used[k] = true;
        row.effect = 0;
        break;
      }
      row.effect ^= pivots[k].effect;
      row.bits.insert(row.bits.end(), pivots[k].bits.begin(), pivots[k].bits.end());
    }
  }
  // need is the CRC difference still to produce; each set bit, taken from the top, is cleared by
  // that pivot's combined flips.
  uint32_t need = crc ^ base;
  std::vector<size_t> flips;
  for (int k = 31; k >= 0; --k) {
    if (!((need >> k) & 1)) continue;
    if (!used[k]) throw std::runtime_error("filter program leaves too few spare bits for its CRC");
    need ^= pivots[k].effect;
    flips.insert(flips.end(), pivots[k].bits.begin(), pivots[k].bits.end());
  }
  // A bit may appear in flips more than once; flipping it twice cancels, which matches the XOR sum
  // that the pivots stand for.
  for (size_t bit : flips) flipBit(bytes, bit);
  fixXorByte(bytes);
  if (crcOf(bytes) != crc) throw std::logic_error("CRC fit failed");
  return bytes;
}

}  // namespace vmasm
