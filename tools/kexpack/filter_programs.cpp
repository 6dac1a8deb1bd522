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

// |r|: negated once more when the first negation left it negative.
void absolute(Assembler& a, int r) {
  Label done = a.label();
  a.op(VM_NEG, reg(r));
  a.jump(VM_JNS, done);
  a.op(VM_NEG, reg(r));
  a.bind(done);
}

// Byte deltas per channel, the channels one after another in the block. The
// output ends right below the global area, so R3 bounds the stores; R0 counts
// the channels down and the step comes from the global area's copy of R0.
// The register choice and order (one of several equivalent ones) leave the
// 26 bits after the last instruction able to reach the CRC. Assumes at most
// as many channels as bytes, as our records do.
Code deltaProgram() {
  enum { SOURCE = 1, DESTINATION = 2, CHANNEL_START = LENGTH, PREVIOUS = 6 };
  Assembler a;
  Label channel = a.label(), byte = a.label();
  a.op(VM_SUB, reg(CHANNEL_START), reg(GLOBAL));
  a.op(VM_NEG, reg(CHANNEL_START));  // global area - length
  a.op(VM_MOV, mem(GLOBAL, VM_GLOBAL_OUTPUT_ADDRESS), reg(CHANNEL_START));
  a.bind(channel);
  a.op(VM_MOV, reg(DESTINATION), reg(CHANNEL_START));
  a.op(VM_INC, reg(CHANNEL_START));
  a.opb(VM_SUB, reg(PREVIOUS), reg(PREVIOUS));
  a.bind(byte);
  a.opb(VM_SUB, reg(PREVIOUS), mem(SOURCE));
  a.opb(VM_MOV, mem(DESTINATION), reg(PREVIOUS));
  a.op(VM_ADD, reg(DESTINATION), mem(GLOBAL));
  a.op(VM_INC, reg(SOURCE));
  a.op(VM_CMP, reg(DESTINATION), reg(GLOBAL));
  a.jump(VM_JB, byte);
  a.op(VM_DEC, reg(0));
  a.jump(VM_JNZ, channel);
  a.op(VM_RET);
  return a.assemble();
}

// 24-bit pixels: per colour, the byte predicted from its left, upper and
// upper-left neighbours (the closest of left, upper, upper-left to
// left + upper - upper-left) minus the stored difference; then green is added
// to red and blue. R0 = line width + 3, R1 = position of red. The output
// follows the block; the stack keeps the red position, the width, the
// channel's start and the two upper neighbours.
Code rgbProgram() {
  enum { SOURCE = 2, OUT = 5, PREDICTED = 6, STACK = 7 };
  Assembler a;
  Label end = a.label(), channel = a.label(), pixel = a.label(), store = a.label(), notLeft = a.label(),
        drop = a.label(), channelEnd = a.label(), green = a.label();
  a.op(VM_MOV, mem(GLOBAL, VM_GLOBAL_OUTPUT_ADDRESS), reg(LENGTH));
  a.op(VM_CMP, reg(LENGTH), imm(VM_GLOBAL_ADDRESS / 2));
  a.jump(VM_JAE, end);
  a.op(VM_TEST, reg(1), reg(1));
  a.jump(VM_JS, end);
  a.op(VM_PUSH, reg(1));
  a.op(VM_PUSH, reg(0));
  a.op(VM_SUB, reg(SOURCE), reg(SOURCE));
  a.op(VM_MOV, reg(OUT), reg(LENGTH));
  a.bind(channel);
  a.op(VM_PUSH, reg(OUT));
  a.op(VM_SUB, reg(PREDICTED), reg(PREDICTED));
  a.bind(pixel);
  a.op(VM_MOV, reg(1), reg(OUT));
  a.op(VM_SUB, reg(1), reg(LENGTH));
  a.op(VM_CMP, reg(1), reg(LENGTH));
  a.jump(VM_JAE, channelEnd);
  a.op(VM_MOV, reg(1), reg(OUT));
  a.op(VM_SUB, reg(1), mem(STACK, 4));  // the upper-left byte
  a.op(VM_MOV, reg(3), reg(1));
  a.op(VM_SUB, reg(3), reg(LENGTH));
  a.op(VM_ADD, reg(3), imm(3));  // signed distance into the output: 3 or more has an upper line
  a.jump(VM_JS, store);
  a.op(VM_CMP, reg(3), imm(3));
  a.jump(VM_JB, store);
  a.op(VM_MOVZX, reg(3), mem(1, 3));
  a.op(VM_PUSH, reg(3));
  a.op(VM_MOVZX, reg(1), mem(1));
  a.op(VM_PUSH, reg(1));
  a.op(VM_SUB, reg(3), reg(1));  // upper - upper-left
  a.op(VM_MOV, reg(0), reg(PREDICTED));
  a.op(VM_SUB, reg(0), reg(1));  // left - upper-left
  a.op(VM_MOV, reg(1), reg(3));
  a.op(VM_ADD, reg(1), reg(0));
  absolute(a, 1);  // distance to upper-left
  absolute(a, 3);  // to left
  absolute(a, 0);  // to upper
  a.op(VM_CMP, reg(3), reg(0));
  a.jump(VM_JA, notLeft);
  a.op(VM_CMP, reg(3), reg(1));
  a.jump(VM_JA, notLeft);
  a.jump(VM_JMP, drop);
  a.bind(notLeft);
  a.op(VM_CMP, reg(0), reg(1));
  a.op(VM_MOV, reg(PREDICTED), mem(STACK));
  a.jump(VM_JA, drop);
  a.op(VM_MOV, reg(PREDICTED), mem(STACK, 4));
  a.bind(drop);
  a.op(VM_POP, reg(1));
  a.op(VM_POP, reg(1));
  a.bind(store);
  a.opb(VM_SUB, reg(PREDICTED), mem(SOURCE));
  a.op(VM_INC, reg(SOURCE));
  a.opb(VM_MOV, mem(OUT), reg(PREDICTED));
  a.op(VM_ADD, reg(OUT), imm(3));
  a.jump(VM_JMP, pixel);
  a.bind(channelEnd);
  a.op(VM_POP, reg(OUT));
  a.op(VM_INC, reg(OUT));
  a.op(VM_MOV, reg(1), reg(OUT));
  a.op(VM_SUB, reg(1), reg(LENGTH));
  a.op(VM_CMP, reg(1), imm(3));
  a.jump(VM_JB, channel);
  a.op(VM_POP, reg(0));
  a.op(VM_POP, reg(1));
  a.op(VM_MOV, reg(OUT), reg(1));
  a.op(VM_ADD, reg(OUT), reg(LENGTH));
  a.bind(green);
  a.op(VM_MOV, reg(3), reg(OUT));
  a.op(VM_SUB, reg(3), reg(LENGTH));
  a.op(VM_ADD, reg(3), imm(2));
  a.op(VM_CMP, reg(3), reg(LENGTH));
  a.jump(VM_JAE, end);
  a.opb(VM_MOV, reg(0), mem(OUT, 1));
  a.opb(VM_ADD, mem(OUT), reg(0));
  a.opb(VM_ADD, mem(OUT, 2), reg(0));
  a.op(VM_ADD, reg(OUT), imm(3));
  a.jump(VM_JMP, green);
  a.bind(end);
  a.op(VM_RET);
  return a.assemble();
}

// Audio: each channel's bytes predicted from the last one and the last three
// deltas with coefficients that adapt every 32 bytes towards the smallest
// summed error. R0 = channels, at least 1 and at most the block length; R2 = 0
// (our records set only R0); blocks below half the global area's address, as
// ours are. R3 points at the state behind the global area's fixed part: the
// error sums and the (delta, coefficient) pairs with a stride of 8, so that
// one pointer walks both, then the scalars. Pair 0 has a delta that stays 0:
// its two sums are the sum without a delta (the first of them wins a tie, as
// that sum must), and moving its coefficient changes nothing. R7 serves as a
// scratch register whose last value is a distance: inverted it reaches the
// stack top that the final ret needs.
Code audioProgram() {
  enum {
    SOURCE = 2, VARIABLES = 3, OUT = 5, SCRATCH = 7,
    ERRORS = 0, DELTAS = 32, COEFFICIENTS = 36, DELTA1 = DELTAS + 8, LAST = 64, COUNT = 68,
    CLEARED_END = 72, CHANNEL = 72, CHANNELS = 76,
    LOW_BYTE = VM_GLOBAL_FIXED,  // low byte of R3
  };
  Assembler a;
  Label end = a.label(), channel = a.label(), clear = a.label(), sample = a.label(), pair = a.label(),
        scan = a.label(), notLess = a.label(), counted = a.label(), nextChannel = a.label();
  a.op(VM_MOV, mem(GLOBAL, VM_GLOBAL_OUTPUT_ADDRESS), reg(LENGTH));
  a.op(VM_ADD, reg(VARIABLES), imm(VM_GLOBAL_FIXED));
  a.op(VM_MOV, mem(VARIABLES, CHANNELS), reg(0));
  a.op(VM_MOV, mem(VARIABLES, CHANNEL), reg(SOURCE));
  a.bind(channel);
  a.op(VM_MOV, reg(1), mem(VARIABLES, CHANNEL));
  a.op(VM_CMP, reg(1), mem(VARIABLES, CHANNELS));
  a.jump(VM_JAE, end);
  a.op(VM_MOV, reg(OUT), reg(1));
  a.op(VM_ADD, reg(OUT), reg(LENGTH));
  a.op(VM_MOV, reg(1), reg(VARIABLES));
  a.bind(clear);
  a.op(VM_MOV, mem(1), imm(0));
  a.op(VM_ADD, reg(1), imm(4));
  a.opb(VM_CMP, reg(1), imm(LOW_BYTE + CLEARED_END));
  a.jump(VM_JNZ, clear);
  a.bind(sample);
  a.op(VM_MOV, reg(1), reg(OUT));
  a.op(VM_SUB, reg(1), reg(LENGTH));
  a.op(VM_CMP, reg(1), reg(LENGTH));
  a.jump(VM_JAE, nextChannel);
  a.op(VM_MOVSX, reg(0), mem(SOURCE));
  a.op(VM_SHL, reg(0), imm(3));  // the error unit: the stored byte, signed, times 8
  a.op(VM_MOV, reg(6), mem(VARIABLES, LAST));
  a.op(VM_SHL, reg(6), imm(3));
  a.op(VM_MOV, reg(1), reg(VARIABLES));
  a.bind(pair);
  a.op(VM_MOV, reg(SCRATCH), mem(1, DELTAS));
  a.op(VM_MUL, reg(SCRATCH), mem(1, COEFFICIENTS));
  a.op(VM_ADD, reg(6), reg(SCRATCH));
  a.op(VM_MOV, reg(SCRATCH), reg(0));
  a.op(VM_SUB, reg(SCRATCH), mem(1, DELTAS));
  absolute(a, SCRATCH);
  a.op(VM_ADD, mem(1, ERRORS), reg(SCRATCH));
  a.op(VM_MOV, reg(SCRATCH), reg(0));
  a.op(VM_ADD, reg(SCRATCH), mem(1, DELTAS));
  absolute(a, SCRATCH);
  a.op(VM_ADD, mem(1, ERRORS + 4), reg(SCRATCH));
  a.op(VM_ADD, reg(1), imm(8));
  a.opb(VM_CMP, reg(1), imm(LOW_BYTE + DELTAS));
  a.jump(VM_JNZ, pair);
  a.op(VM_SHR, reg(6), imm(3));
  a.op(VM_MOVZX, reg(6), reg(6));  // predicted
  a.op(VM_MOVZX, reg(0), mem(SOURCE));
  a.op(VM_INC, reg(SOURCE));
  a.op(VM_SUB, reg(6), reg(0));
  a.opb(VM_MOV, mem(OUT), reg(6));
  a.op(VM_MOV, reg(1), reg(6));
  a.op(VM_SUB, reg(1), mem(VARIABLES, LAST));
  a.op(VM_MOVSX, reg(1), reg(1));  // the new delta
  a.op(VM_MOV, mem(VARIABLES, LAST), reg(6));
  // The deltas move on here, for the next byte.
  a.op(VM_MOV, mem(VARIABLES, DELTA1 + 16), mem(VARIABLES, DELTA1 + 8));
  a.op(VM_MOV, reg(6), reg(1));
  a.op(VM_SUB, reg(6), mem(VARIABLES, DELTA1));
  a.op(VM_MOV, mem(VARIABLES, DELTA1 + 8), reg(6));
  a.op(VM_MOV, mem(VARIABLES, DELTA1), reg(1));
  // Bytes 0, 32, 64 ... of the channel: a count of 8 per byte borrows there.
  a.opb(VM_SUB, mem(VARIABLES, COUNT), imm(8));
  a.jump(VM_JAE, counted);
  // The first smallest sum wins; R0 = its cell.
  a.op(VM_MOV, reg(1), reg(VARIABLES));
  a.op(VM_MOV, reg(6), mem(1));
  a.op(VM_MOV, reg(0), reg(1));
  a.bind(scan);
  a.op(VM_CMP, mem(1), reg(6));
  a.jump(VM_JAE, notLess);
  a.op(VM_MOV, reg(6), mem(1));
  a.op(VM_MOV, reg(0), reg(1));
  a.bind(notLess);
  a.op(VM_MOV, mem(1), imm(0));
  a.op(VM_ADD, reg(1), imm(4));
  a.opb(VM_CMP, reg(1), imm(LOW_BYTE + DELTAS));
  a.jump(VM_JNZ, scan);
  a.op(VM_MOV, reg(1), reg(0));
  a.op(VM_AND, reg(1), imm(~4u));  // the pair
  a.op(VM_AND, reg(0), imm(4));
  a.op(VM_SHR, reg(0), imm(1));
  a.op(VM_DEC, reg(0));  // -1 for the difference's sum, +1 for the other
  a.op(VM_ADD, reg(0), mem(1, COEFFICIENTS));
  a.op(VM_MOV, reg(6), reg(0));
  a.op(VM_ADD, reg(6), imm(17));
  a.op(VM_CMP, reg(6), imm(34));  // coefficients stay within -17..16
  a.jump(VM_JAE, counted);
  a.op(VM_MOV, mem(1, COEFFICIENTS), reg(0));
  a.bind(counted);
  a.op(VM_ADD, reg(OUT), mem(VARIABLES, CHANNELS));
  a.jump(VM_JMP, sample);
  a.bind(nextChannel);
  a.op(VM_INC, mem(VARIABLES, CHANNEL));
  a.op(VM_CMP, mem(VARIABLES, CHANNEL), reg(LENGTH));
  a.jump(VM_JB, channel);
  a.bind(end);
  a.op(VM_NOT, reg(SCRATCH));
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
    case STANDARD_DELTA: return {29, 0x0E06077D};
    case STANDARD_RGB: return {149, 0x1C2C5DC8};
    case STANDARD_AUDIO: return {216, 0xBC85E701};
    default: throw std::invalid_argument("no program for this filter type");
  }
}

Code programCode(StandardFilter type) {
  switch (type) {
    case STANDARD_E8: return e8Program(false);
    case STANDARD_E8E9: return e8Program(true);
    case STANDARD_UPCASE: return upcaseProgram();
    case STANDARD_DELTA: return deltaProgram();
    case STANDARD_RGB: return rgbProgram();
    case STANDARD_AUDIO: return audioProgram();
    default: throw std::invalid_argument("no program for this filter type");
  }
}

}  // namespace

std::vector<StandardFilter> programmedStandardFilters() {
  return {STANDARD_E8, STANDARD_E8E9, STANDARD_UPCASE, STANDARD_DELTA, STANDARD_RGB, STANDARD_AUDIO};
}

const std::vector<uint8_t>& standardFilterProgram(StandardFilter type) {
  static std::map<StandardFilter, std::vector<uint8_t>> made;
  auto it = made.find(type);
  if (it == made.end()) {
    Slot slot = slotOf(type);
    it = made.emplace(type, fitCode(programCode(type), slot.length, slot.crc)).first;
  }
  return it->second;
}
