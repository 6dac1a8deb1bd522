/*
 * Builds an archive in a temporary file beside the output: the optional installer module, the
 * marker, a main header, then comment, file, directory and sub-blocks, and an end block, after
 * which finish() flushes, syncs and renames it over the output. Each block is a header sealed with
 * its size and a CRC, encrypted when headers are, followed by data that is stored or packed by
 * FilePacker and encrypted under a fresh salt when a password is set. With a PackPool, files are
 * packed on workers while the steps that write them wait in a queue and run strictly in the order
 * added, so the output never depends on thread timing.
 */
#include "archive_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "crypt/crc32.h"
#include "crypt/key_derivation.h"

const uint8_t kArchiveMarker[7] = {0x4B, 0x65, 0x78, 0x21, 0x1A, 0x07, 0x00};

namespace {

// Little-endian: put16(b, 0x1234) appends 0x34 then 0x12, and put32 appends its low half first.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Fills HeaderSize and HeaderCrc of a header whose other bytes are in place.
void sealHeader(std::vector<uint8_t>& b) {
  // Header layout: bytes 0..1 the CRC, 2 the type, 3..4 the flags, 5..6 the total size; the CRC
  // covers everything from byte 2, so the size is filled in before it, and only its low 16 bits
  // are kept.
  if (b.size() > 0xFFFF) throw std::runtime_error("header larger than 65535 bytes");
  b[5] = (uint8_t)b.size();
  b[6] = (uint8_t)(b.size() >> 8);
  uint32_t crc = ~crc32Update(0xFFFFFFFF, b.data() + 2, b.size() - 2);
  b[0] = (uint8_t)crc;
  b[1] = (uint8_t)(crc >> 8);
}

std::vector<uint8_t> blockStart(uint8_t type, uint16_t flags) {
  // The CRC and size slots stay zero until sealHeader fills them once every field has been
  // appended.
  std::vector<uint8_t> b = {0, 0, type};
  put16(b, flags);
  put16(b, 0);  // size, sealed later
  return b;
}

bool plainAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string errnoText() { return std::strerror(errno); }

PackerOptions packerOptions(const WriterOptions& options) {
  PackerOptions p;
  // The LZ level is the method's distance from METHOD_STORED.
  p.level = (LzLevel)(options.method - METHOD_STORED);
  p.packer = options.packer;
  p.ppm = options.ppm;
  p.filters = options.filters;
  return p;
}

uint32_t crcOf(std::span<const uint8_t> data) { return ~crc32Update(0xFFFFFFFF, data.data(), data.size()); }

// Files being packed ahead of the one written, per job; the memory and the steps
// (each may hold an open source file) that may wait.
constexpr unsigned kQueuedPerJob = 2;
constexpr uint64_t kMaxQueuedBytes = 256 << 20;
constexpr size_t kMaxQueuedSteps = 256;

// Reads up to size bytes; fewer when the file is shorter now.
std::vector<uint8_t> readUpTo(int fd, uint64_t size, const std::string& path) {
  std::vector<uint8_t> data(size);
  uint64_t done = 0;
  while (done < size) {
    // Each read asks for at most 1 GiB; end of file stops the loop early and the vector is shrunk
    // to what was read.
    ssize_t got = read(fd, data.data() + done, (size_t)std::min<uint64_t>(size - done, 1 << 30));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("read error in " + path + ": " + errnoText());
    if (got == 0) break;
    done += (uint64_t)got;
  }
  data.resize(done);
  return data;
}

}  // namespace

std::vector<uint8_t> encodeBlockHeader(const BlockFields& f) {
  bool large = (f.flags & FILE_LARGE_SIZES) != 0;
  if (!large && (f.packedSize > 0xFFFFFFFFu || f.unpackedSize >= 0xFFFFFFFFu)) {
    // 0xFFFFFFFF without the high halves would read as "size unknown".
    throw std::logic_error("sizes need FILE_LARGE_SIZES");
  }
  // Fixed order: sizes, host, CRC, time, version, method, name length, attributes, the high halves
  // only with FILE_LARGE_SIZES, then name, salt, service data and times, each of the last three
  // present only as its flag says.
  std::vector<uint8_t> b = blockStart(f.type, f.flags);
  put32(b, (uint32_t)f.packedSize);
  put32(b, (uint32_t)f.unpackedSize);
  b.push_back(HOST_WINDOWS);
  put32(b, f.dataCrc);
  put32(b, f.dosTime);
  b.push_back(f.version);
  b.push_back(f.method);
  put16(b, (uint32_t)f.name.size());
  put32(b, f.attributes);
  if (large) {
    put32(b, (uint32_t)(f.packedSize >> 32));
    put32(b, (uint32_t)(f.unpackedSize >> 32));
  }
  b.insert(b.end(), f.name.begin(), f.name.end());
  if (f.flags & FILE_SALT) b.insert(b.end(), f.salt.begin(), f.salt.end());
  b.insert(b.end(), f.serviceData.begin(), f.serviceData.end());
  if (f.flags & FILE_EXT_TIME) b.insert(b.end(), f.extendedTimes.begin(), f.extendedTimes.end());
  sealHeader(b);
  return b;
}

ArchiveWriter::ArchiveWriter(const std::string& outputPath, WriterOptions opts)
    : outputPath(outputPath), options(std::move(opts)) {
  // An empty sink lets the rest of the writer call warn without testing it.
  if (!options.warn) options.warn = [](const std::string&) {};
  if (options.method < METHOD_STORED || options.method > METHOD_BEST) throw std::logic_error("bad method");
  // A stored archive has no packer, and every later packing branch tests for it.
  if (options.method != METHOD_STORED) packer = std::make_unique<FilePacker>(packerOptions(options));
  if (options.password.size() >= PASSWORD_SIZE) throw std::runtime_error("password longer than 127 bytes");
  if (options.encryptHeaders && options.password.empty()) throw std::logic_error("header encryption needs a password");
  if (options.cryptVersion != KDF_FIRST_VERSION && options.cryptVersion != KDF_INTACT_INPUT_VERSION)
    throw std::logic_error("bad crypt version");
  const std::vector<uint8_t>& module = options.module;
  if (!module.empty()) {
    // The reader scans from offset 7 and takes the first marker it meets.
    if (module.size() < 7) {
      throw std::runtime_error("module is smaller than 7 bytes; the archive behind it would not be found");
    }
    if (module.size() > kMaxArchiveOffset - 1) {
      throw std::runtime_error("module is larger than " + std::to_string(kMaxArchiveOffset - 1) +
                               " bytes; the archive behind it would not be found");
    }
    // Every offset where seven bytes fit is checked, so the marker cannot occur anywhere inside
    // the module.
    for (size_t i = 0; i + 7 <= module.size(); i++) {
      if (std::memcmp(module.data() + i, kArchiveMarker, 7) == 0) {
        throw std::runtime_error("module contains the archive marker at offset " + std::to_string(i) +
                                 "; the reader would take that for the archive");
      }
    }
  }
  // mkstemp replaces the XXXXXX in place and creates the file with mode 0600.
  tempPath = outputPath + ".XXXXXX";
  int fd = mkstemp(tempPath.data());
  if (fd < 0) throw std::runtime_error("cannot create " + tempPath + ": " + errnoText());
  // umask can only be read by setting it, so it is set to 0 and restored at once; the file then
  // gets the mode an ordinary create with 0666 would give.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    unlink(tempPath.c_str());
    throw std::runtime_error("cannot open " + tempPath + ": " + errnoText());
  }
  setvbuf(out, nullptr, _IOFBF, 1 << 20);

  // An empty module writes nothing, leaving the marker at offset 0.
  write(module.data(), module.size());
  write(kArchiveMarker, sizeof kArchiveMarker);
  uint16_t mainFlags = options.solid ? ARC_SOLID : 0;
  if (options.encryptHeaders) mainFlags |= ARC_ENCRYPTED_HEADERS | ARC_CIPHER_VERSION;
  std::vector<uint8_t> main = blockStart(BLOCK_MAIN, mainFlags);
  put16(main, 0);  // MainExtraHigh
  put32(main, 0);  // MainExtra
  // The main header stays plain and records the crypt version; headerKey and headerIv are derived
  // once here and reused for every later header.
  if (options.encryptHeaders) {
    main.push_back(options.cryptVersion);
    headerSalt = randomSalt();
    deriveArchiveKey(options.password, headerSalt, options.cryptVersion >= KDF_INTACT_INPUT_VERSION, headerKey,
                     headerIv);
  }
  sealHeader(main);
  write(main.data(), main.size());
  // Only non-solid archives get a pool: in a solid archive each file continues the previous file's
  // stream, so files cannot be packed apart.
  if (packer && !options.solid && options.jobs > 1) pool = std::make_unique<PackPool>(packerOptions(options), options.jobs);
}

void ArchiveWriter::inOrder(std::function<void()> step, uint64_t bytes, bool packing) {
  if (!pool) {
    step();
    return;
  }
  // Steps run strictly in the order queued; only the packing itself happens out of order on the
  // pool.
  queued.push_back({std::move(step), bytes, packing});
  queuedBytes += bytes;
  queuedPacking += packing;
  // Example: with four jobs, a ninth step whose file is being packed, a 257th queued step, or more
  // than 256 MiB held by two or more steps makes the oldest steps run until the limits hold again;
  // a single large step may wait alone.
  while (queuedPacking > kQueuedPerJob * options.jobs || queued.size() > kMaxQueuedSteps ||
         (queuedBytes > kMaxQueuedBytes && queued.size() > 1)) {
    runFirstQueued();
  }
}

void ArchiveWriter::runFirstQueued() {
  // The step leaves the queue and the counters drop before it runs, so a step that throws does not
  // leave them counting it.
  QueuedStep step = std::move(queued.front());
  queued.pop_front();
  queuedBytes -= step.bytes;
  queuedPacking -= step.packing;
  step.run();
}

void ArchiveWriter::writeHeader(const std::vector<uint8_t>& header) {
  if (!options.encryptHeaders) {
    write(header.data(), header.size());
    return;
  }
  // Each header is decrypted from the derived IV on.
  std::vector<uint8_t> padded(header);
  padded.resize((padded.size() + 15) & ~(size_t)15, 0);
  AesCbcEncryptor(headerKey, headerIv).encrypt(padded.data(), padded.size());
  // A 20-byte header is written as the 8 salt bytes followed by 32 encrypted bytes.
  write(headerSalt.data(), headerSalt.size());
  write(padded.data(), padded.size());
}

std::vector<uint8_t> ArchiveWriter::encryptData(BlockFields& fields, std::span<const uint8_t> data) {
  // Each encrypted block gets its own salt and so its own key and IV, and its version field
  // records the crypt version in place of the one writePacked chose.
  fields.flags |= FILE_ENCRYPTED | FILE_SALT;
  fields.version = options.cryptVersion;
  fields.salt = randomSalt();
  return encryptPadded(std::vector<uint8_t>(data.begin(), data.end()), options.password, fields.salt,
                       options.cryptVersion >= KDF_INTACT_INPUT_VERSION);
}

ArchiveWriter::~ArchiveWriter() {
  // An unfinished archive is removed; finish() clears out before renaming, so a failed finish also
  // leaves nothing behind.
  if (out) fclose(out);
  if (!finished) unlink(tempPath.c_str());
}

void ArchiveWriter::fail(const std::string& what) { throw std::runtime_error(what + " " + tempPath + ": " + errnoText()); }

void ArchiveWriter::write(const void* data, size_t size) {
  // position counts every byte handed to the stream and is where writeAt returns to.
  if (size && fwrite(data, 1, size, out) != size) fail("write error in");
  position += size;
}

void ArchiveWriter::writeAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Rewrites bytes at offset, then seeks back to position so later writes append.
  if (fseeko(out, (off_t)offset, SEEK_SET) != 0) fail("seek error in");
  if (fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) fail("write error in");
  if (fseeko(out, (off_t)position, SEEK_SET) != 0) fail("seek error in");
}

void ArchiveWriter::addComment(const std::vector<uint8_t>& text) {
  if (entriesWritten > 0) throw std::logic_error("the comment must come before the entries");
  if (text.size() >= 0xFFFFFFFFu) throw std::runtime_error("comment larger than 4 GiB");
  BlockFields fields;
  fields.type = BLOCK_SUB;
  fields.name = "CMT";
  // Sub-block data is never part of the solid stream: an encoder of its own.
  // LZ only: a PPM comment would make the module reserve the model's heap
  // just to show the script.
  std::unique_ptr<FilePacker> commentPacker;
  if (packer) {
    PackerOptions lzOnly = packerOptions(options);
    lzOnly.packer = Packer::lz;
    commentPacker = std::make_unique<FilePacker>(lzOnly);
  }
  // The comment holds the installer's script: encrypted only when the headers are,
  // since only then does the installer have the password before it reads the script.
  std::vector<uint8_t> packed = commentPacker && !text.empty() ? commentPacker->packFile(text, false) : std::vector<uint8_t>();
  // mayStore is true: an empty comment, or one that packing does not shrink, is stored as it is.
  inOrder([this, fields, text, packed]() mutable { writePacked(fields, text, packed, true, options.encryptHeaders); },
          text.size());
}

void ArchiveWriter::addServiceBlock(const std::string& name, const std::vector<uint8_t>& serviceData,
                                    const std::vector<uint8_t>& data) {
  if (data.size() >= 0xFFFFFFFFu) throw std::runtime_error(name + " data larger than 4 GiB");
  BlockFields fields;
  fields.type = BLOCK_SUB;
  fields.name = name;
  fields.serviceData = serviceData;
  // Streams and security descriptors belong to the file: encrypted as its data is.
  inOrder([this, fields, data]() mutable { writePacked(fields, data, {}, true, !options.password.empty()); },
          data.size());
}

bool ArchiveWriter::addEntry(const SourceEntry& entry) {
  BlockFields fields;
  fields.name = entry.storedName;
  if (fields.name.empty() || fields.name.size() > kMaxStoredName) throw std::logic_error("bad stored name");
  if (!plainAscii(fields.name)) fields.flags |= FILE_UNICODE_NAME;  // UTF-8 form: no zero byte in the name
  fields.flags |= FILE_EXT_TIME;
  // The DOS stamp holds only the modification time; the extended times carry the full set.
  fields.dosTime = toDosStamp(entry.times.modification, options.utcTimes).dos;
  appendExtendedTimes(fields.extendedTimes, entry.times, options.utcTimes);
  fields.attributes = entry.attributes;
  if (!entry.isDirectory) {
    if (!addFile(entry, fields)) return false;
  } else {
    fields.flags |= FILE_DIRECTORY;
    // A directory carries no data: its header keeps the default sizes of zero.
    inOrder([this, fields] { writeHeader(encodeBlockHeader(fields)); });
  }
  // Only entries actually queued are counted, so a skipped file does not block a later addComment.
  entriesWritten++;
  return true;
}

void ArchiveWriter::planSolidRun(const std::vector<SourceEntry>& entries) {
  // Only a solid archive with an automatic choice of coder needs the sample.
  if (!packer || !options.solid || options.packer != Packer::automatic) return;
  // Up to 32 KiB from the start of each file, 512 KiB in all.
  constexpr uint64_t kPerFile = 32 << 10, kTotal = 512 << 10;
  std::vector<uint8_t> sample;
  for (const SourceEntry& entry : entries) {
    // Example: twenty 64 KiB files give 32 KiB each, so the sample reaches 512 KiB after sixteen
    // of them and the rest are skipped.
    if (entry.isDirectory || entry.size == 0 || sample.size() >= kTotal) continue;
    int fd = open(entry.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;  // reported when the file itself is added
    try {
      std::vector<uint8_t> head = readUpTo(fd, std::min({entry.size, kPerFile, kTotal - sample.size()}), entry.diskPath);
      sample.insert(sample.end(), head.begin(), head.end());
    } catch (...) {
      // The descriptor is closed before the error goes on.
      close(fd);
      throw;
    }
    close(fd);
  }
  packer->chooseForSolidRun(sample);
}

bool ArchiveWriter::addFile(const SourceEntry& entry, BlockFields& fields) {
  struct Source {
    int fd;
    ~Source() {
      if (fd >= 0) close(fd);
    }
  };
  // Reading should not disturb the source's access time where the system lets us.
  auto source = std::make_shared<Source>(open(entry.diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME));
  // O_NOATIME fails with EPERM when the caller does not own the file; the second open does without
  // it.
  if (source->fd < 0 && errno == EPERM) source->fd = open(entry.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source->fd < 0) {
    options.warn(entry.diskPath + ": " + errnoText() + ", not added");
    return false;
  }
  bool encrypt = !options.password.empty();
  // Unencrypted files that are not packed are streamed from the descriptor when their step runs,
  // never held whole in memory, so the step is queued with zero bytes.
  if ((!packer || entry.size == 0) && !encrypt) {
    // Empty files stay stored, out of the solid stream: the decoder never sees them.
    inOrder([this, source, entry, fields]() mutable { streamStored(source->fd, entry, fields); });
    return true;
  }
  // Otherwise the whole file is read now, once, and shared between the packing worker and the
  // writing step.
  auto data = std::make_shared<const std::vector<uint8_t>>(readUpTo(source->fd, entry.size, entry.diskPath));
  if (data->size() != entry.size) options.warn(entry.diskPath + ": file shrank while being read, stored as read");
  bool pack = packer && !data->empty();
  // The first compressed file starts the solid stream and each later one is marked FILE_SOLID;
  // solidStarted is set at queue time, which matches write time because steps run in order.
  bool solidContinue = pack && options.solid && solidStarted;
  if (solidContinue) fields.flags |= FILE_SOLID;
  if (pack) solidStarted = true;
  // With a pool the file is packed now, on a worker; else when its turn comes.
  std::shared_future<std::vector<uint8_t>> packed;
  if (pack && pool) packed = pool->pack(data);
  inOrder(
      [this, data, pack, packed, solidContinue, encrypt, fields]() mutable {
        std::vector<uint8_t> packedHere;
        // Without a pool the packing happens inside the step, so packer calls follow file order,
        // which a solid stream depends on.
        if (pack && !packed.valid()) packedHere = packer->packFile(*data, solidContinue);
        // mayStore is false for solid archives: the solid stream depends on each packed file, so
        // the packed result is kept even when larger.
        writePacked(fields, *data, packed.valid() ? packed.get() : packedHere, !options.solid, encrypt);
      },
      data->size(), packed.valid());
  return true;
}

// Writes the header with the size from the scan, then the data, then the header
// again with what was really read: same layout, so it fits in place.
void ArchiveWriter::streamStored(int fd, const SourceEntry& entry, BlockFields& fields) {
  // streamStored is reached only without a password, so headers are never encrypted here and the
  // plain header can be rewritten in place.
  if (entry.size >= 0xFFFFFFFFu) fields.flags |= FILE_LARGE_SIZES;
  fields.packedSize = fields.unpackedSize = entry.size;
  uint64_t headerOffset = position;
  std::vector<uint8_t> header = encodeBlockHeader(fields);
  writeHeader(header);

  std::vector<uint8_t> buffer(1 << 20);
  uint32_t crc = 0xFFFFFFFF;
  uint64_t done = 0;
  // Reads stop at the scanned size even if the file has grown.
  while (done < entry.size) {
    size_t want = (size_t)std::min<uint64_t>(buffer.size(), entry.size - done);
    ssize_t got = read(fd, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("read error in " + entry.diskPath + ": " + errnoText());
    if (got == 0) break;
    crc = crc32Update(crc, buffer.data(), (size_t)got);
    write(buffer.data(), (size_t)got);
    done += (size_t)got;
  }
  if (done != entry.size) options.warn(entry.diskPath + ": file shrank while being read, stored as read");
  fields.packedSize = fields.unpackedSize = done;
  fields.dataCrc = ~crc;
  // The flags come from the scanned size and are not recomputed, so the second header has the same
  // length; a file that shrank below 4 GiB keeps FILE_LARGE_SIZES.
  writeAt(headerOffset, encodeBlockHeader(fields));
}

void ArchiveWriter::writePacked(BlockFields& fields, std::span<const uint8_t> data,
                                const std::vector<uint8_t>& packed, bool mayStore, bool encrypt) {
  // Example: 1000 bytes that pack to 1000 are stored when mayStore holds and stay packed in a
  // solid archive; empty packed output always means store.
  bool store = packed.empty() || (mayStore && packed.size() >= data.size());
  std::span<const uint8_t> body = store ? data : std::span<const uint8_t>(packed);
  fields.method = store ? (uint8_t)METHOD_STORED : options.method;
  fields.version = store ? VERSION_STORED : VERSION_PACKED;
  std::vector<uint8_t> encrypted;
  if (encrypt) {
    encrypted = encryptData(fields, body);
    body = encrypted;
  }
  // packedSize is the size after padding, so 17 encrypted bytes are recorded as 32, while
  // unpackedSize stays 17 and the CRC covers the original data.
  fields.packedSize = body.size();
  fields.unpackedSize = data.size();
  fields.dataCrc = crcOf(data);
  // Tested after encryption, since padding can push packedSize past 32 bits.
  if (fields.packedSize > 0xFFFFFFFFu || fields.unpackedSize >= 0xFFFFFFFFu) fields.flags |= FILE_LARGE_SIZES;
  writeHeader(encodeBlockHeader(fields));
  write(body.data(), body.size());
}

void ArchiveWriter::finish(const std::function<void(const std::string& path)>& check) {
  while (!queued.empty()) runFirstQueued();
  std::vector<uint8_t> end = blockStart(BLOCK_END, 0);
  sealHeader(end);
  // The end block goes through writeHeader, so it too is encrypted when headers are.
  writeHeader(end);
  // The data is synced to storage before the new name can replace the output.
  if (fflush(out) != 0 || fsync(fileno(out)) != 0) fail("write error in");
  FILE* f = out;
  // out is cleared before fclose, so the destructor never closes it a second time, even when
  // fclose fails.
  out = nullptr;
  if (fclose(f) != 0) fail("close error in");
  // If check throws, finished stays false and the destructor removes the temporary file.
  if (check) check(tempPath);
  if (rename(tempPath.c_str(), outputPath.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + outputPath + ": " + errnoText());
  }
  finished = true;
}
