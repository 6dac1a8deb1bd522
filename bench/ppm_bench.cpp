// PPM benchmark: our PPM encoder and decoder against Debian's python3-ppmd
// (the same model variant, another range coder) at the same order and memory,
// sizes against xz -9, and kexpack's `best` (LZ or PPM chosen piece by piece)
// against xz -9. Speeds are process CPU time, ours and the peer's alike: the
// machine is shared and wall time moves with its load.
#include <time.h>

#include "bench_support.h"
#include "file_packer.h"
#include "ppm_encoder.h"

namespace {

// Counts CPU time of all threads of this process only; the xz and peer child processes are not
// included.
double cpuSeconds(const std::function<void()>& run) {
  struct timespec a, b;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  run();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  // A negative nanosecond difference is offset by the seconds part: 1.9 s to 2.1 s gives 1 +
  // (-0.8e9 * 1e-9) = 0.2 s.
  return (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
}

struct PeerResult {
  size_t size = 0;
  double packSeconds = 0, unpackSeconds = 0;
  bool ok = false;
};

// The peer script gets the corpus, order, memory and repeat count. It must print four fields:
// packed size, pack seconds, unpack seconds and a verdict word.
PeerResult runPeer(const std::string& path, const PpmParams& params, int repeat) {
  std::string line = std::string("/usr/bin/python3 '") + PEER_SCRIPT + "' '" + path + "' " +
                     std::to_string(params.order) + " " + std::to_string(params.memoryMiB) + " " +
                     std::to_string(repeat);
  PeerResult r;
  FILE* p = popen(line.c_str(), "r");
  // Starting empty makes ok false when the scan fails; %15s leaves room for the terminator in 16
  // bytes.
  char verdictText[16] = "";
  if (!p || std::fscanf(p, "%zu %lf %lf %15s", &r.size, &r.packSeconds, &r.unpackSeconds, verdictText) != 4) {
    std::fprintf(stderr, "failed: %s (python3-ppmd installed?)\n", line.c_str());
  }
  if (p) pclose(p);
  r.ok = std::strcmp(verdictText, "ok") == 0;
  return r;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void benchCorpus(const std::string& path, const PpmParams& params, int repeat) {
  Bytes data = readFile(path);
  size_t n = data.size();
  std::printf("\n=== %s: %zu bytes; PPM order %u, %u MiB ===\n", path.c_str(), n, params.order, params.memoryMiB);
  ToolResult xz = runTool("xz -9 -T1 -c", path, n);

  Bytes packed;
  // Packing runs once; unpacking keeps the fastest of repeat runs, and both use CPU time like the
  // peer.
  double packTime = cpuSeconds([&] { packed = PpmEncoder(params).encodeFile(data, false); });
  double unpackTime = 1e30;
  for (int i = 0; i < repeat; i++) unpackTime = std::min(unpackTime, cpuSeconds([&] { decodeOurs(packed, data, false); }));
  bool ok = decodeOurs(packed, data, true);
  PeerResult peer = runPeer(path, params, repeat);

  Bytes best;
  // The automatic packer at the best level chooses LZ or PPM piece by piece, using the same PPM
  // parameters as the plain PPM run.
  PackerOptions automatic;
  automatic.level = LzLevel::best;
  automatic.packer = Packer::automatic;
  automatic.ppm = params;
  FilePacker packer(automatic);
  double bestTime = seconds([&] { best = packer.packFile(data, false); });
  bool bestOk = decodeOurs(best, data, true);

  // lastPpmBytes gives the part of the input the automatic packer put in PPM blocks, shown as a
  // percentage of n.
  std::printf("sizes: xz -9 %zu, PPM ours %zu (%.3f of xz -9)%s, peer %zu (%.3f of xz -9), best %zu (%.3f of xz -9, "
              "%.0f %% in PPM blocks, %.1f MB/s)%s\n",
              xz.size, packed.size(), (double)packed.size() / xz.size, ok ? "" : " WRONG", peer.size,
              (double)peer.size / xz.size, best.size(), (double)best.size() / xz.size,
              100.0 * packer.lastPpmBytes() / n, megabytesPerSecond(n, bestTime), bestOk ? "" : " WRONG");
  std::printf("PPM packing MB/s: ours %.2f, peer %.2f (%.2fx)\n", megabytesPerSecond(n, packTime),
              megabytesPerSecond(n, peer.packSeconds), peer.packSeconds / packTime);
  std::printf("PPM unpacking MB/s: ours %.2f, peer %.2f%s (%.2fx)\n", megabytesPerSecond(n, unpackTime),
              megabytesPerSecond(n, peer.unpackSeconds), peer.ok ? "" : " WRONG", peer.unpackSeconds / unpackTime);
  std::printf("target: PPM decoding >= 1.0x the peer: %.2fx %s\n", peer.unpackSeconds / unpackTime,
              verdict(peer.unpackSeconds / unpackTime >= 1.0));
  // Corpus-specific targets are chosen by the path: "text" or "mixed" anywhere in it.
  if (path.find("text") != std::string::npos) {
    std::printf("target: PPM on text <= 0.9x xz -9: %.3f %s\n", (double)packed.size() / xz.size,
                verdict(packed.size() <= 0.9 * xz.size));
  }
  if (path.find("mixed") != std::string::npos) {
    std::printf("target: best on mixed <= 1.0x xz -9: %.3f %s\n", (double)best.size() / xz.size,
                verdict(best.size() <= xz.size));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines show as they come: a run takes minutes
  PpmParams params;
  int repeat = 3;
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--order=", 0) == 0) {
      // stoul throws on a value it cannot read, ending the run.
      params.order = std::stoul(arg.substr(8));
    } else if (arg.rfind("--memory=", 0) == 0) {
      params.memoryMiB = std::stoul(arg.substr(9));
    } else if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::stoi(arg.substr(9));
    } else {
      corpora.push_back(arg);
    }
  }
  // An order outside what ppmOrderValid accepts is rejected up front, before any corpus is read.
  if (corpora.empty() || !ppmOrderValid(params.order)) {
    std::fprintf(stderr, "usage: ppm_bench [--order=N] [--memory=MiB] [--repeat=N] CORPUS...\n");
    return 2;
  }
  for (const std::string& path : corpora) benchCorpus(path, params, repeat);
  return 0;
}
