/*
 * Builds length-limited prefix codes: buildCodeLengths turns the used symbols into leaves sorted
 * by weight, takes plain Huffman lengths, and falls back to package-merge only when the longest
 * exceeds maxLength. assignCanonicalCodes then numbers the symbols from those lengths alone, so
 * the decoder can rebuild the same codes from the lengths it reads.
 */
#include "lz_huffman_encoder.h"

#include <algorithm>
#include <vector>

#include "lz_format.h"

namespace lz {
namespace {

struct Leaf {
  uint32_t freq;
  uint16_t symbol;
};

// Plain Huffman code lengths by the two-queue method over leaves sorted by weight.
// Returns the longest length.
int huffmanLengths(const std::vector<Leaf>& leaves, std::span<uint8_t> lengths) {
  size_t n = leaves.size();
  std::vector<uint64_t> weight(n - 1);
  std::vector<uint32_t> parent(2 * n - 1);  // leaves 0..n-1, internal nodes n..2n-2
  size_t nextLeaf = 0, nextInternal = 0;
  auto takeSmallest = [&](size_t created) -> size_t {
    // Leaves are sorted and internal nodes are made in non-decreasing weight, so the smallest
    // unused node heads one of the two queues; nextInternal == created means no internal node is
    // waiting, and ties go to the leaf.
    if (nextLeaf < n && (nextInternal == created || leaves[nextLeaf].freq <= weight[nextInternal])) return nextLeaf++;
    return n + nextInternal++;
  };
  auto weightOf = [&](size_t node) -> uint64_t { return node < n ? leaves[node].freq : weight[node - n]; };
  for (size_t created = 0; created < n - 1; ++created) {
    size_t a = takeSmallest(created);
    size_t b = takeSmallest(created);
    weight[created] = weightOf(a) + weightOf(b);
    parent[a] = parent[b] = static_cast<uint32_t>(n + created);
  }
  // Internal nodes are created after their children, so depths resolve from the root down.
  std::vector<uint8_t> depth(2 * n - 1, 0);
  int longest = 0;
  for (size_t node = 2 * n - 2; node-- > 0;) {
    // The root, node 2n-2, keeps depth 0. Example: weights 1,1,2 pair the two 1s into a node of 2,
    // then join it with the leaf of 2, giving lengths 2,2,1.
    depth[node] = static_cast<uint8_t>(std::min<int>(depth[parent[node]] + 1, 255));
    if (node < n) {
      lengths[leaves[node].symbol] = depth[node];
      longest = std::max<int>(longest, depth[node]);
    }
  }
  return longest;
}

// Package-merge: optimal lengths under the limit. Only used when plain Huffman
// codes come out too long, which is rare.
void packageMergeLengths(const std::vector<Leaf>& leaves, std::span<uint8_t> lengths, int maxLength) {
  struct Item {
    uint64_t weight;
    int32_t left, right;  // children in the previous level; left < 0 marks a leaf
    uint16_t symbol;
  };
  size_t n = leaves.size();
  std::vector<std::vector<Item>> levels(maxLength);
  for (const Leaf& leaf : leaves) levels[0].push_back({leaf.freq, -1, -1, leaf.symbol});
  for (int level = 1; level < maxLength; ++level) {
    const std::vector<Item>& previous = levels[level - 1];
    std::vector<Item>& current = levels[level];
    size_t leafIndex = 0, pairIndex = 0;
    // Each level merges the sorted leaves with packages of adjacent pairs from the level below, in
    // weight order; ties go to the leaf and an odd item left below is dropped.
    while (leafIndex < n || pairIndex + 1 < previous.size()) {
      bool takeLeaf = pairIndex + 1 >= previous.size() ||
                      (leafIndex < n && leaves[leafIndex].freq <= previous[pairIndex].weight + previous[pairIndex + 1].weight);
      if (takeLeaf) {
        current.push_back({leaves[leafIndex].freq, -1, -1, leaves[leafIndex].symbol});
        ++leafIndex;
      } else {
        current.push_back({previous[pairIndex].weight + previous[pairIndex + 1].weight, static_cast<int32_t>(pairIndex),
                           static_cast<int32_t>(pairIndex + 1), 0});
        pairIndex += 2;
      }
    }
  }
  // Every leaf inside the first 2n-2 items of the top level adds one to its length.
  std::vector<std::pair<int, int32_t>> stack;
  // Packages point into the level below, so walking down from the chosen top items reaches a leaf
  // once per level it appears in; the explicit stack avoids recursion.
  for (size_t i = 0; i < 2 * n - 2; ++i) stack.push_back({maxLength - 1, static_cast<int32_t>(i)});
  while (!stack.empty()) {
    auto [level, index] = stack.back();
    stack.pop_back();
    const Item& item = levels[level][index];
    if (item.left < 0) {
      ++lengths[item.symbol];
    } else {
      stack.push_back({level - 1, item.left});
      stack.push_back({level - 1, item.right});
    }
  }
}

}  // namespace

void buildCodeLengths(std::span<const uint32_t> freqs, std::span<uint8_t> lengths, int maxLength) {
  std::fill(lengths.begin(), lengths.end(), 0);
  std::vector<Leaf> leaves;
  for (size_t i = 0; i < freqs.size(); ++i) {
    if (freqs[i] != 0) leaves.push_back({freqs[i], static_cast<uint16_t>(i)});
  }
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[leaves[0].symbol] = 1;
    return;
  }
  // The tie-break on symbol makes the lengths depend only on the frequencies, not on how the sort
  // orders equal weights.
  std::sort(leaves.begin(), leaves.end(),
            [](const Leaf& a, const Leaf& b) { return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol; });
  if (huffmanLengths(leaves, lengths) <= maxLength) return;
  std::fill(lengths.begin(), lengths.end(), 0);
  packageMergeLengths(leaves, lengths, maxLength);
}

void assignCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  int count[kMaxCodeLength + 1] = {};
  for (uint8_t length : lengths) ++count[length];
  // Unused symbols, length 0, must take no code space from length 1.
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    // Each length starts after the last code of the previous length, doubled. Example: lengths
    // {2,1,2} give next[1]=0 and next[2]=2, so symbol 1 gets 0 and symbols 0 and 2 get 10 and 11.
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = static_cast<uint16_t>(next[lengths[i]]++);
  }
}

}  // namespace lz
