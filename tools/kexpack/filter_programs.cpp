#include "filter_programs.h"

#include <map>
#include <stdexcept>

#include "filter_assembler.h"

namespace {

using namespace vmasm;

// Registers on entry: R0..R2 from the record (zero unless it sets them),
// R3 = the global area's address, R4 = block length, R6 = file position of
// the block. Our records set only the parameters a filter reads.
enum { GLOBAL = 3, LENGTH = 4, POSITION = 6 };

// x86 CALL (and JMP) targets: absolute addresses back to relative ones.
Code e8Program(bool withE9) {
  Assembler a;
  Label loop = a.label(), skip = a.label(), negative = a.label(), end = a.label();
  // Blocks reaching the global area stay as they are, as do those of 4 bytes or less.
  a.op(VM_CMP, reg(LENGTH), reg(GLOBAL));
  a.jump(VM_JAE, end);
  a.op(VM_SUB, reg(LENGTH), imm(5));
  a.jump(VM_JB, end);
  a.op(VM_XOR, reg(5), reg(5));  // i
  a.bind(loop);
  a.op(VM_CMP, reg(5), reg(LENGTH));
  a.jump(VM_JA, end);
  a.op(VM_MOVZX, reg(1), mem(5));
  a.op(VM_INC, reg(5));
  if (withE9) {
    a.opb(VM_OR, reg(1), imm(1));  // E8 and E9 alike
    a.opb(VM_CMP, reg(1), imm(0xE9));
  } else {
    a.opb(VM_CMP, reg(1), imm(0xE8));
  }
  a.jump(VM_JNZ, loop);
  a.op(VM_MOV, reg(2), reg(5));
  a.op(VM_ADD, reg(2), reg(POSITION));  // file position after the opcode
  a.op(VM_MOV, reg(0), mem(5));
  a.op(VM_SAR, reg(0), imm(24));  // sign: a < 0; zero: 0 <= a < 2^24
  a.jump(VM_JS, negative);
  a.jump(VM_JNZ, skip);
  a.op(VM_SUB, mem(5), reg(2));
  a.jump(VM_JMP, skip);
  a.bind(negative);
  a.op(VM_ADD, reg(2), mem(5));
  a.jump(VM_JS, skip);
  a.opb(VM_INC, mem(5, 3));  // a + 2^24: only the top byte changes
  a.bind(skip);
  a.op(VM_ADD, reg(5), imm(4));
  a.jump(VM_JMP, loop);
  a.bind(end);
  a.op(VM_RET);
  return a.assemble();
}

// Text with capitals escaped: 2 c stands for c - 32, 2 2 for 2. The output
// follows the block. A block is never empty, so the loop tests at its end.
Code upcaseProgram() {
  Assembler a;
  Label loop = a.label(), store = a.label();
  a.op(VM_MOV, reg(6), reg(LENGTH));  // destination; R1 = source = 0
  a.bind(loop);
  a.opb(VM_MOV, reg(2), mem(1));
  a.op(VM_INC, reg(1));
  a.op(VM_CMP, reg(2), imm(2));
  a.jump(VM_JNZ, store);
  a.opb(VM_MOV, reg(2), mem(1));
  a.op(VM_INC, reg(1));
  a.op(VM_CMP, reg(2), imm(2));
  a.jump(VM_JZ, store);
  a.opb(VM_SUB, reg(2), imm(32));
  a.bind(store);
  a.opb(VM_MOV, mem(6), reg(2));
  a.op(VM_INC, reg(6));
  a.op(VM_CMP, reg(1), reg(LENGTH));
  a.jump(VM_JB, loop);
  a.op(VM_MOV, mem(GLOBAL, VM_GLOBAL_OUTPUT_ADDRESS), reg(LENGTH));
  a.op(VM_SUB, reg(6), reg(LENGTH));
  a.op(VM_MOV, mem(GLOBAL, VM_GLOBAL_OUTPUT_SIZE), reg(6));
  a.op(VM_RET);
  return a.assemble();
}

struct Slot {
  uint32_t length, crc;
};

// Length and CRC-32 by which the module knows each type.
Slot slotOf(StandardFilter type) {
  switch (type) {
    case STANDARD_E8: return {53, 0xAD576887};
    case STANDARD_E8E9: return {57, 0x3CD7E57E};
    case STANDARD_UPCASE: return {40, 0x46B9C560};
    default: throw std::invalid_argument("no program for this filter type");
  }
}

Code programCode(StandardFilter type) {
  switch (type) {
    case STANDARD_E8: return e8Program(false);
    case STANDARD_E8E9: return e8Program(true);
    case STANDARD_UPCASE: return upcaseProgram();
    default: throw std::invalid_argument("no program for this filter type");
  }
}

}  // namespace

std::vector<StandardFilter> programmedStandardFilters() { return {STANDARD_E8, STANDARD_E8E9, STANDARD_UPCASE}; }

const std::vector<uint8_t>& standardFilterProgram(StandardFilter type) {
  static std::map<StandardFilter, std::vector<uint8_t>> made;
  auto it = made.find(type);
  if (it == made.end()) {
    Slot slot = slotOf(type);
    it = made.emplace(type, fitCode(programCode(type), slot.length, slot.crc)).first;
  }
  return it->second;
}
