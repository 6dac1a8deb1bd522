// Measures the format 2.9 LZ coder against peers on the same data in the same
// run: decoding next to zlib and libdeflate, packed size and packing speed next
// to gzip -9, zstd -19 and xz -9, CRC-32 next to zlib's crc32 and libdeflate_crc32.
//
// Usage: lz_bench [--levels=12345] [--repeat=N] corpus...
// Speeds are MB/s of uncompressed data (1 MB = 10^6 bytes); decoder and CRC
// timings are the best of N interleaved rounds, the packers run once.
#include <libdeflate.h>
#include <unistd.h>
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

#include "bench_support.h"
#include "crypt/crc32.h"
#include "lz_encoder.h"
#include "unpack/stream_decoder.h"

namespace {

// output is the destination for the zlib and libdeflate decoders; ours writes through SinkIo
// instead.
void benchCorpus(const std::string& path, const std::string& levels, int repeat) {
  Bytes data = readFile(path);
  size_t n = data.size();
  Bytes output(n);
  std::printf("\n=== %s: %zu bytes ===\n", path.c_str(), n);

  // CRC-32 on the same buffer.
  uint32_t ourCrc = 0, zlibCrc = 0, libdeflateCrc = 0;
  // zlib and libdeflate take 0 as the starting value and invert internally, while ours is seeded
  // with 0xFFFFFFFF and inverted after, so all three yield the standard CRC-32. CRC gets three
  // times the decoder rounds.
  std::vector<double> crcTimes = bestOfInterleaved(
      {[&] { ourCrc = ~crc32Update(0xFFFFFFFF, data.data(), n); },
       [&] { zlibCrc = crc32(0, data.data(), static_cast<uInt>(n)); },
       [&] { libdeflateCrc = libdeflate_crc32(0, data.data(), n); }},
      repeat * 3);
  // libdeflate time over ours: above 1 means ours is faster.
  double crcToLibdeflate = crcTimes[2] / crcTimes[0];
  std::printf("CRC-32       ours %8.1f MB/s   zlib crc32 %8.1f MB/s   libdeflate_crc32 %8.1f MB/s   "
              "ours/zlib %.2fx   ours/libdeflate %.2fx%s\n",
              megabytesPerSecond(n, crcTimes[0]), megabytesPerSecond(n, crcTimes[1]),
              megabytesPerSecond(n, crcTimes[2]), crcTimes[1] / crcTimes[0], crcToLibdeflate,
              ourCrc == zlibCrc && ourCrc == libdeflateCrc ? "" : "   (VALUES DIFFER)");

  // Packing: the peers' programs once each, then ours at each level.
  ToolResult gzip = runTool("gzip -9 -c", path, n);
  // -T1 holds zstd and xz to one thread.
  ToolResult zstd = runTool("zstd -19 -T1 -q -c", path, n);
  ToolResult xz = runTool("xz -9 -T1 -c", path, n);
  std::printf("peers pack   gzip -9 %10zu bytes %6.2f MB/s   zstd -19 %10zu bytes %6.2f MB/s   xz -9 %10zu bytes %6.2f MB/s\n",
              gzip.size, gzip.speed, zstd.size, zstd.speed, xz.size, xz.speed);
  struct Packed {
    int level;
    Bytes bytes;
    double speed;
  };
  std::vector<Packed> ours;
  for (char c : levels) {
    // Characters outside '1'..'5' are skipped, so --levels=35 packs at levels 3 and 5 only, in
    // that order.
    int level = c - '0';
    if (level < 1 || level > 5) continue;
    Packed packed{level, {}, 0};
    // Each level is packed and timed once.
    double time = seconds([&] { packed.bytes = LzEncoder(static_cast<LzLevel>(level)).encodeFile(data, false); });
    packed.speed = megabytesPerSecond(n, time);
    ours.push_back(std::move(packed));
  }

  // Decoding: the peers each on their own packed form, ours on each level's output.
  uLongf zlibSize = compressBound(n);
  // compressBound is the worst-case size; compress2 lowers zlibSize to the real length, which the
  // resize then keeps.
  Bytes zlibPacked(zlibSize);
  compress2(zlibPacked.data(), &zlibSize, data.data(), n, 9);
  zlibPacked.resize(zlibSize);
  // Level 12 is libdeflate's highest. Its compress returns 0 if the result does not fit, which the
  // bound rules out.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
  Bytes deflatePacked(libdeflate_deflate_compress_bound(compressor, n));
  deflatePacked.resize(libdeflate_deflate_compress(compressor, data.data(), n, deflatePacked.data(), deflatePacked.size()));
  libdeflate_free_compressor(compressor);
  // The decompressor is used by the timed lambda and by the check, so it is freed only after both.
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // Timed runs decode only; each result is checked once, untimed.
  std::vector<std::function<void()>> decoders = {
      [&] {
        // uncompress overwrites outSize, so it is reset to the buffer size on each call.
        uLongf outSize = n;
        uncompress(output.data(), &outSize, zlibPacked.data(), zlibPacked.size());
      },
      [&] {
        // With a null actual-size pointer, libdeflate succeeds only if the output is exactly n
        // bytes.
        libdeflate_deflate_decompress(decompressor, deflatePacked.data(), deflatePacked.size(), output.data(), n, nullptr);
      }};
  for (size_t i = 0; i < ours.size(); ++i) {
    // i is copied into each lambda; a reference would read the loop variable after the loop ends.
    decoders.push_back([&, i] { decodeOurs(ours[i].bytes, data, false); });
  }
  // Times follow the order of decoders: [0] zlib, [1] libdeflate, then [2 + i] for ours[i].
  std::vector<double> decodeTimes = bestOfInterleaved(decoders, repeat);
  // output is zeroed before each check so bytes left by the timed runs cannot make a wrong decode
  // pass.
  std::fill(output.begin(), output.end(), 0);
  decoders[0]();
  bool inflateOk = output == data;
  std::fill(output.begin(), output.end(), 0);
  decoders[1]();
  bool libdeflateOk = output == data;
  std::vector<bool> oursOk;
  for (const Packed& packed : ours) oursOk.push_back(decodeOurs(packed.bytes, data, true));
  libdeflate_free_decompressor(decompressor);
  double inflateSpeed = megabytesPerSecond(n, decodeTimes[0]), libdeflateSpeed = megabytesPerSecond(n, decodeTimes[1]);
  std::printf("peers decode zlib inflate (level 9 data) %7.1f MB/s%s   libdeflate (level 12 data) %7.1f MB/s%s\n",
              inflateSpeed, inflateOk ? "" : " (WRONG OUTPUT)", libdeflateSpeed, libdeflateOk ? "" : " (WRONG OUTPUT)");

  std::printf("\n%-8s %10s %6s | %7s %7s %7s | %8s %7s %7s %7s | %8s %7s %7s\n", "level", "packed", "%", "/gzip9",
              "/zstd19", "/xz9", "pack MB/s", "/gzip9", "/zstd19", "/xz9", "unp MB/s", "/zlib", "/libdefl");
  // Indexed by the level digit, 1 to 5.
  static const char* names[] = {"", "fastest", "fast", "normal", "good", "best"};
  size_t bestSize = 0;
  // These stay 0 when level 3 is not among --levels, and the decoding target line below is then
  // skipped.
  double normalToZlib = 0, normalToLibdeflate = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const Packed& packed = ours[i];
    double decodeSpeed = megabytesPerSecond(n, decodeTimes[2 + i]);
    std::printf("%-8s %10zu %6.2f | %7.3f %7.3f %7.3f | %8.2f %7.3f %7.3f %7.3f | %8.1f %7.2f %7.2f%s\n",
                names[packed.level], packed.bytes.size(), 100.0 * packed.bytes.size() / n,
                double(packed.bytes.size()) / gzip.size, double(packed.bytes.size()) / zstd.size,
                double(packed.bytes.size()) / xz.size, packed.speed, packed.speed / gzip.speed,
                packed.speed / zstd.speed, packed.speed / xz.speed, decodeSpeed, decodeSpeed / inflateSpeed,
                decodeSpeed / libdeflateSpeed, oursOk[i] ? "" : "   ROUND TRIP FAILED");
    // bestSize stays 0 unless level 5 was packed, which also skips the last target line.
    if (packed.level == 5) bestSize = packed.bytes.size();
    if (packed.level == 3) {
      normalToZlib = decodeSpeed / inflateSpeed;
      normalToLibdeflate = decodeSpeed / libdeflateSpeed;
    }
  }
  std::printf("\ntargets: CRC-32 >= 0.9x libdeflate_crc32: %.3fx %s\n", crcToLibdeflate, verdict(crcToLibdeflate >= 0.9));
  if (normalToZlib != 0) {
    std::printf("targets: decoding >= 1.5x zlib inflate: %.3fx %s; >= 0.8x libdeflate: %.3fx %s (normal level data)\n",
                normalToZlib, verdict(normalToZlib >= 1.5), normalToLibdeflate, verdict(normalToLibdeflate >= 0.8));
  }
  if (bestSize != 0) {
    double toXz = double(bestSize) / xz.size, toGzip = double(bestSize) / gzip.size;
    // 100 * (1 - toGzip) turns the ratio into a saving: 0.75 prints 25.0 % smaller and meets the
    // 0.8 limit.
    std::printf("targets: best <= 1.15x xz -9: %.3fx %s; >= 20%% smaller than gzip -9: %.1f%% smaller %s\n", toXz,
                verdict(toXz <= 1.15), 100 * (1 - toGzip), verdict(toGzip <= 0.8));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string levels = "12345";
  int repeat = 3;
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--levels=", 0) == 0) {
      // Everything after "--levels=" is kept; bad characters are skipped later in benchCorpus.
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
  for (const std::string& path : corpora) benchCorpus(path, levels, repeat);
  return 0;
}
