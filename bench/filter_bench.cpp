// Measures what the filters give on a corpus: packed size with and without
// them next to xz's x86 filter, decoding speed with and without them, and the
// time the filter machine takes.
//
// Usage: filter_bench [--level=1..5] [--repeat=N] corpus...
#include <map>
#include <optional>

#include "bench_support.h"
#include "filter_programs.h"
#include "filter_transforms.h"
#include "lz_encoder.h"
#include "unpack/filter_vm.h"

namespace {

// Indexed by level; main clamps the level to 1..5, so index 0 is never printed.
const char* const kLevelNames[] = {"", "fastest", "fast", "normal", "good", "best"};

// The machine's work on the decoded side: each block copied into its memory
// and run with the program kexpack sends for it (native when recognised) and
// the block's parameters.
double filterMachineSeconds(const Bytes& data, int repeat, StandardFilter* type) {
  // With no filter chosen, the result is 0 and type keeps the caller's STANDARD_NONE.
  std::optional<FilterPlan> plan = chooseFilter(data);
  if (!plan) return 0;
  *type = plan->type;
  std::vector<FilterBlock> blocks;
  // blocks receives the offset, length and plan of each filtered region of the returned bytes.
  Bytes filtered = applyFilter(*plan, data, blocks);
  FilterVm vm;
  vm.init();
  vm.allocateMemory();
  // try_emplace is fresh only on a type's first block, so each program is prepared once, outside
  // the timing.
  std::map<StandardFilter, VmProgram> programs;
  for (const FilterBlock& b : blocks) {
    auto [it, fresh] = programs.try_emplace(b.plan.type);
    if (!fresh) continue;
    it->second.init();
    const Bytes& code = standardFilterProgram(b.plan.type);
    vm.prepareProgram(code.data(), static_cast<uint32_t>(code.size()), &it->second);
  }
  double best = 1e30;
  for (int round = 0; round < repeat; ++round) {
    best = std::min(best, seconds([&] {
      for (const FilterBlock& b : blocks) {
        VmProgram& program = programs[b.plan.type];
        // Copying the block into machine memory is part of the timed work, as it would be when
        // decoding.
        std::memcpy(vm.memory(), filtered.data() + b.offset, b.length);
        // The plan's parameters fill the first registers; registers 3, 4 and 6 are then set to the
        // global address, the block length and the block offset.
        std::copy(b.plan.params.begin(), b.plan.params.end(), program.initialRegisters);
        program.initialRegisters[3] = VM_GLOBAL_ADDRESS;
        program.initialRegisters[4] = b.length;
        program.initialRegisters[6] = b.offset;
        // The global area is cut back to its fixed size and zeroed on each run. Registers 0..6 are
        // then stored at 4-byte steps, little-endian, followed by the output size.
        program.globalData.resize(VM_GLOBAL_FIXED);
        std::memset(program.globalData.items, 0, VM_GLOBAL_FIXED);
        for (int i = 0; i < 7; ++i) storeLE32(program.globalData.items + 4 * i, program.initialRegisters[i]);
        storeLE32(program.globalData.items + VM_GLOBAL_OUTPUT_SIZE, b.length);
        vm.executeProgram(&program);
      }
    }));
  }
  for (auto& entry : programs) entry.second.release();
  vm.release();
  return best;
}

void benchCorpus(const std::string& path, int level, int repeat) {
  Bytes data = readFile(path);
  size_t n = data.size();
  std::printf("\n=== %s: %zu bytes, level %s ===\n", path.c_str(), n, kLevelNames[level]);
  // Two xz runs: the x86-filtered one is compared with ours with filters, the plain one with ours
  // without.
  ToolResult xz = runTool("xz --x86 --lzma2=preset=9e -T1 -c", path, n);
  ToolResult xzPlain = runTool("xz -9 -T1 -c", path, n);
  Bytes withFilters, without;
  double packWith = seconds([&] { withFilters = LzEncoder(static_cast<LzLevel>(level), true).encodeFile(data, false); });
  double packWithout = seconds([&] { without = LzEncoder(static_cast<LzLevel>(level), false).encodeFile(data, false); });
  std::printf("packed       xz --x86 -9e %10zu   xz -9 %10zu   ours with filters %10zu (%.2f MB/s)   without %10zu (%.2f MB/s)\n",
              xz.size, xzPlain.size, withFilters.size(), megabytesPerSecond(n, packWith), without.size(),
              megabytesPerSecond(n, packWithout));
  // Below 1 means ours with filters is smaller than xz with its x86 filter.
  double ratio = double(withFilters.size()) / xz.size;
  std::printf("sizes        with/xz --x86 %.3f   without/xz -9 %.3f   with/without %.3f\n", ratio,
              double(without.size()) / xzPlain.size, double(withFilters.size()) / without.size());

  // times[0] is the decode with filters and times[1] the one without; the checks follow, untimed.
  std::vector<double> times = bestOfInterleaved(
      {[&] { decodeOurs(withFilters, data, false); }, [&] { decodeOurs(without, data, false); }}, repeat);
  bool okWith = decodeOurs(withFilters, data, true), okWithout = decodeOurs(without, data, true);
  double speedWith = megabytesPerSecond(n, times[0]), speedWithout = megabytesPerSecond(n, times[1]);
  StandardFilter type = STANDARD_NONE;
  double vm = filterMachineSeconds(data, repeat, &type);
  std::printf("decode       with filters %7.1f MB/s%s   without %7.1f MB/s%s   with/without %.3fx\n", speedWith,
              okWith ? "" : " (WRONG OUTPUT)", speedWithout, okWithout ? "" : " (WRONG OUTPUT)", speedWith / speedWithout);
  // The share uses times[0], the decode with filters, as the whole; vm is 0 when no filter was
  // chosen.
  std::printf("filter VM    type %d: %.1f ms for the corpus (%.0f MB/s), %.1f %% of decoding with filters\n", type,
              vm * 1e3, vm > 0 ? megabytesPerSecond(n, vm) : 0.0, 100 * vm / times[0]);
  std::printf("targets: with filters <= 1.0x xz --x86 -9e: %.3fx %s; decoding with filters >= 0.9x without: %.3fx %s\n",
              ratio, verdict(ratio <= 1.0), speedWith / speedWithout, verdict(speedWith / speedWithout >= 0.9));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int level = 5, repeat = 3;
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--level=", 0) == 0) {
      // Out-of-range levels are clamped: --level=9 gives 5 and --level=0 gives 1.
      level = std::clamp(std::atoi(arg.c_str() + 8), 1, 5);
    } else if (arg.rfind("--repeat=", 0) == 0) {
      repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else {
      corpora.push_back(arg);
    }
  }
  if (corpora.empty()) {
    std::fprintf(stderr, "usage: filter_bench [--level=1..5] [--repeat=N] corpus...\n");
    return 2;
  }
  for (const std::string& path : corpora) benchCorpus(path, level, repeat);
  return 0;
}
