/*
 * Writes a block's code-length table, run-length coded through a small pre-code, and estimates its
 * size. encodeLengths plans the cheapest sequence of pre-code symbols by a backward shortest path.
 * It then fits a pre-code to that plan and plans again with the resulting lengths. writeTableBlock
 * encodes absolute lengths and, when a previous table exists, deltas on it, then keeps the
 * shorter. The pre-code lengths are written as 4-bit values with 15 as an escape, and the bit
 * counting mirrors the writes.
 */
#include "lz_table_writer.h"

#include <algorithm>
#include <vector>

#include "lz_huffman_encoder.h"

namespace lz {
namespace {

// Symbols 0 to 15 carry a length delta, 16 and 17 repeat the previous length, and 18 and 19 write
// zero lengths. The short forms cover runs of 3 to 10 and the long forms 11 to kMaxRun.
constexpr int kRepeatShort = 16, kRepeatLong = 17, kZerosShort = 18, kZerosLong = 19;
constexpr int kMaxRun = 138;

struct PreSymbol {
  uint8_t symbol;
  uint8_t extra;  // run length minus the symbol's minimum
};

// Three extra bits hold runs 3 to 10 (extra 0 to 7), and seven hold 11 to 138 (extra 0 to 127).
int runExtraBits(int symbol) { return symbol == kRepeatShort || symbol == kZerosShort ? 3 : 7; }

// Cheapest pre-code symbol sequence for lengths under the given symbol costs:
// a shortest path over the positions, runs of any usable length included.
std::vector<PreSymbol> planLengths(const TableLengths& lengths, const TableLengths& base, const uint32_t* cost) {
  constexpr int n = kTableLengths;
  std::array<uint32_t, n + 1> best{};
  std::array<PreSymbol, n> choice{};
  std::array<int, n> step{};
  for (int i = n - 1; i >= 0; --i) {
    // The delta is taken modulo 16 to fit one symbol: against a previous length of 9, a new length
    // of 4 gives (4 - 9) & 15 = 11.
    uint8_t delta = (lengths[i] - base[i]) & 15;
    // best[i] is the cheapest cost of coding positions i to the end, built backwards, with the
    // single symbol as the fallback.
    best[i] = cost[delta] + best[i + 1];
    choice[i] = {delta, 0};
    step[i] = 1;
    auto tryRuns = [&](bool (*same)(const TableLengths&, int, int), int shortSymbol, int longSymbol) {
      // A run stops at the first length that breaks it, and runs under 3 have no symbol. For
      // example, 20 zero lengths from i can be one long-zeros symbol with extra 20 - 11 = 9.
      for (int run = 1; run <= kMaxRun && i + run <= n && same(lengths, i, i + run - 1); ++run) {
        if (run < 3) continue;
        int symbol = run <= 10 ? shortSymbol : longSymbol;
        uint32_t total = cost[symbol] + runExtraBits(symbol) + best[i + run];
        if (total < best[i]) {
          best[i] = total;
          choice[i] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(run - (run <= 10 ? 3 : 11))};
          step[i] = run;
        }
      }
    };
    tryRuns([](const TableLengths& l, int, int k) { return l[k] == 0; }, kZerosShort, kZerosLong);
    if (i > 0) {
      // A repeat copies the length before i, so it needs i > 0.
      tryRuns([](const TableLengths& l, int start, int k) { return l[k] == l[start - 1]; }, kRepeatShort, kRepeatLong);
    }
  }
  std::vector<PreSymbol> plan;
  // Walking forward by the chosen steps reads the cheapest plan off the tables.
  for (int i = 0; i < n; i += step[i]) plan.push_back(choice[i]);
  return plan;
}

// Counts exactly what writePreCodeLengths writes. A real 15 takes a nibble plus a 0 nibble, and 3
// to 17 zeros take 15 plus run - 2, which keeps that nibble between 1 and 15.
uint32_t preCodeLengthBits(const std::array<uint8_t, kPreSymbols>& preLengths) {
  uint32_t total = 0;
  for (int i = 0; i < kPreSymbols;) {
    if (preLengths[i] == 0) {
      int run = 0;
      while (i + run < kPreSymbols && preLengths[i + run] == 0 && run < 17) ++run;
      if (run >= 3) {
        total += 8;
        i += run;
        continue;
      }
    }
    total += preLengths[i] == 15 ? 8 : 4;
    ++i;
  }
  return total;
}

void writePreCodeLengths(BitWriter& out, const std::array<uint8_t, kPreSymbols>& preLengths) {
  for (int i = 0; i < kPreSymbols;) {
    if (preLengths[i] == 0) {
      int run = 0;
      while (i + run < kPreSymbols && preLengths[i + run] == 0 && run < 17) ++run;
      if (run >= 3) {
        // After the escape nibble 15, a nonzero nibble gives a zero run of that value plus 2,
        // while a 0 nibble means the length 15 itself.
        out.write(15, 4);
        out.write(run - 2, 4);
        i += run;
        continue;
      }
    }
    out.write(preLengths[i], 4);
    if (preLengths[i] == 15) out.write(0, 4);
    ++i;
  }
}

struct Encoding {
  std::vector<PreSymbol> plan;
  std::array<uint8_t, kPreSymbols> preLengths{};
  uint32_t bits = 0;
};

// Two rounds: plan with flat costs, fit the pre-code, plan again with its lengths.
Encoding encodeLengths(const TableLengths& lengths, const TableLengths& base) {
  Encoding encoding;
  std::array<uint32_t, kPreSymbols> cost;
  // The first round has no pre-code yet, so every symbol costs a flat 5 bits.
  cost.fill(5);
  for (int round = 0; round < 2; ++round) {
    encoding.plan = planLengths(lengths, base, cost.data());
    std::array<uint32_t, kPreSymbols> freqs{};
    for (const PreSymbol& s : encoding.plan) ++freqs[s.symbol];
    buildCodeLengths(freqs, encoding.preLengths, kMaxCodeLength);
    // Symbols left unused are priced at 15 bits, so the second plan favours symbols that already
    // have a code.
    for (int s = 0; s < kPreSymbols; ++s) cost[s] = encoding.preLengths[s] ? encoding.preLengths[s] : 15;
  }
  // The 2 bits are the block-kind and mode bits that writeTableBlock writes first.
  encoding.bits = 2 + preCodeLengthBits(encoding.preLengths);
  for (const PreSymbol& s : encoding.plan) {
    encoding.bits += encoding.preLengths[s.symbol] + (s.symbol >= kRepeatShort ? runExtraBits(s.symbol) : 0);
  }
  return encoding;
}

}  // namespace

uint32_t estimateTableBits(const TableLengths& lengths) {
  // Greedy runs at about four bits a pre-code symbol, plus the pre-code itself.
  uint32_t bits = 2 + kPreSymbols * 4;
  // Runs are measured greedily. Three or more zeros take one run symbol, four or more of another
  // value take the value plus a repeat of run - 1. For example, twelve 7s add 4 + 7 = 11 bits, the
  // repeat covering 11.
  for (int i = 0; i < kTableLengths;) {
    int run = 1;
    while (i + run < kTableLengths && lengths[i + run] == lengths[i] && run < kMaxRun) ++run;
    if (run >= 3 && lengths[i] == 0) {
      bits += run <= 10 ? 4 + 3 : 4 + 7;
      i += run;
    } else if (run >= 4) {
      bits += 4 + (run - 1 <= 10 ? 3 : 7);  // the value, then a repeat of it
      i += run;
    } else {
      bits += 4 * run;
      i += run;
    }
  }
  return bits;
}

uint32_t writeTableBlock(BitWriter* out, const TableLengths& lengths, const TableLengths& previous) {
  static const TableLengths kNoPrevious{};
  Encoding plain = encodeLengths(lengths, kNoPrevious);
  bool usePrevious = false;
  Encoding delta;
  // Delta coding is tried only when previous differs from a value-initialized table, and kept only
  // when strictly shorter.
  if (previous != kNoPrevious) {
    delta = encodeLengths(lengths, previous);
    usePrevious = delta.bits < plain.bits;
  }
  const Encoding& chosen = usePrevious ? delta : plain;
  if (out) {
    out->write(0, 1);  // LZ block, not PPM
    out->write(usePrevious ? 1 : 0, 1);
    writePreCodeLengths(*out, chosen.preLengths);
    std::array<uint16_t, kPreSymbols> codes{};
    assignCanonicalCodes(chosen.preLengths, codes);
    // Each plan symbol goes out as its canonical pre-code code, and run symbols are followed by
    // their extra bits.
    for (const PreSymbol& s : chosen.plan) {
      out->write(codes[s.symbol], chosen.preLengths[s.symbol]);
      if (s.symbol >= kRepeatShort) out->write(s.extra, runExtraBits(s.symbol));
    }
  }
  // The count includes the two header bits, whether or not anything was written.
  return chosen.bits;
}

}  // namespace lz
