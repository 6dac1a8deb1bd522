// Packs each file with the coder its method asks for: LZ, PPM, or an
// automatic choice between the two made by packing samples both ways: piece
// by piece within a non-solid file (the decoder switches block kinds inside a
// file), once for a whole solid run.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lz_encoder.h"
#include "ppm_encoder.h"

enum class Packer : uint8_t { lz, ppm, automatic };

struct PackerOptions {
  LzLevel level = LzLevel::normal;
  Packer packer = Packer::lz;
  PpmParams ppm;
  bool filters = true;  // LZ-coded whole files get the filter their content suits
};

class FilePacker {
 public:
  explicit FilePacker(const PackerOptions& options);
  ~FilePacker();
  FilePacker(const FilePacker&) = delete;
  FilePacker& operator=(const FilePacker&) = delete;

  // The packed bytes of one file; a solid continuation goes on from the
  // previous file as the decoder does.
  std::vector<uint8_t> packFile(std::span<const uint8_t> data, bool solidContinue);
  // Under the automatic choice, decides for a solid run before its first file
  // from a sample of its data; without it the first file's data is the sample.
  void chooseForSolidRun(std::span<const uint8_t> sample);

  // Bytes of the last file that went to PPM blocks.
  uint64_t lastPpmBytes() const { return lastPpmBytes_; }

  // Pieces of a non-solid file that are weighed apart, and the sample of each.
  static constexpr size_t kPieceSize = 1 << 20;
  static constexpr size_t kSampleSize = 128 << 10;

 private:
  bool ppmPaysOff(std::span<const uint8_t> sample);
  std::vector<uint8_t> packPieces(std::span<const uint8_t> data, const std::vector<bool>& ppmPieces);

  PackerOptions options_;
  std::unique_ptr<LzEncoder> lz_;
  std::unique_ptr<PpmEncoder> ppm_;
  int solidRunUsesPpm_ = -1;  // -1 not decided yet
  uint64_t lastPpmBytes_ = 0;
};
