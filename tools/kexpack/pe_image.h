// The 32-bit PE image of an installer module, as far as kexpack rewrites it: the
// headers, the section table and the resource section, which the module's link
// puts last. Every offset and size is checked before use; a file that does not
// fit the model is refused with PeError.
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct PeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum PeDirectory : uint32_t { PE_DIR_RESOURCE = 2, PE_DIR_CERTIFICATE = 4 };

struct PeSection {
  std::string name;
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
  size_t headerOffset = 0;  // of its entry in the section table
};

struct PeDataDirectory {
  uint32_t address = 0, size = 0;  // an RVA, or a file offset for the certificate table
};

class PeImage {
 public:
  // Parses the headers at the start of file; what follows the last section
  // (message block, archive, certificate table) is allowed and kept apart.
  explicit PeImage(std::span<const uint8_t> file);

  const std::vector<PeSection>& sections() const { return sectionList; }
  PeDataDirectory directory(PeDirectory index) const;
  // Bytes from the file start to the end of the last section's raw data.
  uint32_t imageFileSize() const { return imageEnd; }
  // The resource section's bytes (its virtual size, or the raw size when smaller);
  // empty when the image has no resources.
  std::span<const uint8_t> resourceBytes() const;
  uint32_t resourceAddress() const { return directory(PE_DIR_RESOURCE).address; }
  // The image with its last section (the resources) replaced by section, placed at
  // the same address: section sizes, image size, resource directory and checksum
  // fixed. Refuses an image whose resources are not the last section, or that is signed.
  std::vector<uint8_t> withResources(std::span<const uint8_t> section) const;
  size_t checksumOffset() const;

 private:
  uint32_t get32(size_t offset) const;
  std::span<const uint8_t> file;
  size_t optionalHeader = 0, dataDirectories = 0;
  uint32_t directoryCount = 0, sectionAlignment = 0, fileAlignment = 0, imageEnd = 0;
  std::vector<PeSection> sectionList;
};

// The image checksum: 16-bit one's-complement sum of the file's words, the
// checksum field counted as zero, plus the file length.
class PeChecksum {
 public:
  explicit PeChecksum(size_t checksumOffset) : field(checksumOffset) {}
  void add(std::span<const uint8_t> bytes);  // the file's next bytes
  uint32_t result() const;

 private:
  uint64_t field, length = 0, sum = 0;
};
uint32_t peChecksum(std::span<const uint8_t> file, size_t checksumOffset);
// Sets the checksum of the executable file at path over all of it, as the
// signing tools check it: the archive behind the module counts. A file that is
// no PE image is left as it is.
void writeFileChecksum(const std::string& path);
