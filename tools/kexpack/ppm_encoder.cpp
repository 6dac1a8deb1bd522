/*
 * Turns bytes into PPM blocks: each block starts with a flags byte, then an optional memory byte
 * and an optional new escape byte, followed by range-coded model symbols. encodeBlock adds the
 * block's bytes to the match finder's window. It codes each long repeat as the escape byte, the
 * copy code, three distance bytes and a length byte, and codes every other byte through
 * encodeSymbol, which steps the shared PpmModel and feeds RangeEncoder. State carries the model,
 * the current escape byte and the window from block to block and file to file. beginFile therefore
 * runs before a file's blocks, and skipPiece runs for each piece that goes to LZ blocks instead.
 */
#include "ppm_encoder.h"

#include <array>
#include <stdexcept>

#include "ppm_match_finder.h"
#include "unpack/ppm_model.h"

namespace {

// Control codes after the escape byte, as the decoder reads them.
constexpr uint8_t kEscapedLiteral = 1;
constexpr uint8_t kEndOfFile = 2;
constexpr uint8_t kNewBlock = 0;
constexpr uint8_t kCopy = 4;
// Shorter repeats cost less coded symbol by symbol than as a copy.
constexpr uint32_t kMinWorthwhileCopy = 160;
// The escape byte in force at the start of every non-solid file; a block header carries a
// different one only with FLAG_NEW_ESCAPE.
constexpr uint8_t kDefaultEscape = 2;

// The carry-less range coder that mirrors the model's decoder.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}

  // Narrows the interval to the slice start..start+size out of total. Dividing range first keeps
  // start * range within 32 bits, since start is below total.
  void encode(uint32_t start, uint32_t size, uint32_t total) {
    range_ /= total;
    low_ += start * range_;
    range_ *= size;
  }
  // Same as encode with total = 2^shift, done with a shift instead of a division.
  void encodeShift(uint32_t start, uint32_t size, int shift) {
    range_ >>= shift;
    low_ += start * range_;
    range_ *= size;
  }
  // Outputs the top byte while low and low+range agree in it. When they differ but range has
  // dropped below 2^15, range is cut so that low+range ends at the next multiple of 2^15 and a
  // byte is output anyway, so no carry ever has to travel into bytes already written.
  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) break;
        range_ = (0u - low_) & (kBottom - 1);
      }
      out_.push_back(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  // Writes all four bytes of low, top byte first, so the last interval is fixed in the output.
  void flush() {
    for (int i = 0; i < 4; i++, low_ <<= 8) out_.push_back(static_cast<uint8_t>(low_ >> 24));
  }

 private:
  static constexpr uint32_t kTop = 1u << 24, kBottom = 1u << 15;
  std::vector<uint8_t>& out_;
  uint32_t low_ = 0, range_ = 0xFFFFFFFF;
};

// One model step for `symbol`: the same walk as PpmModel::decodeByte.
void encodeSymbol(PpmModel& m, RangeEncoder& rc, uint8_t symbol) {
  PpmContext* c = m.context(m.minContext);
  // With several states, the first is tried on its own, then the others are summed in order, and
  // the escape takes whatever is left of summFreq. Example: freqs 10, 5 and 3 with summFreq 20 and
  // an absent symbol: low reaches 18, and the escape is coded as 18..20 of 20.
  if (c->numStats != 1) {
    PpmState* s = m.statsOf(c);
    uint32_t total = c->many.summFreq;
    if (s->symbol == symbol) {
      rc.encode(0, s->freq, total);
      m.foundFirst(s);
    } else {
      uint32_t low = s->freq;
      uint32_t i = c->numStats - 1u;
      for (; i > 0; i--) {
        ++s;
        if (s->symbol == symbol) break;
        low += s->freq;
      }
      if (i > 0) {
        rc.encode(low, s->freq, total);
        m.foundOther(s);
      } else {
        rc.encode(low, total - low, total);
        m.escapedMany(m.statsOf(c), c->numStats);
      }
    }
  } else {
    // A single-state context splits the range into 2^14 parts: the state's symbol takes [0, bound)
    // and the escape takes the rest up to BIN_SCALE.
    uint16_t* probability = m.binaryProbability();
    uint32_t bound = *probability;
    if (c->one.symbol == symbol) {
      rc.encodeShift(0, bound, 14);
      m.foundBinary(probability);
    } else {
      rc.encodeShift(bound, PpmModel::BIN_SCALE - bound, 14);
      m.escapedBinary(probability);
    }
  }
  // After an escape the model moves to shorter contexts, with already rejected symbols masked,
  // until one holds the symbol; the range is normalized before each step.
  while (m.foundState == nullptr) {
    rc.normalize();
    // When escapeToSuffix fails no shorter context remains, so the symbol cannot be coded.
    if (!m.escapeToSuffix()) throw std::logic_error("PPM model: symbol not in the root context");
    std::array<PpmState*, 256> list;
    uint32_t hiCnt = 0;
    uint32_t n = m.unmaskedStates(list.data(), &hiCnt);
    if (n == 0) throw std::logic_error("PPM model: no unmasked symbols");
    uint32_t escFreq;
    PpmSee* see = m.escapeFrequency(m.numMasked, &escFreq);
    // Here the total is the unmasked frequencies plus the escape estimate, and the escape occupies
    // the slice right after hiCnt.
    uint32_t total = hiCnt + escFreq;
    uint32_t low = 0;
    uint32_t k = 0;
    for (; k < n && list[k]->symbol != symbol; k++) low += list[k]->freq;
    if (k < n) {
      rc.encode(low, list[k]->freq, total);
      m.foundAfterEscape(list[k], see);
    } else {
      rc.encode(hiCnt, escFreq, total);
      m.escapedMasked(list.data(), n, see, total);
    }
  }
  m.nextContext();
  rc.normalize();
}

// Orders 2..16 map to 1..15, and 19, 22, .., 64 map to 16..31. For example, 19 gives 48/3 = 16 and
// 64 gives 93/3 = 31. Only orders that ppmOrderValid accepts map one to one.
uint8_t orderParameter(uint32_t order) { return static_cast<uint8_t>(order <= 16 ? order - 1 : (order + 29) / 3); }

// The byte that occurs least in data: it costs an extra code wherever it
// occurs. On a tie the current one, which needs no header byte.
uint8_t rarestByte(std::span<const uint8_t> data, uint8_t current) {
  // 64-bit counts cannot overflow for any input size.
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) counts[b]++;
  uint8_t best = current;
  for (int b = 0; b < 256; b++) {
    // Strict < keeps current on a tie with it; among other ties the lowest byte value wins.
    if (counts[b] < counts[best]) best = static_cast<uint8_t>(b);
  }
  return best;
}

}  // namespace

bool ppmOrderValid(uint32_t order) { return (order >= 2 && order <= 16) || (order > 16 && order <= 64 && order % 3 == 1); }

struct PpmEncoder::State {
  PpmParams params;
  PpmModel model;
  bool started = false;
  bool restartNext = true;  // the next block starts a fresh model
  uint8_t escape = kDefaultEscape;  // the decoder's escapeSymbol for the next file
  // The window of bytes the decoder outputs, from PPM and LZ pieces alike; it is kept across the
  // files of a solid run.
  PpmMatchFinder matches;

  explicit State(PpmParams p) : params(p) {
    if (!ppmOrderValid(p.order)) throw std::invalid_argument("PPM order cannot be expressed in a block header");
    if (p.memoryMiB < 1 || p.memoryMiB > 256) throw std::invalid_argument("PPM memory must be 1..256 MiB");
    model.construct();
  }
  ~State() { model.release(); }

  // Allocates a heap of memoryMiB MiB (128 gives 134217728 bytes) and starts an empty model of the
  // configured order; throws std::bad_alloc when the allocation fails.
  void restart() {
    if (!model.allocator.allocate(params.memoryMiB << 20)) throw std::bad_alloc();
    model.startModel(params.order);
    started = true;
  }
};

PpmEncoder::PpmEncoder(PpmParams params) : state_(std::make_unique<State>(params)) {}

PpmEncoder::~PpmEncoder() = default;

std::vector<uint8_t> PpmEncoder::encodeSymbols(std::span<const uint8_t> symbols, bool restart) {
  State& s = *state_;
  // A model that was never started is started even when restart is false.
  if (restart || !s.started) s.restart();
  std::vector<uint8_t> out;
  RangeEncoder rc(out);
  for (uint8_t symbol : symbols) encodeSymbol(s.model, rc, symbol);
  rc.flush();
  return out;
}

std::vector<uint8_t> PpmEncoder::encodeFile(std::span<const uint8_t> data, bool solidContinue) {
  std::vector<uint8_t> packed;
  beginFile(solidContinue);
  encodeBlock(packed, data, true);
  return packed;
}

void PpmEncoder::beginFile(bool solidContinue) {
  State& s = *state_;
  // A solid continuation still needs a fresh model when no block has started one yet.
  s.restartNext = !solidContinue || !s.started;
  if (!solidContinue) s.matches.forgetHistory();
  // The decoder takes the default escape byte again for a non-solid file.
  if (!solidContinue) s.escape = kDefaultEscape;
}

void PpmEncoder::skipPiece(std::span<const uint8_t> data) {
  // Adds the bytes to the window and indexes their positions without coding them, so later PPM
  // copies can reach back into them.
  State& s = *state_;
  uint64_t pos = s.matches.end();
  s.matches.append(data);
  s.matches.skip(pos, static_cast<uint32_t>(data.size()));
}

void PpmEncoder::encodeBlock(std::vector<uint8_t>& out, std::span<const uint8_t> data, bool lastOfFile) {
  State& s = *state_;
  // Clearing restartNext lets the later blocks of the same file go on with the model.
  const bool restart = s.restartNext;
  s.restartNext = false;
  // The escape is chosen before s.escape changes, because the header flags compare against the
  // value the decoder still holds.
  uint8_t escape = rarestByte(data, s.escape);
  uint8_t flags = PpmModel::FLAG_PPM | orderParameter(s.params.order);
  if (restart) flags |= PpmModel::FLAG_RESTART;
  if (escape != s.escape) flags |= PpmModel::FLAG_NEW_ESCAPE;
  out.push_back(flags);
  // memoryMiB - 1 maps 1..256 onto a byte, 0..255.
  if (restart) out.push_back(static_cast<uint8_t>(s.params.memoryMiB - 1));
  if (escape != s.escape) out.push_back(escape);
  s.escape = escape;

  // The model is reset only after the header bytes are out, and before any symbol is coded.
  if (restart) s.restart();
  RangeEncoder rc(out);
  uint64_t pos = s.matches.end();
  s.matches.append(data);
  for (const uint64_t end = s.matches.end(); pos < end;) {
    uint32_t distance = 0;
    uint32_t length = s.matches.find(pos, kMinWorthwhileCopy, &distance);
    if (length > 0) {
      // Example: distance 1000 and length 200 are coded as escape, 4, then 0, 3, 230 (998 in three
      // bytes) and 168. find returns lengths of 160..287, so length - 32 fits a byte, and
      // distances stay below 2^22, which fits 24 bits.
      uint32_t d = distance - 2;
      for (uint32_t symbol : {uint32_t{escape}, uint32_t{kCopy}, d >> 16, (d >> 8) & 0xFF, d & 0xFF,
                              length - PpmMatchFinder::kMinCopy}) {
        encodeSymbol(s.model, rc, static_cast<uint8_t>(symbol));
      }
      // find already indexed pos; the rest of the copy is indexed so that later repeats can start
      // inside it.
      s.matches.skip(pos + 1, length - 1);
      pos += length;
      continue;
    }
    uint8_t b = s.matches.at(pos++);
    encodeSymbol(s.model, rc, b);
    // A literal equal to the escape byte is followed by kEscapedLiteral, so it is not read as a
    // control code.
    if (b == escape) encodeSymbol(s.model, rc, kEscapedLiteral);
  }
  // The escape followed by the end-of-file or new-block code closes the block before the coder is
  // flushed.
  encodeSymbol(s.model, rc, escape);
  encodeSymbol(s.model, rc, lastOfFile ? kEndOfFile : kNewBlock);
  rc.flush();
}
