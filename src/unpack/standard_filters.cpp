/*
 * Identifies a filter program by its byte length and CRC-32 and then runs a native routine that
 * transforms the block at address 0 of the machine's memory the way that program would.
 * findStandardFilter matches the code against knownCodes. runStandardFilter takes the block length
 * from registers[4] and each filter's parameters from other registers, then dispatches to one
 * routine. The E8 and Itanium routines rewrite the block in place. The others write their result
 * at address n, right behind the input, and store that address in the global area; the upcase
 * routine also stores the output size.
 */
#include "unpack/standard_filters.h"

#include "crypt/crc32.h"
#include "unpack/filter_vm.h"

namespace {

// A code is identified only when both its length and its CRC-32 match.
struct KnownCode {
  uint32 type, length, crc;
};

// Searched in this order.
const KnownCode knownCodes[] = {
    {STANDARD_E8, 53, 0xAD576887}, {STANDARD_E8E9, 57, 0x3CD7E57E},  {STANDARD_ITANIUM, 120, 0x3769893F},
    {STANDARD_DELTA, 29, 0x0E06077D}, {STANDARD_RGB, 149, 0x1C2C5DC8}, {STANDARD_AUDIO, 216, 0xBC85E701},
    {STANDARD_UPCASE, 40, 0x46B9C560},
};

enum {
  // In-place filters work on blocks below the global area; those that write
  // their output behind the input on blocks of at most half of that.
  IN_PLACE_LIMIT = VM_GLOBAL_ADDRESS,
  BEHIND_LIMIT = VM_GLOBAL_ADDRESS / 2,
  // Branch-slot bundles of the IA-64 code are 16 bytes.
  BUNDLE_SIZE = 16,
};

// Indexed by a bundle's low five bits minus 16; when bit k is set, slot k is examined.
const byte itaniumSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

void setOutput(byte* memory, uint32 address, uint32 size) {
  storeLE32(memory + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_ADDRESS, address);
  storeLE32(memory + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_SIZE, size);
}

void setOutputAddress(byte* memory, uint32 address) {
  storeLE32(memory + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_ADDRESS, address);
}

// True when one of the four bytes of w is zero.
inline bool hasZeroByte(uint32 w) { return ((w - 0x01010101u) & ~w & 0x80808080u) != 0; }

// Each E8 (or E9) byte is followed by a 32-bit address, converted relative to pos, its position
// just after the opcode. With offset 0 and an opcode at index 10, pos is 11, so an address of 111
// becomes 100. A negative address whose sum with pos is not negative gets 0x1000000 added. Either
// way the four address bytes are then skipped, so they are never read as opcodes.
void filterE8(byte* memory, uint32 n, uint32 offset, bool withE9) {
  if (n >= IN_PLACE_LIMIT) return;
  // E9 differs from E8 in the lowest bit only: with it set, both read as E9.
  const uint32 lowBit = withE9 ? 0x01010101u : 0, opcodes = withE9 ? 0xE9E9E9E9u : 0xE8E8E8E8u;
  // While i + 4 < n holds, the four bytes after the opcode at i end before n.
  for (uint32 i = 0; i + 4 < n;) {
    // Four bytes without an opcode are passed over at once.
    if (!hasZeroByte((loadLE32(memory + i) | lowBit) ^ opcodes)) {
      i += 4;
      continue;
    }
    byte b = memory[i++];
    // With E9 on, setting the low bit makes an E8 byte compare equal too.
    if ((b | (byte)lowBit) != (byte)opcodes) continue;
    int32 pos = (int32)(i + offset);
    int32 address = (int32)loadLE32(memory + i);
    if (address < 0) {
      if ((int32)((uint32)address + (uint32)pos) >= 0) storeLE32(memory + i, (uint32)address + 0x1000000);
    } else if (address < 0x1000000) {
      storeLE32(memory + i, (uint32)address - (uint32)pos);
    }
    i += 4;
  }
}

// count plus the bit offset within the first byte must fit in the 32-bit load; the largest use is
// 20 bits at offset 7.
uint32 readBundleBits(const byte* bundle, uint32 bit, uint32 count) {
  return (loadLE32(bundle + bit / 8) >> (bit & 7)) & ((1u << count) - 1);
}

// Merges value into the four bytes starting at bit / 8, shifting the keep mask one byte per step.
// value must already fit in count bits.
void writeBundleBits(byte* bundle, uint32 bit, uint32 count, uint32 value) {
  uint32 keep = ~(((1u << count) - 1) << (bit & 7));
  uint32 w = value << (bit & 7);
  byte* p = bundle + bit / 8;
  for (int k = 0; k < 4; k++) {
    p[k] = (byte)((p[k] & keep) | w);
    keep = (keep >> 8) | 0xFF000000u;
    w >>= 8;
  }
}

// For a selected slot whose four bits at start + 37 equal 5, the 20-bit field at start + 13 gets
// the bundle index subtracted, modulo 2^20. Slot 1, for example, starts at bit 46.
void filterItanium(byte* memory, uint32 n, uint32 offset) {
  if (n >= IN_PLACE_LIMIT) return;
  uint32 bundleIndex = offset >> 4;
  for (uint32 pos = 0; pos + 21 < n; pos += BUNDLE_SIZE, bundleIndex++) {
    int32 t = (int32)(memory[pos] & 0x1F) - 16;
    if (t < 0) continue;
    uint32 mask = itaniumSlotMasks[t];
    for (uint32 slot = 0; slot < 3; slot++) {
      if (!(mask & (1u << slot))) continue;
      uint32 start = 41 * slot + 5;
      if (readBundleBits(memory + pos, start + 37, 4) != 5) continue;
      uint32 v = readBundleBits(memory + pos, start + 13, 20);
      writeBundleBits(memory + pos, start + 13, 20, (v - bundleIndex) & 0xFFFFF);
    }
  }
}

// The input holds each channel's bytes one after another, and the output interleaves them. With 2
// channels and n = 4, input bytes 0 and 1 go to addresses 4 and 6, and bytes 2 and 3 go to 5 and
// 7. Each output byte is the previous one minus the input byte.
void filterDelta(byte* memory, uint32 n, uint32 channels) {
  setOutputAddress(memory, n);
  if (n >= BEHIND_LIMIT) return;
  uint32 src = 0;
  // Channels from the block length on have no bytes.
  for (uint32 ch = 0; ch < channels && ch < n; ch++) {
    byte prev = 0;
    for (uint32 d = n + ch; d < 2 * n; d += channels) {
      prev = (byte)(prev - memory[src++]);
      memory[d] = prev;
    }
  }
}

inline uint32 distance(int32 a, int32 b) { return (uint32)(a > b ? a - b : b - a); }

void filterRgb(byte* memory, uint32 n, uint32 width, int32 redPos) {
  setOutputAddress(memory, n);
  if (n >= BEHIND_LIMIT || redPos < 0) return;
  uint32 w = width - 3;
  byte* dst = memory + n;
  uint32 src = 0;
  for (uint32 ch = 0; ch < 3; ch++) {
    int32 prev = 0;
    for (uint32 i = ch; i < n; i += 3) {
      int32 pred = prev;
      // up is the index one row above, where a row is width - 3 bytes back.
      int32 up = (int32)(i - w);
      if (up >= 3) {
        // A width beyond the block reaches elsewhere in the machine's memory.
        int32 u = memory[(n + (uint32)up) & VM_MEMORY_MASK], ul = memory[(n + (uint32)up - 3) & VM_MEMORY_MASK];
        int32 p = prev + u - ul;
        uint32 pa = distance(p, prev), pb = distance(p, u), pc = distance(p, ul);
        // Takes whichever of left, above and upper-left lies closest to left + above - upper-left;
        // on a tie, left wins over above, and above over upper-left.
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? u : ul;
      }
      prev = (byte)(pred - memory[src++]);
      dst[i] = (byte)prev;
    }
  }
  // The green byte of each pixel from redPos on is added back into its red and blue bytes.
  for (uint32 i = (uint32)redPos; i + 2 < n; i += 3) {
    byte g = dst[i + 1];
    dst[i] = (byte)(dst[i] + g);
    dst[i + 2] = (byte)(dst[i + 2] + g);
  }
}

inline uint32 absolute(int32 v) { return (uint32)(v < 0 ? -v : v); }

void filterAudio(byte* memory, uint32 n, int32 channels) {
  setOutputAddress(memory, n);
  if (n >= BEHIND_LIMIT) return;
  byte* dst = memory + n;
  uint32 src = 0;
  for (int32 ch = 0; ch < channels && (uint32)ch < n; ch++) {
    uint32 prevByte = 0;
    int32 prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32 dif[7] = {};
    uint32 j = 0;
    for (uint32 i = (uint32)ch; i < n; i += (uint32)channels, j++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // Predicts the previous byte plus one eighth of the weighted delta history, modulo 256.
      uint32 pred = ((8 * prevByte + (uint32)(k1 * d1) + (uint32)(k2 * d2) + (uint32)(k3 * d3)) >> 3) & 0xFF;
      uint32 cur = memory[src++];
      uint32 r = pred - cur;
      dst[i] = (byte)r;
      prevDelta = (signed char)(byte)(r - prevByte);
      prevByte = r;
      int32 d = (signed char)(byte)cur * 8;
      dif[0] += absolute(d);
      dif[1] += absolute(d - d1);
      dif[2] += absolute(d + d1);
      dif[3] += absolute(d - d2);
      dif[4] += absolute(d + d2);
      dif[5] += absolute(d - d3);
      dif[6] += absolute(d + d3);
      // At j = 0 the deltas are all zero, so every sum is equal, best stays 0 and no weight
      // changes.
      if ((j & 31) == 0) {
        uint32 best = 0, least = dif[0];
        dif[0] = 0;
        for (uint32 q = 1; q < 7; q++) {
          if (dif[q] < least) {
            least = dif[q];
            best = q;
          }
          dif[q] = 0;
        }
        // Nudges by one the weight whose error sum was smallest; the checks keep each weight
        // between -17 and 16.
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
        }
      }
    }
  }
}

void filterUpcase(byte* memory, uint32 n) {
  if (n >= BEHIND_LIMIT) return;
  uint32 src = 0, dst = n;
  while (src < n) {
    byte c = memory[src++];
    // Byte 2 is an escape: 2 followed by 2 gives a literal 2, and 2 followed by 'a' gives 'A' (c -
    // 32).
    if (c == 2) {
      c = memory[src++];
      if (c != 2) c = (byte)(c - 32);
    }
    memory[dst++] = c;
  }
  setOutput(memory, n, dst - n);
}

}  // namespace

uint32 findStandardFilter(const byte* code, uint32 length) {
  uint32 crc = ~crc32Update(0xFFFFFFFFu, code, length);
  for (const KnownCode& k : knownCodes) {
    if (k.length == length && k.crc == crc) return k.type;
  }
  return STANDARD_NONE;
}

// An unknown type leaves memory untouched. registers[6] carries the file offset, registers[0] the
// channels or width, and registers[1] the red position.
void runStandardFilter(uint32 type, byte* memory, const uint32* registers) {
  uint32 n = registers[4];
  switch (type) {
    case STANDARD_E8:
    case STANDARD_E8E9:
      filterE8(memory, n, registers[6], type == STANDARD_E8E9);
      break;
    case STANDARD_ITANIUM:
      filterItanium(memory, n, registers[6]);
      break;
    case STANDARD_DELTA:
      filterDelta(memory, n, registers[0]);
      break;
    case STANDARD_RGB:
      filterRgb(memory, n, registers[0], (int32)registers[1]);
      break;
    case STANDARD_AUDIO:
      filterAudio(memory, n, (int32)registers[0]);
      break;
    case STANDARD_UPCASE:
      filterUpcase(memory, n);
      break;
  }
}
