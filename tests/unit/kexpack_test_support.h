// Helpers for the kexpack tests: scratch folders, files, running the binary,
// and a walk over the blocks of an archive we wrote.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
void makeDirs(const std::string& path);

struct RunResult {
  int status = -1;
  std::string out, err;
};
// Runs kexpack with args in folder cwd (empty: current), stdin from /dev/null.
RunResult runKexpack(const std::vector<std::string>& args, const std::string& cwd = "");

// One block as a test sees it.
struct RawBlock {
  uint64_t offset = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> header;  // the whole header
  uint64_t packedSize = 0, unpackedSize = 0;
  uint8_t version = 0, method = 0, host = 0;
  uint32_t dataCrc = 0, dosTime = 0, attributes = 0;
  std::string name;
  size_t afterName = 0;  // offset in header of what follows the name
  bool crcMatches = false;
};
// Walks the blocks of the archive that starts at the first marker; stops at the end block.
std::vector<RawBlock> walkBlocks(const std::string& archive);
