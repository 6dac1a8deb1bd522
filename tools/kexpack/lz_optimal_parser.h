// Cost-based parsing for the strongest levels: all matches of a segment are
// found once, then a shortest path over the segment's positions is searched
// with symbol prices from the previous pass (or segment), a few times over.
#pragma once
#include <cstdint>
#include <vector>

#include "lz_block_writer.h"
#include "lz_cost_model.h"
#include "lz_match_finder.h"
#include "lz_token.h"
#include "lz_window.h"

namespace lz {

struct OptimalParams {
  int treeDepth;
  uint32_t niceLength;  // a match this long is taken without weighing others
  int passes;
};

class OptimalParser {
 public:
  explicit OptimalParser(const OptimalParams& params);
  // Parses exactly [pos, limit), appending tokens and keeping history in step.
  uint32_t parse(const Window& window, uint32_t pos, uint32_t limit, MatchHistory& history, std::vector<Token>& tokens);
  // A new non-solid file: prices are learnt afresh.
  void forgetStatistics() { haveStatistics_ = false; }

 private:
  struct Node {
    uint32_t cost;
    uint32_t from;  // position (in the segment) the first token starts at
    Token token;
    // A match, a literal and a repeat of that match's distance may arrive as
    // one step: then these are the match and the literal before token.
    Token match, literal;
    bool threeTokens;
    MatchHistory history;  // after the tokens; filled when the node is expanded
  };

  void findMatches(const Window& window, uint32_t pos, uint32_t limit);
  SymbolCounts greedyCounts(const Window& window, uint32_t pos, uint32_t count, MatchHistory history) const;
  // Prices by segment position: models[k] holds up to position modelEnds[k].
  void shortestPath(const Window& window, uint32_t pos, uint32_t count, const MatchHistory& start,
                    const std::vector<CostModel>& models, const std::vector<uint32_t>& modelEnds);
  void relax(uint32_t target, uint32_t cost, uint32_t from, const Token& token) {
    Node& node = nodes_[target];
    if (cost < node.cost) {
      node.cost = cost;
      node.from = from;
      node.token = token;
      node.threeTokens = false;
    }
  }
  // After a match of length `length` at `distance`, one literal, then the same
  // distance again as the newest repeat: common in tables and code.
  void tryMatchLiteralRepeat(const uint8_t* cur, uint32_t i, uint32_t available, const Token& match, uint32_t cost,
                             const CostModel& costs);

  OptimalParams params_;
  BinaryTree tree_;
  std::vector<Match> matches_;
  std::vector<uint32_t> firstMatch_;  // per position of the segment, plus one past the end
  std::vector<Node> nodes_;
  SymbolCounts statistics_;
  bool haveStatistics_ = false;
};

}  // namespace lz
