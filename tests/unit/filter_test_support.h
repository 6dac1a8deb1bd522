// Test-only helpers for the filter machine: run assembled byte code on a block,
// and write filter records.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "filter_assembler.h"
#include "lz_stream_builder.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace filtertest {

// One machine and one program, run directly on blocks.
struct VmHarness {
  FilterVm vm;
  VmProgram program;

  VmHarness() {
    vm.init();
    program.init();
    vm.allocateMemory();
  }
  ~VmHarness() {
    program.release();
    vm.release();
  }
  // interpreted = true skips the recognition of standard filters.
  void prepare(const std::vector<uint8_t>& code, bool interpreted = false) {
    program.release();
    program.init();
    if (interpreted)
      vm.prepareInterpreted(code.data(), (uint32_t)code.size(), &program);
    else
      vm.prepareProgram(code.data(), (uint32_t)code.size(), &program);
  }
  // Runs on block as an invocation would: R3, R4 and the global area set up,
  // R0..R2 and R6 as given. Returns the output bytes.
  std::vector<uint8_t> run(const std::vector<uint8_t>& block, std::array<uint32_t, 3> params = {},
                           uint32_t position = 0) {
    std::copy(block.begin(), block.end(), vm.memory());
    uint32_t* r = program.initialRegisters;
    std::fill(r, r + 7, 0);
    std::copy(params.begin(), params.end(), r);
    r[3] = VM_GLOBAL_ADDRESS;
    r[4] = (uint32_t)block.size();
    r[6] = position;
    program.globalData.resize(VM_GLOBAL_FIXED);
    std::fill(program.globalData.items, program.globalData.items + VM_GLOBAL_FIXED, 0);
    for (int i = 0; i < 7; i++) storeLE32(program.globalData.items + 4 * i, r[i]);
    storeLE32(program.globalData.items + VM_GLOBAL_OUTPUT_SIZE, (uint32_t)block.size());
    vm.executeProgram(&program);
    return std::vector<uint8_t>(program.outputData, program.outputData + program.outputSize);
  }
  uint32_t word(uint32_t address) { return loadLE32(vm.memory() + address); }
};

inline std::vector<uint8_t> codeOf(const vmasm::Assembler& a) { return a.assemble().bytes; }

// The variable-length numbers of records and byte code.
inline void putNumber(lztest::BitWriter& out, uint32_t v) {
  if (v < 16) {
    out.put(v, 6);
  } else if (v < 256) {
    out.put(1, 2);
    out.put(v, 8);
  } else if (v < 0x10000) {
    out.put(2, 2);
    out.put(v, 16);
  } else {
    out.put(3, 2);
    out.put(v, 32);
  }
}

// A filter record: its first byte and the bytes after it.
struct FilterRecordSpec {
  int numberField = -1;  // written with flag 0x80 when >= 0 (0 clears, else number + 1)
  uint32_t start = 0;    // block start after the decoding position
  bool farStart = false;  // flag 0x40: 258 more
  int64_t length = -1;   // written with flag 0x20 when >= 0
  std::vector<std::pair<int, uint32_t>> registers;  // flag 0x10
  std::vector<uint8_t> code;      // for a new filter number
  bool withUserData = false;      // flag 0x08
  std::vector<uint8_t> userData;

  std::vector<uint8_t> encode() const {
    uint8_t first = 0;
    lztest::BitWriter body;
    if (numberField >= 0) {
      first |= 0x80;
      putNumber(body, (uint32_t)numberField);
    }
    if (farStart) first |= 0x40;
    putNumber(body, start);
    if (length >= 0) {
      first |= 0x20;
      putNumber(body, (uint32_t)length);
    }
    if (!registers.empty()) {
      first |= 0x10;
      uint32_t mask = 0;
      for (auto& [i, v] : registers) mask |= 1u << i;
      body.put(mask, 7);
      for (int i = 0; i < 7; i++)
        for (auto& [j, v] : registers)
          if (j == i) putNumber(body, v);
    }
    if (!code.empty()) {
      putNumber(body, (uint32_t)code.size());
      for (uint8_t b : code) body.put(b, 8);
    }
    if (withUserData) {
      first |= 0x08;
      putNumber(body, (uint32_t)userData.size());
      for (uint8_t b : userData) body.put(b, 8);
    }
    std::vector<uint8_t> out = body.bytes;
    out.insert(out.begin(), first);
    return out;
  }
};

// Symbol 257 and the record's framing in an LZ block.
inline void putFilterRecord(lztest::LzStreamBuilder& b, const FilterRecordSpec& record) {
  std::vector<uint8_t> bytes = record.encode();
  uint8_t first = bytes[0];
  size_t length = bytes.size() - 1;
  b.symbol(257);
  if (length <= 6) {
    b.out.put((first & 0xF8) | (uint8_t)(length - 1), 8);
  } else if (length <= 262) {
    b.out.put((first & 0xF8) | 6, 8);
    b.out.put((uint32_t)(length - 7), 8);
  } else {
    b.out.put((first & 0xF8) | 7, 8);
    b.out.put((uint32_t)length, 16);
  }
  for (size_t i = 1; i < bytes.size(); i++) b.out.put(bytes[i], 8);
}

}  // namespace filtertest
