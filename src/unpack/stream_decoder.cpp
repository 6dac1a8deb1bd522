#include "unpack/stream_decoder.h"

#include "platform/failure.h"
#include "platform/text.h"
#include "unpack/lz_tables.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

enum {
  // Scratch bytes behind the window for whole-chunk match copies.
  COPY_OVERRUN = 32,
  // Input is moved to the buffer start only once this much of it is consumed.
  INPUT_MOVE_THRESHOLD = 16384,
  // The escape symbol of a non-solid file, and the control codes after it.
  DEFAULT_ESCAPE = 2,
  PPM_NEW_TABLES = 0,
  PPM_END_OF_FILE = 2,
  PPM_FILTER = 3,
  PPM_MATCH = 4,
  PPM_RUN = 5,
};

// Code-length symbols 16-19 carry their repeat count in 3 or 7 raw bits.
const byte preRawBits[PRE_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 7, 3, 7};

// Both targets are little-endian x86.
inline uint64 loadBigEndian64(const byte* p) {
  uint64 v;
  __builtin_memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Moves n bytes through a register: all loads before any store.
template <int n>
inline void copyBlock(byte* dst, const byte* src) {
  struct Block {
    byte b[n];
  } v;
  __builtin_memcpy(&v, src, n);
  __builtin_memcpy(dst, &v, n);
}

// Copies whole chunks of n bytes, at least two, where source and destination
// lie at least n apart. Each chunk reads only bytes that are final already
// (or, source ahead, not yet overwritten). The bytes past the match that the
// chunks overwrite are put back: they may still be read by a distance close
// to the window size.
template <int n>
inline void copyChunks(byte* d, const byte* s, uint32 length) {
  byte saved[2 * n];
  __builtin_memcpy(saved, d + length, 2 * n);
  copyBlock<n>(d, s);
  copyBlock<n>(d + n, s + n);
  for (uint32 i = 2 * n; i < length; i += n) copyBlock<n>(d + i, s + i);
  __builtin_memcpy(d + length, saved, 2 * n);
}

// The input reader unpacked into a 64-bit register for the inner loop. It takes
// its bits from the same buffer bytes as BitReader, so every peek matches.
struct InputBits {
  const byte* buffer;
  const byte* next;  // next byte to enter `bits`
  uint64 bits;       // unread bits from the top; below `count` only 0 or true bits
  uint32 count;      // valid bits in `bits`

  void load(const BitReader& reader) {
    buffer = reader.buffer;
    next = buffer + reader.bytePos;
    bits = 0;
    count = 0;
    refill();
    skip(reader.bitPos);
  }
  // Bit position from the buffer start.
  int32 position() const { return (int32)((next - buffer) * 8) - (int32)count; }
  void store(BitReader& reader) const {
    int32 pos = position();
    reader.bytePos = pos >> 3;
    reader.bitPos = (uint32)pos & 7;
  }
  // Leaves at least 56 valid bits.
  void refill() {
    bits |= loadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  void skip(uint32 n) {
    bits <<= n;
    count -= n;
  }
  // n is 1..16.
  uint32 take(uint32 n) {
    uint32 v = (uint32)(bits >> (64 - n));
    skip(n);
    return v;
  }
  uint32 peek16() const { return (uint32)(bits >> 48); }
  // Decode result of the code at the top of `bits`: HuffmanTable::lookup on the
  // register's top bits directly (through the 16-bit peek the loop runs 4 %
  // more instructions).
  template <uint32 FastBits>
  uint32 lookup(const HuffmanTable<FastBits>& table) const {
    uint32 e = table.fast[bits >> (64 - FastBits)];
    return __builtin_expect(e != 0, 1) ? e : table.search(peek16(), FastBits + 1);
  }
  // Consumes the code of a decode result and returns the raw bits after it.
  uint32 consume(uint32 entry) {
    uint32 n = entryBits(entry);
    uint32 raw = (uint32)(bits >> (64 - n)) & ((1u << entryRawBits(entry)) - 1);
    skip(n);
    return raw;
  }
  // A symbol of a code without raw bits.
  template <uint32 FastBits>
  uint32 decode(const HuffmanTable<FastBits>& table) {
    uint32 e = lookup(table);
    skip(entryBits(e));
    return entrySymbol(e);
  }
  // A symbol and, in *raw, the raw bits that follow its code: one lookup for both.
  template <uint32 FastBits>
  uint32 decode(const HuffmanTable<FastBits>& table, uint32* raw) {
    uint32 e = lookup(table);
    *raw = consume(e);
    return entrySymbol(e);
  }
};

// Copies length bytes from distance back, one byte after the other in effect,
// so a distance below the length repeats the last distance bytes.
__attribute__((noinline)) void copyWrapped(byte* window, uint32 dest, uint32 length, uint32 distance) {
  const uint32 size = StreamDecoder::WINDOW_SIZE, mask = StreamDecoder::WINDOW_MASK;
  uint32 src = (dest - distance) & mask;
  // A source just before the window end, ahead of the destination.
  if (src > dest && src - dest >= 16 && src + length <= size && dest + length <= size) {
    copyChunks<16>(window + dest, window + src, length);
    return;
  }
  for (uint32 i = 0; i < length; i++) window[(dest + i) & mask] = window[(src + i) & mask];
}

// Returns the position after the match, not wrapped.
inline uint32 copyMatch(byte* window, uint32 dest, uint32 length, uint32 distance) {
  if (__builtin_expect(distance > dest || dest + length > StreamDecoder::WINDOW_SIZE, 0)) {
    copyWrapped(window, dest, length, distance);
    return dest + length;
  }
  byte* d = window + dest;
  const byte* s = d - distance;
  if (distance >= 16) {
    copyChunks<16>(d, s, length);
  } else if (distance >= 8) {
    copyChunks<8>(d, s, length);
  } else if (distance == 1) {
    byte b = *s;
    for (uint32 i = 0; i < length; i++) d[i] = b;
  } else if (distance != 0) {
    for (uint32 i = 0; i < length; i++) d[i] = s[i];
  }
  // Distance 0 copies each byte onto itself.
  return dest + length;
}

}  // namespace

StreamDecoder::StreamDecoder(UnpackIo* io) : destinationSize(0), io(io), window(0) {
  lzRun = &StreamDecoder::decodeLzRun;
#if defined(__x86_64__)
  // BMI2 turns the bit reader's variable shifts into single-cycle instructions
  // that need no count register: about 4 % faster decoding.
  unsigned a, b, c, d;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_BMI2) != 0) lzRun = &StreamDecoder::decodeLzRunBmi2;
#endif
  input.allocate();
  reader = &input;
  ppm.construct();
  filterRecord.buffer = 0;
  filters.init();
  blockMode = BLOCK_LZ;
  buildLzTables();
  // Consistent tables from the start: a failed first table block may leave
  // tablesValid set, and decoding must stay in bounds even then.
  byte zeros[TABLE_LENGTHS] = {};
  buildLzCodes(zeros);
  buildTable(zeros, PRE_SYMBOLS, &preTable, preRawBits);
  resetState(false);
}

StreamDecoder::~StreamDecoder() {
  memFree(window);
  filters.release();
  ppm.release();
  filterRecord.release();
  input.release();
}

void StreamDecoder::prepareWindow() {
  if (window == 0) {
    window = (byte*)memAlloc((size_t)WINDOW_SIZE + COPY_OVERRUN);
    if (window == 0) stopOutOfMemory();
    // Matches reaching before the first byte of a run read zeros, never
    // leftovers of the heap.
    fillBytes(window, 0, (size_t)WINDOW_SIZE + COPY_OVERRUN);
  }
  resetState(false);
}

void StreamDecoder::resetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    fillBytes(&lz, 0, sizeof(lz));
    fillBytes(previousLengths, 0, sizeof(previousLengths));
    decodePos = flushedPos = 0;
    filters.clear();
    escapeSymbol = DEFAULT_ESCAPE;
  }
  input.bytePos = 0;
  input.bitPos = 0;
  writtenSize = 0;
  inputEnd = 0;
  inputBorder = 0;
}

bool StreamDecoder::refillInput() {
  int32 remaining = inputEnd - input.bytePos;
  if (remaining < 0) return false;
  if (input.bytePos > INPUT_MOVE_THRESHOLD) {
    moveBytes(input.buffer, input.buffer + input.bytePos, (size_t)remaining);
    input.bytePos = 0;
    inputEnd = remaining;
  }
  int count = (BitReader::BUFFER_SIZE - inputEnd) & ~15;
  int n = io->readPacked(input.buffer + inputEnd, count);
  if (n > count) n = -1;  // never trust a count beyond the room given
  if (n > 0) inputEnd += n;
  inputBorder = inputEnd - INPUT_SLACK;
  return n != -1;
}

void StreamDecoder::refill() { refillInput(); }

void StreamDecoder::decodeFile(int version, bool solid) {
  if (!isDecodableVersion(version)) return;
  resetState(solid);
  if (!refillInput()) return;
  if ((!solid || !tablesValid) && !readTables()) return;
  for (;;) {
    decodePos &= WINDOW_MASK;
    if (input.bytePos > inputBorder && !refillInput()) break;
    if (((flushedPos - decodePos) & WINDOW_MASK) < WINDOW_SLACK && flushedPos != decodePos) {
      flushWindow();
      if (writtenSize > destinationSize) return;
    }
    if (blockMode == BLOCK_PPM ? !decodePpmRun() : !(this->*lzRun)()) break;
  }
  flushWindow();
}

// One or more LZ steps. Every step after the first runs only while the loop's
// refill and flush checks could not fire, so the result is that of one step
// per loop pass. Returns false when the file's data ends.
__attribute__((always_inline)) inline bool StreamDecoder::decodeLzSteps() {
  InputBits in;
  in.load(input);
  byte* const win = window;
  uint32 pos = decodePos;
  // Kept in registers: window stores may alias any member.
  LzState state = lz;
  const int32 borderBits = (inputBorder + 1) * 8;
  // While bytes up to nextGuard are all that `bits` has taken in, the bit
  // position is below borderBits whatever is left in `bits`.
  const byte* nextGuard = in.buffer + (borderBits >= 8 ? (borderBits - 1) >> 3 : 0);
  const uint32 posLimit = runLimit();

  for (;;) {
    // Enough bits for a main code and its length bits.
    if (in.count < 20) in.refill();
    uint32 entry = in.lookup(mainTable);
    uint32 symbol = entrySymbol(entry);
    if (__builtin_expect(symbol < 256, 1)) {
      in.skip(entryBits(entry));
      win[pos++] = (byte)symbol;
    } else {
      uint32 lengthBits = in.consume(entry);
      // 56 bits cover the rest of any match.
      in.refill();
      uint32 length, distance;
      if (symbol >= FIRST_LENGTH_SYMBOL) {
        length = lengthBase[symbol - FIRST_LENGTH_SYMBOL] + 3u + lengthBits;
        uint32 highBits;
        uint32 slot = in.decode(distanceTable, &highBits);
        distance = distanceBase[slot] + 1;
        if (slot >= FIRST_LOW_BITS_SLOT) {
          // The low 4 bits come through their own code.
          distance += highBits << LOW_DISTANCE_BITS;
          if (state.lowBitsRepeat > 0) {
            state.lowBitsRepeat--;
            distance += state.lastLowBits;
          } else {
            uint32 lowBits = in.decode(lowBitsTable);
            if (lowBits == LOW_BITS_REPEAT_SYMBOL) {
              state.lowBitsRepeat = LOW_BITS_REPEAT_COUNT;
              distance += state.lastLowBits;
            } else {
              distance += lowBits;
              state.lastLowBits = lowBits;
            }
          }
        } else {
          distance += highBits;
        }
        length += (distance >= LONG_DISTANCE_1) + (distance >= LONG_DISTANCE_2);
        state.pushDistance(distance);
      } else if (symbol >= SHORT_MATCH_SYMBOL) {
        uint32 k = symbol - SHORT_MATCH_SYMBOL;
        distance = shortDistanceBase[k] + 1u + in.take(shortDistanceBits[k]);
        length = 2;
        state.pushDistance(distance);
      } else if (symbol >= REPEAT_MATCH_SYMBOL) {
        distance = state.reuseDistance(symbol - REPEAT_MATCH_SYMBOL);
        uint32 extra;
        uint32 slot = in.decode(repeatLengthTable, &extra);
        length = lengthBase[slot] + 2u + extra;
      } else if (symbol == LAST_MATCH_SYMBOL) {
        // Repeats the last match without becoming one (nothing before any match).
        length = state.lastLength;
        distance = state.lastDistance;
      } else {
        // 256 and 257 go through the byte reader; the loop checks come next.
        in.store(input);
        decodePos = pos;
        lz = state;
        return symbol == END_OF_BLOCK_SYMBOL ? readEndOfBlock() : readFilterRecord();
      }
      state.lastDistance = distance;
      state.lastLength = length;
      pos = copyMatch(win, pos, length, distance);
    }
    if (pos >= posLimit || (in.next > nextGuard && in.position() >= borderBits)) break;
  }
  in.store(input);
  decodePos = pos;
  lz = state;
  return true;
}

// Below this position no flush is due and no position needs wrapping.
uint32 StreamDecoder::runLimit() const {
  if (flushedPos > decodePos) return flushedPos >= WINDOW_SLACK - 1 ? flushedPos - (WINDOW_SLACK - 1) : 0;
  return flushedPos < WINDOW_SLACK - 1 ? flushedPos + (WINDOW_SIZE - WINDOW_SLACK + 1) : (uint32)WINDOW_SIZE;
}

bool StreamDecoder::decodeLzRun() { return decodeLzSteps(); }

#if defined(__x86_64__)
__attribute__((target("bmi2"))) bool StreamDecoder::decodeLzRunBmi2() { return decodeLzSteps(); }
#endif

bool StreamDecoder::readEndOfBlock() {
  uint32 v = input.peek16();
  bool newTables, fileEnds;
  if (v & 0x8000) {
    newTables = true;
    fileEnds = false;
    input.skipBits(1);
  } else {
    // Bit 14: the next file of a solid run starts with new tables.
    newTables = (v & 0x4000) != 0;
    fileEnds = true;
    input.skipBits(2);
  }
  tablesValid = !newTables;
  if (fileEnds) return false;
  return readTables();
}

bool StreamDecoder::readTables() {
  if (input.bytePos > inputEnd - 25 && !refillInput()) return false;
  input.alignToByte();
  uint32 header = input.peek16();
  if (header & 0x8000) {
    blockMode = BLOCK_PPM;
    return ppm.startPpm(this, &escapeSymbol);
  }
  blockMode = BLOCK_LZ;
  lz.lastLowBits = 0;
  lz.lowBitsRepeat = 0;
  // Bit 14 set: the new lengths are deltas on the previous block's.
  if (!(header & 0x4000)) fillBytes(previousLengths, 0, sizeof(previousLengths));
  input.skipBits(2);

  byte preLengths[PRE_SYMBOLS];
  for (uint32 i = 0; i < PRE_SYMBOLS;) {
    uint32 length = input.readBits(4);
    if (length == 15) {
      uint32 zeros = input.readBits(4);
      if (zeros == 0) {
        preLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < PRE_SYMBOLS; zeros--) preLengths[i++] = 0;
      }
    } else {
      preLengths[i++] = (byte)length;
    }
  }
  buildTable(preLengths, PRE_SYMBOLS, &preTable, preRawBits);

  byte lengths[TABLE_LENGTHS];
  InputBits in;
  in.load(input);
  for (uint32 i = 0; i < TABLE_LENGTHS;) {
    // Refilled where the byte reader would be: past inputEnd - 5.
    if (in.position() >= (inputEnd - 4) * 8) {
      in.store(input);
      if (!refillInput()) return false;
      in.load(input);
    }
    if (in.count < 22) in.refill();
    uint32 count;
    uint32 n = in.decode(preTable, &count);
    if (n < 16) {
      lengths[i] = (byte)((n + previousLengths[i]) & 15);
      i++;
    } else if (n < 18) {
      // Nothing to repeat before the first length: a corrupt block.
      if (i == 0) return false;
      for (count += n == 16 ? 3 : 11; count > 0 && i < TABLE_LENGTHS; count--, i++) lengths[i] = lengths[i - 1];
    } else {
      for (count += n == 18 ? 3 : 11; count > 0 && i < TABLE_LENGTHS; count--) lengths[i++] = 0;
    }
  }
  in.store(input);
  tablesValid = true;
  if (input.bytePos > inputEnd) return false;
  buildLzCodes(lengths);
  copyBytes(previousLengths, lengths, sizeof(previousLengths));
  return true;
}

void StreamDecoder::buildLzCodes(const byte* lengths) {
  buildTable(lengths, MAIN_SYMBOLS, &mainTable, mainRawBits);
  lengths += MAIN_SYMBOLS;
  buildTable(lengths, DISTANCE_SYMBOLS, &distanceTable, distanceRawBits);
  lengths += DISTANCE_SYMBOLS;
  buildTable(lengths, LOW_BITS_SYMBOLS, &lowBitsTable);
  lengths += LOW_BITS_SYMBOLS;
  buildTable(lengths, REPEAT_LENGTH_SYMBOLS, &repeatLengthTable, lengthExtraBits);
}

bool StreamDecoder::readFilterRecord() {
  uint32 first = input.readBits(8);
  uint32 length = (first & 7) + 1;
  if (length == 7)
    length = input.readBits(8) + 7;
  else if (length == 8)
    length = input.readBits(16);
  if (filterRecord.buffer == 0) filterRecord.allocate();
  for (uint32 i = 0; i < length; i++) {
    if (input.bytePos >= inputEnd - 1 && !refillInput() && i + 1 < length) return false;
    byte b = (byte)input.readBits(8);
    if (i < BitReader::BUFFER_SIZE) filterRecord.buffer[i] = b;
  }
  return takeFilterRecord(first, length);
}

// The same framing in a PPM block, with every byte from the model.
bool StreamDecoder::readPpmFilterRecord() {
  int first = ppm.decodeByte();
  if (first < 0) return false;
  uint32 length = (first & 7) + 1;
  if (length >= 7) {
    int b = ppm.decodeByte();
    if (b < 0) return false;
    if (length == 7) {
      length = b + 7;
    } else {
      int low = ppm.decodeByte();
      if (low < 0) return false;
      length = (uint32)b << 8 | low;
    }
  }
  if (filterRecord.buffer == 0) filterRecord.allocate();
  for (uint32 i = 0; i < length; i++) {
    int b = ppm.decodeByte();
    if (b < 0) return false;
    if (i < BitReader::BUFFER_SIZE) filterRecord.buffer[i] = (byte)b;
  }
  return takeFilterRecord(first, length);
}

// A filter record's bytes are in filterRecord: its invocation joins the queue.
bool StreamDecoder::takeFilterRecord(uint32 first, uint32 length) {
  WindowPositions positions = {decodePos, flushedPos, WINDOW_MASK};
  return filters.addFilter(first, filterRecord.buffer, length, positions);
}

// PPM steps while no refill or flush check could fire.
bool StreamDecoder::decodePpmRun() {
  const uint32 posLimit = runLimit();
  do {
    if (!decodePpmStep()) return false;
  } while (decodePos < posLimit && input.bytePos <= inputBorder && blockMode == BLOCK_PPM);
  return true;
}

bool StreamDecoder::decodePpmStep() {
  int c = ppm.decodeByte();
  if (c < 0) return false;
  if (c == escapeSymbol) {
    int code = ppm.decodeByte();
    switch (code) {
      case PPM_NEW_TABLES:
        return readTables();
      case PPM_END_OF_FILE:
      case -1:
        return false;
      case PPM_FILTER:
        return readPpmFilterRecord();
      case PPM_MATCH: {
        uint32 v[4];
        for (int i = 0; i < 4; i++) {
          int b = ppm.decodeByte();
          if (b < 0) return false;
          v[i] = (uint32)b;
        }
        decodePos = copyMatch(window, decodePos, v[3] + 32, (v[0] << 16 | v[1] << 8 | v[2]) + 2);
        return true;
      }
      case PPM_RUN: {
        int b = ppm.decodeByte();
        if (b < 0) return false;
        decodePos = copyMatch(window, decodePos, (uint32)b + 4, 1);
        return true;
      }
      default:
        // Any other code stands for the escape byte itself.
        break;
    }
  }
  window[decodePos++] = (byte)c;
  return true;
}

// Hands on everything decoded since flushedPos; a queued filter's block goes
// through its program once it is complete, and everything after an
// incomplete block waits for a later flush.
void StreamDecoder::flushWindow() {
  uint32 start = flushedPos;
  uint32 avail = (decodePos - start) & WINDOW_MASK;
  GrowArray<FilterRecord*>& queue = filters.queue;
  for (size_t i = 0; i < queue.count; i++) {
    FilterRecord* f = queue.items[i];
    if (f == 0) continue;
    if (f->nextWindow) {
      f->nextWindow = false;
      continue;
    }
    uint32 blockStart = f->blockStart, blockLength = f->blockLength;
    if (((blockStart - start) & WINDOW_MASK) >= avail) continue;
    if (start != blockStart) {
      writeArea(start, blockStart);
      start = blockStart;
      avail = (decodePos - start) & WINDOW_MASK;
    }
    if (blockLength > avail) {
      for (size_t j = i; j < queue.count; j++) {
        if (queue.items[j] != 0) queue.items[j]->nextWindow = false;
      }
      flushedPos = start;
      return;
    }
    copyBlockToFilterMemory(blockStart, blockLength);
    const byte* output;
    uint32 outputSize;
    filters.runQueued(i, writtenSize, &output, &outputSize);
    // Chained filters: the next invocation on the same block takes this output.
    while (i + 1 < queue.count) {
      FilterRecord* g = queue.items[i + 1];
      if (g == 0 || g->blockStart != blockStart || g->blockLength != outputSize || g->nextWindow) break;
      moveBytes(filters.vm.memory(), output, outputSize);
      filters.runQueued(++i, writtenSize, &output, &outputSize);
    }
    // Filtered output is written in full, past destinationSize too.
    if (outputSize > 0) io->writeUnpacked(output, outputSize);
    writtenSize += outputSize;
    start = (blockStart + blockLength) & WINDOW_MASK;
    avail = (decodePos - start) & WINDOW_MASK;
  }
  writeArea(start, decodePos);
  flushedPos = decodePos;
}

// A block across the window end reaches the filter in one piece.
void StreamDecoder::copyBlockToFilterMemory(uint32 start, uint32 length) {
  byte* memory = filters.vm.memory();
  uint32 first = WINDOW_SIZE - start;
  if (length <= first) {
    copyBytes(memory, window + start, length);
  } else {
    copyBytes(memory, window + start, first);
    copyBytes(memory + first, window, length - first);
  }
}

void StreamDecoder::writeArea(uint32 start, uint32 end) {
  if (end >= start) {
    writeLimited(window + start, end - start);
  } else {
    writeLimited(window + start, WINDOW_SIZE - start);
    writeLimited(window, end);
  }
}

// Output beyond destinationSize is dropped; writtenSize still counts it once.
void StreamDecoder::writeLimited(const byte* data, uint32 size) {
  if (writtenSize >= destinationSize) return;
  uint64 room = destinationSize - writtenSize;
  io->writeUnpacked(data, size < room ? size : (size_t)room);
  writtenSize += size;
}
