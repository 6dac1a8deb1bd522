// Writes archives: marker, main header, comment, file and folder headers with
// their data, end of archive; optionally behind an installer module.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file_tree.h"

enum BlockType : uint8_t { BLOCK_MAIN = 0x73, BLOCK_FILE = 0x74, BLOCK_SUB = 0x7A, BLOCK_END = 0x7B };

enum : uint16_t {
  MAIN_SOLID = 0x0008,
  FILE_SOLID = 0x0010,
  FILE_DIRECTORY = 0x00E0,
  FILE_LARGE_SIZES = 0x0100,
  FILE_UNICODE_NAME = 0x0200,
  FILE_EXT_TIME = 0x1000,
  BLOCK_HAS_DATA = 0x8000,
};

enum : uint8_t { METHOD_STORE = 0x30, METHOD_FASTEST = 0x31, METHOD_BEST = 0x35 };
enum : uint8_t { VERSION_STORED = 20, VERSION_PACKED = 29 };
enum : uint8_t { HOST_WINDOWS = 2 };

// The archive marker; the reader takes its first occurrence in the file.
extern const uint8_t kArchiveMarker[7];
// The marker must start within this many bytes of the file for the reader to find it.
constexpr size_t kMaxArchiveOffset = 524279;

// The fields of a file or sub-block header.
struct BlockFields {
  uint8_t type = BLOCK_FILE;
  uint16_t flags = BLOCK_HAS_DATA;
  uint64_t packedSize = 0, unpackedSize = 0;  // high halves written with FILE_LARGE_SIZES
  uint32_t dataCrc = 0, dosTime = 0, attributes = 0;
  uint8_t version = VERSION_STORED, method = METHOD_STORE;
  std::string name;                    // bytes as stored
  std::vector<uint8_t> extendedTimes;  // with FILE_EXT_TIME
};
std::vector<uint8_t> encodeBlockHeader(const BlockFields& fields);

struct WriterOptions {
  uint8_t method = METHOD_STORE;
  bool solid = false;
  std::vector<uint8_t> module;  // installer module put in front of the archive
  WarningSink warn;
};

// Everything goes to a temporary file next to the output, which replaces the
// output only in finish(); a writer destroyed before that leaves nothing behind.
// Failures of the output throw std::runtime_error.
class ArchiveWriter {
 public:
  ArchiveWriter(const std::string& outputPath, WriterOptions options);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Only before the first entry, so that the reader sees it right after the main header.
  void addComment(const std::vector<uint8_t>& text);
  // False when the entry was left out (reported to the warning sink).
  bool addEntry(const SourceEntry& entry);
  void finish();

  uint64_t archiveBytes() const { return written; }

 private:
  void write(const void* data, size_t size);
  void writeAt(uint64_t offset, const std::vector<uint8_t>& bytes);
  bool addFile(const SourceEntry& entry, BlockFields& fields);
  void fail(const std::string& what);

  std::string outputPath, tempPath;
  WriterOptions options;
  FILE* out = nullptr;
  uint64_t position = 0;  // current offset in the output file
  uint64_t written = 0;   // archive bytes (without the module)
  int entriesWritten = 0;
  bool finished = false;
};
