// Format 2.9 PPM encoder: each file's bytes as one PPM block that the decoder
// (StreamDecoder with PpmModel) reads back, over the very model it decodes with.
//
// A non-solid file, or the first of a solid run, starts a fresh model; a solid
// continuation goes on with the model where the previous file left it, as the
// decoder does. Each file's block ends with the escape byte and the end-of-file
// code.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct PpmParams {
  uint32_t order = 12;        // 2..16, then 19, 22, .., 64
  uint32_t memoryMiB = 128;   // heap of the model, 1..256
};

// False for orders the block header cannot carry.
bool ppmOrderValid(uint32_t order);

class PpmEncoder {
 public:
  explicit PpmEncoder(PpmParams params);
  ~PpmEncoder();
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  // Returns the packed bytes of one file.
  std::vector<uint8_t> encodeFile(std::span<const uint8_t> data, bool solidContinue);

  // A file in pieces: beginFile, then one block per PPM piece appended to out.
  // A block that is not the file's last ends with the code that makes the
  // decoder read the next block header.
  void beginFile(bool solidContinue);
  void encodeBlock(std::vector<uint8_t>& out, std::span<const uint8_t> data, bool lastOfFile);
  // A piece of the file that went to LZ blocks: PPM copies may reach into it.
  void skipPiece(std::span<const uint8_t> data);

  // The model's symbols of one block straight through the range coder, without
  // a header: a fresh model when restart, else the model goes on. Returns the
  // range coder's bytes, flushed.
  std::vector<uint8_t> encodeSymbols(std::span<const uint8_t> symbols, bool restart);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
