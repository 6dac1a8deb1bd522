/*
 * Translates filter byte code into a list of decoded instructions and interprets that list on a
 * machine with eight 32-bit registers, a flags word and 256 KiB of memory. parseProgram checks the
 * code's XOR checksum, reads optional static data, decodes each instruction and its operands,
 * resolves short jump targets and appends a final RET. Only once the list is complete does it bind
 * each operand to a register of this machine or to the operand's own value. executeProgram loads
 * the registers and the global and static data into the global area, runs the list under an
 * instruction budget, and reads back the output position and size and the user data to keep.
 * Prepared operands point into this machine's registers, so a list is tied to the machine that
 * prepared it.
 */
#include "unpack/filter_vm.h"

#include "unpack/standard_filters.h"

namespace {

// Per opcode: bits 0-1 operand count, then the property bits below.
enum {
  OPS_MASK = 3,
  HAS_BYTE_MODE = 4,
  IS_JUMP = 8,
  IS_CALL_RETURN = 16,
  READS_FLAGS = 32,
  WRITES_FLAGS = 64,
};

// Indexed by VmOpcode; parseProgram takes each entry's operand count, byte-mode bit and jump bits.
const byte opcodeTraits[VM_OPCODES] = {6,  70, 70, 70, 41, 41, 69, 69, 9,  70, 70, 70, 70, 41,
                                       41, 41, 41, 41, 41, 1,  1,  17, 16, 5,  70, 70, 70, 69,
                                       0,  0,  32, 64, 2,  2,  6,  6,  6,  102, 102, 0, 53};

// Zero, else the sign bit of r.
inline uint32 zeroOrSign(uint32 r) { return r == 0 ? VM_FLAG_Z : (r & VM_FLAG_S); }
// Flags of r = a - b (also compare): the carry is a borrow.
inline uint32 subtractFlags(uint32 r, uint32 a) { return r == 0 ? VM_FLAG_Z : (r > a ? VM_FLAG_C : 0) | (r & VM_FLAG_S); }

// Shifts use the whole count: 0 leaves the value and clears the carry; 32 and
// more shift every bit out (shl and shr give 0, sar the sign in every bit).
// The carry is the last bit that a logical shift moves out (for sar too), so
// it is 0 for counts from 33 on.
inline uint32 shiftLeft(uint32 v, uint32 n) { return n >= 32 ? 0 : v << n; }
inline uint32 shiftRight(uint32 v, uint32 n) { return n >= 32 ? 0 : v >> n; }
// Example: 0x80000000 shifted by 40 uses a count of 31 and gives 0xFFFFFFFF.
inline uint32 shiftArithmetic(uint32 v, uint32 n) { return (uint32)((int32)v >> (n >= 32 ? 31 : n)); }
// Example: v 0x80000001 and n 1 give shiftLeft(v, 0) >> 31, a carry of 1.
inline uint32 shiftLeftCarry(uint32 v, uint32 n) { return n == 0 ? 0 : (shiftLeft(v, n - 1) >> 31); }
// Example: n 33 gives shiftRight(v, 32), which is 0, so there is no carry.
inline uint32 shiftRightCarry(uint32 v, uint32 n) { return n == 0 ? 0 : (shiftRight(v, n - 1) & 1); }

}  // namespace

void VmProgram::init() {
  instructions.init();
  shared = 0;
  sharedCount = 0;
  globalData.init();
  staticData.init();
  fillBytes(initialRegisters, 0, sizeof(initialRegisters));
  outputData = 0;
  outputSize = 0;
}

// shared is not released here: it belongs to the definition's program.
void VmProgram::release() {
  instructions.release();
  globalData.release();
  staticData.release();
}

// The top two bits of the next 16 pick the form, each after its 2-bit tag: 00 holds 4 bits (6
// consumed), 01 holds 8 bits (10 consumed), 10 holds 16 bits, and 11 holds 32 bits, high half
// first. Example: 0x2C00 gives (0x2C00 >> 10) & 0xF = 11.
uint32 readVmNumber(BitReader& reader) {
  uint32 v = reader.peek16();
  switch (v & 0xC000) {
    case 0:
      reader.skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      // An 8-bit form whose top four bits are zero is the 14-bit form for 0xFFFFFF00 to
      // 0xFFFFFFFF: 0x43FC gives 0xFFFFFF00 | 0xFF = 0xFFFFFFFF.
      if ((v & 0x3C00) == 0) {
        reader.skipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      reader.skipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      reader.skipBits(2);
      v = reader.peek16();
      reader.skipBits(16);
      return v;
    default: {
      reader.skipBits(2);
      uint32 high = reader.peek16();
      reader.skipBits(16);
      uint32 low = reader.peek16();
      reader.skipBits(16);
      return high << 16 | low;
    }
  }
}

void FilterVm::init() {
  // The reader buffer and memory stay null until parseProgram and allocateMemory first need them.
  reader.buffer = 0;
  mem = 0;
  fillBytes(registers, 0, sizeof(registers));
  flags = 0;
}

void FilterVm::release() {
  reader.release();
  memFree(mem);
  mem = 0;
}

void FilterVm::allocateMemory() {
  if (mem != 0) return;
  // 4 spare bytes keep a 32-bit access at the last address inside.
  mem = (byte*)memAllocOrStop(VM_MEMORY_SIZE + 4);
  fillBytes(mem, 0, VM_MEMORY_SIZE + 4);
}

void FilterVm::prepareProgram(const byte* code, uint32 length, VmProgram* program) {
  parseProgram(code, length, program, true);
}

void FilterVm::prepareInterpreted(const byte* code, uint32 length, VmProgram* program) {
  parseProgram(code, length, program, false);
}

void FilterVm::parseProgram(const byte* code, uint32 length, VmProgram* program, bool recognise) {
  if (reader.buffer == 0) reader.allocate();
  // The reader holds at most one buffer of code; parsing stops at its end.
  if (length > (uint32)BitReader::BUFFER_SIZE) length = BitReader::BUFFER_SIZE;
  // The whole buffer and its slack are zeroed, so reads past the copied code find zeros.
  fillBytes(reader.buffer, 0, BitReader::BUFFER_SIZE + BitReader::BUFFER_SLACK);
  copyBytes(reader.buffer, code, length);
  reader.bytePos = 0;
  reader.bitPos = 0;
  byte x = 0;
  // The first byte must equal the XOR of all the others, counted over the clipped length.
  for (uint32 i = 1; i < length; i++) x ^= code[i];
  reader.skipBits(8);
  // Clearing the count reuses the list's storage when a program is prepared again.
  program->instructions.count = 0;
  VmInstruction insn;
  // Code that is empty or fails the checksum yields a list holding only the final RET.
  if (length > 0 && x == code[0]) {
    uint32 type = recognise ? findStandardFilter(code, length) : (uint32)STANDARD_NONE;
    if (type != STANDARD_NONE) {
      fillBytes(&insn, 0, sizeof(insn));
      insn.opcode = VM_STANDARD_FILTER;
      insn.op1.kind = OPERAND_NONE;
      insn.op1.value = type;
      insn.op2.kind = OPERAND_NONE;
      program->instructions.push(insn);
      // With length 0 both loops below end at once, though the static-data flag bit, and a count
      // if that bit is set, are still read.
      length = 0;
    }
    uint32 d = reader.peek16();
    reader.skipBits(1);
    if (d & 0x8000) {
      // Counting in 64 bits keeps a count of 0xFFFFFFFF from wrapping to 0 when one is added.
      uint64 n = (uint64)readVmNumber(reader) + 1;
      for (uint64 i = 0; (uint32)reader.bytePos < length && i < n; i++) {
        byte b = (byte)reader.readBits(8);
        program->staticData.push(b);
      }
    }
    // The test uses the byte position, so an instruction that starts in the last byte reads its
    // remaining bits from the zero padding.
    while ((uint32)reader.bytePos < length) {
      fillBytes(&insn, 0, sizeof(insn));
      uint32 v = reader.peek16();
      if (v & 0x8000) {
        // A leading 1 gives a 6-bit form whose value is 32 to 63, so opcodes 8 to 39; a leading 0
        // gives opcodes 0 to 7. VM_STANDARD_FILTER never comes from byte code, and every index
        // into opcodeTraits stays below VM_OPCODES. Example: 0xB000 gives 44 - 24 = 20, VM_POP.
        insn.opcode = (v >> 10) - 24;
        reader.skipBits(6);
      } else {
        insn.opcode = v >> 12;
        reader.skipBits(4);
      }
      uint32 traits = opcodeTraits[insn.opcode];
      if (traits & HAS_BYTE_MODE) {
        insn.byteMode = (reader.peek16() & 0x8000) != 0;
        reader.skipBits(1);
      }
      insn.op1.kind = insn.op2.kind = OPERAND_NONE;
      uint32 operands = traits & OPS_MASK;
      if (operands > 0) {
        decodeOperand(&insn.op1, insn.byteMode);
        if (operands == 2) decodeOperand(&insn.op2, insn.byteMode);
      }
      if (operands == 1 && insn.op1.kind == OPERAND_IMMEDIATE && (traits & (IS_JUMP | IS_CALL_RETURN))) {
        // Jump targets: short forms are relative to this instruction.
        uint32 here = (uint32)program->instructions.count, d = insn.op1.value;
        // At instruction 200, value 300 gives 44, 140 gives 76, 20 gives 212, 10 gives 194 and 3
        // gives 203; a result before 0 wraps to a large value, which run treats as the end of the
        // program.
        if (d >= 256)
          d -= 256;
        else if (d >= 136)
          d = here + d - 264;
        else if (d >= 16)
          d = here + d - 8;
        else if (d >= 8)
          d = here + d - 16;
        else
          d = here + d;
        insn.op1.value = d;
      }
      program->instructions.push(insn);
    }
  }
  // Every list ends in this RET, including the list left by a failed checksum.
  fillBytes(&insn, 0, sizeof(insn));
  insn.opcode = VM_RET;
  insn.op1.kind = insn.op2.kind = OPERAND_NONE;
  program->instructions.push(insn);
  // Addresses last: the list no longer moves.
  for (size_t i = 0; i < program->instructions.count; i++) {
    VmInstruction& in = program->instructions.items[i];
    VmOperand* ops[2] = {&in.op1, &in.op2};
    for (VmOperand* op : ops) {
      // The nonzero marks set by decodeOperand pick the register; a memory operand without a
      // register points at its own value, which is 0, so its base alone is the address. Immediates
      // and unused operands also point at their own value.
      bool viaRegister = op->kind == OPERAND_REGISTER || (op->kind == OPERAND_MEMORY && op->address != 0);
      op->address = viaRegister ? &registers[op->value] : &op->value;
    }
  }
}

// Register operands and memory operands with a register keep their register
// number in value and a non-zero address as a mark until the list is final.
void FilterVm::decodeOperand(VmOperand* op, bool byteMode) {
  uint32 v = reader.peek16();
  op->address = 0;
  op->base = 0;
  // A leading 1 is a register: 3 bits of number, 4 bits in all.
  if (v & 0x8000) {
    op->kind = OPERAND_REGISTER;
    op->value = (v >> 12) & 7;
    reader.skipBits(4);
  } else if ((v & 0xC000) == 0) {
    op->kind = OPERAND_IMMEDIATE;
    // In byte mode the immediate is the 8 bits after the 2-bit tag; otherwise a variable-length
    // number follows the tag.
    if (byteMode) {
      op->value = (v >> 6) & 0xFF;
      reader.skipBits(10);
    } else {
      reader.skipBits(2);
      op->value = readVmNumber(reader);
    }
  } else {
    op->kind = OPERAND_MEMORY;
    op->address = &op->value;
    // Tag 01 is memory. With the next bit 0 it is a bare register in 6 bits: 0x4C00 gives (0x4C00
    // >> 10) & 7 = 3, that is r3. Bits 1,0 give register plus base in 7 bits, and bits 1,1 give
    // the base alone in 4 bits; the base follows as a number.
    if ((v & 0x2000) == 0) {
      op->value = (v >> 10) & 7;
      reader.skipBits(6);
    } else {
      if ((v & 0x1000) == 0) {
        op->value = (v >> 9) & 7;
        reader.skipBits(7);
      } else {
        op->value = 0;
        op->address = 0;  // no register: the base alone is the address
        reader.skipBits(4);
      }
      op->base = readVmNumber(reader);
    }
  }
}

namespace {

// Operand access for one instruction; memory addresses wrap at 256 KiB.
struct OperandAccess {
  byte* mem;

  // The register or value plus the base is wrapped: 0x3FFFE plus 4 gives address 2.
  byte* memoryAt(const VmOperand& op) const { return mem + ((*op.address + op.base) & VM_MEMORY_MASK); }
  uint32 get(const VmOperand& op, bool byteMode) const {
    if (op.kind == OPERAND_MEMORY) {
      const byte* p = memoryAt(op);
      // A 32-bit access at the last three addresses reads the spare bytes past the memory, not
      // wrapped ones.
      return byteMode ? *p : loadLE32(p);
    }
    return byteMode ? *op.address & 0xFF : *op.address;
  }
  uint32 get32(const VmOperand& op) const { return get(op, false); }
  // In byte mode a register keeps its upper 24 bits.
  void set(const VmOperand& op, bool byteMode, uint32 v) const {
    if (op.kind == OPERAND_MEMORY) {
      byte* p = memoryAt(op);
      if (byteMode)
        *p = (byte)v;
      else
        storeLE32(p, v);
    } else {
      *op.address = byteMode ? (*op.address & 0xFFFFFF00u) | (v & 0xFF) : v;
    }
  }
  uint32 load(uint32 address) const { return loadLE32(mem + (address & VM_MEMORY_MASK)); }
  void store(uint32 address, uint32 v) const { storeLE32(mem + (address & VM_MEMORY_MASK), v); }
};

}  // namespace

// Returns false when the budget ran out.
bool FilterVm::run(VmInstruction* code, uint32 count) {
  const OperandAccess a = {mem};
  uint32* const r = registers;
  uint32& sp = registers[VM_STACK_REGISTER];
  // The budget drops by one for each instruction but is tested only where control transfers, at a
  // taken jump, a call or a return.
  int32 budget = VM_INSTRUCTION_BUDGET;
  uint32 ip = 0;
  uint32 target;
  for (;;) {
    VmInstruction& in = code[ip];
    const bool b = in.byteMode;
    budget--;
    // ip already names the next instruction, which is the return address that call pushes.
    ip++;
    switch (in.opcode) {
      case VM_MOV:
        a.set(in.op1, b, a.get(in.op2, b));
        continue;
      case VM_CMP: {
        // Compare sets the flags of the subtraction but stores nothing.
        uint32 x = a.get(in.op1, b), res = x - a.get(in.op2, b);
        flags = subtractFlags(res, x);
        continue;
      }
      case VM_ADD: {
        uint32 x = a.get(in.op1, b), res = x + a.get(in.op2, b);
        uint32 sign = VM_FLAG_S;
        if (b) {
          res &= 0xFF;
          sign = res & 0x80 ? VM_FLAG_S : 0;
        } else {
          sign = res & VM_FLAG_S;
        }
        // In byte mode the masked sum decides: 0xF0 plus 0x20 gives 0x10, below 0xF0, so the carry
        // is set; the sign comes from bit 7.
        flags = (res < x ? VM_FLAG_C : 0) | (res == 0 ? VM_FLAG_Z : sign);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_SUB: {
        uint32 x = a.get(in.op1, b), res = x - a.get(in.op2, b);
        flags = subtractFlags(res, x);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_JZ:
        // A taken condition leaves the switch for the shared jump code below; an untaken one goes
        // on to the next instruction.
        if (flags & VM_FLAG_Z) break;
        continue;
      case VM_JNZ:
        if (!(flags & VM_FLAG_Z)) break;
        continue;
      case VM_INC: {
        uint32 res = a.get(in.op1, b) + 1;
        // Masking makes 0xFF + 1 in byte mode give 0 and set Z.
        if (b) res &= 0xFF;
        a.set(in.op1, b, res);
        flags = zeroOrSign(res);
        continue;
      }
      case VM_DEC: {
        // The result is not masked here: in byte mode 0 - 1 stores 0xFF, while the flags come from
        // 0xFFFFFFFF.
        uint32 res = a.get(in.op1, b) - 1;
        a.set(in.op1, b, res);
        flags = zeroOrSign(res);
        continue;
      }
      case VM_JMP:
        break;
      case VM_XOR: {
        uint32 res = a.get(in.op1, b) ^ a.get(in.op2, b);
        a.set(in.op1, b, res);
        flags = zeroOrSign(res);
        continue;
      }
      case VM_AND: {
        uint32 res = a.get(in.op1, b) & a.get(in.op2, b);
        a.set(in.op1, b, res);
        flags = zeroOrSign(res);
        continue;
      }
      case VM_OR: {
        uint32 res = a.get(in.op1, b) | a.get(in.op2, b);
        a.set(in.op1, b, res);
        flags = zeroOrSign(res);
        continue;
      }
      case VM_TEST:
        flags = zeroOrSign(a.get(in.op1, b) & a.get(in.op2, b));
        continue;
      case VM_JS:
        if (flags & VM_FLAG_S) break;
        continue;
      case VM_JNS:
        if (!(flags & VM_FLAG_S)) break;
        continue;
      case VM_JB:
        if (flags & VM_FLAG_C) break;
        continue;
      case VM_JBE:
        if (flags & (VM_FLAG_C | VM_FLAG_Z)) break;
        continue;
      case VM_JA:
        if (!(flags & (VM_FLAG_C | VM_FLAG_Z))) break;
        continue;
      case VM_JAE:
        if (!(flags & VM_FLAG_C)) break;
        continue;
      // push takes R7's value before the decrement; pop moves R7 before it
      // writes, so `pop r7` leaves the popped value in R7.
      case VM_PUSH: {
        // Push and pop always move 32 bits, whatever the byte mode.
        uint32 v = a.get32(in.op1);
        sp -= 4;
        a.store(sp, v);
        continue;
      }
      case VM_POP: {
        uint32 v = a.load(sp);
        sp += 4;
        a.set(in.op1, false, v);
        continue;
      }
      case VM_CALL:
        target = a.get32(in.op1);
        sp -= 4;
        a.store(sp, ip);
        goto jump;
      case VM_RET:
        // R7 starts at VM_MEMORY_SIZE, so a return with nothing pushed ends the program as a
        // success.
        if (sp >= VM_MEMORY_SIZE) return true;
        target = a.load(sp);
        sp += 4;
        goto jump;
      case VM_NOT:
        a.set(in.op1, b, ~a.get(in.op1, b));
        continue;
      case VM_SHL: {
        uint32 x = a.get(in.op1, b), n = a.get(in.op2, b), res = shiftLeft(x, n);
        flags = zeroOrSign(res) | shiftLeftCarry(x, n);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_SHR: {
        uint32 x = a.get(in.op1, b), n = a.get(in.op2, b), res = shiftRight(x, n);
        flags = zeroOrSign(res) | shiftRightCarry(x, n);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_SAR: {
        uint32 x = a.get(in.op1, b), n = a.get(in.op2, b), res = shiftArithmetic(x, n);
        flags = zeroOrSign(res) | shiftRightCarry(x, n);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_NEG: {
        uint32 res = 0u - a.get(in.op1, b);
        flags = res == 0 ? VM_FLAG_Z : VM_FLAG_C | (res & VM_FLAG_S);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_PUSHA:
        // R0 goes to sp - 4 and R7, with its value before the push, to sp - 32.
        for (uint32 i = 0; i < VM_REGISTERS; i++) a.store(sp - 4 * (i + 1), r[i]);
        sp -= 4 * VM_REGISTERS;
        continue;
      case VM_POPA: {
        uint32 top = sp;
        // R7 is read first, from the lowest slot, which restores the stack pointer that pusha
        // saved, so sp needs no separate adjustment.
        for (uint32 i = 0; i < VM_REGISTERS; i++) r[VM_REGISTERS - 1 - i] = a.load(top + 4 * i);
        continue;
      }
      case VM_PUSHF:
        sp -= 4;
        a.store(sp, flags);
        continue;
      case VM_POPF:
        flags = a.load(sp);
        sp += 4;
        continue;
      case VM_MOVZX:
        a.set(in.op1, false, a.get(in.op2, true));
        continue;
      case VM_MOVSX:
        // The byte is sign-extended: 0x80 becomes 0xFFFFFF80.
        a.set(in.op1, false, (uint32)(int32)(signed char)a.get(in.op2, true));
        continue;
      case VM_XCHG: {
        uint32 x = a.get(in.op1, b);
        a.set(in.op1, b, a.get(in.op2, b));
        a.set(in.op2, b, x);
        continue;
      }
      case VM_MUL:
        // Only the low 32 bits of the product are kept, and the flags stay as they were.
        a.set(in.op1, b, a.get(in.op1, b) * a.get(in.op2, b));
        continue;
      case VM_DIV: {
        uint32 divisor = a.get(in.op2, b);
        // A zero divisor leaves the operand and the flags unchanged.
        if (divisor != 0) a.set(in.op1, b, a.get(in.op1, b) / divisor);
        continue;
      }
      case VM_ADC: {
        uint32 c = flags & VM_FLAG_C, x = a.get(in.op1, b), res = x + a.get(in.op2, b) + c;
        if (b) res &= 0xFF;
        // An equal result with a carry in means the second operand plus the carry wrapped around,
        // which is also a carry.
        flags = (res < x || (res == x && c) ? VM_FLAG_C : 0) | zeroOrSign(res);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_SBB: {
        uint32 c = flags & VM_FLAG_C, x = a.get(in.op1, b), res = x - a.get(in.op2, b) - c;
        if (b) res &= 0xFF;
        flags = (res > x || (res == x && c) ? VM_FLAG_C : 0) | zeroOrSign(res);
        a.set(in.op1, b, res);
        continue;
      }
      case VM_STANDARD_FILTER:
        // Standard filters work natively on the whole memory and the registers.
        runStandardFilter(in.op1.value, mem, r);
        continue;
      default:  // VM_NOP
        continue;
    }
    // A taken jump.
    target = a.get32(in.op1);
  jump:
    // A target past the list ends the run as a success, as does the wrapped target of a backward
    // jump before 0.
    if (target >= count) return true;
    if (budget <= 0) return false;
    ip = target;
  }
}

void FilterVm::executeProgram(VmProgram* program) {
  allocateMemory();
  // Only r0 to r6 come from the program; r7 is set below.
  copyBytes(registers, program->initialRegisters, sizeof(program->initialRegisters));
  byte* global = mem + VM_GLOBAL_ADDRESS;
  uint32 g = (uint32)program->globalData.count;
  if (g > VM_GLOBAL_AREA) g = VM_GLOBAL_AREA;
  copyBytes(global, program->globalData.items, g);
  uint32 s = (uint32)program->staticData.count;
  // Static data follows the global data, clipped so that both stay inside the area.
  if (s > VM_GLOBAL_AREA - g) s = VM_GLOBAL_AREA - g;
  copyBytes(global + g, program->staticData.items, s);
  registers[VM_STACK_REGISTER] = VM_MEMORY_SIZE;
  flags = 0;

  VmInstruction* code = program->shared ? program->shared : program->instructions.items;
  uint32 count = program->shared ? program->sharedCount : (uint32)program->instructions.count;
  // A program that ran out of budget is disabled for later runs of its number.
  if (count > 0 && !run(code, count)) code[0].opcode = VM_RET;

  // Example: position 0x3F000 and size 0x1000 end at 0x40000, which is not below VM_MEMORY_SIZE,
  // so the output is empty.
  uint32 pos = loadLE32(global + VM_GLOBAL_OUTPUT_ADDRESS) & VM_MEMORY_MASK;
  uint32 size = loadLE32(global + VM_GLOBAL_OUTPUT_SIZE) & VM_MEMORY_MASK;
  if (pos + size < VM_MEMORY_SIZE) {
    program->outputData = mem + pos;
    program->outputSize = size;
  } else {
    program->outputData = 0;
    program->outputSize = 0;
  }
  // Afterwards globalData holds the fixed part plus the kept bytes, or nothing when the program
  // keeps none; runQueued copies that back into the definition.
  program->globalData.count = 0;
  uint32 keep = loadLE32(global + VM_GLOBAL_KEEP_SIZE);
  if (keep > VM_USER_DATA_MAX) keep = VM_USER_DATA_MAX;
  if (keep > 0) program->globalData.append(global, VM_GLOBAL_FIXED + keep);
}
