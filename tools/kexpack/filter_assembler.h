// Assembler for the filter machine's byte code: instructions with labels in,
// the code bytes (XOR byte first) out; and the padding that gives a program a
// chosen length and CRC-32.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "unpack/filter_vm.h"

namespace lz {
class BitWriter;
}

namespace vmasm {

// A number in the machine's variable-length form (records and byte code).
void writeNumber(lz::BitWriter& out, uint32_t v);

struct Operand {
  enum class Kind { none, reg, imm, mem, absolute } kind = Kind::none;
  uint32_t value = 0;  // register number or immediate
  uint32_t base = 0;   // memory displacement or absolute address
};

inline Operand reg(int n) { return {Operand::Kind::reg, static_cast<uint32_t>(n), 0}; }
inline Operand imm(uint32_t v) { return {Operand::Kind::imm, v, 0}; }
// Memory at register n plus base.
inline Operand mem(int n, uint32_t base = 0) { return {Operand::Kind::mem, static_cast<uint32_t>(n), base}; }
inline Operand absolute(uint32_t address) { return {Operand::Kind::absolute, 0, address}; }

using Label = int;

// Assembled code: bytes with the XOR byte in front, and how many bits of them
// the encoding uses (the rest of the last byte is zero).
struct Code {
  std::vector<uint8_t> bytes;
  size_t usedBits = 0;
};

class Assembler {
 public:
  Label label();
  void bind(Label l);
  // A 32-bit instruction, and the same in byte mode.
  void op(VmOpcode opcode, Operand a = {}, Operand b = {}) { add(opcode, false, a, b, -1); }
  void opb(VmOpcode opcode, Operand a, Operand b = {}) { add(opcode, true, a, b, -1); }
  // jz .. jae, jmp and call to a label.
  void jump(VmOpcode opcode, Label target) { add(opcode, false, {}, {}, target); }
  size_t size() const { return instructions_.size(); }

  Code assemble(std::span<const uint8_t> staticData = {}) const;

 private:
  struct Instruction {
    VmOpcode opcode;
    bool byteMode;
    Operand a, b;
    Label target;
  };
  void add(VmOpcode opcode, bool byteMode, Operand a, Operand b, Label target);

  std::vector<Instruction> instructions_;
  std::vector<int> labels_;  // instruction index of each label, -1 while unbound
};

// Pads code with spare bytes after its last instruction to `length` bytes so
// that its CRC-32 is crc, and fixes the XOR byte. Throws std::runtime_error
// when the code leaves too little room.
std::vector<uint8_t> fitCode(const Code& code, size_t length, uint32_t crc);

}  // namespace vmasm
