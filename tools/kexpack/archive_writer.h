// Writes archives: marker, main header, comment, file and folder headers with
// their data, end of archive; optionally behind an installer module.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive_cipher.h"
#include "file_packer.h"
#include "file_tree.h"
#include "pack_pool.h"

// Values the writer uses beyond the format records the engine reads.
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
  uint8_t version = VERSION_STORED, method = METHOD_STORED;
  std::string name;                    // bytes as stored
  Salt salt{};                         // with FILE_SALT
  std::vector<uint8_t> extendedTimes;  // with FILE_EXT_TIME
  std::vector<uint8_t> serviceData;    // sub-blocks: after the name
};
std::vector<uint8_t> encodeBlockHeader(const BlockFields& fields);

struct WriterOptions {
  uint8_t method = METHOD_STORED;  // METHOD_STORED, or 0x31 (fastest) .. METHOD_BEST: the LZ level
  Packer packer = Packer::lz;      // LZ blocks, PPM blocks, or a choice between them
  PpmParams ppm;
  bool solid = false;              // one stream through all files
  bool filters = true;             // filters chosen by content for compressed files
  unsigned jobs = 1;               // threads that pack the files of a non-solid archive
  std::vector<uint8_t> module;  // installer module put in front of the archive
  bool utcTimes = false;        // MS-DOS times in UTC, not local time: no trace of the machine's zone
  std::string password;         // non-empty: file data is encrypted (at most 127 bytes)
  bool encryptHeaders = false;  // every header after the main one, and the comment, too
  uint8_t cryptVersion = 36;    // 36, or 29 for the older key derivation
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
  // A sub-block for the entry written just before ("ACL": its security descriptor,
  // "STM": a stream, serviceData its UTF-16LE name with the leading colon).
  void addServiceBlock(const std::string& name, const std::vector<uint8_t>& serviceData,
                       const std::vector<uint8_t>& data);
  // Before the entries of a solid archive: lets an automatic choice of the
  // coder weigh a sample of all of them rather than of the first file.
  void planSolidRun(const std::vector<SourceEntry>& entries);
  // Completes the archive; check (if given) sees the finished temporary file
  // before it replaces the output and may throw to abandon it.
  void finish(const std::function<void(const std::string& path)>& check = {});

  // Where the archive is written until finish() renames it.
  const std::string& temporaryPath() const { return tempPath; }

 private:
  void write(const void* data, size_t size);
  // A block header, encrypted behind its salt when headers are.
  void writeHeader(const std::vector<uint8_t>& header);
  // Marks fields encrypted and returns the data encrypted under a fresh salt.
  std::vector<uint8_t> encryptData(BlockFields& fields, std::span<const uint8_t> data);
  void writeAt(uint64_t offset, const std::vector<uint8_t>& bytes);
  bool addFile(const SourceEntry& entry, BlockFields& fields);
  void streamStored(int fd, const SourceEntry& entry, BlockFields& fields);
  // Header and data of a block: compressed by lz, or stored without lz, for empty
  // data, or when mayStore (no solid stream depends on it) and packing does not shrink it;
  // then encrypted when asked.
  void writePacked(BlockFields& fields, std::span<const uint8_t> data, const std::vector<uint8_t>& packed,
                   bool mayStore, bool encrypt);
  // Without a pool, runs step now; with one, queues it behind the steps before it
  // and runs steps from the front while the queue holds more files being packed,
  // or more bytes, than it may. bytes: the memory the step holds until it runs.
  void inOrder(std::function<void()> step, uint64_t bytes = 0, bool packing = false);
  void runFirstQueued();
  void fail(const std::string& what);

  std::string outputPath, tempPath;
  WriterOptions options;
  FILE* out = nullptr;
  uint64_t position = 0;  // current offset in the output file
  int entriesWritten = 0;
  bool finished = false;
  std::unique_ptr<FilePacker> packer;  // files; continues from file to file when solid
  bool solidStarted = false;           // a compressed file has begun the solid stream
  std::unique_ptr<PackPool> pool;      // several jobs on a non-solid archive
  struct QueuedStep {
    std::function<void()> run;
    uint64_t bytes;
    bool packing;
  };
  std::deque<QueuedStep> queued;
  uint64_t queuedBytes = 0;
  unsigned queuedPacking = 0;
  // One salt for all headers, so that the reader derives their key once.
  Salt headerSalt{};
  uint8_t headerKey[16] = {}, headerIv[16] = {};
};
