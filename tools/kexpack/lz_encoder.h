// Format 2.9 LZ encoder: packs each file's bytes into the stream that the
// decoder of version 29 (StreamDecoder) reads back.
//
// One encoder serves one archive. For a solid archive, pass the files in
// archive order with solidContinue = true from the second file on: the encoder
// keeps the window, the match history and the code tables exactly as the
// decoder keeps them between files, so the decoder must see the same files in
// the same order with its solid flag set the same way. solidContinue = false
// starts afresh (a non-solid file), whatever came before.
//
// Each file's packed data ends with the end-of-file code that keeps the code
// tables for a solid continuation.
//
// Memory: about 30 MiB for fastest..normal (window and hash chains), up to
// about 90 MiB for good and best (window, binary trees, one segment's matches
// and parse), kept for the encoder's life.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "filter_transforms.h"
#include "lz_bit_writer.h"

// Effort levels; they match the archive's method bytes 0x31..0x35 (store,
// 0x30, never reaches the encoder).
enum class LzLevel : uint8_t { fastest = 1, fast = 2, normal = 3, good = 4, best = 5 };

class LzEncoder {
 public:
  // With filters, files get the filter their content suits (x86 code ...).
  explicit LzEncoder(LzLevel level, bool filters = false);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Returns the packed bytes of one file.
  std::vector<uint8_t> encodeFile(std::span<const uint8_t> data, bool solidContinue);

  // A file in pieces, where other pieces may go to blocks of another kind
  // (PPM): beginFile, then per piece encodePiece, or skipPiece for a piece
  // coded elsewhere (it stays in the window as the decoder has it), with
  // leaveForOtherBlocks before the first piece coded elsewhere after LZ
  // pieces; endFile when the file ends with an LZ piece.
  void beginFile(bool solidContinue);
  void encodePiece(lz::BitWriter& bits, std::span<const uint8_t> data);
  void skipPiece(std::span<const uint8_t> data);
  // Ends the current LZ blocks with "new tables follow" at a byte boundary.
  void leaveForOtherBlocks(lz::BitWriter& bits);
  void endFile(lz::BitWriter& bits);

 private:
  void encodeWithFilters(lz::BitWriter& bits, std::span<const uint8_t> data, const std::vector<FilterBlock>& blocks);
  struct State;
  std::unique_ptr<State> state_;
};
