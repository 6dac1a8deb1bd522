// What both benchmarks need: timing, the corpus file, our decoder fed from a
// buffer, and a command-line packer run on the corpus.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "unpack/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

double seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytesPerSecond(size_t bytes, double time) { return bytes / time / 1e6; }

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packed bytes in; unpacked bytes are taken where the decoder hands them out
// (its window), as a file writer would take them. Checking compares them with
// the expected bytes; timed runs only count them, the way the peers' timed
// runs only write their output buffer.
class SinkIo : public UnpackIo {
 public:
  SinkIo(const Bytes& packed, const Bytes& expected, bool check)
      : packed_(packed), expected_(expected), check_(check) {}
  int readPacked(byte* buffer, int count) override {
    size_t n = std::min<size_t>(count, packed_.size() - readPos_);
    std::memcpy(buffer, packed_.data() + readPos_, n);
    readPos_ += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const byte* buffer, size_t count) override {
    if (check_) same_ = same_ && written_ + count <= expected_.size() &&
                        std::memcmp(expected_.data() + written_, buffer, count) == 0;
    written_ += count;
  }
  bool matches() const { return same_ && written_ == expected_.size(); }

 private:
  const Bytes& packed_;
  const Bytes& expected_;
  const bool check_;
  size_t readPos_ = 0, written_ = 0;
  bool same_ = true;
};

// Decodes packed; with check, false when the result differs from expected.
bool decodeOurs(const Bytes& packed, const Bytes& expected, bool check) {
  SinkIo io(packed, expected, check);
  StreamDecoder decoder(&io);
  decoder.prepareWindow();
  decoder.destinationSize = expected.size();
  decoder.decodeFile(29, false);
  return io.matches();
}

struct ToolResult {
  size_t size = 0;
  double speed = 0;  // MB/s of input
};

// Runs a command-line packer once on the corpus file.
ToolResult runTool(const std::string& command, const std::string& path, size_t inputSize) {
  // Named after the process: two benchmarks may run at once.
  std::string outPath = std::filesystem::temp_directory_path() / ("bench_tool." + std::to_string(getpid()));
  std::string line = command + " < '" + path + "' > '" + outPath + "'";
  ToolResult result;
  double time = seconds([&] {
    if (std::system(line.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", line.c_str());
  });
  result.size = std::filesystem::file_size(outPath);
  result.speed = megabytesPerSecond(inputSize, time);
  std::filesystem::remove(outPath);
  return result;
}

}  // namespace
