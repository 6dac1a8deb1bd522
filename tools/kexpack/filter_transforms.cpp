#include "filter_transforms.h"

#include <algorithm>
#include <cstring>

#include "filter_media.h"
#include "lz_encoder.h"
#include "unpack/filter_vm.h"

namespace {

// Blocks stay below the limits of the native routines: in-place filters
// below the global area, those writing behind the block below half of it.
constexpr uint32_t kInPlaceBlock = 0x3C000 - 0x400;
constexpr uint32_t kBehindBlock = 0x1E000 - 0x400;

// Text: a sample is packed with and without the capital escapes, and the
// escapes must save this share to be used.
constexpr size_t kUpcaseSample = 256 * 1024;
constexpr double kUpcaseGain = 0.02;

int32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(v);
}

void store32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// Inverse of the call conversion: stored values in [-pos, 2^24) map one to one
// onto the outputs [-pos, 2^24); everything else is stored as it is.
void encodeE8(uint8_t* block, uint32_t n, uint32_t filePosition, bool withE9) {
  for (uint32_t i = 0; i + 4 < n;) {
    uint8_t b = block[i++];
    if (b != 0xE8 && !(withE9 && b == 0xE9)) continue;
    int64_t pos = static_cast<int32_t>(i + filePosition);
    int64_t original = load32(block + i);
    int64_t stored = original;
    if (original >= -pos && original < 0x1000000 - pos)
      stored = original + pos;
    else if (original >= 0x1000000 - pos && original < 0x1000000)
      stored = original - 0x1000000;
    store32(block + i, static_cast<int32_t>(stored));
    i += 4;
  }
}

// Capitals A-Z become 2 and the small letter, 2 itself 2 2.
void encodeUpcase(std::span<const uint8_t> text, std::vector<uint8_t>& out) {
  for (uint8_t c : text) {
    if (c == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(2);
      out.push_back(static_cast<uint8_t>(c + 32));
    } else {
      out.push_back(c);
    }
  }
}

// The module's routine on a copy of the block: what the decoder will produce.
std::vector<uint8_t> decodeNatively(const FilterPlan& plan, std::span<const uint8_t> block, uint32_t filePosition) {
  std::vector<uint8_t> memory(VM_MEMORY_SIZE + 4);
  std::copy(block.begin(), block.end(), memory.begin());
  uint32_t registers[VM_REGISTERS] = {plan.params[0], plan.params[1], plan.params[2], VM_GLOBAL_ADDRESS,
                                      static_cast<uint32_t>(block.size()), 0, filePosition, VM_MEMORY_SIZE};
  storeLE32(memory.data() + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_SIZE, static_cast<uint32_t>(block.size()));
  runStandardFilter(plan.type, memory.data(), registers);
  uint32_t address = loadLE32(memory.data() + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_ADDRESS);
  uint32_t size = loadLE32(memory.data() + VM_GLOBAL_ADDRESS + VM_GLOBAL_OUTPUT_SIZE);
  return std::vector<uint8_t>(memory.begin() + address, memory.begin() + address + size);
}

// Calls with targets near the call (top byte 00 or FF) per byte, E8 and E9 apart.
struct CallCounts {
  size_t e8 = 0, e9 = 0;
};

CallCounts countNearCalls(std::span<const uint8_t> data) {
  CallCounts c;
  for (size_t i = 0; i + 5 <= data.size(); ++i) {
    uint8_t top = data[i + 4];
    if (top != 0 && top != 0xFF) continue;
    if (data[i] == 0xE8) ++c.e8;
    if (data[i] == 0xE9) ++c.e9;
  }
  return c;
}

// The x86 filter for a stretch of code: E8E9 where near jumps are common
// enough beside the calls, none where calls are rare (data between the code).
std::optional<StandardFilter> x86Filter(std::span<const uint8_t> data) {
  CallCounts calls = countNearCalls(data);
  if (calls.e8 * 2000 <= data.size()) return std::nullopt;
  return calls.e9 * 4 > calls.e8 ? STANDARD_E8E9 : STANDARD_E8;
}


// Text with capitals where escaping them makes a sample pack smaller.
bool upcasePays(std::span<const uint8_t> data) {
  std::span<const uint8_t> sample = data.first(std::min(data.size(), kUpcaseSample));
  size_t capitals = 0;
  for (uint8_t c : sample) {
    if (c == 0) return false;
    capitals += c >= 'A' && c <= 'Z';
  }
  if (capitals * 50 < sample.size()) return false;
  std::vector<uint8_t> escaped;
  encodeUpcase(sample, escaped);
  size_t plain = LzEncoder(LzLevel::fast).encodeFile(sample, false).size();
  size_t withEscapes = LzEncoder(LzLevel::fast).encodeFile(escaped, false).size();
  return withEscapes < plain * (1 - kUpcaseGain);
}

// Text in blocks whose escaped form stays below the routine's limit.
std::vector<uint8_t> applyUpcase(const FilterPlan& plan, std::span<const uint8_t> data, std::vector<FilterBlock>& blocks) {
  std::vector<uint8_t> out;
  for (size_t offset = 0; offset < data.size();) {
    // At most two bytes per character.
    size_t n = std::min<size_t>(data.size() - offset, kBehindBlock / 2);
    std::span<const uint8_t> original = data.subspan(offset, n);
    size_t start = out.size();
    encodeUpcase(original, out);
    std::span<const uint8_t> block(out.data() + start, out.size() - start);
    std::vector<uint8_t> decoded = decodeNatively(plan, block, 0);
    if (std::equal(decoded.begin(), decoded.end(), original.begin(), original.end())) {
      blocks.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(block.size()), plan});
    } else {
      out.resize(start);
      out.insert(out.end(), original.begin(), original.end());
    }
    offset += n;
  }
  return out;
}

}  // namespace

std::optional<FilterPlan> chooseFilter(std::span<const uint8_t> data) {
  if (data.size() < 4096) return std::nullopt;
  if (std::optional<FilterPlan> media = chooseMediaFilter(data)) return media;
  FilterPlan plan;
  if (std::optional<StandardFilter> x86 = x86Filter(data.first(std::min<size_t>(data.size(), 1 << 20)))) {
    plan.type = *x86;
    // Tables of numbers can look like code: records win where they pack smaller.
    auto withX86 = [&] {
      std::vector<FilterBlock> blocks;
      return packedSize(applyFilter(plan, filterSample(data), blocks));
    };
    if (std::optional<FilterPlan> records = chooseRecordFilter(data, withX86)) return records;
    return plan;
  }
  if (upcasePays(data)) {
    plan.type = STANDARD_UPCASE;
    return plan;
  }
  return chooseRecordFilter(data, [&] { return packedSize(filterSample(data)); });
}

// Pixels, sound and records from the plan's start, in blocks of whole frames
// that the routine writing behind its input takes; a short tail (fewer bytes
// than channels) stays as it is.
std::vector<uint8_t> applyMedia(const FilterPlan& plan, std::span<const uint8_t> data, std::vector<FilterBlock>& blocks) {
  std::vector<uint8_t> out(data.begin(), data.end());
  uint32_t frame = plan.frame <= kBehindBlock / 2 ? plan.frame : 3;
  uint32_t most = kBehindBlock / frame * frame;
  for (uint32_t offset = plan.start; offset < out.size();) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(out.size() - offset, most));
    std::span<const uint8_t> original = data.subspan(offset, n);
    if (n >= plan.params[0]) {
      std::vector<uint8_t> encoded = encodeMediaBlock(plan, original);
      std::vector<uint8_t> decoded = decodeNatively(plan, encoded, offset);
      if (std::equal(decoded.begin(), decoded.end(), original.begin(), original.end())) {
        std::copy(encoded.begin(), encoded.end(), out.begin() + offset);
        blocks.push_back({offset, n, plan});
      }
    }
    offset += n;
  }
  return out;
}

std::vector<uint8_t> applyFilter(const FilterPlan& filePlan, std::span<const uint8_t> data, std::vector<FilterBlock>& blocks) {
  if (filePlan.type == STANDARD_UPCASE) return applyUpcase(filePlan, data, blocks);
  if (filePlan.type == STANDARD_DELTA || filePlan.type == STANDARD_RGB || filePlan.type == STANDARD_AUDIO)
    return applyMedia(filePlan, data, blocks);
  std::vector<uint8_t> out(data.begin(), data.end());
  for (uint32_t offset = 0; offset < out.size();) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(out.size() - offset, kInPlaceBlock));
    std::span<uint8_t> block(out.data() + offset, n);
    FilterPlan plan = filePlan;
    if (plan.type == STANDARD_E8 || plan.type == STANDARD_E8E9) {
      std::optional<StandardFilter> x86 = x86Filter(block);
      if (!x86) {
        offset += n;
        continue;
      }
      plan.type = *x86;
    }
    std::vector<uint8_t> original(block.begin(), block.end());
    switch (plan.type) {
      case STANDARD_E8:
      case STANDARD_E8E9:
        encodeE8(block.data(), n, offset, plan.type == STANDARD_E8E9);
        break;
      default:
        break;
    }
    if (decodeNatively(plan, block, offset) == original)
      blocks.push_back({offset, n, plan});
    else
      std::copy(original.begin(), original.end(), block.begin());
    offset += n;
  }
  return out;
}
