/*
 * Turns a segment [pos, limit) into tokens by treating each position as a node of a forward
 * shortest path priced by symbol costs. parse first gathers every position's matches from the
 * binary tree through findMatches. It seeds prices from the previous segment's statistics or, on a
 * file's first segment, from greedyCounts, then runs shortestPath once per pass, rebuilding
 * per-block cost models from the last pass's path between passes. nodes_ holds, per position, the
 * cheapest arrival, the token or tokens that reach it and the match history after them, and the
 * path is read back from the end through the from links. statistics_ carries the final counts into
 * the next segment.
 */
#include "lz_optimal_parser.h"

#include "lz_block_splitter.h"
#include "lz_cost_estimate.h"

#include <algorithm>
#include <limits>

namespace lz {
namespace {

constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
constexpr int kMaxMatchesPerPosition = 24;

// Weight, in symbols, of what earlier runs taught about the prices: decisive
// for a small file in a solid run, negligible against a large block.
constexpr uint64_t kPriorSymbols = 1024;
constexpr uint32_t kSmallRun = 65536;

// Rescales counts so they sum to about kPriorSymbols, rounding to nearest: a count of 300 out of
// 3000 becomes (300*1024 + 1500) / 3000 = 102. Empty counts give default-constructed counts.
SymbolCounts scaledPrior(const SymbolCounts& counts) {
  uint64_t total = 0;
  for (uint32_t c : counts.all) total += c;
  SymbolCounts prior;
  if (total == 0) return prior;
  for (int i = 0; i < kTableLengths; ++i) {
    prior.all[i] = static_cast<uint32_t>((counts.all[i] * kPriorSymbols + total / 2) / total);
  }
  return prior;
}

// The longest full-match length allowed at this distance, never above kMaxMatchLength.
uint32_t maxFullMatchLength(uint32_t distance) {
  return std::min<uint32_t>(kMaxMatchLength, 258 + lengthBonus(distance));
}

}  // namespace

OptimalParser::OptimalParser(const OptimalParams& params)
    : params_(params), tree_(params.treeDepth, params.niceLength) {}

// Fills firstMatch_ with count + 1 offsets, so the matches of segment position i run from
// matches_[firstMatch_[i]] up to matches_[firstMatch_[i + 1]]. Every position goes through the
// tree's find, which also inserts it.
void OptimalParser::findMatches(const Window& window, uint32_t pos, uint32_t limit) {
  matches_.clear();
  firstMatch_.clear();
  Match found[kMaxMatchLength + 2];
  for (uint32_t p = pos; p < limit; ++p) {
    firstMatch_.push_back(static_cast<uint32_t>(matches_.size()));
    int count = tree_.find(window, p, found);
    // Bounds the segment's match memory on contrived input; the longest
    // matches are the ones worth keeping.
    int first = std::max(0, count - kMaxMatchesPerPosition);
    // The kept tail stays in increasing length order, which the nextLength logic in shortestPath
    // relies on.
    matches_.insert(matches_.end(), found + first, found + count);
  }
  firstMatch_.push_back(static_cast<uint32_t>(matches_.size()));
}

// Statistics of a greedy parse with rough prices, to price the first pass of
// a file. It uses every kind of token, so that none starts out unseen.
SymbolCounts OptimalParser::greedyCounts(const Window& window, uint32_t pos, uint32_t count,
                                         MatchHistory history) const {
  // history is taken by value, so the caller's copy is untouched. This reads firstMatch_ and
  // matches_, so findMatches must have run for the same segment. Each step keeps the candidate
  // with the highest estimatedGain, and a literal stays unless a match gains more than 0. Every
  // candidate is capped by what is left, so i ends exactly at count.
  std::vector<Token> tokens;
  for (uint32_t i = 0; i < count;) {
    const uint8_t* cur = window.at(pos + i);
    uint32_t available = count - i;
    uint32_t maxDistance = window.maxDistance(pos + i);
    Token best = Token::literal(cur[0]);
    int bestGain = 0;
    auto consider = [&](const Token& token) {
      int gain = estimatedGain(token);
      if (gain > bestGain) {
        best = token;
        bestGain = gain;
      }
    };
    uint32_t lastLength = history.lastLength;
    if (lastLength != 0 && lastLength <= available && history.lastDistance <= maxDistance &&
        matchLength(cur, cur - history.lastDistance, lastLength) == lastLength)
      consider({history.lastDistance, static_cast<uint16_t>(lastLength), TokenKind::last, 0});
    for (int k = 0; k < 4; ++k) {
      uint32_t distance = history.recent[k];
      if (distance == 0 || distance > maxDistance) continue;
      uint32_t length = matchLength(cur, cur - distance, std::min(available, uint32_t{kMaxRepeatLength}));
      if (length >= kMinRepeatLength)
        consider({distance, static_cast<uint16_t>(length), TokenKind::repeat, static_cast<uint8_t>(k)});
    }
    // Only the longest listed match is tried, cut to the distance's maximum and to what is left.
    // It is dropped if that leaves it under the distance's minimum.
    uint32_t first = firstMatch_[i], end = firstMatch_[i + 1];
    if (end > first) {
      const Match& longest = matches_[end - 1];
      uint32_t length = std::min({longest.length, maxFullMatchLength(longest.distance), available});
      if (length >= minFullMatchLength(longest.distance))
        consider({longest.distance, static_cast<uint16_t>(length), TokenKind::full, 0});
    }
    tokens.push_back(best);
    history.apply(best);
    i += best.length;
  }
  return countSymbols(tokens);
}

void OptimalParser::tryMatchLiteralRepeat(const uint8_t* cur, uint32_t i, uint32_t available, const Token& match,
                                          uint32_t cost, const CostModel& costs) {
  // The three tokens cover the match, one literal and at least kMinRepeatLength repeated bytes,
  // all within available. For example, a 10-byte match at i = 100, a literal at 110 and a 5-byte
  // repeat from 111 land on node 116.
  uint32_t afterLiteral = match.length + 1;
  if (afterLiteral + kMinRepeatLength > available) return;
  const uint8_t* next = cur + afterLiteral;
  uint32_t length =
      matchLength(next, next - match.distance, std::min(available - afterLiteral, uint32_t{kMaxRepeatLength}));
  if (length < kMinRepeatLength) return;
  uint8_t literal = cur[match.length];
  // After the match its distance is the newest recent distance, so the repeat is priced as slot 0.
  // cost already holds the match's price from the caller.
  cost += costs.literal[literal] + costs.repeatMatch[0] + costs.repeatLength[length - kMinRepeatLength];
  Node& node = nodes_[i + afterLiteral + length];
  if (cost < node.cost) {
    node.cost = cost;
    node.from = i;
    node.match = match;
    node.literal = Token::literal(literal);
    node.token = {match.distance, static_cast<uint16_t>(length), TokenKind::repeat, 0};
    // The node keeps all three tokens so parse can emit them and so its history can be replayed
    // (match, then repeat) when it is expanded.
    node.threeTokens = true;
  }
}

void OptimalParser::shortestPath(const Window& window, uint32_t pos, uint32_t count, const MatchHistory& start,
                                 const std::vector<CostModel>& models, const std::vector<uint32_t>& modelEnds) {
  size_t model = 0;
  // Every node starts unreached except node 0, which carries the caller's history. Nodes are
  // expanded in increasing order and every arrival comes from an earlier node, so that node's
  // history is already filled.
  nodes_.assign(count + 1, Node{kUnreached, 0, Token::literal(0), Token::literal(0), Token::literal(0), false, MatchHistory{}});
  nodes_[0].cost = 0;
  nodes_[0].history = start;
  for (uint32_t i = 0; i < count; ++i) {
    Node& node = nodes_[i];
    if (i > 0) {
      // History is rebuilt on expansion rather than on every relax, because a cheaper arrival can
      // still replace from until the node is reached.
      node.history = nodes_[node.from].history;
      if (node.threeTokens) node.history.apply(node.match);  // the literal changes nothing
      node.history.apply(node.token);
    }
    const MatchHistory& history = node.history;
    const uint32_t base = node.cost;
    while (i >= modelEnds[model]) ++model;
    // modelEnds rises and its last entry equals count, so the model index only moves forward and
    // stays in range for every i below count.
    const CostModel& costs = models[model];
    const uint32_t p = pos + i;
    const uint8_t* cur = window.at(p);
    const uint32_t available = count - i;
    const uint32_t maxDistance = window.maxDistance(p);
    uint32_t longest = 0;

    // The literal arrival goes first; later candidates replace an arrival only when strictly
    // cheaper.
    relax(i + 1, base + costs.literal[cur[0]], i, Token::literal(cur[0]));

    // The last-match token repeats both distance and length, so it is only usable when the whole
    // previous length fits and matches here.
    uint32_t lastLength = history.lastLength;
    if (lastLength != 0 && lastLength <= available && history.lastDistance <= maxDistance &&
        matchLength(cur, cur - history.lastDistance, lastLength) == lastLength) {
      relax(i + lastLength, base + costs.lastMatch, i,
            {history.lastDistance, static_cast<uint16_t>(lastLength), TokenKind::last, 0});
      longest = lastLength;
    }

    for (int k = 0; k < 4; ++k) {
      uint32_t distance = history.recent[k];
      if (distance == 0 || distance > maxDistance) continue;
      // A distance already held by an earlier slot is skipped, because the same lengths were
      // already offered through that slot.
      if (std::find(history.recent, history.recent + k, distance) != history.recent + k) continue;
      uint32_t length = matchLength(cur, cur - distance, std::min(available, uint32_t{kMaxRepeatLength}));
      uint32_t repeatBase = base + costs.repeatMatch[k];
      // Every length from kMinRepeatLength up to the found length gets its own arrival, since a
      // shorter repeat may lead to a cheaper continuation.
      for (uint32_t l = kMinRepeatLength; l <= length; ++l) {
        relax(i + l, repeatBase + costs.repeatLength[l - kMinRepeatLength], i,
              {distance, static_cast<uint16_t>(l), TokenKind::repeat, static_cast<uint8_t>(k)});
      }
      if (length >= kMinRepeatLength) {
        tryMatchLiteralRepeat(cur, i, available,
                              {distance, static_cast<uint16_t>(length), TokenKind::repeat, static_cast<uint8_t>(k)},
                              repeatBase + costs.repeatLength[length - kMinRepeatLength], costs);
      }
      longest = std::max(longest, length);
    }

    // The smallest distance among this position's matches is the candidate for the two-byte
    // short-distance symbol, priced by shortMatch[distance - 1].
    const Match* match = matches_.data() + firstMatch_[i];
    const Match* matchEnd = matches_.data() + firstMatch_[i + 1];
    uint32_t nearest = kUnreached;
    for (const Match* m = match; m != matchEnd; ++m) nearest = std::min(nearest, m->distance);
    if (nearest <= kMaxShortDistance && available >= 2)
      relax(i + 2, base + costs.shortMatch[nearest - 1], i, {nearest, 2, TokenKind::shortMatch, 0});
    // Lengths rise through the list, so each length is priced once, with the first listed match
    // that reaches it and with at least that distance's minimum. For example, matches (5, distance
    // 100) and (9, distance 4000) price lengths up to 5 at 100 and 6 to 9 at 4000.
    uint32_t nextLength = 3;
    for (const Match* m = match; m != matchEnd; ++m) {
      uint32_t minLength = minFullMatchLength(m->distance);
      uint32_t maxLength = std::min({m->length, available, maxFullMatchLength(m->distance)});
      uint32_t distanceBase = base + costs.distanceCost(m->distance);
      for (uint32_t l = std::max(nextLength, minLength); l <= maxLength; ++l) {
        relax(i + l, distanceBase + costs.fullLength[l - minLength], i,
              {m->distance, static_cast<uint16_t>(l), TokenKind::full, 0});
      }
      // Only each match's longest usable length is extended with a literal and a repeat.
      if (maxLength >= std::max(nextLength, minLength)) {
        tryMatchLiteralRepeat(cur, i, available, {m->distance, static_cast<uint16_t>(maxLength), TokenKind::full, 0},
                              distanceBase + costs.fullLength[maxLength - minLength], costs);
      }
      nextLength = std::max(nextLength, maxLength + 1);
      longest = std::max(longest, maxLength);
    }

    // A very long match is taken as found: the positions it covers are not
    // expanded, which keeps long repeats from costing length squared. Only
    // done when the cheapest way to its end starts here.
    if (longest >= params_.niceLength && nodes_[i + longest].from == i) i += longest - 1;
  }
}

uint32_t OptimalParser::parse(const Window& window, uint32_t pos, uint32_t limit, MatchHistory& history,
                              std::vector<Token>& tokens) {
  // count is limit - pos and limit is returned, so exactly that range is parsed.
  uint32_t count = limit - pos;
  // findMatches must come first; greedyCounts and shortestPath read its results.
  findMatches(window, pos, limit);
  // A small run (a small file of a solid stream) learns little from its own
  // symbols: what earlier runs taught keeps its prices from swinging.
  SymbolCounts prior;
  // A file's first segment has no learnt prices, so a greedy parse over this segment supplies
  // them. prior stays default-constructed then, and also for segments of kSmallRun positions or
  // more.
  if (!haveStatistics_) {
    statistics_ = greedyCounts(window, pos, count, history);
  } else if (count < kSmallRun) {
    prior = scaledPrior(statistics_);
  }
  std::vector<Token> path;
  std::vector<CostModel> models(1);
  std::vector<uint32_t> modelEnds = {count};
  // Pass 0 prices the whole segment with one model built from statistics_.
  models[0].build(statistics_);
  for (int pass = 0; pass < params_.passes; ++pass) {
    if (pass > 0) {
      // Later passes price each stretch with the statistics of its own table block.
      models.clear();
      modelEnds.clear();
      size_t begin = 0;
      uint32_t position = 0;
      // splitIntoBlocks gives token indices that end each block. position sums token lengths to
      // turn them into segment positions, and the last end is then set to count so the final model
      // reaches the segment's end.
      for (size_t end : splitIntoBlocks(path)) {
        for (size_t t = begin; t < end; ++t) position += path[t].length;
        SymbolCounts counts = countSymbols(std::span<const Token>(path).subspan(begin, end - begin));
        counts += prior;
        models.emplace_back().build(counts);
        modelEnds.push_back(position);
        begin = end;
      }
      modelEnds.back() = count;
    }
    shortestPath(window, pos, count, history, models, modelEnds);
    path.clear();
    // Walks back from the end through the from links, pushing token, then literal, then match, so
    // after the reverse a three-token step reads match, literal, repeat.
    for (uint32_t i = count; i > 0; i = nodes_[i].from) {
      const Node& node = nodes_[i];
      path.push_back(node.token);
      if (node.threeTokens) {
        path.push_back(node.literal);
        path.push_back(node.match);
      }
    }
    std::reverse(path.begin(), path.end());
  }
  // The final path's counts, plus the prior for a small run, price the next segment's first pass.
  statistics_ = countSymbols(path);
  statistics_ += prior;
  haveStatistics_ = true;
  // history takes the tokens in order, so it ends as the decoder's will after them.
  for (const Token& token : path) history.apply(token);
  tokens.insert(tokens.end(), path.begin(), path.end());
  return limit;
}

}  // namespace lz
