// Turns tokens into the bit stream: table blocks, symbols and their extra bits.
// Mirrors the decoder's table and low-bits state from file to file.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lz_bit_writer.h"
#include "lz_table_writer.h"
#include "lz_token.h"

namespace lz {

// Symbol counts of one run of tokens, the input to the table choice; indexed
// like the table lengths (kCodeSections).
struct SymbolCounts {
  std::array<uint32_t, kTableLengths> all{};

  SymbolCounts& operator+=(const SymbolCounts& other) {
    for (int i = 0; i < kTableLengths; ++i) all[i] += other.all[i];
    return *this;
  }
};

// Counts the symbols tokens need. Low bits are counted from lowBitsPlan when
// given, else one symbol per match that sends them.
SymbolCounts countSymbols(std::span<const Token> tokens, const std::vector<int8_t>* lowBitsPlan = nullptr);

// Code lengths fitted to counts, and the bits the counted symbols take with them.
TableLengths fitLengths(const SymbolCounts& counts);
uint64_t codedBits(const SymbolCounts& counts, const TableLengths& lengths);

class BlockWriter {
 public:
  // A non-solid file: the decoder reads tables first and keeps nothing.
  void startFresh();
  // Writes tokens as the next block: with the current tables when they cover
  // every symbol and cost less than a new table block, else with new tables.
  void writeBlock(BitWriter& out, std::span<const Token> tokens);
  // Ends the file's data; the tables stay valid for a solid continuation.
  void writeEndOfFile(BitWriter& out);
  // Ends the current block: a block header follows at the next byte. The
  // decoder keeps the lengths as the base of a later delta table.
  void writeNewTablesFollow(BitWriter& out);

  bool hasTables() const { return hasTables_; }
  // Framed filter records that filter tokens refer to by index.
  void setFilterRecords(const std::vector<std::vector<uint8_t>>* records) { filterRecords_ = records; }

 private:
  // Low-bits symbols for the matches that send low bits, deciding where the
  // repeat symbol 16 applies; -1 marks a match covered by an earlier 16.
  std::vector<int8_t> planLowBits(std::span<const Token> tokens, int lastLowBits) const;
  void writeTokens(BitWriter& out, std::span<const Token> tokens, const std::vector<int8_t>& lowBitsPlan);
  void setTables(const TableLengths& lengths);

  bool hasTables_ = false;
  TableLengths lengths_{};
  std::array<uint16_t, kTableLengths> codes_{};
  int lastLowBits_ = 0;
  const std::vector<std::vector<uint8_t>>* filterRecords_ = nullptr;
};

}  // namespace lz
