/*
 * Converts between the resource tree of a PE section and a flat list of Resource records.
 * TreeReader walks the three directory levels recursively from offset 0. On the way down it fills
 * one shared Resource with type, name and language, and copies it out at each data entry, checking
 * every offset and size against the section first. writeResources sorts the list into the loader's
 * search order and refuses duplicates. TreeWriter then lays out the directories level by level,
 * followed by the data entries, the names and the 8-byte aligned data, with addresses based on the
 * section's load address.
 */
#include "resource_section.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "pe_image.h"

namespace {

enum : uint32_t {
  DIRECTORY_HEADER_SIZE = 16,
  DIRECTORY_ENTRY_SIZE = 8,
  DATA_ENTRY_SIZE = 16,
  // Set in an entry's name field for a string name, and in its target for a subdirectory.
  HIGH_BIT = 0x80000000u,
  TREE_LEVELS = 3,  // type, name, language
  MAX_RESOURCES = 65536,
  // MAX_VISITS bounds the entries read, and MAX_DATA bounds the bytes copied.
  MAX_VISITS = 4 * MAX_RESOURCES,
  MAX_DATA = 64u << 20,
};

// Little-endian reads; callers check the bounds first with need.
uint16_t read16(std::span<const uint8_t> b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t read32(std::span<const uint8_t> b, size_t at) { return read16(b, at) | (uint32_t)read16(b, at + 2) << 16; }

class TreeReader {
 public:
  TreeReader(std::span<const uint8_t> section, uint32_t address) : section(section), address(address) {}

  void readDirectory(uint32_t offset, int level, Resource& path, std::vector<Resource>& out) {
    need(offset, DIRECTORY_HEADER_SIZE, "directory");
    // The named and numbered entry counts at offsets 12 and 14 are added, each up to 65535.
    uint32_t count = (uint32_t)read16(section, offset + 12) + read16(section, offset + 14);
    need(offset + DIRECTORY_HEADER_SIZE, (uint64_t)count * DIRECTORY_ENTRY_SIZE, "directory entries");
    for (uint32_t i = 0; i < count; i++) {
      // Entries may share directories and data: bound the walk and the copies.
      if (++visited > MAX_VISITS) throw PeError("resource tree too large");
      size_t entry = offset + DIRECTORY_HEADER_SIZE + i * DIRECTORY_ENTRY_SIZE;
      uint32_t name = read32(section, entry), target = read32(section, entry + 4);
      ResourceKey key = keyOf(name);
      if (level == 0) path.type = key;
      else if (level == 1) path.name = key;
      else if (!key.text.empty()) throw PeError("resource language given as a string");
      else path.language = key.id;
      bool isDirectory = (target & HIGH_BIT) != 0;
      // Entries must point to directories on exactly the first two levels. Recursion therefore
      // never goes deeper than three, and an entry that loops back to an ancestor fails at this
      // check.
      if (isDirectory != (level + 1 < (int)TREE_LEVELS)) throw PeError("resource tree has the wrong depth");
      if (isDirectory) {
        readDirectory(target & ~HIGH_BIT, level + 1, path, out);
      } else {
        readData(target, path, out);
      }
    }
  }

 private:
  void need(uint64_t offset, uint64_t size, const char* what) {
    // offset is compared first so that section.size() - offset cannot wrap.
    if (offset > section.size() || size > section.size() - offset)
      throw PeError(std::string("resource ") + what + " outside the resource section");
  }

  ResourceKey keyOf(uint32_t name) {
    ResourceKey key;
    if (!(name & HIGH_BIT)) {
      if (name > 0xFFFF) throw PeError("resource id out of range");
      key.id = (uint16_t)name;
      return key;
    }
    uint32_t at = name & ~HIGH_BIT;
    need(at, 2, "name");
    uint16_t length = read16(section, at);
    // The string is length UTF-16 units after its 2-byte length; no terminator is read.
    need(at + 2, 2ull * length, "name");
    if (length == 0) throw PeError("empty resource name");
    for (uint16_t i = 0; i < length; i++) key.text.push_back((char16_t)read16(section, at + 2 + 2 * i));
    return key;
  }

  void readData(uint32_t offset, Resource& path, std::vector<Resource>& out) {
    need(offset, DATA_ENTRY_SIZE, "data entry");
    uint32_t rva = read32(section, offset), size = read32(section, offset + 4);
    // The entry holds an RVA, and subtracting the section's address gives an offset: RVA 0x5040
    // with address 0x5000 is offset 0x40.
    if (rva < address) throw PeError("resource data outside the resource section");
    need(rva - address, size, "data");
    // Data shared by several entries is counted again each time it is copied.
    copied += size;
    if (out.size() >= MAX_RESOURCES || copied > MAX_DATA) throw PeError("resource tree too large");
    path.codePage = read32(section, offset + 8);
    // Replaces the previous leaf's data; push_back stores a copy, so path can keep being reused.
    path.data.assign(section.begin() + (rva - address), section.begin() + (rva - address) + size);
    out.push_back(path);
  }

  std::span<const uint8_t> section;
  uint32_t address;
  uint64_t visited = 0, copied = 0;
};

// The loader searches named entries first, in order of their text, then ids in order.
bool keyBefore(const ResourceKey& a, const ResourceKey& b) {
  // Strings sort before ids; strings compare unit by unit as UTF-16 values, ids numerically.
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  if (!a.text.empty()) return a.text < b.text;
  return a.id < b.id;
}

class TreeWriter {
 public:
  explicit TreeWriter(uint32_t address) : address(address) {}

  std::vector<uint8_t> write(const std::vector<Resource>& sorted) {
    // Directories first (each level after the one above), then data entries,
    // then names, then the data itself, as the resource compiler lays them out.
    struct Node {
      size_t first, count;  // range of sorted resources below it
    };
    std::vector<std::vector<Node>> levels(TREE_LEVELS);
    std::vector<std::vector<size_t>> offsets(TREE_LEVELS);  // of each level's directories
    levels[0].push_back({0, sorted.size()});
    size_t directoriesEnd = 0;
    // Example: two resources of type 3 named 1 and 2. The root takes 16 + 8 = 24 bytes, the type
    // directory 16 + 16 = 32, and each name directory 24, so directories end at 104, data entries
    // fill 104..136 and the names start at 136.
    for (uint32_t level = 0; level < TREE_LEVELS; level++) {
      for (const Node& node : levels[level]) {
        offsets[level].push_back(directoriesEnd);
        size_t children = 0;
        for (size_t i = node.first; i < node.first + node.count;) {
          size_t j = i + 1;
          while (j < node.first + node.count && sameKey(sorted[i], sorted[j], level)) j++;
          if (level + 1 < TREE_LEVELS) levels[level + 1].push_back({i, j - i});
          children++;
          i = j;
        }
        directoriesEnd += DIRECTORY_HEADER_SIZE + children * DIRECTORY_ENTRY_SIZE;
      }
    }
    size_t dataEntries = directoriesEnd;
    size_t names = dataEntries + sorted.size() * DATA_ENTRY_SIZE;
    std::vector<uint8_t> nameBytes;
    std::map<std::u16string, size_t> nameOffsets;
    for (const Resource& r : sorted) {
      for (const ResourceKey* key : {&r.type, &r.name}) {
        // Each distinct string is stored once and shared by every entry that uses it.
        if (key->text.empty() || nameOffsets.count(key->text)) continue;
        nameOffsets[key->text] = names + nameBytes.size();
        put16(nameBytes, key->text.size());
        for (char16_t c : key->text) put16(nameBytes, c);
      }
    }
    size_t data = (names + nameBytes.size() + 7) & ~size_t(7);
    out.assign(data, 0);
    std::copy(nameBytes.begin(), nameBytes.end(), out.begin() + names);

    // The k-th subdirectory entry written at a level points to the k-th node of the next level,
    // since the first pass queued the nodes in this same order.
    std::vector<size_t> nextChildDirectory(TREE_LEVELS, 0);
    for (uint32_t level = 0; level < TREE_LEVELS; level++) {
      for (size_t n = 0; n < levels[level].size(); n++) {
        const Node& node = levels[level][n];
        size_t at = offsets[level][n];
        size_t named = 0, numbered = 0, entry = at + DIRECTORY_HEADER_SIZE;
        for (size_t i = node.first; i < node.first + node.count;) {
          size_t j = i + 1;
          while (j < node.first + node.count && sameKey(sorted[i], sorted[j], level)) j++;
          const ResourceKey key = keyAt(sorted[i], level);
          uint32_t name = key.text.empty() ? key.id : (uint32_t)(nameOffsets[key.text] | HIGH_BIT);
          (key.text.empty() ? numbered : named)++;
          uint32_t target;
          if (level + 1 < TREE_LEVELS) {
            target = (uint32_t)(offsets[level + 1][nextChildDirectory[level + 1]++] | HIGH_BIT);
          } else {
            // At the language level each run is one resource, since duplicates were refused, so i
            // indexes its data entry.
            target = (uint32_t)(dataEntries + i * DATA_ENTRY_SIZE);
          }
          set32(entry, name);
          set32(entry + 4, target);
          entry += DIRECTORY_ENTRY_SIZE;
          i = j;
        }
        set16(at + 12, named);
        set16(at + 14, numbered);
      }
    }
    for (size_t i = 0; i < sorted.size(); i++) {
      const Resource& r = sorted[i];
      size_t entry = dataEntries + i * DATA_ENTRY_SIZE;
      // The RVA is address plus the offset where the data starts; each resource's data is padded
      // to 8 bytes so the next one starts aligned.
      set32(entry, (uint32_t)(address + out.size()));
      set32(entry + 4, (uint32_t)r.data.size());
      set32(entry + 8, r.codePage);
      out.insert(out.end(), r.data.begin(), r.data.end());
      out.resize((out.size() + 7) & ~size_t(7), 0);
    }
    return std::move(out);
  }

 private:
  static ResourceKey keyAt(const Resource& r, uint32_t level) {
    if (level == 0) return r.type;
    if (level == 1) return r.name;
    // The language is always a numeric key.
    return ResourceKey{r.language, {}};
  }
  static bool sameKey(const Resource& a, const Resource& b, uint32_t level) { return keyAt(a, level) == keyAt(b, level); }
  static void put16(std::vector<uint8_t>& b, size_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  }
  void set16(size_t at, size_t v) {
    // out must already be large enough; set16 and set32 only overwrite bytes.
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
  }
  void set32(size_t at, uint32_t v) {
    set16(at, v & 0xFFFF);
    set16(at + 2, v >> 16);
  }

  uint32_t address;
  std::vector<uint8_t> out;
};

}  // namespace

std::vector<Resource> readResources(std::span<const uint8_t> section, uint32_t sectionAddress) {
  std::vector<Resource> out;
  // An empty section gives an empty list without reading anything.
  if (section.empty()) return out;
  Resource path;
  TreeReader(section, sectionAddress).readDirectory(0, 0, path, out);
  return out;
}

std::vector<uint8_t> writeResources(std::vector<Resource> resources, uint32_t sectionAddress) {
  // After this sort, equal type, name and language are adjacent, so one pass finds any duplicate.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.type == b.type)) return keyBefore(a.type, b.type);
    if (!(a.name == b.name)) return keyBefore(a.name, b.name);
    return a.language < b.language;
  });
  for (size_t i = 1; i < resources.size(); i++) {
    const Resource &a = resources[i - 1], &b = resources[i];
    // codePage and data do not matter for the duplicate check.
    if (a.type == b.type && a.name == b.name && a.language == b.language) throw PeError("duplicate resource");
  }
  return TreeWriter(sectionAddress).write(resources);
}

std::vector<Resource*> resourcesOfType(std::vector<Resource>& resources, uint16_t type) {
  std::vector<Resource*> found;
  for (Resource& r : resources) {
    // Only resources with a numeric type are returned; the pointers stay valid only while
    // resources is not resized.
    if (r.type.text.empty() && r.type.id == type) found.push_back(&r);
  }
  return found;
}

const Resource* findResource(const std::vector<Resource>& resources, uint16_t type, uint16_t name) {
  for (const Resource& r : resources) {
    // Returns the first match, whatever its language.
    if (r.type.text.empty() && r.type.id == type && r.name.text.empty() && r.name.id == name) return &r;
  }
  return nullptr;
}
