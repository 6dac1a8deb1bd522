// The host's code pages: UTF-8 is the ANSI code page (no double-byte lead bytes,
// so trail bytes are never separators) and CP437 the OEM code page.
#include <stdio.h>

#include "platform/sys.h"
#include "platform/utf8.h"

// The NT family's wide calls exist here: wide names are turned into UTF-8.
int isWideApiAvailable() { return 6; }

void initDbcsTable() {
  dbcsEnabled = false;
  fillBytes(dbcsLeadByte, 0, sizeof dbcsLeadByte);
}

bool ansiToWide(const char* src, WideChar* dst, int dstUnits) {
  if (dstUnits <= 0) return false;
  int used = 0;
  while (*src) {
    uint32 cp;
    int length = decodeUtf8(src, &cp);
    if (length == 0 || cp > 0x10FFFF) {
      cp = 0xFFFD;
      length = 1;
    }
    int units = cp < 0x10000 ? 1 : 2;
    if (used + units >= dstUnits) {
      dst[used] = 0;
      return false;
    }
    if (units == 1) {
      dst[used++] = (WideChar)cp;
    } else {
      dst[used++] = (WideChar)(0xD800 + ((cp - 0x10000) >> 10));
      dst[used++] = (WideChar)(0xDC00 + (cp & 0x3FF));
    }
    src += length;
  }
  dst[used] = 0;
  return true;
}

bool wideToAnsi(const WideChar* src, char* dst, int dstBytes) {
  return dstBytes > 0 && utf16ToUtf8(src, dst, (size_t)dstBytes, '?');
}

bool wideToUtf8(const WideChar* src, char* dst, int dstBytes) { return wideToAnsi(src, dst, dstBytes); }

static const uint16 cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

static uint32 oemToUnicode(byte c) { return c < 0x80 ? c : cp437High[c - 0x80]; }

// The OEM byte of a code point, or -1 when CP437 has none.
static int unicodeToOem(uint32 cp) {
  if (cp < 0x80) return (int)cp;
  for (int i = 0; i < 128; i++)
    if (cp437High[i] == cp) return 0x80 + i;
  return -1;
}

// The result grows (up to 3 bytes a character): it is cut to NAME_SIZE bytes.
bool oemToAnsi(const char* src, char* dst) {
  char result[NAME_SIZE];
  size_t used = 0;
  for (; *src; src++) {
    char bytes[4];
    int n = encodeUtf8(oemToUnicode((byte)*src), bytes);
    if (used + n >= NAME_SIZE) break;
    copyBytes(result + used, bytes, n);
    used += n;
  }
  result[used] = 0;
  copyBytes(dst, result, used + 1);
  return true;
}

bool ansiToOem(const char* src, char* dst) {
  while (*src) {
    uint32 cp;
    int length = decodeUtf8(src, &cp);
    int oem = length ? unicodeToOem(cp) : -1;
    *dst++ = oem < 0 ? '?' : (char)oem;
    src += length ? length : 1;
  }
  *dst = 0;
  return true;
}

// Upper case of the Latin letters a CP437 character can hold.
static uint32 upperLatin(uint32 cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  return cp;
}

byte toUpperOem(byte c) {
  if (c == 'i') return 'I';
  int upper = unicodeToOem(upperLatin(oemToUnicode(c)));
  return upper < 0 ? c : (byte)upper;
}

int sysCharUpper(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

int sysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  if (lengthA < 0) lengthA = (int)strLength(a);
  if (lengthB < 0) lengthB = (int)strLength(b);
  if (lengthA != lengthB) return -1;
  for (int i = 0; i < lengthA; i++)
    if (sysCharUpper((byte)a[i]) != sysCharUpper((byte)b[i])) return -1;
  return 0;
}

// The target's formatter writes at most 1024 bytes.
int formatTextV(char* dst, const char* format, va_list args) {
  int length = vsnprintf(dst, 1024, format, args);
  if (length < 0) {
    dst[0] = 0;
    return 0;
  }
  return length < 1024 ? length : 1023;
}
