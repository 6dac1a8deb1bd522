#include "unpack/stream_decoder.h"

#include "extract/error_state.h"
#include "platform/text.h"
#include "unpack/lz_tables.h"

namespace {

enum {
  MAIN_SYMBOLS = 299,
  DISTANCE_SYMBOLS = 60,
  LOW_BITS_SYMBOLS = 17,
  REPEAT_LENGTH_SYMBOLS = 28,
  PRE_SYMBOLS = 20,
  // A distance of at least these earns its match one more byte of length.
  LONG_DISTANCE_1 = 0x2000,
  LONG_DISTANCE_2 = 0x40000,
  // Input is moved to the buffer start only once this much of it is consumed.
  INPUT_MOVE_THRESHOLD = 16384,
};

// Both targets are little-endian x86.
inline uint64 loadBigEndian64(const byte* p) {
  uint64 v;
  __builtin_memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline void copy8(byte* dst, const byte* src) {
  uint64 v;
  __builtin_memcpy(&v, src, 8);
  __builtin_memcpy(dst, &v, 8);
}

inline void copy4(byte* dst, const byte* src) {
  uint32 v;
  __builtin_memcpy(&v, src, 4);
  __builtin_memcpy(dst, &v, 4);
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
  uint32 decode(const HuffmanTable& table) {
    uint32 e = table.lookup((uint32)(bits >> 48));
    skip(e & 15);
    return e >> 4;
  }
};

// Copies length bytes from distance back, one byte after the other in effect,
// so a distance below the length repeats the last distance bytes. Returns the
// position after the match, not wrapped.
inline uint32 copyMatch(byte* window, uint32 dest, uint32 length, uint32 distance) {
  uint32 src = (dest - distance) & StreamDecoder::WINDOW_MASK;
  if ((src > dest ? src : dest) + length > StreamDecoder::WINDOW_SIZE) {
    for (uint32 i = 0; i < length; i++)
      window[(dest + i) & StreamDecoder::WINDOW_MASK] = window[(src + i) & StreamDecoder::WINDOW_MASK];
    return dest + length;
  }
  byte* d = window + dest;
  const byte* s = window + src;
  uint32 gap = src < dest ? dest - src : src - dest;
  if (gap >= 8) {
    // Each chunk reads only bytes that are final already (or, source ahead of
    // the destination, not yet overwritten); the last chunk overlaps the one
    // before instead of writing past the match, whose next bytes may still
    // be read by a distance close to the window size.
    if (length >= 8) {
      uint32 i = 0;
      do {
        copy8(d + i, s + i);
        i += 8;
      } while (i + 8 <= length);
      if (i < length) copy8(d + length - 8, s + length - 8);
    } else if (length >= 4) {
      copy4(d, s);
      copy4(d + length - 4, s + length - 4);
    } else {
      for (uint32 i = 0; i < length; i++) d[i] = s[i];
    }
  } else if (src + 1 == dest) {
    byte b = *s;
    for (uint32 i = 0; i < length; i++) d[i] = b;
  } else if (gap != 0) {
    for (uint32 i = 0; i < length; i++) d[i] = s[i];
  }
  // gap 0 (distance 0 or the full window) copies each byte onto itself.
  return dest + length;
}

inline void pushDistance(uint32* recent, uint32 distance) {
  recent[3] = recent[2];
  recent[2] = recent[1];
  recent[1] = recent[0];
  recent[0] = distance;
}

}  // namespace

StreamDecoder::StreamDecoder(UnpackIo* io) : destinationSize(0), io(io), window(0) {
  input.allocate();
  filterRecord.buffer = 0;
  blockMode = BLOCK_LZ;
  // Consistent tables from the start: a failed first table block may leave
  // tablesValid set, and decoding must stay in bounds even then.
  byte zeros[MAIN_SYMBOLS] = {};
  buildTable(zeros, MAIN_SYMBOLS, &mainTable);
  buildTable(zeros, DISTANCE_SYMBOLS, &distanceTable);
  buildTable(zeros, LOW_BITS_SYMBOLS, &lowBitsTable);
  buildTable(zeros, REPEAT_LENGTH_SYMBOLS, &repeatLengthTable);
  buildTable(zeros, PRE_SYMBOLS, &preTable);
  resetState(false);
}

StreamDecoder::~StreamDecoder() {
  memFree(window);
  filterRecord.release();
  input.release();
}

void StreamDecoder::prepareWindow() {
  if (window == 0) {
    window = (byte*)memAlloc(WINDOW_SIZE);
    if (window == 0) reportMemoryError();
  }
  resetState(false);
}

void StreamDecoder::resetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    fillBytes(&lz, 0, sizeof(lz));
    fillBytes(previousLengths, 0, sizeof(previousLengths));
    decodePos = flushedPos = 0;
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

void StreamDecoder::decodeFile(int version, bool solid) {
  if (version != 29 && version != 36) return;
  buildDistanceTables();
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
    if (!decodeLzRun()) break;
  }
  flushWindow();
}

// One or more LZ steps. Every step after the first runs only while the loop's
// refill and flush checks could not fire, so the result is that of one step
// per loop pass. Returns false when the file's data ends.
bool StreamDecoder::decodeLzRun() {
  InputBits in;
  in.load(input);
  byte* const win = window;
  uint32 pos = decodePos;
  LzState state = lz;
  const int32 borderBits = (inputBorder + 1) * 8;
  // Below posLimit no flush is due and no position needs wrapping.
  uint32 posLimit;
  if (flushedPos > pos)
    posLimit = flushedPos >= WINDOW_SLACK - 1 ? flushedPos - (WINDOW_SLACK - 1) : 0;
  else
    posLimit = flushedPos < WINDOW_SLACK - 1 ? flushedPos + (WINDOW_SIZE - WINDOW_SLACK + 1) : (uint32)WINDOW_SIZE;

  for (;;) {
    // 56 bits cover a main symbol, its length bits and a distance symbol.
    in.refill();
    uint32 symbol = in.decode(mainTable);
    if (symbol < 256) {
      win[pos++] = (byte)symbol;
    } else if (symbol >= 271) {
      uint32 slot = symbol - 271;
      uint32 length = lengthBase[slot] + 3u;
      if (lengthExtraBits[slot] != 0) length += in.take(lengthExtraBits[slot]);
      uint32 distanceSlot = in.decode(distanceTable);
      in.refill();
      uint32 distance = distanceBase[distanceSlot] + 1;
      uint32 extraBits = distanceExtraBits[distanceSlot];
      if (distanceSlot >= 10) {
        // High bits directly, the low 4 through their own code.
        if (extraBits > 4) distance += in.take(extraBits - 4) << 4;
        if (state.lowBitsRepeat > 0) {
          state.lowBitsRepeat--;
          distance += state.lastLowBits;
        } else {
          uint32 lowBits = in.decode(lowBitsTable);
          if (lowBits == 16) {
            state.lowBitsRepeat = 15;
            distance += state.lastLowBits;
          } else {
            distance += lowBits;
            state.lastLowBits = lowBits;
          }
        }
      } else if (extraBits != 0) {
        distance += in.take(extraBits);
      }
      if (distance >= LONG_DISTANCE_1) {
        length++;
        if (distance >= LONG_DISTANCE_2) length++;
      }
      pushDistance(state.recentDistances, distance);
      state.lastDistance = distance;
      state.lastLength = length;
      pos = copyMatch(win, pos, length, distance);
    } else if (symbol >= 263) {
      uint32 k = symbol - 263;
      uint32 distance = shortDistanceBase[k] + 1u + in.take(shortDistanceBits[k]);
      pushDistance(state.recentDistances, distance);
      state.lastDistance = distance;
      state.lastLength = 2;
      pos = copyMatch(win, pos, 2, distance);
    } else if (symbol >= 259) {
      uint32 k = symbol - 259;
      uint32 distance = state.recentDistances[k];
      for (; k > 0; k--) state.recentDistances[k] = state.recentDistances[k - 1];
      state.recentDistances[0] = distance;
      uint32 slot = in.decode(repeatLengthTable);
      uint32 length = lengthBase[slot] + 2u;
      if (lengthExtraBits[slot] != 0) length += in.take(lengthExtraBits[slot]);
      state.lastDistance = distance;
      state.lastLength = length;
      pos = copyMatch(win, pos, length, distance);
    } else if (symbol == 258) {
      if (state.lastLength != 0) pos = copyMatch(win, pos, state.lastLength, state.lastDistance);
    } else {
      // 256 and 257 go through the byte reader; the loop checks come next.
      in.store(input);
      decodePos = pos;
      lz = state;
      return symbol == 256 ? readEndOfBlock() : readFilterRecord();
    }
    if (pos >= posLimit || in.position() >= borderBits) break;
  }
  in.store(input);
  decodePos = pos;
  lz = state;
  return true;
}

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
    return startPpm();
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
  buildTable(preLengths, PRE_SYMBOLS, &preTable);

  byte lengths[TABLE_LENGTHS];
  for (uint32 i = 0; i < TABLE_LENGTHS;) {
    if (input.bytePos > inputEnd - 5 && !refillInput()) return false;
    uint32 n = decodeSymbol(input, preTable);
    if (n < 16) {
      lengths[i] = (byte)((n + previousLengths[i]) & 15);
      i++;
    } else if (n < 18) {
      // Nothing to repeat before the first length: a corrupt block.
      if (i == 0) return false;
      uint32 count = n == 16 ? input.readBits(3) + 3 : input.readBits(7) + 11;
      for (; count > 0 && i < TABLE_LENGTHS; count--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32 count = n == 18 ? input.readBits(3) + 3 : input.readBits(7) + 11;
      for (; count > 0 && i < TABLE_LENGTHS; count--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (input.bytePos > inputEnd) return false;
  buildTable(lengths, MAIN_SYMBOLS, &mainTable);
  buildTable(lengths + MAIN_SYMBOLS, DISTANCE_SYMBOLS, &distanceTable);
  buildTable(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS, LOW_BITS_SYMBOLS, &lowBitsTable);
  buildTable(lengths + MAIN_SYMBOLS + DISTANCE_SYMBOLS + LOW_BITS_SYMBOLS, REPEAT_LENGTH_SYMBOLS,
             &repeatLengthTable);
  copyBytes(previousLengths, lengths, sizeof(previousLengths));
  return true;
}

// PPM blocks are not decoded yet: a PPM block header ends the file's data.
bool StreamDecoder::startPpm() { return false; }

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
  // Filters are not run yet: the record ends the file's data.
  return false;
}

void StreamDecoder::flushWindow() {
  writeArea(flushedPos, decodePos);
  flushedPos = decodePos;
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
