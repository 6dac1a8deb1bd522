/*
 * Greedy parsing with a lazy step: evaluate prices the candidates at a position with the estimated
 * bit costs (a literal, the four recent distances, the last match, the chain's full match and its
 * short match) and keeps the one saving most. parse emits the tokens, updates the match history
 * after each, and feeds every position to the hash chain at most once, in order.
 */
#include "lz_lazy_parser.h"

#include "lz_cost_estimate.h"

namespace lz {

LazyParser::LazyParser(const LazyParams& params) : params_(params), chain_(params.chainDepth, params.niceLength) {}

LazyParser::Choice LazyParser::evaluate(const Window& window, uint32_t pos, const MatchHistory& history) {
  const uint8_t* cur = window.at(pos);
  Choice best{Token::literal(cur[0]), 0};
  auto consider = [&](const Token& token) {
    int gain = estimatedGain(token);
    // Only a strictly larger gain replaces the best, so on ties the earlier candidate wins:
    // repeats, then last, full, short; a literal's gain is zero.
    if (gain > best.gain) best = {token, gain};
  };
  uint32_t shortDistance;
  Match match = chain_.find(window, pos, shortDistance);
  uint32_t available = window.available(pos);
  uint32_t maxDistance = window.maxDistance(pos);
  for (int k = 0; k < 4; ++k) {
    uint32_t distance = history.recent[k];
    if (distance == 0 || distance > maxDistance) continue;
    uint32_t length = matchLength(cur, cur - distance, std::min(available, uint32_t{kMaxRepeatLength}));
    if (length >= kMinRepeatLength) consider({distance, static_cast<uint16_t>(length), TokenKind::repeat, static_cast<uint8_t>(k)});
  }
  uint32_t lastLength = history.lastLength;
  if (lastLength != 0 && history.lastDistance <= maxDistance && lastLength <= available &&
      matchLength(cur, cur - history.lastDistance, lastLength) == lastLength)
    consider({history.lastDistance, static_cast<uint16_t>(lastLength), TokenKind::last, 0});
  if (match.length != 0) {
    // Keeps the length within the 255 + 3 plus distance bonus that a full-match symbol carries.
    uint32_t length = std::min(match.length, 258 + lengthBonus(match.distance));
    consider({match.distance, static_cast<uint16_t>(length), TokenKind::full, 0});
  }
  if (shortDistance != 0) consider({shortDistance, 2, TokenKind::shortMatch, 0});
  return best;
}

uint32_t LazyParser::parse(const Window& window, uint32_t pos, uint32_t limit, MatchHistory& history,
                           std::vector<Token>& tokens) {
  uint32_t end = window.end();
  uint32_t nextToFeed = pos;  // positions reach the chains at most once, in order
  auto evaluateNext = [&](uint32_t at) {
    nextToFeed = at + 1;
    return evaluate(window, at, history);
  };
  while (pos < limit) {
    Choice current = evaluateNext(pos);
    // Lazy step: a better token a little later is worth a few literals first.
    // Only positions inside the current token are tried, so none is fed twice.
    for (int step = 1; step <= params_.lookahead && current.gain > 0 && current.token.length < params_.niceLength &&
                       step < current.token.length && pos + step < end;) {
      Choice later = evaluateNext(pos + step);
      // The later token must also pay for the literals sent before it. Example: a gain of 20 now
      // at step 2 needs a gain over 36 later.
      if (later.gain > current.gain + step * kEstimatedLiteralBits) {
        for (int k = 0; k < step; ++k) tokens.push_back(Token::literal(window.at(pos)[k]));
        pos += step;
        current = later;
        step = 1;
      } else {
        ++step;
      }
    }
    tokens.push_back(current.token);
    history.apply(current.token);
    uint32_t next = pos + current.token.length;
    // Long tokens leave their inner positions out of the chain to save time, giving up matches
    // that would start there.
    if (current.token.length > params_.insertLimit) nextToFeed = std::max(nextToFeed, next);
    for (; nextToFeed < next; ++nextToFeed) chain_.skip(window, nextToFeed);
    pos = next;
  }
  return pos;
}

}  // namespace lz
