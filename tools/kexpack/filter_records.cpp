/*
 * Builds the filter records of a packed stream and frames them as symbol 257's payload.
 * FilterRecordWriter keeps state across calls: which standard filter each number holds, the block
 * length last sent for each number, and the number used last. Each record therefore carries only
 * what changed, and reset clears that state. record returns the flag byte followed by a bit-packed
 * body, and frameFilterRecord then folds the body's length into the flag byte's low three bits.
 */
#include "filter_records.h"

#include <algorithm>

#include "filter_assembler.h"
#include "filter_programs.h"
#include "lz_bit_writer.h"

namespace {

// The flags use only the upper bits of the first byte, so the low three stay free for the length
// that frameFilterRecord adds.
enum : uint8_t {
  RECORD_NUMBER = 0x80,
  RECORD_FAR_START = 0x40,
  RECORD_LENGTH = 0x20,
  RECORD_REGISTERS = 0x10,
};

constexpr uint32_t kFarStart = 258;

}  // namespace

void FilterRecordWriter::reset() {
  defined_.clear();
  lastLengths_.clear();
  lastNumber_ = 0;
}

std::vector<uint8_t> FilterRecordWriter::record(const FilterBlock& block, uint32_t startOffset) {
  // A type not yet defined gets defined_.size(), the number the decoder will give the program sent
  // with this record.
  uint32_t number = static_cast<uint32_t>(std::find(defined_.begin(), defined_.end(), block.plan.type) - defined_.begin());
  bool isNew = number == defined_.size();
  std::vector<uint8_t> body;
  lz::BitWriter out(body);
  uint8_t first = 0;
  // Without the number flag the decoder takes the number used last, which
  // for a fresh decoder is 0 with nothing defined: a new filter needs the flag.
  if (isNew || number != lastNumber_) {
    first |= RECORD_NUMBER;
    vmasm::writeNumber(out, number + 1);
  }
  // Far starts are sent less 258: an offset of 300 sets the flag and writes 42.
  if (startOffset >= kFarStart) {
    first |= RECORD_FAR_START;
    startOffset -= kFarStart;
  }
  vmasm::writeNumber(out, startOffset);
  // isNew is tested first, so lastLengths_ is only indexed for numbers it already holds.
  if (isNew || lastLengths_[number] != block.length) {
    first |= RECORD_LENGTH;
    vmasm::writeNumber(out, block.length);
  }
  if (block.plan.paramMask != 0) {
    first |= RECORD_REGISTERS;
    out.write(block.plan.paramMask, 7);
    for (int i = 0; i < 3; ++i) {
      if (block.plan.paramMask & (1 << i)) vmasm::writeNumber(out, block.plan.params[i]);
    }
  }
  if (isNew) {
    const std::vector<uint8_t>& code = standardFilterProgram(block.plan.type);
    vmasm::writeNumber(out, static_cast<uint32_t>(code.size()));
    for (uint8_t b : code) out.write(b, 8);
    defined_.push_back(block.plan.type);
    // This placeholder gives the new number a slot, so the block length stored below has somewhere
    // to go.
    lastLengths_.push_back(0);
  }
  out.alignToByte();
  lastNumber_ = number;
  lastLengths_[number] = block.length;
  body.insert(body.begin(), first);
  return body;
}

std::vector<uint8_t> frameFilterRecord(const std::vector<uint8_t>& record) {
  uint8_t first = record[0];
  size_t length = record.size() - 1;
  std::vector<uint8_t> framed;
  // The body length (flag byte excluded) picks the form. Up to 6 goes in the low bits as length-1,
  // and 7 to 262 as one byte of length-7 (10 gives 6, then 3). Anything longer is low bits 7 and
  // two big-endian bytes.
  if (length <= 6) {
    framed.push_back(static_cast<uint8_t>(first | (length - 1)));
  } else if (length <= 262) {
    framed.push_back(static_cast<uint8_t>(first | 6));
    framed.push_back(static_cast<uint8_t>(length - 7));
  } else {
    framed.push_back(static_cast<uint8_t>(first | 7));
    framed.push_back(static_cast<uint8_t>(length >> 8));
    framed.push_back(static_cast<uint8_t>(length));
  }
  framed.insert(framed.end(), record.begin() + 1, record.end());
  return framed;
}
