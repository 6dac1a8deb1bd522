// The version-information resource: the numbers Explorer sorts by and the
// strings its Properties page and the elevation prompt show.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

using VersionStrings = std::vector<std::pair<std::string, std::string>>;  // key, value (UTF-8)

// The keys --version-info accepts.
extern const char* const kVersionKeys[7];

// A dotted version "1.2.3.4" as two 32-bit halves; missing parts count 0, and
// each part is the number its leading digits make (so "2.0-beta" gives 2.0).
// Throws std::runtime_error for a part above 65535 or more than four parts.
uint64_t numericVersion(const std::string& dotted);
// The resource data for these strings (checked keys, later keys win), in the
// language and code page given.
std::vector<uint8_t> buildVersionInfo(const VersionStrings& strings, uint16_t language);
// The strings of a version resource, in order; throws PeError when malformed.
VersionStrings readVersionStrings(std::span<const uint8_t> data);
