// Test-only writer of archive bytes: headers with correct CRCs unless a test
// asks for damage, and helpers to run the extraction engine on the result.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testarc {

inline uint32_t crc32Of(const std::string& bytes, size_t from = 0, size_t to = std::string::npos) {
  if (to == std::string::npos) to = bytes.size();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < to; i++) {
    crc ^= (uint8_t)bytes[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline void put1(std::string& s, uint32_t v) { s += (char)(v & 0xFF); }
inline void put2(std::string& s, uint32_t v) {
  put1(s, v);
  put1(s, v >> 8);
}
inline void put4(std::string& s, uint32_t v) {
  put2(s, v);
  put2(s, v >> 16);
}

inline std::string markerBytes() { return std::string("Kex!\x1A\x07", 6) + std::string(1, '\0'); }

// Packs an MS-DOS date/time.
inline uint32_t dosTime(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 | (uint32_t)hour << 11 |
         (uint32_t)minute << 5 | (uint32_t)(second / 2);
}

// A file (type 0x74) or sub-block (0x7A) header with its data.
struct Entry {
  std::string name;
  std::string data;                     // the packed bytes as stored
  std::optional<uint64_t> unpackedSize;  // default: data.size()
  std::optional<uint32_t> dataCrc;      // default: CRC-32 of data
  uint16_t flags = 0;
  uint8_t host = 2;
  uint8_t version = 20;
  uint8_t method = 0x30;
  uint32_t attributes = 0x20;
  uint32_t modTime = dosTime(2011, 6, 15, 10, 20, 30);
  std::string afterName;  // salt, extended times, service data: as given
  std::optional<uint16_t> nameLength;  // default: name.size()
};

struct HeaderDamage {
  bool badCrc = false;
  std::optional<uint16_t> headerSize;  // written as is; the CRC covers the bytes written
};

class ArchiveBuilder {
 public:
  // A complete header from type, flags and the bytes after the 7-byte block header.
  ArchiveBuilder& header(uint8_t type, uint16_t flags, const std::string& body, const HeaderDamage& damage = {}) {
    std::string h;
    put2(h, 0);
    put1(h, type);
    put2(h, flags);
    put2(h, damage.headerSize ? *damage.headerSize : (uint32_t)(7 + body.size()));
    h += body;
    uint32_t crc = crc32Of(h, 2) & 0xFFFF;
    if (damage.badCrc) crc ^= 0x5A5A;
    h[0] = (char)(crc & 0xFF);
    h[1] = (char)(crc >> 8);
    bytes += h;
    return *this;
  }
  ArchiveBuilder& marker() {
    bytes += markerBytes();
    return *this;
  }
  ArchiveBuilder& mainHeader(uint16_t flags = 0, const std::string& extra = "", const HeaderDamage& damage = {}) {
    std::string body(6, '\0');
    return header(0x73, flags, body + extra, damage);
  }
  // Marker and a plain main header.
  ArchiveBuilder& start(uint16_t mainFlags = 0) { return marker().mainHeader(mainFlags); }

  static std::string entryBody(const Entry& e, uint16_t flags) {
    uint64_t packed = e.data.size();
    uint64_t unpacked = e.unpackedSize ? *e.unpackedSize : e.data.size();
    std::string b;
    put4(b, (uint32_t)packed);
    put4(b, (uint32_t)unpacked);
    put1(b, e.host);
    put4(b, e.dataCrc ? *e.dataCrc : crc32Of(e.data));
    put4(b, e.modTime);
    put1(b, e.version);
    put1(b, e.method);
    put2(b, e.nameLength ? *e.nameLength : (uint32_t)e.name.size());
    put4(b, e.attributes);
    if (flags & 0x0100) {
      put4(b, (uint32_t)(packed >> 32));
      put4(b, (uint32_t)(unpacked >> 32));
    }
    return b + e.name + e.afterName;
  }
  ArchiveBuilder& entry(uint8_t type, const Entry& e, const HeaderDamage& damage = {}) {
    uint16_t flags = e.flags | (e.data.empty() ? 0 : 0x8000);
    header(type, flags, entryBody(e, flags), damage);
    bytes += e.data;
    return *this;
  }
  ArchiveBuilder& file(const Entry& e, const HeaderDamage& damage = {}) { return entry(0x74, e, damage); }
  ArchiveBuilder& sub(const Entry& e, const HeaderDamage& damage = {}) { return entry(0x7A, e, damage); }
  ArchiveBuilder& stored(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return file(e);
  }
  ArchiveBuilder& directory(const std::string& name) {
    Entry e;
    e.name = name;
    e.flags = 0x00E0;
    e.attributes = 0x10;
    return file(e);
  }
  ArchiveBuilder& end(uint16_t flags = 0) { return header(0x7B, flags, ""); }
  ArchiveBuilder& raw(const std::string& s) {
    bytes += s;
    return *this;
  }

  std::string bytes;
};

// The encoded Unicode name form: narrow, zero, high byte, then flag bytes with
// two-byte characters only (mode 2), which is enough to carry any name.
inline std::string encodedUnicodeName(const std::string& narrow, const std::u16string& wide) {
  std::string s = narrow;
  s += '\0';
  s += '\0';  // high byte
  for (size_t i = 0; i < wide.size(); i += 4) {
    put1(s, 0xAA);  // four times mode 2
    for (size_t j = i; j < i + 4 && j < wide.size(); j++) put2(s, wide[j]);
  }
  return s;
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testarc
