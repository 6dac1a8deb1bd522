/*
 * Gives the kexpack tests a throwaway folder, whole-file reads and writes, a way to run the
 * kexpack binary with its output captured, and a parser that splits an archive into its blocks.
 * ScratchDir creates a unique folder under the system temp directory and deletes it, with
 * everything in it, when it goes out of scope. runKexpack keeps the child's stdout and stderr in
 * files inside such a folder and reads them back after the child has exited. walkBlocks finds the
 * marker and steps from header to header by each header's own size; for the two block types with
 * data, it also skips the packed data.
 */
#include "kexpack_test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crypt/crc32.h"

// mkdtemp edits the trailing XXXXXX of templ's buffer in place. path is set only after the folder
// exists, and a failure throws, so no object is left to clean up.
ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "kexpack-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

// Every filesystem call here takes an error_code, so the destructor never throws; any error is
// ignored and removal goes as far as it can.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only files and folders must become writable before they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The owner bits are added rather than set, so the other permission bits stay as they were.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

// Creates or truncates the file. The stream state is checked only after the write, so a failed
// open also ends in the exception.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The stream's failure is not checked, so a missing file gives an empty string rather than an
// error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

// The parent waits only for its own child. Exit code 126 means the chdir failed and 127 means
// execv failed; both arrive in status like any other code.
RunResult runKexpack(const std::vector<std::string>& args, const std::string& cwd) {
  ScratchDir capture;
  // Both capture files live in the capture folder, which is removed only when this function
  // returns, after both have been read.
  std::string outPath = capture / "out", errPath = capture / "err";
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Runs in the child after the dup2 calls, so the test process keeps its own folder. An empty
    // cwd keeps the inherited folder.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    // argv[0] is the binary's path, and each argument follows as given. The pointers stay valid
    // because the child either becomes the new program or calls _exit without leaving this block.
    argv.push_back((char*)KEXPACK_PATH);
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    execv(KEXPACK_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // A normal exit gives its own code. Death by a signal gives 128 plus the signal number, as
  // shells report it, so a crash never reads as status 0.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

// Reads 1 to 4 bytes of b, starting at at, as a little-endian value; for example, bytes 0x34 0x12
// with bytes=2 give 0x1234. Callers keep at + bytes within b.
static uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)b[at + i] << (8 * i);
  return v;
}

std::vector<RawBlock> walkBlocks(const std::string& archive) {
  static const char marker[] = "Kex!\x1a\x07";
  // The explicit length 7 takes the six visible characters and the literal's terminating zero
  // byte, so the zero byte is part of the match.
  size_t pos = archive.find(std::string(marker, 7));
  if (pos == std::string::npos) throw std::runtime_error("no marker");
  pos += 7;
  std::vector<RawBlock> blocks;
  // The first 7 bytes of each header are fixed: a CRC at 0-1, the type at 2, the flags at 3-4 and
  // the header's own size at 5-6. A size below 7, or one that runs past the end of the input,
  // throws instead of looping.
  while (pos + 7 <= archive.size()) {
    RawBlock block;
    block.offset = pos;
    size_t size = (uint8_t)archive[pos + 5] | (uint8_t)archive[pos + 6] << 8;
    if (size < 7 || pos + size > archive.size()) throw std::runtime_error("bad header size");
    block.header.assign(archive.begin() + (long)pos, archive.begin() + (long)(pos + size));
    const std::vector<uint8_t>& h = block.header;
    block.type = h[2];
    block.flags = (uint16_t)le(h, 3, 2);
    // The stored value must equal the low 16 bits of the CRC-32 over the header from the type byte
    // onwards, which leaves out the two CRC bytes. A mismatch is recorded, not thrown, so tests
    // can assert on it.
    block.crcMatches = le(h, 0, 2) == ((~crc32Update(0xFFFFFFFF, h.data() + 2, h.size() - 2)) & 0xFFFF);
    pos += size;
    // In the tests, 0x74 blocks hold files and folders and 0x7A holds the comment. Only these two
    // types carry the fields at 7..31 and data after the header, so pos also moves past packedSize
    // bytes.
    if (block.type == 0x74 || block.type == 0x7A) {
      block.packedSize = le(h, 7, 4);
      block.unpackedSize = le(h, 11, 4);
      block.host = h[15];
      block.dataCrc = le(h, 16, 4);
      block.dosTime = le(h, 20, 4);
      block.version = h[24];
      block.method = h[25];
      size_t nameLength = le(h, 26, 2);
      block.attributes = le(h, 28, 4);
      size_t nameAt = 32;
      // With flag 0x0100 set, the high 32 bits of both sizes sit at 32 and 36, and the name moves
      // to 40. For example, a packed size of 0x123456789 is stored as 0x23456789 low and 1 high.
      if (block.flags & 0x0100) {
        block.packedSize |= (uint64_t)le(h, 32, 4) << 32;
        block.unpackedSize |= (uint64_t)le(h, 36, 4) << 32;
        nameAt = 40;
      }
      block.name.assign(h.begin() + (long)nameAt, h.begin() + (long)(nameAt + nameLength));
      // Lets tests locate whatever bytes follow the name inside the header.
      block.afterName = nameAt + nameLength;
      pos += block.packedSize;
    }
    blocks.push_back(block);
    // Stopping at the end block means bytes after it are never parsed as blocks. Without an end
    // block, the walk ends when fewer than 7 bytes remain.
    if (block.type == 0x7B) break;
  }
  return blocks;
}
