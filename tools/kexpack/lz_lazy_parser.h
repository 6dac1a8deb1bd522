// Greedy and lazy parsing over hash chains for the faster levels.
#pragma once
#include <cstdint>
#include <vector>

#include "lz_match_finder.h"
#include "lz_token.h"
#include "lz_window.h"

namespace lz {

struct LazyParams {
  int chainDepth;
  uint32_t niceLength;
  int lookahead;  // positions tried after a match before taking it (0 = greedy)
  uint32_t insertLimit;  // positions inside longer tokens are left out of the chains
};

class LazyParser {
 public:
  explicit LazyParser(const LazyParams& params);
  // Parses from pos until at least limit (a match may run on to the window
  // end), appending tokens and keeping history in step. Returns the end.
  uint32_t parse(const Window& window, uint32_t pos, uint32_t limit, MatchHistory& history, std::vector<Token>& tokens);

 private:
  struct Choice {
    Token token;
    int gain;
  };
  Choice evaluate(const Window& window, uint32_t pos, const MatchHistory& history);

  LazyParams params_;
  HashChain chain_;
};

}  // namespace lz
