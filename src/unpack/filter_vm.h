// Filter virtual machine: prepares filter byte code once per filter number and
// runs it on a block copied into its 256 KiB memory.
#pragma once
#include "platform/text.h"
#include "platform/types.h"
#include "unpack/bit_reader.h"

enum {
  VM_MEMORY_SIZE = 0x40000,
  VM_MEMORY_MASK = VM_MEMORY_SIZE - 1,
  // Start of the global area; a block must fit below it.
  VM_GLOBAL_ADDRESS = 0x3C000,
  VM_GLOBAL_FIXED = 64,
  VM_GLOBAL_AREA = 0x2000,
  VM_USER_DATA_MAX = VM_GLOBAL_AREA - VM_GLOBAL_FIXED,
  // Offsets in the global area.
  VM_GLOBAL_OUTPUT_SIZE = 0x1C,
  VM_GLOBAL_OUTPUT_ADDRESS = 0x20,
  VM_GLOBAL_WRITTEN_LOW = 0x24,
  VM_GLOBAL_WRITTEN_HIGH = 0x28,
  VM_GLOBAL_EXEC_COUNT = 0x2C,
  VM_GLOBAL_KEEP_SIZE = 0x30,
  VM_REGISTERS = 8,
  VM_STACK_REGISTER = 7,
  VM_INSTRUCTION_BUDGET = 25000000,
};

enum VmOpcode {
  VM_MOV, VM_CMP, VM_ADD, VM_SUB, VM_JZ, VM_JNZ, VM_INC, VM_DEC, VM_JMP, VM_XOR,
  VM_AND, VM_OR, VM_TEST, VM_JS, VM_JNS, VM_JB, VM_JBE, VM_JA, VM_JAE, VM_PUSH,
  VM_POP, VM_CALL, VM_RET, VM_NOT, VM_SHL, VM_SHR, VM_SAR, VM_NEG, VM_PUSHA, VM_POPA,
  VM_PUSHF, VM_POPF, VM_MOVZX, VM_MOVSX, VM_XCHG, VM_MUL, VM_DIV, VM_ADC, VM_SBB, VM_NOP,
  VM_STANDARD_FILTER,
  VM_OPCODES
};

// Bits of the flags register.
constexpr uint32 VM_FLAG_C = 1, VM_FLAG_Z = 2, VM_FLAG_S = 0x80000000u;

enum VmOperandKind { OPERAND_REGISTER, OPERAND_IMMEDIATE, OPERAND_MEMORY, OPERAND_NONE };

struct VmOperand {
  uint32 kind;     // VmOperandKind
  uint32 value;    // register number, immediate, or memory register number
  uint32 base;     // displacement of a memory operand
  uint32* address;  // a register or `value`; for memory, what holds the address
};

struct VmInstruction {
  uint32 opcode;  // VmOpcode
  bool byteMode;
  VmOperand op1, op2;
};

struct VmProgram {
  GrowArray<VmInstruction> instructions;  // prepared list: only in a definition
  VmInstruction* shared;                  // in an invocation: the definition's list
  uint32 sharedCount;
  GrowArray<byte> globalData;  // image of the global area: fixed part + user data
  GrowArray<byte> staticData;
  uint32 initialRegisters[VM_REGISTERS - 1];
  const byte* outputData;
  uint32 outputSize;

  void init();
  void release();
};

uint32 readVmNumber(BitReader& reader);

class FilterVm {
 public:
  void init();
  void release();
  // Memory is allocated on first use and never cleared.
  void allocateMemory();
  byte* memory() { return mem; }

  // Parses byte code into program's instruction list and static data; code
  // recognised as a standard filter becomes one native instruction.
  void prepareProgram(const byte* code, uint32 length, VmProgram* program);
  // The same without the recognition: the byte code is always interpreted.
  void prepareInterpreted(const byte* code, uint32 length, VmProgram* program);
  // Runs program on the block at address 0 and sets its output.
  void executeProgram(VmProgram* program);

  uint32 registers[VM_REGISTERS];
  uint32 flags;

 private:
  void parseProgram(const byte* code, uint32 length, VmProgram* program, bool recognise);
  void decodeOperand(VmOperand* op, bool byteMode);
  bool run(VmInstruction* code, uint32 count);

  BitReader reader;
  byte* mem;
};
