/*
 * Chooses where one block's code tables end and the next begin. The token stream is first cut into
 * pieces of about pieceInput input bytes. Then the neighbouring pair whose merge saves the most
 * estimated bits is merged, again and again, until no merge saves any. Each run keeps its counts
 * and its own cost, so a merge recomputes only that run and the savings of its two neighbour
 * pairs. Empty input gives no ends.
 */
#include "lz_block_splitter.h"

#include "lz_block_writer.h"

namespace lz {
namespace {

struct Run {
  size_t end;
  SymbolCounts counts;
  uint64_t bits;  // tables and symbols when coded alone
};

// The cost is the estimated bits of the tables plus the bits of coding these counts with lengths
// fitted to them.
uint64_t blockBits(const SymbolCounts& counts) {
  TableLengths lengths = fitLengths(counts);
  return estimateTableBits(lengths) + codedBits(counts, lengths);
}

}  // namespace

std::vector<size_t> splitIntoBlocks(std::span<const Token> tokens, uint32_t pieceInput) {
  std::vector<Run> runs;
  for (size_t begin = 0; begin < tokens.size();) {
    size_t end = begin;
    uint32_t input = 0;
    while (end < tokens.size() && input < pieceInput) input += tokens[end++].length;
    Run run{end, countSymbols(tokens.subspan(begin, end - begin)), 0};
    run.bits = blockBits(run.counts);
    runs.push_back(run);
    begin = end;
  }
  // Saving of merging run i with run i + 1, kept for every neighbour pair.
  auto mergedCounts = [&](size_t i) {
    SymbolCounts counts = runs[i].counts;
    counts += runs[i + 1].counts;
    // Both runs counted one end-of-block symbol; the merged run has one.
    --counts.all[kEndOfBlock];
    return counts;
  };
  auto saving = [&](size_t i) { return int64_t(runs[i].bits + runs[i + 1].bits) - int64_t(blockBits(mergedCounts(i))); };
  std::vector<int64_t> savings;
  for (size_t i = 0; i + 1 < runs.size(); ++i) savings.push_back(saving(i));
  while (!savings.empty()) {
    size_t bestPair = 0;
    for (size_t i = 1; i < savings.size(); ++i) {
      if (savings[i] > savings[bestPair]) bestPair = i;
    }
    // Ties and losses stop the merging, so runs stay split unless the merge is strictly cheaper.
    if (savings[bestPair] <= 0) break;
    Run& merged = runs[bestPair];
    merged.counts = mergedCounts(bestPair);
    merged.bits = blockBits(merged.counts);
    merged.end = runs[bestPair + 1].end;
    runs.erase(runs.begin() + bestPair + 1);
    // Removing the pair's saving shifts later entries down by one. The two savings that involved
    // the merged run are recomputed on both sides.
    savings.erase(savings.begin() + bestPair);
    if (bestPair > 0) savings[bestPair - 1] = saving(bestPair - 1);
    if (bestPair < savings.size()) savings[bestPair] = saving(bestPair);
  }
  std::vector<size_t> ends;
  for (const Run& run : runs) ends.push_back(run.end);
  return ends;
}

}  // namespace lz
