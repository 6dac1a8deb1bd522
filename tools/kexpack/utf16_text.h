// UTF-8 <-> UTF-16 for the texts of resources (version strings, names).
#pragma once
#include <string>
#include <string_view>

// Throws std::runtime_error on bytes that are not UTF-8.
std::u16string utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
