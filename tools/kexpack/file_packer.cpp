#include "file_packer.h"

#include <algorithm>

namespace {

// PPM decodes far slower than LZ, and a cold sample flatters it: LZ in the
// archive reaches back 4 MiB, the sample's LZ only into the sample. Machine code
// weighs in at 0.88 to 1.26 of LZ on cold samples yet packs smaller as LZ in
// place; text weighs 0.76 to 0.83 and is smaller as PPM.
constexpr double kPpmAdvantage = 0.88;

}  // namespace

FilePacker::FilePacker(const PackerOptions& options) : options_(options) {
  if (options_.packer != Packer::ppm) lz_ = std::make_unique<LzEncoder>(options_.level, options_.filters);
  if (options_.packer != Packer::lz) ppm_ = std::make_unique<PpmEncoder>(options_.ppm);
}

FilePacker::~FilePacker() = default;

// Both coders start afresh on the sample; the choice must be made before the
// file is coded, so the samples go through the same coders first.
bool FilePacker::ppmPaysOff(std::span<const uint8_t> sample) {
  size_t lzSize = lz_->encodeFile(sample, false).size();
  size_t ppmSize = ppm_->encodeFile(sample, false).size();
  return ppmSize < lzSize * kPpmAdvantage;
}

void FilePacker::chooseForSolidRun(std::span<const uint8_t> sample) {
  if (options_.packer == Packer::automatic && !sample.empty()) solidRunUsesPpm_ = ppmPaysOff(sample);
}

std::vector<uint8_t> FilePacker::packFile(std::span<const uint8_t> data, bool solidContinue) {
  lastPpmBytes_ = 0;
  if (options_.packer == Packer::lz) return lz_->encodeFile(data, solidContinue);
  if (options_.packer == Packer::ppm) {
    lastPpmBytes_ = data.size();
    return ppm_->encodeFile(data, solidContinue);
  }
  if (solidContinue || solidRunUsesPpm_ >= 0) {
    // A solid run keeps one kind of block: a file ending in LZ tables that
    // stay valid could not be followed by a PPM file.
    if (solidRunUsesPpm_ < 0) solidRunUsesPpm_ = ppmPaysOff(data.first(std::min(data.size(), kSampleSize)));
    if (!solidRunUsesPpm_) return lz_->encodeFile(data, solidContinue);
    lastPpmBytes_ = data.size();
    return ppm_->encodeFile(data, solidContinue);
  }
  std::vector<bool> ppmPieces;
  for (size_t offset = 0; offset < data.size(); offset += kPieceSize) {
    ppmPieces.push_back(ppmPaysOff(data.subspan(offset, std::min(data.size() - offset, kSampleSize))));
  }
  return packPieces(data, ppmPieces);
}

// A non-solid file whose pieces alternate between LZ and PPM blocks; runs of
// pieces of one kind are coded as one.
std::vector<uint8_t> FilePacker::packPieces(std::span<const uint8_t> data, const std::vector<bool>& ppmPieces) {
  std::vector<uint8_t> packed;
  lz::BitWriter bits(packed);
  lz_->beginFile(false);
  ppm_->beginFile(false);
  bool lzOpen = false;  // LZ blocks are running and must be ended before a PPM block
  for (size_t i = 0; i < ppmPieces.size();) {
    size_t j = i;
    while (j < ppmPieces.size() && ppmPieces[j] == ppmPieces[i]) j++;
    size_t begin = i * kPieceSize, end = std::min(data.size(), j * kPieceSize);
    std::span<const uint8_t> run = data.subspan(begin, end - begin);
    bool last = j == ppmPieces.size();
    if (ppmPieces[i]) {
      if (lzOpen) lz_->leaveForOtherBlocks(bits);
      lzOpen = false;
      ppm_->encodeBlock(packed, run, last);
      lz_->skipPiece(run);
      lastPpmBytes_ += run.size();
    } else {
      lz_->encodePiece(bits, run);
      ppm_->skipPiece(run);
      lzOpen = true;
      if (last) lz_->endFile(bits);
    }
    i = j;
  }
  return packed;
}
