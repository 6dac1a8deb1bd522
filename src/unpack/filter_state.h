// Filter definitions by number and the queue of pending invocations: what the
// decoder keeps of the filter records in its stream.
#pragma once
#include "platform/text.h"
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_vm.h"

enum { MAX_FILTER_NUMBER = 1024 };

// A filter definition or a queued invocation of one.
struct FilterRecord {
  uint32 blockStart;   // window position of the block (invocation)
  uint32 blockLength;  // (invocation)
  uint32 execCount;    // definition: invocations after the first; invocation: that count when queued
  bool nextWindow;     // the next flush skips the invocation once
  uint32 definitionIndex;
  VmProgram program;
};

// Where a record finds the decoder's window.
struct WindowPositions {
  uint32 decodePos, flushedPos, mask;
};

class FilterState {
 public:
  void init();
  void release();
  // Frees every definition and invocation; the next number is 0.
  void clear();
  // Parses one filter record (its first byte and the bytes after it, from
  // either kind of block) and queues an invocation. False ends the file's data.
  bool addFilter(uint32 first, const byte* record, uint32 length, const WindowPositions& window);
  // Runs the invocation in queue slot i on the block that the caller copied to
  // the machine's memory at address 0, frees it and empties its slot; *output
  // and *size receive the filtered bytes (in the machine's memory).
  void runQueued(size_t i, uint64 writtenSize, const byte** output, uint32* size);

  FilterVm vm;
  GrowArray<FilterRecord*> definitions;
  GrowArray<FilterRecord*> queue;  // a slot is 0 once its invocation ran
  GrowArray<uint32> lastBlockLengths;
  uint32 lastFilterNumber;

 private:
  bool parseRecord(uint32 first, bool isNew, const WindowPositions& window, FilterRecord* invocation);
  bool recordOverflows() const;

  BitReader record;
};
