/*
 * Builds and parses the nested node tree of a Windows version-information resource.
 * buildVersionInfo checks and merges the key/value strings, packs the numeric versions into the
 * fixed-info block through numericVersion, and writes the tree with NodeWriter, opening each node
 * before its value and children and closing it afterwards so that its length covers them.
 * readVersionStrings walks the same layout back with readNodes and textOf and returns only the
 * string entries. Every 16-bit field is little-endian, and every node starts on a 4-byte boundary.
 */
#include "version_resource.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "pe_image.h"
#include "utf16_text.h"

// buildVersionInfo compares keys against these by content and rejects any other key.
const char* const kVersionKeys[7] = {"FileDescription", "ProductName",    "ProductVersion", "FileVersion",
                                     "CompanyName",     "LegalCopyright", "Comments"};

namespace {

enum : uint32_t {
  FIXED_SIGNATURE = 0xFEEF04BD,
  FIXED_STRUCTURE_VERSION = 0x00010000,
  FIXED_FLAGS_MASK = 0x3F,
  OS_NT_WINDOWS32 = 0x00040004,
  FILE_TYPE_APP = 1,
  CODE_PAGE_UNICODE = 1200,
  // Three 16-bit fields, in this order: the total length, the value length and the type.
  NODE_HEADER_SIZE = 6,
  NODE_BINARY = 0,
  NODE_TEXT = 1,
};

// Builds one resource in out. open returns a node's start offset, which value and close later
// patch, so nested nodes must be closed innermost first, each one before its parent.
class NodeWriter {
 public:
  // Opens a node; its length is filled in by close().
  size_t open(const std::u16string& key, uint16_t type) {
    // A node that follows a sibling or a value starts on a 4-byte boundary; the length and value
    // length are written as 0 here and patched later.
    align();
    size_t start = out.size();
    put16(0);
    put16(0);
    put16(type);
    for (char16_t c : key) put16(c);
    put16(0);
    align();
    return start;
  }
  // valueLength is stored as given, so the caller picks the unit: bytes for binary values, or
  // 16-bit characters including the terminator for text values.
  void value(size_t node, const std::vector<uint8_t>& bytes, uint16_t valueLength) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    set16(node + 2, valueLength);
  }
  // The length runs to the current end, so it covers any children written since open, but not
  // padding that a later open adds.
  void close(size_t node) { set16(node, out.size() - node); }
  void put16(uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
  }
  void put32(uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  }
  std::vector<uint8_t> out;

 private:
  // Pads with zeros to the next multiple of 4, so a size of 10 becomes 12; a size that is already
  // aligned stays the same.
  void align() { out.resize((out.size() + 3) & ~size_t(3), 0); }
  void set16(size_t at, size_t v) {
    // Node lengths and value lengths must fit in 16 bits, so an overlong set of strings throws
    // here instead of wrapping.
    if (v > 0xFFFF) throw std::runtime_error("version information too long");
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
  }
};

// Writes thirteen 32-bit words, 52 bytes in all. Each 64-bit version is split into its high half,
// then its low half, followed by the flag mask, zero flags, the OS and file type, and zero words
// for the subtype and date.
std::vector<uint8_t> fixedInfo(uint64_t fileVersion, uint64_t productVersion) {
  NodeWriter w;
  for (uint32_t v : std::initializer_list<uint32_t>{FIXED_SIGNATURE, FIXED_STRUCTURE_VERSION, (uint32_t)(fileVersion >> 32), (uint32_t)fileVersion,
                     (uint32_t)(productVersion >> 32), (uint32_t)productVersion, FIXED_FLAGS_MASK, 0u,
                     OS_NT_WINDOWS32, FILE_TYPE_APP, 0u, 0u, 0u})
    w.put32(v);
  return w.out;
}

std::vector<uint8_t> utf16Value(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back((uint8_t)c);
    bytes.push_back((uint8_t)(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The spans point into the buffer given to readNodes, so a Node must not outlive that buffer.
struct Node {
  std::u16string key;
  uint16_t type = 0;
  std::span<const uint8_t> value;
  std::span<const uint8_t> children;
};

uint16_t read16(std::span<const uint8_t> b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// The nodes placed one after another in bytes (each starts on a 4-byte boundary).
std::vector<Node> readNodes(std::span<const uint8_t> bytes) {
  std::vector<Node> nodes;
  size_t at = 0;
  // Stops when fewer bytes remain than a header needs, so padding after the last node is skipped
  // instead of parsed.
  while (at + NODE_HEADER_SIZE <= bytes.size()) {
    size_t length = read16(bytes, at), valueLength = read16(bytes, at + 2);
    // A length below the header size, or one that runs past the end of bytes, throws PeError
    // before any other field is read.
    if (length < NODE_HEADER_SIZE || length > bytes.size() - at) throw PeError("version node length out of range");
    std::span<const uint8_t> node = bytes.subspan(at, length);
    Node n;
    n.type = read16(node, 4);
    size_t p = NODE_HEADER_SIZE;
    for (;; p += 2) {
      if (p + 2 > node.size()) throw PeError("version key not terminated");
      char16_t c = read16(node, p);
      if (c == 0) break;
      n.key.push_back(c);
    }
    // Steps past the terminator and rounds up to 4. A two-character key puts its terminator at 10,
    // so the value starts at 12.
    p = (p + 2 + 3) & ~size_t(3);
    // Text values count 16-bit characters, while binary values count bytes.
    size_t valueBytes = n.type == NODE_TEXT ? 2 * valueLength : valueLength;
    if (p > node.size() || valueBytes > node.size() - p) throw PeError("version value out of range");
    n.value = node.subspan(p, valueBytes);
    p = (p + valueBytes + 3) & ~size_t(3);
    // Everything from the aligned end of the value up to the node's length is taken as children;
    // there are none when the value reaches the end.
    n.children = p < node.size() ? node.subspan(p) : std::span<const uint8_t>();
    nodes.push_back(n);
    // Stored lengths exclude trailing padding, so the next sibling is found by rounding up to 4.
    at = (at + length + 3) & ~size_t(3);
  }
  return nodes;
}

// Stops at the first NUL or at the end, and ignores an odd trailing byte.
std::u16string textOf(std::span<const uint8_t> value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t c = read16(value, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

uint64_t numericVersion(const std::string& dotted) {
  uint64_t result = 0;
  size_t at = 0;
  for (int part = 0; part < 4; part++) {
    uint32_t number = 0;
    size_t digits = 0;
    while (at < dotted.size() && dotted[at] >= '0' && dotted[at] <= '9') {
      number = number * 10 + (dotted[at++] - '0');
      if (number > 0xFFFF) throw std::runtime_error("version part above 65535 in '" + dotted + "'");
      digits++;
    }
    // Part n fills the 16 bits starting at bit 48-16n. For example, "1.2" puts 1 in bits 48–63 and
    // 2 in bits 32–47, and the remaining parts stay 0.
    result |= (uint64_t)number << (48 - 16 * part);
    // Ends at the first part that has no digits or is not followed by a dot. So "2.0-beta" stops
    // after the 0, "1." ends with a zero second part, and an empty string gives 0.
    if (digits == 0 || at >= dotted.size() || dotted[at] != '.') return result;
    at++;
    // A dot after the fourth part would start a fifth part.
    if (part == 3) throw std::runtime_error("more than four parts in version '" + dotted + "'");
  }
  return result;
}

std::vector<uint8_t> buildVersionInfo(const VersionStrings& strings, uint16_t language) {
  VersionStrings kept;
  for (const auto& entry : strings) {
    const std::string& key = entry.first;
    if (std::find_if(std::begin(kVersionKeys), std::end(kVersionKeys), [&](const char* k) { return key == k; }) ==
        std::end(kVersionKeys))
      throw std::runtime_error("unknown version key '" + key + "'");
    // A repeated key overwrites the earlier value but keeps the earlier position.
    auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& p) { return p.first == key; });
    if (same != kept.end()) same->second = entry.second;
    else kept.emplace_back(key, entry.second);
  }
  // Each version falls back to the other key, and to 0 when neither key is given.
  auto versionOf = [&](const char* key, const char* fallback) {
    for (const char* k : {key, fallback}) {
      for (const auto& p : kept)
        if (p.first == k) return numericVersion(p.second);
    }
    return uint64_t(0);
  };

  NodeWriter w;
  size_t root = w.open(u"VS_VERSION_INFO", NODE_BINARY);
  std::vector<uint8_t> fixed = fixedInfo(versionOf("FileVersion", "ProductVersion"),
                                         versionOf("ProductVersion", "FileVersion"));
  w.value(root, fixed, (uint16_t)fixed.size());
  size_t stringInfo = w.open(u"StringFileInfo", NODE_TEXT);
  char table[9];
  // The table key is the language followed by the code page, as eight lowercase hex digits;
  // language 0x0409 gives "040904b0".
  std::snprintf(table, sizeof table, "%04x%04x", language, (unsigned)CODE_PAGE_UNICODE);
  size_t stringTable = w.open(utf8ToUtf16(table), NODE_TEXT);
  for (const auto& [key, value] : kept) {
    std::u16string text = utf8ToUtf16(value);
    size_t node = w.open(utf8ToUtf16(key), NODE_TEXT);
    w.value(node, utf16Value(text), (uint16_t)(text.size() + 1));
    w.close(node);
  }
  w.close(stringTable);
  w.close(stringInfo);
  size_t varInfo = w.open(u"VarFileInfo", NODE_TEXT);
  size_t translation = w.open(u"Translation", NODE_BINARY);
  // The Translation value is 4 bytes: the language, then the code page.
  NodeWriter pair;
  pair.put16(language);
  pair.put16(CODE_PAGE_UNICODE);
  w.value(translation, pair.out, (uint16_t)pair.out.size());
  w.close(translation);
  w.close(varInfo);
  // root is closed last so that its length covers both child trees.
  w.close(root);
  return w.out;
}

VersionStrings readVersionStrings(std::span<const uint8_t> data) {
  VersionStrings strings;
  std::vector<Node> roots = readNodes(data);
  // Only the first top-level node is read.
  if (roots.empty() || roots[0].key != u"VS_VERSION_INFO") throw PeError("not a version resource");
  for (const Node& info : readNodes(roots[0].children)) {
    // Only StringFileInfo is read. Every table under it contributes, whatever its language, in
    // stored order.
    if (info.key != u"StringFileInfo") continue;
    for (const Node& table : readNodes(info.children)) {
      for (const Node& s : readNodes(table.children))
        strings.emplace_back(utf16ToUtf8(s.key), utf16ToUtf8(textOf(s.value)));
    }
  }
  return strings;
}
