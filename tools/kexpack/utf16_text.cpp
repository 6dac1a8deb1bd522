/*
 * Converts between UTF-8 and UTF-16 one code point at a time: utf8ToUtf16 throws on malformed
 * input, while utf16ToUtf8 never fails.
 */
#include "utf16_text.h"

#include <stdexcept>

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = (uint8_t)text[i];
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // extra counts the continuation bytes; the whole sequence must end before the text does.
    if (extra < 0 || i + extra >= text.size()) throw std::runtime_error("text is not UTF-8");
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; k++) {
      uint8_t next = (uint8_t)text[i + k];
      if ((next & 0xC0) != 0x80) throw std::runtime_error("text is not UTF-8");
      c = c << 6 | (next & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and encoded surrogates are refused.
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) throw std::runtime_error("text is not UTF-8");
    if (c >= 0x10000) {
      // Example: U+1F600 gives 0xF600 after the subtraction, so the pair is D83D, DE00.
      out.push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back((char16_t)c);
    }
    i += extra + 1;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    // A high surrogate joins only a low one directly after it; D83D DE00 gives U+1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      // Any other surrogate becomes U+FFFD, written as three bytes.
      c = 0xFFFD;
    }
    // The number of bytes follows the value's range: below 0x80 one, below 0x800 two, below
    // 0x10000 three, otherwise four.
    if (c < 0x80) {
      out.push_back((char)c);
    } else if (c < 0x800) {
      out.push_back((char)(0xC0 | c >> 6));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back((char)(0xE0 | c >> 12));
      out.push_back((char)(0x80 | (c >> 6 & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    } else {
      out.push_back((char)(0xF0 | c >> 18));
      out.push_back((char)(0x80 | (c >> 12 & 0x3F)));
      out.push_back((char)(0x80 | (c >> 6 & 0x3F)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
