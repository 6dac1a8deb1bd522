/*
 * Escapes text for a terminal: decodeUtf8 reads one well-formed UTF-8 sequence at a time,
 * invisible picks the code points to escape, and printable copies everything else through byte for
 * byte.
 */
#include "printable.h"

#include <cstdio>

namespace {

// Length of the UTF-8 sequence at s (its code point in *cp), 0 when it is not one.
size_t decodeUtf8(std::string_view s, size_t i, char32_t* cp) {
  unsigned char c = s[i];
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // Refuses a lead byte that cannot start a sequence, and a sequence cut off by the end of s.
  if (length == 0 || i + length > s.size()) return 0;
  char32_t value = length == 1 ? c : c & (0x7F >> length);
  for (size_t k = 1; k < length; k++) {
    unsigned char next = s[i + k];
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  static const char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms (C0 80 for U+0000), values past U+10FFFF and surrogates count as invalid.
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

bool invisible(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string printable(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = decodeUtf8(text, i, &cp);
    // An invalid byte is escaped on its own and decoding resumes at the next byte; 0xFF gives
    // \xFF.
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", (unsigned char)text[i]);
      out += escape;
      i++;
      continue;
    }
    // Only a CR directly before an LF is dropped; a lone CR still comes out as \x0D.
    if (keepLines && cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      i++;
      continue;
    }
    if (!invisible(cp) || (keepLines && (cp == '\n' || cp == '\t'))) {
      out.append(text.substr(i, length));
    } else if (cp < 0x80) {
      std::snprintf(escape, sizeof escape, "\\x%02X", (unsigned)cp);
      out += escape;
    } else {
      std::snprintf(escape, sizeof escape, "\\u{%04X}", (unsigned)cp);
      out += escape;
    }
    i += length;
  }
  return out;
}
