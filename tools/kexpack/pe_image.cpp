/*
 * Parses the headers and section table of a 32-bit PE image, checking each offset and size before
 * use, and rebuilds the image with a new last resource section. The constructor records the
 * offsets and alignments that directory, resourceBytes and withResources read later. The checksum
 * is computed either over a finished buffer or streamed from a file in chunks. withResources
 * patches every size field first and the checksum last, since the checksum covers all the other
 * bytes.
 */
#include "pe_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Offsets named OPT_ are from the start of the optional header; OPT_DIRECTORIES is also the
// smallest optional header accepted.
enum : uint32_t {
  DOS_HEADER_SIZE = 64,
  DOS_NEW_HEADER_OFFSET = 0x3C,
  COFF_HEADER_SIZE = 20,
  MACHINE_I386 = 0x14C,
  PE32_MAGIC = 0x10B,
  OPT_SIZE_OF_INITIALIZED_DATA = 8,
  OPT_SECTION_ALIGNMENT = 32,
  OPT_FILE_ALIGNMENT = 36,
  OPT_SIZE_OF_IMAGE = 56,
  OPT_SIZE_OF_HEADERS = 60,
  OPT_CHECKSUM = 64,
  OPT_DIRECTORY_COUNT = 92,
  OPT_DIRECTORIES = 96,
  SECTION_HEADER_SIZE = 40,
  MAX_SECTIONS = 96,
};

uint16_t read16(std::span<const uint8_t> b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t read32(std::span<const uint8_t> b, size_t at) { return read16(b, at) | (uint32_t)read16(b, at + 2) << 16; }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> 8 * i);
}
bool powerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// alignment must be a power of two, e.g. alignUp(0x1234, 0x1000) = 0x2000; the constructor checks
// both alignments before using them here.
uint64_t alignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) & ~(uint64_t)(alignment - 1); }

}  // namespace

PeImage::PeImage(std::span<const uint8_t> bytes) : file(bytes) {
  if (file.size() < DOS_HEADER_SIZE || file[0] != 'M' || file[1] != 'Z') throw PeError("not a Windows executable");
  // Held in 64 bits so that pe + 24 cannot wrap around.
  uint64_t pe = get32(DOS_NEW_HEADER_OFFSET);
  // Aligned, so that the checksum's 16-bit words never straddle its field.
  if (pe % 4 != 0 || pe + 4 + COFF_HEADER_SIZE > file.size() || std::memcmp(&file[pe], "PE\0\0", 4) != 0)
    throw PeError("no PE header");
  size_t coff = pe + 4;
  if (read16(file, coff) != MACHINE_I386) throw PeError("not a 32-bit x86 image");
  uint32_t sectionCount = read16(file, coff + 2);
  uint32_t optionalSize = read16(file, coff + 16);
  optionalHeader = coff + COFF_HEADER_SIZE;
  if (optionalSize < OPT_DIRECTORIES || optionalHeader + optionalSize > file.size())
    throw PeError("optional header truncated");
  if (read16(file, optionalHeader) != PE32_MAGIC) throw PeError("not a PE32 image");
  directoryCount = get32(optionalHeader + OPT_DIRECTORY_COUNT);
  // Each directory entry takes 8 bytes, e.g. an optional header of 224 bytes holds at most (224 -
  // 96) / 8 = 16.
  if (directoryCount > (optionalSize - OPT_DIRECTORIES) / 8) throw PeError("data directories overrun the optional header");
  dataDirectories = optionalHeader + OPT_DIRECTORIES;
  sectionAlignment = get32(optionalHeader + OPT_SECTION_ALIGNMENT);
  fileAlignment = get32(optionalHeader + OPT_FILE_ALIGNMENT);
  if (!powerOfTwo(fileAlignment) || fileAlignment < 512 || fileAlignment > 65536 || !powerOfTwo(sectionAlignment) ||
      sectionAlignment < fileAlignment)
    throw PeError("bad section or file alignment");
  uint32_t headersSize = get32(optionalHeader + OPT_SIZE_OF_HEADERS);
  size_t table = optionalHeader + optionalSize;
  if (sectionCount == 0 || sectionCount > MAX_SECTIONS) throw PeError("bad number of sections");
  // The table must end inside both SizeOfHeaders and the bytes actually given.
  if (table + (uint64_t)sectionCount * SECTION_HEADER_SIZE > std::min<uint64_t>(headersSize, file.size()))
    throw PeError("section table overruns the headers");

  // memoryEnd is the aligned end of the memory used so far; each section must start at or after
  // it, so sections ascend without overlap.
  uint64_t memoryEnd = alignUp(headersSize, sectionAlignment);
  imageEnd = headersSize;
  for (uint32_t i = 0; i < sectionCount; i++) {
    size_t at = table + i * SECTION_HEADER_SIZE;
    PeSection s;
    s.headerOffset = at;
    s.name.assign((const char*)&file[at], strnlen((const char*)&file[at], 8));
    s.virtualSize = get32(at + 8);
    s.virtualAddress = get32(at + 12);
    s.rawSize = get32(at + 16);
    s.rawOffset = get32(at + 20);
    if (s.virtualAddress < memoryEnd) throw PeError("section " + s.name + " overlaps the one before it");
    // The larger of the two sizes counts. With address 0x1000, virtual size 0x200, raw size 0x400
    // and alignment 0x1000, the next section may start no lower than 0x2000.
    memoryEnd = alignUp((uint64_t)s.virtualAddress + std::max(s.virtualSize, s.rawSize), sectionAlignment);
    // A section without raw data leaves imageEnd where it was.
    if (s.rawSize != 0) {
      if (s.rawOffset < imageEnd || (uint64_t)s.rawOffset + s.rawSize > file.size())
        throw PeError("section " + s.name + " lies outside the file or before the one before it");
      imageEnd = s.rawOffset + s.rawSize;
    }
    sectionList.push_back(s);
  }
  if (memoryEnd > get32(optionalHeader + OPT_SIZE_OF_IMAGE)) throw PeError("sections overrun the image size");
  // The resource directory must start inside a section's raw data and end within it.
  PeDataDirectory resources = directory(PE_DIR_RESOURCE);
  if (resources.size != 0) {
    const PeSection* holder = nullptr;
    for (const PeSection& s : sectionList) {
      if (resources.address >= s.virtualAddress && resources.address - s.virtualAddress < s.rawSize) holder = &s;
    }
    if (!holder || (uint64_t)resources.address + resources.size > (uint64_t)holder->virtualAddress + holder->rawSize)
      throw PeError("resource directory outside the file's sections");
  }
}

uint32_t PeImage::get32(size_t offset) const {
  if (offset + 4 > file.size()) throw PeError("header truncated");
  return read32(file, offset);
}

size_t PeImage::checksumOffset() const { return optionalHeader + OPT_CHECKSUM; }

PeDataDirectory PeImage::directory(PeDirectory index) const {
  // An index past the header's count reads as an absent directory.
  if (index >= directoryCount) return {};
  return {get32(dataDirectories + 8 * index), get32(dataDirectories + 8 * index + 4)};
}

std::span<const uint8_t> PeImage::resourceBytes() const {
  PeDataDirectory resources = directory(PE_DIR_RESOURCE);
  if (resources.size == 0) return {};
  for (const PeSection& s : sectionList) {
    if (s.virtualAddress == resources.address)
      return file.subspan(s.rawOffset, std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize));
  }
  throw PeError("the resources do not start a section");
}

std::vector<uint8_t> PeImage::withResources(std::span<const uint8_t> section) const {
  const PeSection& last = sectionList.back();
  PeDataDirectory resources = directory(PE_DIR_RESOURCE);
  // The last section must be the resources, and its raw data must end the image, so that swapping
  // it moves no other section.
  if (resources.size == 0 || resources.address != last.virtualAddress || last.rawOffset + last.rawSize != imageEnd)
    throw PeError("the module's resources are not its last section; link it with cmake/resources_last.ld");
  if (directory(PE_DIR_CERTIFICATE).size != 0)
    throw PeError("the module is signed; sign the installer instead (--sign-with)");
  if (section.empty() || section.size() > 0x1000000) throw PeError("bad resource section size");

  uint32_t rawSize = (uint32_t)alignUp(section.size(), fileAlignment);
  // Only the bytes before the last section are copied; whatever lay after the image (message
  // block, archive) is left out.
  std::vector<uint8_t> out(file.begin(), file.begin() + last.rawOffset);
  out.insert(out.end(), section.begin(), section.end());
  // Zero padding up to the file alignment, e.g. 0x1234 bytes with an alignment of 0x200 give a raw
  // size of 0x1400.
  out.resize(last.rawOffset + rawSize, 0);
  put32(out, last.headerOffset + 8, (uint32_t)section.size());
  put32(out, last.headerOffset + 16, rawSize);
  uint32_t initialized = get32(optionalHeader + OPT_SIZE_OF_INITIALIZED_DATA);
  // Shifted by the change in raw size; unsigned wraparound makes this come out right when the
  // section shrinks too.
  put32(out, optionalHeader + OPT_SIZE_OF_INITIALIZED_DATA, initialized - last.rawSize + rawSize);
  // The section is the last one, so the image ends where it ends, rounded up to the section
  // alignment.
  put32(out, optionalHeader + OPT_SIZE_OF_IMAGE,
        (uint32_t)alignUp((uint64_t)last.virtualAddress + section.size(), sectionAlignment));
  put32(out, dataDirectories + 8 * PE_DIR_RESOURCE + 4, (uint32_t)section.size());
  // The field's old bytes are skipped by PeChecksum, so what the copy still holds there does not
  // matter.
  put32(out, optionalHeader + OPT_CHECKSUM, peChecksum(out, optionalHeader + OPT_CHECKSUM));
  return out;
}

uint32_t peChecksum(std::span<const uint8_t> file, size_t checksumOffset) {
  PeChecksum sum(checksumOffset);
  sum.add(file);
  return sum.result();
}

void PeChecksum::add(std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) {
    // length counts every byte, the field's included, because the file length is added in result.
    uint64_t at = length++;
    if (at >= field && at < field + 4) continue;
    // The byte's position decides low or high half of its little-endian word, so the sum is the
    // same however the file is split across add calls.
    sum += at % 2 ? byte << 8 : byte;
    // Folding the carry after each byte keeps sum within 17 bits.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
}

uint32_t PeChecksum::result() const {
  // A last fold takes in the carry left from add, e.g. 0x10003 becomes 0x0004, before the length
  // is added.
  uint64_t folded = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(folded + length);
}

void writeFileChecksum(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  // The headers are parsed from this first megabyte only; the remaining chunks are only summed.
  std::vector<uint8_t> buffer(1 << 20);
  size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
  try {
    size_t field;
    try {
      field = PeImage(std::span(buffer.data(), got)).checksumOffset();
    } catch (const PeError&) {
      std::fclose(file);  // a module of another kind has no checksum to keep
      return;
    }
    PeChecksum sum(field);
    // The first chunk, already read, is summed first; the loop ends at a read that returns
    // nothing.
    while (got > 0) {
      sum.add(std::span(buffer.data(), got));
      got = std::fread(buffer.data(), 1, buffer.size(), file);
    }
    uint8_t value[4];
    for (int i = 0; i < 4; i++) value[i] = (uint8_t)(sum.result() >> 8 * i);
    // ferror catches a failed read in the loop. The fseek also moves the stream from reading to
    // writing, which an update-mode stream needs between the two.
    if (std::ferror(file) || std::fseek(file, (long)field, SEEK_SET) != 0 || std::fwrite(value, 1, 4, file) != 4)
      throw std::runtime_error("cannot write the checksum of " + path);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  // A buffered write can still fail when the file is closed.
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write the checksum of " + path);
}
