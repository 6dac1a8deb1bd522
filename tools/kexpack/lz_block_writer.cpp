/*
 * Turns tokens into Huffman-coded bits. It counts each token's symbols, fits code lengths to every
 * code section, and writes table blocks and coded tokens through a BitWriter. BlockWriter keeps
 * the lengths and codes in force and the last low-bits value sent. writeBlock decides on each call
 * whether to keep the current tables or end the block and send fresh ones, and writeEndOfFile
 * closes the stream with the tables kept. For distances from kFirstLowBitsSlot on, the four low
 * bits go out as a separate symbol, which planLowBits may replace by one repeat symbol for sixteen
 * equal values.
 */
#include "lz_block_writer.h"

#include "lz_huffman_encoder.h"

namespace lz {
namespace {

int shortDistanceSlot(uint32_t distance) {
  // The scan goes down from slot 7 to the first slot whose base is not above distance - 1.
  int slot = 7;
  while (kShortDistanceBase[slot] > distance - 1) --slot;
  return slot;
}

bool sendsLowBits(const Token& token) {
  return token.kind == TokenKind::full && distanceSlot(token.distance) >= kFirstLowBitsSlot;
}

// The low four bits of distance - 1: distance 35 gives 34 & 15 = 2.
uint32_t lowBitsOf(uint32_t distance) { return (distance - 1) & 15; }

// False when a symbol the block uses has length 0 in the given tables, since such a symbol could
// not be written with them.
bool allCoded(const SymbolCounts& counts, const TableLengths& lengths) {
  for (int i = 0; i < kTableLengths; ++i) {
    if (counts.all[i] != 0 && lengths[i] == 0) return false;
  }
  return true;
}

}  // namespace

// Only the symbol codes are counted; extra bits and table bits are not.
uint64_t codedBits(const SymbolCounts& counts, const TableLengths& lengths) {
  uint64_t bits = 0;
  for (int i = 0; i < kTableLengths; ++i) bits += uint64_t{counts.all[i]} * lengths[i];
  return bits;
}

TableLengths fitLengths(const SymbolCounts& counts) {
  TableLengths lengths{};
  for (const CodeSection& code : kCodeSections) {
    buildCodeLengths(std::span(counts.all).subspan(code.offset, code.size),
                     std::span(lengths).subspan(code.offset, code.size), kMaxCodeLength);
  }
  return lengths;
}

void BlockWriter::startFresh() {
  // After this call the next writeBlock sends tables without first ending a block.
  hasTables_ = false;
  lengths_.fill(0);
  lastLowBits_ = 0;
}

// The plan has one entry per token that sends low bits, in token order. -1 marks a value already
// covered by an earlier repeat, so no symbol is sent for it.
std::vector<int8_t> BlockWriter::planLowBits(std::span<const Token> tokens, int lastLowBits) const {
  std::vector<uint8_t> values;
  for (const Token& token : tokens) {
    if (sendsLowBits(token)) values.push_back(static_cast<uint8_t>(lowBitsOf(token.distance)));
  }
  // Symbol 16 stands for the last sent value in this match and the next 15;
  // it only pays (and is only safe) when all sixteen are at hand.
  std::vector<int8_t> plan(values.size());
  for (size_t i = 0; i < values.size();) {
    size_t run = 0;
    while (run < 16 && i + run < values.size() && values[i + run] == lastLowBits) ++run;
    // With lastLowBits 3 and values of sixteen 3s then 5, the plan is a repeat, fifteen -1s, then
    // 5. lastLowBits stays 3 across a repeat.
    if (run == 16) {
      plan[i] = kLowBitsRepeat;
      for (size_t k = 1; k < 16; ++k) plan[i + k] = -1;
      i += 16;
    } else {
      plan[i] = static_cast<int8_t>(values[i]);
      lastLowBits = values[i];
      ++i;
    }
  }
  return plan;
}

// Given a plan, the low-bits symbols come from it, and its -1 entries count nothing. Without a
// plan, as for the splitter's estimate, every low-bits token counts its own value.
SymbolCounts countSymbols(std::span<const Token> tokens, const std::vector<int8_t>* lowBitsPlan) {
  SymbolCounts counts;
  ++counts.all[kEndOfBlock];  // every block ends with one: new tables or end of file
  if (lowBitsPlan) {
    for (int8_t symbol : *lowBitsPlan) {
      if (symbol >= 0) ++counts.all[kLowBitsOffset + symbol];
    }
  }
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::literal:
        ++counts.all[token.value];
        break;
      case TokenKind::last:
        ++counts.all[kLastMatch];
        break;
      case TokenKind::filter:
        ++counts.all[kFilterRecord];
        break;
      case TokenKind::shortMatch:
        ++counts.all[kShortMatch + shortDistanceSlot(token.distance)];
        break;
      case TokenKind::repeat:
        ++counts.all[kRepeatMatch + token.value];
        ++counts.all[kRepeatLengthOffset + lengthSlot(token.length - kMinRepeatLength)];
        break;
      case TokenKind::full:
        ++counts.all[kFullMatch + lengthSlot(token.length - minFullMatchLength(token.distance))];
        ++counts.all[kDistanceOffset + distanceSlot(token.distance)];
        if (!lowBitsPlan && sendsLowBits(token)) ++counts.all[kLowBitsOffset + lowBitsOf(token.distance)];
        break;
    }
  }
  return counts;
}

void BlockWriter::setTables(const TableLengths& lengths) {
  lengths_ = lengths;
  for (const CodeSection& code : kCodeSections) {
    assignCanonicalCodes(std::span(lengths_).subspan(code.offset, code.size),
                         std::span(codes_).subspan(code.offset, code.size));
  }
  hasTables_ = true;
  lastLowBits_ = 0;  // the decoder resets its low-bits state with every table block
}

void BlockWriter::writeBlock(BitWriter& out, std::span<const Token> tokens) {
  // The fresh plan starts from 0 because setTables resets the low-bits state that the decoder also
  // resets.
  std::vector<int8_t> freshPlan = planLowBits(tokens, 0);
  SymbolCounts freshCounts = countSymbols(tokens, &freshPlan);
  TableLengths freshLengths = fitLengths(freshCounts);
  if (hasTables_) {
    std::vector<int8_t> keptPlan = planLowBits(tokens, lastLowBits_);
    SymbolCounts keptCounts = countSymbols(tokens, &keptPlan);
    // Switching costs the end-of-block code, one bit and the alignment.
    uint64_t switchBits = lengths_[kEndOfBlock] + 1 + 4;
    // writeTableBlock with no writer is used for its bit count. Fresh tables therefore cost their
    // table block plus the switch plus their coded symbols.
    uint64_t freshBits = switchBits + writeTableBlock(nullptr, freshLengths, lengths_) + codedBits(freshCounts, freshLengths);
    // The kept tables win ties, but only when every symbol the block uses has a code in them.
    if (allCoded(keptCounts, lengths_) && codedBits(keptCounts, lengths_) <= freshBits) {
      writeTokens(out, tokens, keptPlan);
      return;
    }
    writeNewTablesFollow(out);
  }
  // This runs for the first block, after startFresh, and after a switch. writeTableBlock is given
  // the lengths that were in force before setTables replaces them.
  writeTableBlock(&out, freshLengths, lengths_);
  setTables(freshLengths);
  writeTokens(out, tokens, freshPlan);
}

void BlockWriter::writeTokens(BitWriter& out, std::span<const Token> tokens, const std::vector<int8_t>& lowBitsPlan) {
  // Each symbol is written with the canonical code and length of the tables in force.
  auto put = [&](int index) { out.write(codes_[index], lengths_[index]); };
  size_t lowBitsIndex = 0;
  for (const Token& token : tokens) {
    switch (token.kind) {
      case TokenKind::literal:
        put(token.value);
        break;
      case TokenKind::last:
        put(kLastMatch);
        break;
      case TokenKind::filter:
        put(kFilterRecord);
        // The filter token's distance is the index of its record, whose bytes follow the symbol as
        // raw 8-bit values.
        for (uint8_t b : filterRecords_->at(token.distance)) out.write(b, 8);
        break;
      case TokenKind::shortMatch: {
        int slot = shortDistanceSlot(token.distance);
        put(kShortMatch + slot);
        out.write(token.distance - 1 - kShortDistanceBase[slot], kShortDistanceBits[slot]);
        break;
      }
      case TokenKind::repeat: {
        uint32_t value = token.length - kMinRepeatLength;
        int slot = lengthSlot(value);
        put(kRepeatMatch + token.value);
        put(kRepeatLengthOffset + slot);
        out.write(value - kLengthBase[slot], kLengthExtraBits[slot]);
        break;
      }
      case TokenKind::full: {
        uint32_t value = token.length - minFullMatchLength(token.distance);
        int slot = lengthSlot(value);
        put(kFullMatch + slot);
        // The length's extra bits go out before the distance symbol, in the order the stream holds
        // them.
        out.write(value - kLengthBase[slot], kLengthExtraBits[slot]);
        int distanceSlotIndex = distanceSlot(token.distance);
        uint32_t extra = token.distance - 1 - kDistanceSlots.base[distanceSlotIndex];
        int extraBits = kDistanceSlots.extraBits[distanceSlotIndex];
        put(kDistanceOffset + distanceSlotIndex);
        if (distanceSlotIndex < kFirstLowBitsSlot) {
          out.write(extra, extraBits);
        } else {
          out.write(extra >> 4, extraBits - 4);
          // lowBitsIndex walks the plan in the same token order planLowBits used, so each low-bits
          // token takes its own entry.
          int8_t symbol = lowBitsPlan[lowBitsIndex++];
          if (symbol >= 0) put(kLowBitsOffset + symbol);
          // Only a value actually sent becomes the last value. A repeat leaves it unchanged, as
          // planLowBits assumes.
          if (symbol >= 0 && symbol != kLowBitsRepeat) lastLowBits_ = symbol;
        }
        break;
      }
    }
  }
}

void BlockWriter::writeNewTablesFollow(BitWriter& out) {
  out.write(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
  out.write(1, 1);
  out.alignToByte();
  // Clearing hasTables_ makes the next writeBlock send fresh tables straight away.
  hasTables_ = false;
}

void BlockWriter::writeEndOfFile(BitWriter& out) {
  out.write(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
  // Unlike writeNewTablesFollow, hasTables_ stays set, so the next writeBlock may keep these
  // tables.
  out.write(0, 2);  // end of file; the next solid file keeps these tables
  out.alignToByte();
}

}  // namespace lz
