// Format 2.9 decoder: LZ77 over a 4 MiB window with Huffman codes, and PPM blocks.
#pragma once
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_state.h"
#include "unpack/huffman.h"
#include "unpack/lz_format.h"
#include "unpack/ppm_model.h"
#include "unpack/unpack_io.h"

class StreamDecoder : private PpmByteSource {
 public:
  explicit StreamDecoder(UnpackIo* io);
  ~StreamDecoder();
  // Allocates the 4 MiB window; failure is the fatal out-of-memory report.
  void prepareWindow();
  // Decodes one file for versions 29 and 36; any other version returns at once.
  void decodeFile(int version, bool solid);

  // Unpacked size of the current file; the caller sets it before each decodeFile.
  uint64 destinationSize;

  enum {
    WINDOW_SIZE = LZ_WINDOW_SIZE,
    WINDOW_MASK = WINDOW_SIZE - 1,
    // Room kept between decoding and unflushed data: more than the longest copy
    // (287 bytes, a PPM match), so that a copy never ends exactly on the
    // unflushed start and the next pass would take a full window for an empty one.
    WINDOW_SLACK = 288,
    // Input bytes kept ahead of the reader: more than one symbol step reads.
    INPUT_SLACK = 30,
  };

 private:
  enum BlockMode { BLOCK_LZ = 0, BLOCK_PPM = 1 };

  // What the LZ code remembers between matches (and across solid files).
  struct LzState {
    uint32 recent0, recent1, recent2, recent3;  // recent distances, newest first
    uint32 lastDistance, lastLength;
    uint32 lastLowBits;     // last low-distance value from lowBitsTable
    uint32 lowBitsRepeat;   // further matches that reuse lastLowBits

    void pushDistance(uint32 d) {
      recent3 = recent2;
      recent2 = recent1;
      recent1 = recent0;
      recent0 = d;
    }
    // Recent distance k (0..3) moves to the front.
    uint32 reuseDistance(uint32 k) {
      uint32 d = recent0;
      if (k == 1) {
        d = recent1;
        recent1 = recent0;
      } else if (k == 2) {
        d = recent2;
        recent2 = recent1;
        recent1 = recent0;
      } else if (k == 3) {
        d = recent3;
        recent3 = recent2;
        recent2 = recent1;
        recent1 = recent0;
      }
      recent0 = d;
      return d;
    }
  };

  void resetState(bool solid);
  bool refillInput();
  bool readTables();
  void buildLzCodes(const byte* lengths);
  bool readEndOfBlock();
  bool readFilterRecord();
  bool readPpmFilterRecord();
  bool takeFilterRecord(uint32 first, uint32 length);
  uint32 runLimit() const;
  bool decodePpmRun();
  bool decodePpmStep();
  void refill() override;
  bool decodeLzRun();
#if defined(__x86_64__)
  bool decodeLzRunBmi2();
#endif
  inline bool decodeLzSteps();
  void flushWindow();
  void copyBlockToFilterMemory(uint32 start, uint32 length);
  void writeArea(uint32 start, uint32 end);
  void writeLimited(const byte* data, uint32 size);

  UnpackIo* io;
  BitReader input;
  int32 inputEnd;     // valid bytes in the input buffer
  int32 inputBorder;  // inputEnd - INPUT_SLACK: reading past it refills first
  byte* window;
  uint32 decodePos;   // next decoded byte
  uint32 flushedPos;  // data before it has been handed on
  LzState lz;
  byte previousLengths[TABLE_LENGTHS];
  bool tablesValid;  // a solid continuation may go on with the current tables
  bool (StreamDecoder::*lzRun)();  // decodeLzRun or a variant for this processor
  BlockMode blockMode;
  // Lookup bits per alphabet: the main code decodes a symbol per step, the
  // small codes are read far less often and refilled at every table block.
  HuffmanTable<10> mainTable;
  HuffmanTable<9> distanceTable;
  HuffmanTable<7> lowBitsTable, repeatLengthTable, preTable;
  BitReader filterRecord;  // bytes of the last filter record, allocated on first use
  FilterState filters;
  PpmModel ppm;            // shared by the PPM blocks of a solid run
  int32 escapeSymbol;      // byte that introduces a control code in PPM blocks
  uint64 writtenSize;      // bytes counted as produced for the current file
};
