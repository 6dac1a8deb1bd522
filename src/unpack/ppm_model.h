// PPM model of variant H (order-n contexts, SEE, binary contexts, information
// inheritance) over PpmAllocator, with its carry-less range decoder. The
// encoder of kexpack runs the same model: the fields and update steps below
// are public for it.
#pragma once
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/ppm_allocator.h"

struct __attribute__((may_alias)) PpmState {
  byte symbol;
  byte freq;
  uint16 successorLow, successorHigh;  // 16-bit halves keep the record at 6 bytes

  uint32 successor() const { return successorLow | (uint32)successorHigh << 16; }
  void setSuccessor(uint32 v) {
    successorLow = (uint16)v;
    successorHigh = (uint16)(v >> 16);
  }
};

// One unit. A context with one symbol keeps that state in place of summFreq
// and stats.
struct __attribute__((may_alias)) PpmContext {
  uint16 numStats;
  union {
    struct {
      uint16 summFreq;
      uint16 statsLow, statsHigh;
    } many;
    PpmState one;
  };
  uint32 suffix;

  uint32 stats() const { return many.statsLow | (uint32)many.statsHigh << 16; }
  void setStats(uint32 v) {
    many.statsLow = (uint16)v;
    many.statsHigh = (uint16)(v >> 16);
  }
};

// Secondary escape estimation: an adaptive escape frequency.
struct PpmSee {
  uint16 summ;
  byte shift;
  byte count;

  // The escape frequency to code with; takes its share out of summ.
  uint32 mean() {
    uint32 r = summ >> shift;
    summ = (uint16)(summ - r);
    return r + (r == 0);
  }
  void update() {
    if (shift < PERIOD_BITS && --count == 0) {
      summ = (uint16)(summ + summ);
      count = (byte)(3 << shift++);
    }
  }
  enum { PERIOD_BITS = 7 };
};

// Where the decoder takes its bytes: the stream decoder's input buffer, read
// whole bytes at a time from the reader's byte position.
class PpmByteSource {
 public:
  BitReader* reader;

  byte next() {
    if (reader->bytePos > REFILL_AFTER) refill();
    // Corrupt data can ask for more than there is: the reader stays in its buffer.
    if (reader->bytePos >= BitReader::BUFFER_SIZE) return 0;
    return reader->buffer[reader->bytePos++];
  }
  enum { REFILL_AFTER = BitReader::BUFFER_SIZE - 30 };

 protected:
  virtual void refill() = 0;
  ~PpmByteSource() {}
};

class PpmModel {
 public:
  enum {
    MAX_ORDER = 64,
    MAX_FREQ = 124,
    BIN_SCALE = 1 << 14,
    INTERVAL = 1 << 7,
    // The block header's flags byte.
    FLAG_PPM = 0x80,
    FLAG_NEW_ESCAPE = 0x40,
    FLAG_RESTART = 0x20,
    ORDER_BITS = 0x1F,
  };

  void construct();
  void release() { allocator.release(); }

  // Reads a PPM block header and starts its range decoder. False when the
  // block cannot be decoded: no model to continue, or order 1. A heap the
  // machine cannot give is the fatal out-of-memory report.
  bool startPpm(PpmByteSource* source, int32* escapeSymbol);
  // The next byte, or -1 when the model cannot go on.
  int decodeByte();

  // A fresh model of the given order on the allocator's heap.
  void startModel(uint32 order);

  // Shared by the decoder and the encoder: the state found in a context of
  // several symbols (first = it was the most probable one), in a binary
  // context, or after escapes (with the SEE context that coded the escape).
  void foundFirst(PpmState* s);
  void foundOther(PpmState* s);
  void foundBinary(uint16* probability);
  void foundAfterEscape(PpmState* s, PpmSee* see);
  // Escapes from a context of several symbols or a binary one: marks its symbols.
  void escapedMany(PpmState* stats, uint32 numStats);
  uint16* binaryProbability();
  void escapedBinary(uint16* probability);
  // After an escape: moves to the next suffix context with unmasked symbols;
  // false at the root.
  bool escapeToSuffix();
  // The unmasked states of the current context in order (the first
  // numStats - numMasked), their frequency sum in *sum; 0 when there are none.
  uint32 unmaskedStates(PpmState** list, uint32* sum);
  // SEE context and escape frequency for the current context with numMasked
  // symbols excluded.
  PpmSee* escapeFrequency(uint32 numMasked, uint32* escFreq);
  // Escape from the current context after the others: marks its unmasked
  // states; total is the coded range's total.
  void escapedMasked(PpmState** list, uint32 n, PpmSee* seeContext, uint32 total);
  // After a found symbol: the next context, updating the model where needed.
  void nextContext();
  bool masked(byte symbol) const { return charMask[symbol] == escCount; }

  PpmContext* context(uint32 offset) const { return allocator.at<PpmContext>(offset); }
  PpmState* statsOf(const PpmContext* c) const { return allocator.at<PpmState>(c->stats()); }
  // Context pointers read from the heap must lie above the text written so far,
  // on a unit's alignment (units are 12 bytes from a 4-aligned start).
  bool validContext(uint32 offset) const {
    return offset > allocator.text && offset <= allocator.heapSize - PpmAllocator::UNIT_SIZE && (offset & 3) == 0;
  }
  bool validStats(const PpmContext* c) const {
    uint32 offset = c->stats();
    return offset > allocator.text && offset <= allocator.heapSize &&
           allocator.heapSize - offset >= c->numStats * sizeof(PpmState);
  }

  PpmAllocator allocator;
  uint32 minContext, maxContext;  // offsets
  PpmState* foundState;
  uint32 maxOrder;
  uint32 orderFall;
  int32 runLength, initRunLength;
  uint32 initEsc;
  uint32 prevSuccess;
  uint32 hiBitsFlag;
  uint32 numMasked;
  byte escCount;
  byte charMask[256];
  uint16 binSumm[128][64];
  PpmSee see[25][16];
  PpmSee dummySee;
  byte ns2Index[256];
  byte ns2BinIndex[256];
  byte hb2Flag[256];
  bool started;  // a model exists that a block may continue

 private:
  void restartModel();
  void rescale();
  uint32 createSuccessors(bool skip);
  void updateModel();
  void clearMask();

  // The carry-less range decoder.
  void decodeRange(uint32 start, uint32 size) {
    low += start * range;
    range *= size;
  }
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= TOP) {
        if (range >= BOTTOM) break;
        range = (0u - low) & (BOTTOM - 1);
      }
      code = code << 8 | source->next();
      range <<= 8;
      low <<= 8;
    }
  }
  bool decodeMany(PpmContext* c);
  void decodeBinary();
  bool decodeMasked();
  enum : uint32 { TOP = 1u << 24, BOTTOM = 1u << 15 };

  PpmByteSource* source;
  uint32 low, code, range;
};
