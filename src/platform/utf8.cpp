// UTF-8 and UTF-16 conversions that need no code page.
#include "platform/utf8.h"

#include "platform/text.h"

// Reads the lead byte to learn the sequence length, keeps its payload bits, then shifts in 6 bits
// from each continuation byte; for C3 A9 that gives (0x03 << 6) | 0x29 = 0xE9 and returns 2. A
// terminator fails the continuation check, so decoding stops there.
int decodeUtf8(const char* s, uint32* codePoint) {
  byte lead = (byte)s[0];
  int extra;
  uint32 cp;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    // Continuation bytes (0x80-0xBF) and 0xF8-0xFF cannot start a character.
    return 0;
  }
  for (int i = 1; i <= extra; i++) {
    byte b = (byte)s[i];
    if (b < 0x80 || b > 0xBF) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  *codePoint = cp;
  return extra + 1;
}

int encodeUtf8(uint32 cp, char* out) {
  if (cp < 0x80) {
    out[0] = (char)cp;
    return 1;
  }
  if (cp < 0x800) {
    out[0] = (char)(0xC0 | (cp >> 6));
    out[1] = (char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = (char)(0xE0 | (cp >> 12));
    out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
  }
  // At 0x10000 and above the code point takes four bytes; values above 0x10FFFF are not rejected
  // here.
  out[0] = (char)(0xF0 | (cp >> 18));
  out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
  out[3] = (char)(0x80 | (cp & 0x3F));
  return 4;
}

// A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600. A high surrogate just before the terminator does not pair, so the terminator is
// not skipped.
uint32 nextUtf16(const WideChar** s) {
  const WideChar* p = *s;
  uint32 unit = *p++;
  if (unit >= 0xD800 && unit < 0xDC00 && *p >= 0xDC00 && *p < 0xE000) {
    unit = 0x10000 + ((unit - 0xD800) << 10) + (*p++ - 0xDC00);
  }
  *s = p;
  return unit;
}

bool utf16ToUtf8(const WideChar* src, char* dst, size_t dstBytes, char unmapped) {
  if (dstBytes == 0) return false;
  size_t used = 0;
  while (*src) {
    uint32 cp = nextUtf16(&src);
    char bytes[4];
    int n = 1;
    // Only unpaired surrogates are left in this range, because paired ones decode above 0xFFFF.
    if (cp >= 0xD800 && cp < 0xE000)
      bytes[0] = unmapped;
    else
      n = encodeUtf8(cp, bytes);
    // Using >= keeps one byte for the terminator, so a character is never written in part.
    if (used + n >= dstBytes) {
      dst[used] = 0;
      return false;
    }
    copyBytes(dst + used, bytes, n);
    used += n;
  }
  dst[used] = 0;
  return true;
}

// Stops silently at the first bad sequence, at a code point above 0x10FFFF, or at a character that
// does not fit. The output is terminated whenever dstUnits > 0.
void utf8ToWide(const char* src, WideChar* dst, int dstUnits) {
  if (dstUnits <= 0) return;
  int room = dstUnits - 1;
  WideChar* out = dst;
  for (;;) {
    uint32 cp;
    int length = *src ? decodeUtf8(src, &cp) : 0;
    if (length == 0 || cp > 0x10FFFF) break;
    // Above 0xFFFF a surrogate pair is written: 0x1F600 becomes D83D DE00.
    int units = cp < 0x10000 ? 1 : 2;
    if (units > room) break;
    if (units == 1) {
      *out++ = (WideChar)cp;
    } else {
      *out++ = (WideChar)(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = (WideChar)(0xDC00 + (cp & 0x3FF));
    }
    room -= units;
    src += length;
  }
  *out = 0;
}



// Joins little-endian byte pairs and stops after copying a zero unit. If no zero unit comes within
// the count, nothing is terminated.
void bytesLEToWide(const byte* src, WideChar* dst, int units) {
  for (int i = 0; i < units; i++) {
    dst[i] = (WideChar)(src[2 * i] | (src[2 * i + 1] << 8));
    if (dst[i] == 0) break;
  }
}
