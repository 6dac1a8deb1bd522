/*
 * Copies an archive block by block into a chain of volume files, each at most volumeSize bytes.
 * splitIntoVolumes finds the marker, keeps the bytes before it as a prefix, rewrites and reseals
 * the main header, then hands each block to Splitter. Splitter owns the current output file and
 * the count of bytes written to it. copyBlock moves to a new volume whenever a block does not fit,
 * ending the old volume with an end block, and cuts file and sub-block data into pieces with
 * adjusted sizes, split flags and CRCs. The input is read strictly forward, except where crcOfNext
 * reads ahead and seeks back.
 */
#include "volume_splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "archive/archive_format.h"
#include "archive_writer.h"
#include "crypt/crc32.h"
#include "extract/volume.h"

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// The returned pointer closes the file when destroyed; a failed open throws with the system's
// error text.
FilePtr openFile(const std::string& path, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  if (!f) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return FilePtr(f, std::fclose);
}

uint32_t get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
void set16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void set32(uint8_t* p, uint32_t v) {
  set16(p, v & 0xFFFF);
  set16(p + 2, v >> 16);
}

// The header CRC covers everything after its own two bytes; the low 16 bits of its complement go
// into bytes 0–1. Every header edit must therefore be followed by a reseal.
void reseal(std::vector<uint8_t>& header) {
  set16(header.data(), ~crc32Update(0xFFFFFFFF, header.data() + 2, header.size() - 2) & 0xFFFF);
}

// Offsets of the fields a split rewrites in a file or sub-block header.
enum { PACKED_LOW = 7, DATA_CRC = 16, PACKED_HIGH = 32 };

// used counts the bytes in the current volume, and blocksInVolume counts its blocks after the main
// header; both reset with each volume. names grows by one entry per volume.
struct Splitter {
  FILE* in;
  uint64_t volumeSize;
  VolumeNaming naming;
  std::vector<uint8_t> mainHeader;
  std::vector<std::string> names;
  FilePtr out{nullptr, std::fclose};
  uint64_t used = 0;
  int blocksInVolume = 0;

  // Every byte written goes through here, which keeps used exact for room().
  void write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, out.get()) != size)
      throw std::runtime_error("write error in " + names.back() + ": " + std::strerror(errno));
    used += size;
  }
  void read(void* data, size_t size) {
    if (std::fread(data, 1, size, in) != size) throw std::runtime_error("the archive ends inside a block");
  }
  // Each volume repeats the marker and the resealed main header; only the first volume gets the
  // prefix.
  void startVolume(const std::string& name, const std::vector<uint8_t>& prefix) {
    names.push_back(name);
    out = openFile(name, "wb");
    used = 0;
    blocksInVolume = 0;
    write(prefix.data(), prefix.size());
    write(kArchiveMarker, sizeof kArchiveMarker);
    write(mainHeader.data(), mainHeader.size());
  }
  void nextVolume() {
    // A 7-byte end block of type BLOCK_END whose flags are set to END_NEXT_VOLUME and which is
    // resealed before writing.
    std::vector<uint8_t> end = {0, 0, BLOCK_END, 0, 0, 7, 0};
    set16(end.data() + 3, END_NEXT_VOLUME);
    reseal(end);
    write(end.data(), end.size());
    // Flushing here reports write errors before startVolume replaces, and so closes, the current
    // file.
    if (std::fflush(out.get()) != 0) throw std::runtime_error("write error in " + names.back());
    char next[1024];
    std::snprintf(next, sizeof next, "%s", names.back().c_str());
    // The next name is derived from the last volume's name, in the style that naming selects.
    nextVolumeName(next, naming == VolumeNaming::Extensions);
    startVolume(next, {});
  }
  // Room left for a block in this volume, keeping space for the closing end block.
  uint64_t room() const { return used + 7 < volumeSize ? volumeSize - used - 7 : 0; }

  // A block whose data (an entry's, when splittable) may run into the next volumes.
  void copyBlock(std::vector<uint8_t> header, uint64_t dataSize, bool splittable) {
    bool large = (get16(header.data() + 3) & FILE_LARGE_SIZES) != 0;
    uint32_t wholeCrc = splittable ? get32(header.data() + DATA_CRC) : 0;
    uint16_t baseFlags = (uint16_t)get16(header.data() + 3);
    std::vector<uint8_t> buffer;
    for (bool first = true;; first = false) {
      // A splittable block needs room for its header and at least one data byte. Any other block
      // needs room for all its data, because it is never cut.
      uint64_t need = header.size() + (splittable ? (dataSize ? 1 : 0) : dataSize);
      while (room() < need) {
        // A volume with no blocks yet has as much room as a fresh one, so moving on would not
        // help.
        if (blocksInVolume == 0) throw std::runtime_error("--volume-size is too small for a block of the archive");
        nextVolume();
      }
      // Example: with room 1000, a 40-byte header and 3000 data bytes, the first piece is 960
      // bytes, marked split-after, and the remaining 2040 bytes continue in the next volumes. For
      // a non-splittable block, the room check ensures the piece equals dataSize.
      uint64_t piece = std::min<uint64_t>(dataSize, room() - header.size());
      bool last = piece == dataSize;
      std::vector<uint8_t> pieceHeader = header;
      if (splittable) {
        // The first piece lacks the split-before flag, the last lacks split-after, and middle
        // pieces carry both.
        uint16_t flags = baseFlags | (first ? 0 : FILE_SPLIT_BEFORE) | (last ? 0 : FILE_SPLIT_AFTER);
        set16(pieceHeader.data() + 3, flags);
        set32(pieceHeader.data() + PACKED_LOW, (uint32_t)piece);
        // The high half of the packed size is written only under the large-size flag, matching how
        // it was read.
        if (large) set32(pieceHeader.data() + PACKED_HIGH, (uint32_t)(piece >> 32));
        // A piece that is not the last carries the CRC of its own packed bytes.
        set32(pieceHeader.data() + DATA_CRC, last ? wholeCrc : ~crcOfNext(piece, buffer));
        reseal(pieceHeader);
      }
      write(pieceHeader.data(), pieceHeader.size());
      for (uint64_t left = piece; left > 0;) {
        // Copies in chunks of at most 1 MiB, reusing buffer.
        buffer.resize((size_t)std::min<uint64_t>(left, 1 << 20));
        read(buffer.data(), buffer.size());
        write(buffer.data(), buffer.size());
        left -= buffer.size();
      }
      // Counted per piece, so a volume that holds only a continuation piece still counts as
      // nonempty.
      blocksInVolume++;
      dataSize -= piece;
      if (last) return;
    }
  }

  // CRC-32 state over the next size bytes of the input, which stays where it was.
  uint32_t crcOfNext(uint64_t size, std::vector<uint8_t>& buffer) {
    // Reads ahead to the end of the piece and seeks back, so copyBlock then copies the same bytes.
    // The returned value is the running CRC state, not yet complemented.
    off_t start = ftello(in);
    uint32_t crc = 0xFFFFFFFF;
    for (uint64_t left = size; left > 0;) {
      buffer.resize((size_t)std::min<uint64_t>(left, 1 << 20));
      read(buffer.data(), buffer.size());
      crc = crc32Update(crc, buffer.data(), buffer.size());
      left -= buffer.size();
    }
    if (fseeko(in, start, SEEK_SET) != 0) throw std::runtime_error("cannot seek in the archive");
    return crc;
  }
};

}  // namespace

std::string firstVolumeName(const std::string& out, VolumeNaming naming) {
  if (naming == VolumeNaming::Extensions) return out;
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  // A dot counts as an extension only after the last slash. So "dist/app.kex" gives
  // "dist/app.part1.kex", and "dist.v2/app" gives "dist.v2/app.part1.kex".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out + ".part1.kex";
  return out.substr(0, dot) + ".part1" + out.substr(dot);
}

std::vector<std::string> splitIntoVolumes(const std::string& source, const std::string& firstName,
                                          uint64_t volumeSize, VolumeNaming naming) {
  FilePtr input = openFile(source, "rb");
  Splitter s{input.get(), volumeSize, naming, {}, {}};
  // What stands in front of the marker (an installer module) stays in the first volume.
  std::vector<uint8_t> prefix;
  uint8_t marker[sizeof kArchiveMarker];
  // Slides a window one byte at a time: on a mismatch, the window's first byte joins the prefix
  // and reading restarts just after it.
  for (;;) {
    if (std::fread(marker, 1, sizeof marker, input.get()) != sizeof marker) throw std::runtime_error("no archive in " + source);
    if (std::memcmp(marker, kArchiveMarker, sizeof marker) == 0) break;
    prefix.push_back(marker[0]);
    if (fseeko(input.get(), (off_t)prefix.size(), SEEK_SET) != 0) throw std::runtime_error("cannot seek in " + source);
  }
  uint8_t block[7];
  s.read(block, 7);
  s.mainHeader.assign(block, block + 7);
  // The main header's length comes from its size field at offset 5; the rest of it is read after
  // the 7 bytes already in hand.
  s.mainHeader.resize(get16(block + 5));
  s.read(s.mainHeader.data() + 7, s.mainHeader.size() - 7);
  uint16_t mainFlags = (uint16_t)get16(s.mainHeader.data() + 3);
  if (mainFlags & ARC_ENCRYPTED_HEADERS) throw std::runtime_error("volumes of an archive with encrypted headers are not supported");
  // Part numbering is recorded as a main-header flag; changing it changes the CRC, which reseal
  // then restores.
  if (naming == VolumeNaming::Parts) set16(s.mainHeader.data() + 3, mainFlags | ARC_PART_NUMBERING);
  reseal(s.mainHeader);
  // The first volume must hold the prefix, the marker and the main header, with 64 bytes to spare.
  if (prefix.size() + sizeof kArchiveMarker + s.mainHeader.size() + 64 > volumeSize)
    throw std::runtime_error("--volume-size is too small for the first volume");
  s.startVolume(firstName, prefix);

  for (;;) {
    if (std::fread(block, 1, 7, input.get()) != 7) throw std::runtime_error("the archive has no end block");
    std::vector<uint8_t> header(block, block + 7);
    uint32_t size = get16(block + 5);
    // A size below 7 would make the remaining read length negative.
    if (size < 7) throw std::runtime_error("damaged block header in " + source);
    header.resize(size);
    s.read(header.data() + 7, size - 7);
    uint8_t type = block[2];
    uint16_t flags = (uint16_t)get16(block + 3);
    // The archive's own end block is copied unchanged and ends the last volume; nothing after it
    // is read.
    if (type == BLOCK_END) {
      s.write(header.data(), header.size());
      break;
    }
    // File and sub blocks take their packed size from offset 7, plus a high half at offset 32
    // under FILE_LARGE_SIZES. Other blocks carry data only with BLOCK_HAS_DATA, sized by the
    // 32-bit field at offset 7.
    bool entry = type == BLOCK_FILE || type == BLOCK_SUB;
    uint64_t dataSize = 0;
    if (entry) {
      dataSize = get32(header.data() + PACKED_LOW);
      if (flags & FILE_LARGE_SIZES) dataSize |= (uint64_t)get32(header.data() + PACKED_HIGH) << 32;
    } else if (flags & BLOCK_HAS_DATA) {
      dataSize = get32(header.data() + 7);
    }
    s.copyBlock(std::move(header), dataSize, entry);
  }
  // Flushes so that write errors in the last volume are reported before the file closes.
  if (std::fflush(s.out.get()) != 0) throw std::runtime_error("write error in " + s.names.back());
  return s.names;
}
