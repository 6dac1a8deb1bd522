#include "lz_encoder.h"

#include <algorithm>

#include "lz_bit_writer.h"
#include "lz_block_writer.h"
#include "lz_lazy_parser.h"
#include "lz_window.h"

namespace {

using namespace lz;

// Input per table block: small enough to follow changing statistics, large
// enough that the tables cost little.
constexpr uint32_t kBlockInput = 256 * 1024;

LazyParams lazyParams(LzLevel level) {
  switch (level) {
    case LzLevel::fastest:
      return {4, 32, 0};
    case LzLevel::fast:
      return {16, 64, 1};
    case LzLevel::normal:
      return {64, 128, 2};
    case LzLevel::good:
      return {256, 259, 2};
    case LzLevel::best:
      break;
  }
  return {1024, 259, 2};
}

}  // namespace

struct LzEncoder::State {
  explicit State(LzLevel level) : parser(lazyParams(level)) {}

  Window window;
  BlockWriter writer;
  MatchHistory history;
  LazyParser parser;
  std::vector<Token> tokens;
  bool started = false;
};

LzEncoder::LzEncoder(LzLevel level) : state_(std::make_unique<State>(level)) {}

LzEncoder::~LzEncoder() = default;

std::vector<uint8_t> LzEncoder::encodeFile(std::span<const uint8_t> data, bool solidContinue) {
  State& s = *state_;
  if (!solidContinue || !s.started) {
    s.window.forgetHistory();
    s.writer.startFresh();
    s.history = MatchHistory{};
  }
  s.started = true;
  std::vector<uint8_t> packed;
  BitWriter bits(packed);
  uint32_t pos = s.window.end();
  for (size_t offset = 0; offset < data.size();) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(data.size() - offset, kBlockInput));
    s.window.append(data.data() + offset, count, pos);
    offset += count;
    // Stop short of the window end while more input follows, so that matches
    // near the end of this run are not cut.
    uint32_t limit = offset == data.size() ? s.window.end() : s.window.end() - Window::kLookahead;
    s.tokens.clear();
    pos = s.parser.parse(s.window, pos, limit, s.history, s.tokens);
    s.writer.writeBlock(bits, s.tokens);
  }
  if (!s.writer.hasTables()) s.writer.writeBlock(bits, {});
  s.writer.writeEndOfFile(bits);
  return packed;
}
