/*
 * Turns the filter records of the stream into numbered definitions and a queue of invocations, and
 * runs a queued invocation on request. addFilter copies a record into a zero-padded BitReader,
 * resolves its number and creates the definition on first use. parseRecord then reads the block
 * position and length, the initial registers, the byte code (new definitions only, prepared by the
 * machine) and the user global data. runQueued carries user data between runs of one number
 * through the definition's global image. init must come before the other calls, and release frees
 * everything, including the machine.
 */
#include "unpack/filter_state.h"

#include "unpack/standard_filters.h"

namespace {

// Bits of a record's first byte.
enum {
  RECORD_NUMBER = 0x80,      // a filter number follows
  RECORD_FAR_START = 0x40,   // the block starts 258 bytes further
  RECORD_LENGTH = 0x20,      // a block length follows
  RECORD_REGISTERS = 0x10,   // initial registers follow
  RECORD_USER_DATA = 0x08,   // user global data follows
};

enum {
  FAR_START_OFFSET = 258,
  // Byte code sizes from 1 to this value minus one are accepted.
  MAX_CODE_SIZE = 0x10000,
  MAX_STATIC_DATA = VM_GLOBAL_AREA,
  // Reads from this far before the end of the record buffer count as overflow.
  RECORD_OVERFLOW_MARGIN = 3,
};

// Zeroing sets every count, flag and pointer to 0 before the program's arrays are initialised.
FilterRecord* newRecord() {
  FilterRecord* f = (FilterRecord*)memAllocOrStop(sizeof(FilterRecord));
  fillBytes(f, 0, sizeof(FilterRecord));
  f->program.init();
  return f;
}

void freeRecord(FilterRecord* f) {
  if (f == 0) return;
  f->program.release();
  memFree(f);
}

// Emptied queue slots hold 0, which freeRecord ignores.
void freeAll(GrowArray<FilterRecord*>* list) {
  for (size_t i = 0; i < list->count; i++) freeRecord(list->items[i]);
  list->release();
}

}  // namespace

void FilterState::init() {
  vm.init();
  definitions.init();
  queue.init();
  lastBlockLengths.init();
  lastFilterNumber = 0;
  // A null buffer makes the first addFilter allocate the record reader.
  record.buffer = 0;
}

void FilterState::release() {
  clear();
  vm.release();
  record.release();
}

void FilterState::clear() {
  freeAll(&definitions);
  freeAll(&queue);
  lastBlockLengths.release();
  lastFilterNumber = 0;
}

// Example: bytePos 32765 plus the margin 3 reaches 32768, so that position already counts as
// overflow.
bool FilterState::recordOverflows() const { return record.bytePos + RECORD_OVERFLOW_MARGIN >= BitReader::BUFFER_SIZE; }

bool FilterState::addFilter(uint32 first, const byte* bytes, uint32 length, const WindowPositions& window) {
  if (record.buffer == 0) record.allocate();
  vm.allocateMemory();
  // Bytes past 32768 are dropped; reads beyond the kept bytes find the zeroed slack.
  uint32 kept = length < (uint32)BitReader::BUFFER_SIZE ? length : (uint32)BitReader::BUFFER_SIZE;
  copyBytes(record.buffer, bytes, kept);
  // Reads past the record's bytes find zeros.
  fillBytes(record.buffer + kept, 0, BitReader::BUFFER_SIZE + BitReader::BUFFER_SLACK - kept);
  record.bytePos = 0;
  record.bitPos = 0;

  uint32 number = lastFilterNumber;
  if (first & RECORD_NUMBER) {
    uint32 n = readVmNumber(record);
    // A number of 0 discards all definitions and the queue and starts again at 0; any other number
    // in the stream is one more than the definition's index.
    if (n == 0) {
      clear();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  // The number may equal the count, which defines a new filter, but not exceed it;
  // lastBlockLengths grows in step with definitions.
  if (number > definitions.count || number > lastBlockLengths.count) return false;
  lastFilterNumber = number;
  bool isNew = number == definitions.count;
  if (isNew && number > MAX_FILTER_NUMBER) return false;
  FilterRecord* definition;
  if (isNew) {
    definition = newRecord();
    definitions.push(definition);
    lastBlockLengths.push(0);
  } else {
    definition = definitions.items[number];
    // Each reuse counts one more execution, which the invocation copies and passes in register 5
    // and in the global area.
    definition->execCount++;
  }
  FilterRecord* invocation = newRecord();
  invocation->definitionIndex = number;
  invocation->execCount = definition->execCount;
  if (!parseRecord(first, isNew, window, invocation)) {
    // A record that fails queues nothing; the file's data ends here.
    freeRecord(invocation);
    return false;
  }
  // Slots emptied by runs are squeezed out; the new invocation goes after the rest.
  size_t used = 0;
  // Compaction runs only after a successful parse and keeps queued invocations in their order.
  for (size_t i = 0; i < queue.count; i++) {
    if (queue.items[i] != 0) queue.items[used++] = queue.items[i];
  }
  queue.count = used;
  queue.push(invocation);
  return true;
}

bool FilterState::parseRecord(uint32 first, bool isNew, const WindowPositions& window, FilterRecord* f) {
  FilterRecord* definition = definitions.items[f->definitionIndex];
  uint32 offset = readVmNumber(record);
  if (first & RECORD_FAR_START) offset += FAR_START_OFFSET;
  // Example: decodePos 0x3FFF0, offset 0x20 and mask 0x3FFFF give blockStart 0x10.
  f->blockStart = (offset + window.decodePos) & window.mask;
  // Without an explicit length, the last length used with this number is reused.
  f->blockLength = first & RECORD_LENGTH ? readVmNumber(record) : lastBlockLengths.items[f->definitionIndex];
  // The block is copied to the machine's memory below its global area: an
  // empty block (which would stand for the whole window) or a longer one is
  // refused rather than written past the memory.
  if (f->blockLength == 0 || f->blockLength > VM_GLOBAL_ADDRESS) return false;
  // True when the distance forward from decodePos to flushedPos is at most offset: decodePos 100,
  // flushedPos 150 and offset 60 give 50, so true; equal positions give false.
  f->nextWindow = window.flushedPos != window.decodePos && ((window.flushedPos - window.decodePos) & window.mask) <= offset;
  lastBlockLengths.items[f->definitionIndex] = f->blockLength;

  // The array has seven entries, r0 to r6; r3, r4 and r5 get defaults that the mask below may
  // replace.
  uint32* registers = f->program.initialRegisters;
  registers[3] = VM_GLOBAL_ADDRESS;
  registers[4] = f->blockLength;
  registers[5] = f->execCount;
  if (first & RECORD_REGISTERS) {
    // Bit i of the 7-bit mask selects whether register i is read from the record.
    uint32 mask = record.readBits(7);
    for (uint32 i = 0; i < VM_REGISTERS - 1; i++) {
      if (mask & (1u << i)) registers[i] = readVmNumber(record);
    }
  }

  if (isNew) {
    uint32 size = readVmNumber(record);
    if (size == 0 || size >= MAX_CODE_SIZE) return false;
    byte* code = (byte*)memAllocOrStop(size);
    bool complete = true;
    for (uint32 i = 0; i < size && complete; i++) {
      // The byte at which overflow is noticed is still read, but complete turns false and the loop
      // stops.
      complete = !recordOverflows();
      code[i] = (byte)record.readBits(8);
    }
    if (complete) vm.prepareProgram(code, size, &definition->program);
    memFree(code);
    if (!complete) return false;
  }
  // The invocation borrows the definition's prepared list instead of holding its own.
  f->program.shared = definition->program.instructions.items;
  f->program.sharedCount = (uint32)definition->program.instructions.count;
  size_t staticSize = definition->program.staticData.count;
  // Static data is copied only when its size lies between 1 and MAX_STATIC_DATA minus one.
  if (staticSize > 0 && staticSize < MAX_STATIC_DATA) f->program.staticData.append(definition->program.staticData.items, staticSize);

  GrowArray<byte>& global = f->program.globalData;
  global.resize(VM_GLOBAL_FIXED);
  fillBytes(global.items, 0, VM_GLOBAL_FIXED);
  // r0 to r6 fill offsets 0 to 0x1B, so the output size at 0x1C follows them directly.
  for (uint32 i = 0; i < VM_REGISTERS - 1; i++) storeLE32(global.items + 4 * i, registers[i]);
  storeLE32(global.items + VM_GLOBAL_OUTPUT_SIZE, f->blockLength);
  storeLE32(global.items + VM_GLOBAL_EXEC_COUNT, f->execCount);

  if (first & RECORD_USER_DATA) {
    if (recordOverflows()) return false;
    uint32 k = readVmNumber(record);
    if (k > VM_USER_DATA_MAX) return false;
    global.resize(VM_GLOBAL_FIXED + k);
    for (uint32 i = 0; i < k; i++) {
      if (recordOverflows()) return false;
      global.items[VM_GLOBAL_FIXED + i] = (byte)record.readBits(8);
    }
  }
  return true;
}

void FilterState::runQueued(size_t i, uint64 writtenSize, const byte** output, uint32* size) {
  FilterRecord* f = queue.items[i];
  FilterRecord* definition = definitions.items[f->definitionIndex];
  GrowArray<byte>& own = f->program.globalData;
  GrowArray<byte>& kept = definition->program.globalData;
  // User data kept by the previous run of this number.
  if (kept.count > VM_GLOBAL_FIXED) {
    own.resize(kept.count);
    copyBytes(own.items + VM_GLOBAL_FIXED, kept.items + VM_GLOBAL_FIXED, kept.count - VM_GLOBAL_FIXED);
  }
  if (own.count != 0) {
    // The global area receives the written size in two 32-bit halves; r6 gets only the low half.
    f->program.initialRegisters[6] = (uint32)writtenSize;
    storeLE32(own.items + VM_GLOBAL_WRITTEN_LOW, (uint32)writtenSize);
    storeLE32(own.items + VM_GLOBAL_WRITTEN_HIGH, (uint32)(writtenSize >> 32));
    vm.executeProgram(&f->program);
  }
  // executeProgram has left in own only what the program asked to keep; that goes back to the
  // definition, and nothing kept clears it.
  if (own.count > VM_GLOBAL_FIXED) {
    if (kept.count < own.count) kept.resize(own.count);
    copyBytes(kept.items + VM_GLOBAL_FIXED, own.items + VM_GLOBAL_FIXED, own.count - VM_GLOBAL_FIXED);
  } else {
    kept.count = 0;
  }
  *output = f->program.outputData;
  *size = f->program.outputSize;
  // The output points into the machine's memory, so it stays readable after the record is freed.
  freeRecord(f);
  queue.items[i] = 0;
}
