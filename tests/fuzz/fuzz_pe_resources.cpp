// kexpack reads modules and icons that users hand it: the PE image, its resource
// tree, icon groups and version strings, and .ico files. Malformed input must end
// in the parsers' own errors; a tree that was read and written must read and write
// back to the same bytes.
#include <stdint.h>
#include <stdlib.h>

#include <exception>
#include <vector>

#include "icon_resource.h"
#include "pe_image.h"
#include "resource_section.h"
#include "version_resource.h"

static void readModule(std::span<const uint8_t> input) {
  PeImage image(input);
  std::span<const uint8_t> section = image.resourceBytes();
  if (section.empty()) return;
  std::vector<Resource> resources = readResources(section, image.resourceAddress());
  for (const Resource& resource : resources) {
    try {
      if (resource.type.id == RESOURCE_GROUP_ICON && resource.name.text.empty())
        iconGroupEntries(resources, resource.name.id);
      if (resource.type.id == RESOURCE_VERSION) readVersionStrings(resource.data);
    } catch (const std::exception&) {
    }
  }
  std::vector<uint8_t> written;
  try {
    written = writeResources(resources, image.resourceAddress());
  } catch (const std::exception&) {
    return;  // e.g. two resources under one type, name and language
  }
  uint32_t address = image.resourceAddress();
  if (writeResources(readResources(written, address), address) != written) abort();
  image.withResources(written);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  try {
    readModule(input);
  } catch (const std::exception&) {
  }
  try {
    readIconFile(input);
  } catch (const std::exception&) {
  }
  return 0;
}
