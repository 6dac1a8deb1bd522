// Measures the format 2.9 LZ coder against peers on the same data in the same
// run: decoding next to zlib and libdeflate, packed size and packing speed next
// to gzip -9, zstd -19 and xz -9, CRC-32 next to zlib's crc32.
//
// Usage: lz_bench [--levels=12345] [--repeat=N] corpus...
// Speeds are MB/s of uncompressed data (1 MB = 10^6 bytes); each timing is the
// best of N runs, except the packers, which run once.
#include <libdeflate.h>
#include <zlib.h>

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

#include "crypt/crc32.h"
#include "lz_encoder.h"
#include "unpack/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

double seconds(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestOf(int repeat, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeat; ++i) best = std::min(best, seconds(run));
  return best;
}

double megabytesPerSecond(size_t bytes, double time) { return bytes / time / 1e6; }

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packed bytes in, unpacked bytes straight into a preallocated buffer.
class BufferIo : public UnpackIo {
 public:
  BufferIo(const Bytes& packed, Bytes& output) : packed_(packed), output_(output) {}
  int readPacked(byte* buffer, int count) override {
    size_t n = std::min<size_t>(count, packed_.size() - readPos_);
    std::memcpy(buffer, packed_.data() + readPos_, n);
    readPos_ += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const byte* buffer, size_t count) override {
    size_t n = std::min(count, output_.size() - written_);
    std::memcpy(output_.data() + written_, buffer, n);
    written_ += n;
  }
  size_t written() const { return written_; }

 private:
  const Bytes& packed_;
  Bytes& output_;
  size_t readPos_ = 0, written_ = 0;
};

// Decodes packed into output; false when the result differs from expected.
bool decodeOurs(const Bytes& packed, const Bytes& expected, Bytes& output) {
  BufferIo io(packed, output);
  StreamDecoder decoder(&io);
  decoder.prepareWindow();
  decoder.destinationSize = expected.size();
  decoder.decodeFile(29, false);
  return io.written() == expected.size() && output == expected;
}

struct ToolResult {
  size_t size = 0;
  double speed = 0;  // MB/s of input
};

// Runs a command-line packer once on the corpus file.
ToolResult runTool(const std::string& command, const std::string& path, size_t inputSize) {
  std::string outPath = std::filesystem::temp_directory_path() / "lz_bench_tool.out";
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

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void benchCorpus(const std::string& path, const std::string& levels, int repeat) {
  Bytes data = readFile(path);
  size_t n = data.size();
  Bytes output(n);
  std::printf("\n=== %s: %zu bytes ===\n", path.c_str(), n);

  // CRC-32 on the same buffer.
  uint32_t ourCrc = 0, zlibCrc = 0;
  double ourCrcTime = bestOf(repeat * 3, [&] { ourCrc = ~crc32Update(0xFFFFFFFF, data.data(), n); });
  double zlibCrcTime = bestOf(repeat * 3, [&] { zlibCrc = crc32(0, data.data(), static_cast<uInt>(n)); });
  std::printf("CRC-32       ours %8.1f MB/s   zlib crc32 %8.1f MB/s   ours/zlib %.2fx%s\n",
              megabytesPerSecond(n, ourCrcTime), megabytesPerSecond(n, zlibCrcTime), zlibCrcTime / ourCrcTime,
              ourCrc == zlibCrc ? "" : "   (VALUES DIFFER)");

  // Peers' decoders, each on its own packed form of the corpus.
  uLongf zlibSize = compressBound(n);
  Bytes zlibPacked(zlibSize);
  compress2(zlibPacked.data(), &zlibSize, data.data(), n, 9);
  zlibPacked.resize(zlibSize);
  double inflateTime = bestOf(repeat, [&] {
    uLongf outSize = n;
    uncompress(output.data(), &outSize, zlibPacked.data(), zlibPacked.size());
  });
  bool inflateOk = output == data;

  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  Bytes deflatePacked(libdeflate_deflate_compress_bound(compressor, n));
  deflatePacked.resize(libdeflate_deflate_compress(compressor, data.data(), n, deflatePacked.data(), deflatePacked.size()));
  libdeflate_free_compressor(compressor);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  double libdeflateTime = bestOf(repeat, [&] {
    libdeflate_deflate_decompress(decompressor, deflatePacked.data(), deflatePacked.size(), output.data(), n, nullptr);
  });
  libdeflate_free_decompressor(decompressor);
  bool libdeflateOk = output == data;
  double inflateSpeed = megabytesPerSecond(n, inflateTime), libdeflateSpeed = megabytesPerSecond(n, libdeflateTime);
  std::printf("peers decode zlib inflate (level 9 data) %7.1f MB/s%s   libdeflate (level 12 data) %7.1f MB/s%s\n",
              inflateSpeed, inflateOk ? "" : " (WRONG OUTPUT)", libdeflateSpeed, libdeflateOk ? "" : " (WRONG OUTPUT)");

  ToolResult gzip = runTool("gzip -9 -c", path, n);
  ToolResult zstd = runTool("zstd -19 -T1 -q -c", path, n);
  ToolResult xz = runTool("xz -9 -T1 -c", path, n);
  std::printf("peers pack   gzip -9 %10zu bytes %6.2f MB/s   zstd -19 %10zu bytes %6.2f MB/s   xz -9 %10zu bytes %6.2f MB/s\n",
              gzip.size, gzip.speed, zstd.size, zstd.speed, xz.size, xz.speed);

  std::printf("\n%-8s %10s %6s | %7s %7s %7s | %8s %7s %7s %7s | %8s %7s %7s\n", "level", "packed", "%", "/gzip9",
              "/zstd19", "/xz9", "pack MB/s", "/gzip9", "/zstd19", "/xz9", "unp MB/s", "/zlib", "/libdefl");
  static const char* names[] = {"", "fastest", "fast", "normal", "good", "best"};
  size_t bestSize = 0;
  double bestDecodeRatioZlib = 0, bestDecodeRatioLibdeflate = 0;
  for (char c : levels) {
    int level = c - '0';
    if (level < 1 || level > 5) continue;
    Bytes packed;
    double packTime = seconds([&] { packed = LzEncoder(static_cast<LzLevel>(level)).encodeFile(data, false); });
    bool ok = true;
    double decodeTime = bestOf(repeat, [&] { ok = decodeOurs(packed, data, output) && ok; });
    double packSpeed = megabytesPerSecond(n, packTime), decodeSpeed = megabytesPerSecond(n, decodeTime);
    std::printf("%-8s %10zu %6.2f | %7.3f %7.3f %7.3f | %8.2f %7.3f %7.3f %7.3f | %8.1f %7.2f %7.2f%s\n", names[level],
                packed.size(), 100.0 * packed.size() / n, double(packed.size()) / gzip.size,
                double(packed.size()) / zstd.size, double(packed.size()) / xz.size, packSpeed, packSpeed / gzip.speed,
                packSpeed / zstd.speed, packSpeed / xz.speed, decodeSpeed, decodeSpeed / inflateSpeed,
                decodeSpeed / libdeflateSpeed, ok ? "" : "   ROUND TRIP FAILED");
    if (level == 5) bestSize = packed.size();
    if (level == 3 || bestDecodeRatioZlib == 0) {
      bestDecodeRatioZlib = decodeSpeed / inflateSpeed;
      bestDecodeRatioLibdeflate = decodeSpeed / libdeflateSpeed;
    }
    std::fflush(stdout);
  }
  std::printf("\ntargets: decoding >= 1.5x zlib inflate: %.2fx %s; >= 0.8x libdeflate: %.2fx %s (normal level data)\n",
              bestDecodeRatioZlib, verdict(bestDecodeRatioZlib >= 1.5), bestDecodeRatioLibdeflate,
              verdict(bestDecodeRatioLibdeflate >= 0.8));
  if (bestSize != 0) {
    double toXz = double(bestSize) / xz.size, toGzip = double(bestSize) / gzip.size;
    std::printf("targets: best <= 1.15x xz -9: %.3fx %s; >= 20%% smaller than gzip -9: %.1f%% smaller %s\n", toXz,
                verdict(toXz <= 1.15), 100 * (1 - toGzip), verdict(toGzip <= 0.8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string levels = "12345";
  int repeat = 3;
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--levels=", 0) == 0) {
      levels = arg.substr(9);
    } else if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else {
      corpora.push_back(arg);
    }
  }
  if (corpora.empty()) {
    std::fprintf(stderr, "usage: lz_bench [--levels=12345] [--repeat=N] corpus...\n");
    return 2;
  }
  crc32Init();
  for (const std::string& path : corpora) benchCorpus(path, levels, repeat);
  return 0;
}
