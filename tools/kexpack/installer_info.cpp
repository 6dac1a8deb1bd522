/*
 * Prints what the module in front of an installer's archive carries: its size, any block between
 * the module and the archive, the signature, the icon sizes, the execution level and the version
 * strings. readHead loads only the bytes before the archive. PeImage parses them, and the resource
 * section it yields feeds iconText, the manifest scan and the version lookup. Any exception raised
 * while doing this is caught and printed as one "unreadable" line, so printing never throws.
 */
#include "installer_info.h"

#include <algorithm>
#include <fstream>

#include "icon_resource.h"
#include "installer_branding.h"
#include "pe_image.h"
#include "printable.h"
#include "resource_section.h"
#include "version_resource.h"

namespace {

// The module lies in front of the archive, so its headers and sections are within
// the first archiveStart bytes; the certificate table is found by the end.
std::string readHead(const std::string& path, uint32_t size, uint64_t& fileSize) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // When the file cannot be opened, fileSize is 0, and so is the size of the head.
  fileSize = in ? (uint64_t)in.tellg() : 0;
  std::string head(std::min<uint64_t>(size, fileSize), '\0');
  in.seekg(0);
  in.read(head.data(), (std::streamsize)head.size());
  // On a short or failed read the head is emptied rather than left partly filled.
  if (!in) head.clear();
  return head;
}

std::string iconText(const std::vector<Resource>& resources) {
  std::string text;
  for (const IconImage& i : iconGroupEntries(resources, kModuleIconGroup)) {
    // Entries are joined with commas. Two images of 16x16 at 8 bits and 32x32 with no bit count
    // give "16x16 8-bit, 32x32". An empty group gives "none".
    text += (text.empty() ? "" : ", ") + std::to_string(i.width) + "x" + std::to_string(i.height);
    if (i.bitCount) text += " " + std::to_string(i.bitCount) + "-bit";
  }
  return text.empty() ? "none" : text;
}

}  // namespace

void printInstallerDetails(const std::string& path, uint32_t archiveStart, FILE* out) {
  uint64_t fileSize = 0;
  std::string head = readHead(path, archiveStart, fileSize);
  std::span<const uint8_t> bytes((const uint8_t*)head.data(), head.size());
  try {
    PeImage image(bytes);
    std::fprintf(out, "module: %u bytes\n", image.imageFileSize());
    // Bytes between the end of the module image and the start of the archive are reported as the
    // message block.
    if (archiveStart > image.imageFileSize())
      std::fprintf(out, "message block: %u bytes\n", archiveStart - image.imageFileSize());
    PeDataDirectory certificate = image.directory(PE_DIR_CERTIFICATE);
    // The table counts as present only when it starts at or after the archive start and ends
    // within the file. For example, archiveStart 50000 with a table of 8000 bytes at offset 900000
    // in a file of 908000 bytes qualifies. A nonzero size that fails the test is reported as
    // damaged.
    bool signedAtEnd = certificate.size != 0 && certificate.address >= archiveStart &&
                       (uint64_t)certificate.address + certificate.size <= fileSize;
    std::fprintf(out, "signed: %s\n",
                 signedAtEnd ? ("yes, certificate table of " + std::to_string(certificate.size) + " bytes at offset " +
                                std::to_string(certificate.address)).c_str()
                             : certificate.size ? "damaged (certificate table outside the file)" : "no");
    std::vector<Resource> resources = readResources(image.resourceBytes(), image.resourceAddress());
    std::fprintf(out, "icon: %s\n", iconText(resources).c_str());
    std::string level;
    // When there are several manifests, the level of the last one listed is printed.
    for (Resource* manifest : resourcesOfType(resources, RESOURCE_MANIFEST))
      level = manifestExecutionLevel(std::string(manifest->data.begin(), manifest->data.end()));
    std::fprintf(out, "execution level: %s\n", level.empty() ? "not stated" : printable(level).c_str());
    // Only the version resource named 1 is read, which is the name brandModule gives it.
    if (const Resource* version = findResource(resources, RESOURCE_VERSION, 1)) {
      for (const auto& [key, value] : readVersionStrings(version->data))
        std::fprintf(out, "version %s: %s\n", printable(key).c_str(), printable(value).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(out, "module: unreadable (%s)\n", e.what());
  }
}
