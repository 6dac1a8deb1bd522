#include "lz_encoder.h"

#include <algorithm>

#include "filter_records.h"
#include "filter_transforms.h"
#include "lz_bit_writer.h"
#include "lz_block_splitter.h"
#include "lz_block_writer.h"
#include "lz_lazy_parser.h"
#include "lz_optimal_parser.h"
#include "lz_window.h"

namespace {

using namespace lz;

// Input parsed at a time; the tokens of each run are then split into table
// blocks. The optimal parser keeps a run's matches and nodes in memory.
constexpr uint32_t kRunInput = 256 * 1024;

// The fastest level weighs table boundaries more coarsely.
uint32_t splitPieceInput(LzLevel level) { return level == LzLevel::fastest ? 16384 : 4096; }

bool parsesOptimally(LzLevel level) { return level == LzLevel::good || level == LzLevel::best; }

LazyParams lazyParams(LzLevel level) {
  switch (level) {
    case LzLevel::fastest:
      return {4, 32, 0, 16};
    case LzLevel::fast:
      return {12, 48, 1, kMaxMatchLength};
    default:
      return {32, 96, 2, kMaxMatchLength};
  }
}

OptimalParams optimalParams(LzLevel level) {
  if (level == LzLevel::good) return {24, 96, 2};
  return {128, 256, 3};
}

// Puts a filter token before the token that covers each block start in
// [first, ...) whose start lies before end (file positions); returns the next
// block not placed.
size_t insertFilterTokens(std::vector<Token>& tokens, uint32_t tokensStart, uint32_t end,
                          const std::vector<FilterBlock>& blocks, size_t next, FilterRecordWriter& writer,
                          std::vector<std::vector<uint8_t>>& records) {
  if (next == blocks.size() || blocks[next].offset >= end) return next;
  std::vector<Token> merged;
  merged.reserve(tokens.size() + 8);
  uint32_t pos = tokensStart;
  for (const Token& token : tokens) {
    while (next < blocks.size() && blocks[next].offset < pos + token.length) {
      records.push_back(frameFilterRecord(writer.record(blocks[next], blocks[next].offset - pos)));
      merged.push_back({static_cast<uint32_t>(records.size() - 1), 0, TokenKind::filter, 0});
      ++next;
    }
    merged.push_back(token);
    pos += token.length;
  }
  tokens.swap(merged);
  return next;
}

}  // namespace

struct LzEncoder::State {
  State(LzLevel level, bool filters) : splitPiece(splitPieceInput(level)), filters(filters) {
    writer.setFilterRecords(&records);
    if (parsesOptimally(level)) {
      optimal = std::make_unique<OptimalParser>(optimalParams(level));
    } else {
      lazy = std::make_unique<LazyParser>(lazyParams(level));
    }
  }

  uint32_t parse(uint32_t pos, uint32_t limit) {
    if (optimal) return optimal->parse(window, pos, limit, history, tokens);
    return lazy->parse(window, pos, limit, history, tokens);
  }

  uint32_t splitPiece;
  Window window;
  BlockWriter writer;
  MatchHistory history;
  std::unique_ptr<LazyParser> lazy;
  std::unique_ptr<OptimalParser> optimal;
  std::vector<Token> tokens;
  bool started = false;
  bool filters;
  FilterRecordWriter recordWriter;
  std::vector<std::vector<uint8_t>> records;  // of the current run
};

LzEncoder::LzEncoder(LzLevel level, bool filters) : state_(std::make_unique<State>(level, filters)) {}

LzEncoder::~LzEncoder() = default;

std::vector<uint8_t> LzEncoder::encodeFile(std::span<const uint8_t> data, bool solidContinue) {
  std::vector<uint8_t> packed;
  BitWriter bits(packed);
  beginFile(solidContinue);
  // A whole file gets the filter its content suits; the blocks it covers are
  // announced by records among the tokens.
  std::vector<FilterBlock> blocks;
  std::vector<uint8_t> filtered;
  if (state_->filters) {
    if (std::optional<FilterPlan> plan = chooseFilter(data)) {
      filtered = applyFilter(*plan, data, blocks);
      data = filtered;
    }
  }
  encodeWithFilters(bits, data, blocks);
  endFile(bits);
  return packed;
}

void LzEncoder::beginFile(bool solidContinue) {
  State& s = *state_;
  if (!solidContinue || !s.started) {
    s.recordWriter.reset();
    s.window.forgetHistory();
    s.writer.startFresh();
    s.history = MatchHistory{};
    if (s.optimal) s.optimal->forgetStatistics();
  }
  s.started = true;
}

void LzEncoder::encodePiece(BitWriter& bits, std::span<const uint8_t> data) { encodeWithFilters(bits, data, {}); }

void LzEncoder::encodeWithFilters(BitWriter& bits, std::span<const uint8_t> data,
                                  const std::vector<FilterBlock>& blocks) {
  State& s = *state_;
  size_t nextBlock = 0;
  uint32_t pos = s.window.end();
  const uint32_t fileStart = pos;
  for (size_t offset = 0; offset < data.size();) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(data.size() - offset, kRunInput));
    s.window.append(data.data() + offset, count, pos);
    offset += count;
    // Stop short of the window end while more input follows: the lazy parser's
    // last token may run on into the lookahead.
    uint32_t limit = offset == data.size() ? s.window.end() : s.window.end() - Window::kLookahead;
    s.tokens.clear();
    uint32_t tokensStart = pos;
    pos = s.parse(pos, limit);
    s.records.clear();
    nextBlock = insertFilterTokens(s.tokens, tokensStart - fileStart, pos - fileStart, blocks, nextBlock,
                                   s.recordWriter, s.records);
    size_t begin = 0;
    for (size_t end : splitIntoBlocks(s.tokens, s.splitPiece)) {
      s.writer.writeBlock(bits, std::span<const Token>(s.tokens).subspan(begin, end - begin));
      begin = end;
    }
  }
}

void LzEncoder::skipPiece(std::span<const uint8_t> data) {
  State& s = *state_;
  for (size_t offset = 0; offset < data.size();) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(data.size() - offset, kRunInput));
    s.window.append(data.data() + offset, count, s.window.end());
    offset += count;
  }
}

void LzEncoder::leaveForOtherBlocks(BitWriter& bits) {
  State& s = *state_;
  if (!s.writer.hasTables()) s.writer.writeBlock(bits, {});
  s.writer.writeNewTablesFollow(bits);
}

void LzEncoder::endFile(BitWriter& bits) {
  State& s = *state_;
  if (!s.writer.hasTables()) s.writer.writeBlock(bits, {});
  s.writer.writeEndOfFile(bits);
}
