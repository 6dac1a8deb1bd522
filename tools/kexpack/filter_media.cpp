#include "filter_media.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "lz_encoder.h"

namespace {

// A sample of the region is packed with and without the filter, which must
// save this share of it.
constexpr size_t kSample = 256 * 1024;
constexpr double kGain = 0.03;
// Record widths tried for the delta filter, and the share of the order-0
// entropy that the best must save before a sample is packed.
constexpr uint32_t kRecordWidths[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
constexpr double kEntropyGain = 0.1;

uint32_t le16(std::span<const uint8_t> d, size_t at) { return at + 2 <= d.size() ? d[at] | d[at + 1] << 8 : 0; }
uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return at + 4 <= d.size() ? le16(d, at) | le16(d, at + 2) << 16 : 0;
}

FilterPlan planOf(StandardFilter type, uint32_t start, uint32_t frame, uint32_t r0) {
  FilterPlan plan;
  plan.type = type;
  plan.params[0] = r0;
  plan.paramMask = 1;  // R0 only: the programs take R1 = R2 = 0 (red first, source at 0)
  plan.start = start;
  plan.frame = frame;
  return plan;
}

// WAV: the data chunk of PCM sound; every byte of a sample frame is a channel
// of the audio filter.
std::optional<FilterPlan> wavePlan(std::span<const uint8_t> d) {
  if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  uint32_t frame = 0;
  for (size_t at = 12; at + 8 <= d.size();) {
    uint32_t size = le32(d, at + 4);
    if (std::memcmp(d.data() + at, "fmt ", 4) == 0) {
      uint32_t format = le16(d, at + 8), channels = le16(d, at + 10), bits = le16(d, at + 22);
      if ((format == 1 || format == 0xFFFE) && (bits == 8 || bits == 16)) frame = channels * bits / 8;
    } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
      if (frame == 0 || frame > 32) return std::nullopt;
      return planOf(STANDARD_AUDIO, static_cast<uint32_t>(at + 8), frame, frame);
    }
    if (size > d.size() - at - 8) return std::nullopt;
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// The RGB filter's lines: a byte width that keeps every colour in its own
// channel (a multiple of 3), passed as width + 3.
std::optional<FilterPlan> pixelPlan(size_t start, uint64_t stride) {
  if (stride == 0 || stride % 3 != 0 || stride > 0x10000) return std::nullopt;
  return planOf(STANDARD_RGB, static_cast<uint32_t>(start), static_cast<uint32_t>(stride), static_cast<uint32_t>(stride + 3));
}

// BMP: uncompressed 24-bit pixels; lines are padded to 4 bytes.
std::optional<FilterPlan> bitmapPlan(std::span<const uint8_t> d) {
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || le32(d, 14) < 40 || le16(d, 28) != 24 || le32(d, 30) != 0)
    return std::nullopt;
  uint32_t start = le32(d, 10);
  uint64_t width = static_cast<int32_t>(le32(d, 18)) < 0 ? 0 : le32(d, 18);
  if (start >= d.size()) return std::nullopt;
  return pixelPlan(start, (width * 3 + 3) & ~uint64_t{3});
}

// PPM: "P6", width, height and a maximum below 256, then the pixels.
std::optional<FilterPlan> portablePixmapPlan(std::span<const uint8_t> d) {
  if (d.size() < 8 || d[0] != 'P' || d[1] != '6') return std::nullopt;
  size_t at = 2;
  std::array<uint64_t, 3> values{};
  for (uint64_t& v : values) {
    while (at < d.size() && (std::isspace(d[at]) || d[at] == '#')) {
      if (d[at] == '#')
        while (at < d.size() && d[at] != '\n') ++at;
      else
        ++at;
    }
    if (at >= d.size() || !std::isdigit(d[at])) return std::nullopt;
    while (at < d.size() && std::isdigit(d[at]) && v < 0x1000000) v = v * 10 + (d[at++] - '0');
  }
  if (values[2] == 0 || values[2] > 255 || at >= d.size() || !std::isspace(d[at])) return std::nullopt;
  return pixelPlan(at + 1, values[0] * 3);
}

double entropy(std::span<const uint8_t> d) {
  std::array<size_t, 256> counts{};
  for (uint8_t b : d) ++counts[b];
  double bits = 0;
  for (size_t c : counts)
    if (c != 0) bits -= c * std::log2(double(c) / d.size());
  return bits;
}

// Fixed-width records: the width whose byte deltas have the lowest entropy,
// when that is well below the bytes' own.
std::optional<FilterPlan> recordPlan(std::span<const uint8_t> d) {
  std::span<const uint8_t> sample = d.first(std::min(d.size(), kSample / 2));
  double plain = entropy(sample), best = plain * (1 - kEntropyGain);
  std::optional<FilterPlan> plan;
  for (uint32_t width : kRecordWidths) {
    FilterPlan candidate = planOf(STANDARD_DELTA, 0, width, width);
    double e = entropy(encodeMediaBlock(candidate, sample));
    if (e < best) {
      best = e;
      plan = candidate;
    }
  }
  return plan;
}

// The sample of plan's region packed block by block as the filter sees it
// must save a share of plainSize.
bool pays(const FilterPlan& plan, std::span<const uint8_t> d, size_t plainSize) {
  std::span<const uint8_t> sample = filterSample(d.subspan(plan.start));
  std::vector<uint8_t> filtered;
  for (size_t at = 0; at < sample.size(); at += kSample / 4) {
    std::vector<uint8_t> b = encodeMediaBlock(plan, sample.subspan(at, std::min(sample.size() - at, kSample / 4)));
    filtered.insert(filtered.end(), b.begin(), b.end());
  }
  return packedSize(filtered) < plainSize * (1 - kGain);
}

// Inverse of the delta routine: each channel's differences, channel after channel.
void encodeDelta(std::span<const uint8_t> in, uint32_t channels, uint8_t* out) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    uint8_t prev = 0;
    for (size_t i = ch; i < in.size(); i += channels) {
      *out++ = static_cast<uint8_t>(prev - in[i]);
      prev = in[i];
    }
  }
}

// Inverse of the RGB routine with red (or blue) first: green taken from the
// other two, then each colour's difference from its predicted value.
void encodeRgb(std::span<const uint8_t> in, uint32_t width, uint8_t* out) {
  std::vector<uint8_t> t(in.begin(), in.end());
  for (size_t i = 0; i + 2 < t.size(); i += 3) {
    t[i] = static_cast<uint8_t>(t[i] - t[i + 1]);
    t[i + 2] = static_cast<uint8_t>(t[i + 2] - t[i + 1]);
  }
  for (size_t ch = 0; ch < 3; ++ch) {
    int prev = 0;
    for (size_t i = ch; i < t.size(); i += 3) {
      int pred = prev;
      if (i >= width + 3) {
        int u = t[i - width], ul = t[i - width - 3], p = prev + u - ul;
        int pa = std::abs(p - prev), pb = std::abs(p - u), pc = std::abs(p - ul);
        pred = pa <= pb && pa <= pc ? prev : pb <= pc ? u : ul;
      }
      *out++ = static_cast<uint8_t>(pred - t[i]);
      prev = t[i];
    }
  }
}

// Inverse of the audio routine: the same adaptive predictor, run on the
// original bytes, gives each stored byte.
void encodeAudio(std::span<const uint8_t> in, uint32_t channels, uint8_t* out) {
  for (uint32_t ch = 0; ch < channels; ++ch) {
    uint32_t prevByte = 0, j = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0;
    std::array<int32_t, 3> k{};
    std::array<uint32_t, 7> dif{};
    for (size_t i = ch; i < in.size(); i += channels, ++j) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t pred = ((8 * prevByte + uint32_t(k[0] * d1) + uint32_t(k[1] * d2) + uint32_t(k[2] * d3)) >> 3) & 0xFF;
      uint32_t cur = (pred - in[i]) & 0xFF;
      *out++ = static_cast<uint8_t>(cur);
      uint32_t r = pred - cur;
      prevDelta = static_cast<int8_t>(static_cast<uint8_t>(r - prevByte));
      prevByte = r;
      int32_t e = static_cast<int8_t>(cur) * 8;
      const int32_t terms[7] = {0, -d1, d1, -d2, d2, -d3, d3};
      for (int q = 0; q < 7; ++q) dif[q] += static_cast<uint32_t>(std::abs(e + terms[q]));
      if ((j & 31) != 0) continue;
      int best = static_cast<int>(std::min_element(dif.begin(), dif.end()) - dif.begin());
      dif.fill(0);
      if (best == 0) continue;
      int32_t& c = k[(best - 1) / 2];
      if (best % 2 == 1 && c >= -16) --c;
      if (best % 2 == 0 && c < 16) ++c;
    }
  }
}

}  // namespace

std::span<const uint8_t> filterSample(std::span<const uint8_t> data) { return data.first(std::min(data.size(), kSample)); }

size_t packedSize(std::span<const uint8_t> bytes) { return LzEncoder(LzLevel::fast).encodeFile(bytes, false).size(); }

std::optional<FilterPlan> chooseMediaFilter(std::span<const uint8_t> data) {
  std::optional<FilterPlan> plan = wavePlan(data);
  if (!plan) plan = bitmapPlan(data);
  if (!plan) plan = portablePixmapPlan(data);
  if (plan && pays(*plan, data, packedSize(filterSample(data.subspan(plan->start))))) return plan;
  return std::nullopt;
}

std::optional<FilterPlan> chooseRecordFilter(std::span<const uint8_t> data, const std::function<size_t()>& rivalSize) {
  std::optional<FilterPlan> plan = recordPlan(data);
  if (plan && pays(*plan, data, rivalSize())) return plan;
  return std::nullopt;
}

std::vector<uint8_t> encodeMediaBlock(const FilterPlan& plan, std::span<const uint8_t> block) {
  std::vector<uint8_t> out(block.size());
  switch (plan.type) {
    case STANDARD_DELTA: encodeDelta(block, plan.params[0], out.data()); break;
    case STANDARD_RGB: encodeRgb(block, plan.params[0] - 3, out.data()); break;
    case STANDARD_AUDIO: encodeAudio(block, plan.params[0], out.data()); break;
    default: throw std::invalid_argument("not a media filter");
  }
  return out;
}
