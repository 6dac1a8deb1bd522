/*
 * Reads an icon file into its images, installs them as an icon group among a module's resources,
 * and reads a group's entries back. readIconFile checks the header and directory and copies each
 * image's bytes. describeImage then takes width, height, planes and depth from the PNG or bitmap
 * header inside each image. replaceIconGroup removes the group's old directory and the images that
 * only it listed, gives the new images free ids, and appends them with a new directory whose
 * entries iconGroupEntries decodes.
 */
#include "icon_resource.h"

#include <cstring>
#include <set>
#include <stdexcept>

#include "pe_image.h"

namespace {

// Directory entries are 16 bytes in the file and 14 in the group. Both start with width, height,
// colours, a reserved byte, planes, bit count and the 32-bit size. At byte 12 the file entry then
// has the image's offset, and the group entry the 16-bit icon id.
enum : uint32_t {
  ICON_HEADER_SIZE = 6,
  FILE_ENTRY_SIZE = 16,
  GROUP_ENTRY_SIZE = 14,
  ICON_TYPE = 1,
  CURSOR_TYPE = 2,
  DIB_HEADER_SIZE = 40,
  PNG_IHDR_END = 33,  // signature, chunk length and type, 13 bytes of header data, CRC
  MAX_IMAGES = 256,
  DEFAULT_LANGUAGE = 0x0804,
};

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// These are little-endian readers; readBig32 serves PNG, whose header fields are big-endian.
uint16_t read16(std::span<const uint8_t> b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t read32(std::span<const uint8_t> b, size_t at) { return read16(b, at) | (uint32_t)read16(b, at + 2) << 16; }
uint32_t readBig32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
// Writes the low 16 bits of v, low byte first.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

std::runtime_error bad(const std::string& why) { return std::runtime_error("not a usable icon file: " + why); }

// Size and depth from the image itself: an entry of the directory may leave them 0.
void describeImage(IconImage& image, size_t index) {
  std::span<const uint8_t> d = image.data;
  std::string which = "image " + std::to_string(index + 1) + ": ";
  if (d.size() >= sizeof kPngSignature && std::memcmp(d.data(), kPngSignature, sizeof kPngSignature) == 0) {
    if (d.size() < PNG_IHDR_END || std::memcmp(&d[12], "IHDR", 4) != 0) throw bad(which + "PNG without its header");
    // Width and height are the first two fields of the IHDR data, which starts at byte 16.
    uint32_t width = readBig32(d, 16), height = readBig32(d, 20);
    if (width == 0 || height == 0 || width > 256 || height > 256) throw bad(which + "PNG larger than 256x256");
    image.width = (uint16_t)width;
    image.height = (uint16_t)height;
    image.planes = 1;
    // A PNG keeps the colour count from its directory entry, and its depth falls back to 32 only
    // where the entry gave 0.
    if (image.bitCount == 0) image.bitCount = 32;
    return;
  }
  if (d.size() < DIB_HEADER_SIZE || read32(d, 0) != DIB_HEADER_SIZE) throw bad(which + "neither PNG nor a bitmap");
  int32_t width = (int32_t)read32(d, 4), height = (int32_t)read32(d, 8);  // height counts image and mask
  uint16_t planes = read16(d, 12), bits = read16(d, 14);
  if (width <= 0 || width > 256 || height <= 0 || height > 512 || planes != 1)
    throw bad(which + "bitmap header out of range");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw bad(which + "bitmap with " + std::to_string(bits) + " bits per pixel");
  image.width = (uint16_t)width;
  // The bitmap height covers image and mask, hence the limit of 512 and the halving: a 32-wide
  // header with height 64 gives a 32x32 icon.
  image.height = (uint16_t)(height / 2);
  image.planes = planes;
  image.bitCount = bits;
}

std::set<uint16_t> groupImageIds(const Resource& group) {
  std::set<uint16_t> ids;
  std::span<const uint8_t> d = group.data;
  // A group too short for its header lists nothing, and entries past the end of its data are left
  // out rather than reported.
  if (d.size() < ICON_HEADER_SIZE) return ids;
  size_t count = read16(d, 4);
  for (size_t i = 0; i < count && ICON_HEADER_SIZE + (i + 1) * GROUP_ENTRY_SIZE <= d.size(); i++)
    ids.insert(read16(d, ICON_HEADER_SIZE + i * GROUP_ENTRY_SIZE + 12));
  return ids;
}

}  // namespace

std::vector<IconImage> readIconFile(std::span<const uint8_t> file) {
  if (file.size() < ICON_HEADER_SIZE) throw bad("shorter than its header");
  if (read16(file, 0) != 0) throw bad("reserved header field is not 0");
  if (read16(file, 2) == CURSOR_TYPE) throw bad("it is a cursor");
  if (read16(file, 2) != ICON_TYPE) throw bad("wrong type in the header");
  size_t count = read16(file, 4);
  if (count == 0) throw bad("no images");
  if (count > MAX_IMAGES) throw bad("more than " + std::to_string(MAX_IMAGES) + " images");
  size_t directoryEnd = ICON_HEADER_SIZE + count * FILE_ENTRY_SIZE;
  if (directoryEnd > file.size()) throw bad("directory of " + std::to_string(count) + " images is truncated");
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; i++) {
    size_t entry = ICON_HEADER_SIZE + i * FILE_ENTRY_SIZE;
    uint32_t size = read32(file, entry + 8), offset = read32(file, entry + 12);
    // offset is checked against the file's end before size > file.size() - offset is computed, so
    // that subtraction cannot wrap.
    if (size == 0 || offset < directoryEnd || offset > file.size() || size > file.size() - offset)
      throw bad("image " + std::to_string(i + 1) + " lies outside the file");
    IconImage image;
    image.colorCount = file[entry + 2];
    image.bitCount = read16(file, entry + 6);
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    describeImage(image, i);
    images.push_back(std::move(image));
  }
  return images;
}

void replaceIconGroup(std::vector<Resource>& resources, uint16_t group, const std::vector<IconImage>& images) {
  // The default language applies only when no group of that number exists; otherwise the new
  // resources take the language of the group removed last.
  uint16_t language = DEFAULT_LANGUAGE;
  std::set<uint16_t> dropped;
  for (auto it = resources.begin(); it != resources.end();) {
    // Only groups named by number match; a group with a text name is left alone.
    if (it->type == ResourceKey{RESOURCE_GROUP_ICON, {}} && it->name == ResourceKey{group, {}}) {
      language = it->language;
      std::set<uint16_t> ids = groupImageIds(*it);
      dropped.insert(ids.begin(), ids.end());
      it = resources.erase(it);
    } else {
      ++it;
    }
  }
  // Images another group still lists stay.
  for (Resource* other : resourcesOfType(resources, RESOURCE_GROUP_ICON)) {
    for (uint16_t id : groupImageIds(*other)) dropped.erase(id);
  }
  std::set<uint16_t> taken;
  for (auto it = resources.begin(); it != resources.end();) {
    bool isIcon = it->type == ResourceKey{RESOURCE_ICON, {}} && it->name.text.empty();
    // Removed icons free their ids. The remaining icons fill taken, so the new images never
    // collide with them.
    if (isIcon && dropped.count(it->name.id)) {
      it = resources.erase(it);
      continue;
    }
    if (isIcon) taken.insert(it->name.id);
    ++it;
  }

  Resource directory{{RESOURCE_GROUP_ICON, {}}, {group, {}}, language, 0, {}};
  put16(directory.data, 0);
  put16(directory.data, ICON_TYPE);
  put16(directory.data, (uint32_t)images.size());
  // New ids count up from 1, skipping taken ones: with 1, 2 and 5 taken, three images get 3, 4 and
  // 6.
  uint16_t nextId = 1;
  for (const IconImage& image : images) {
    while (taken.count(nextId)) nextId++;
    taken.insert(nextId);
    directory.data.push_back((uint8_t)image.width);  // 256 wraps to 0, as the format wants
    directory.data.push_back((uint8_t)image.height);
    directory.data.push_back(image.colorCount);
    directory.data.push_back(0);
    put16(directory.data, image.planes);
    put16(directory.data, image.bitCount);
    // The image's byte count goes in as four little-endian bytes.
    for (int i = 0; i < 4; i++) directory.data.push_back((uint8_t)(image.data.size() >> 8 * i));
    put16(directory.data, nextId);
    resources.push_back(Resource{{RESOURCE_ICON, {}}, {nextId, {}}, language, 0, image.data});
  }
  // The directory is appended after its images, so every id it lists is already among the
  // resources.
  resources.push_back(std::move(directory));
}

std::vector<IconImage> iconGroupEntries(const std::vector<Resource>& resources, uint16_t group) {
  std::vector<IconImage> entries;
  const Resource* found = findResource(resources, RESOURCE_GROUP_ICON, group);
  if (!found) return entries;
  std::span<const uint8_t> d = found->data;
  // The whole entry table must fit in the data before any entry is read, so a truncated group
  // throws PeError instead of yielding a partial list.
  if (d.size() < ICON_HEADER_SIZE || ICON_HEADER_SIZE + (size_t)read16(d, 4) * GROUP_ENTRY_SIZE > d.size())
    throw PeError("icon group truncated");
  for (size_t i = 0; i < read16(d, 4); i++) {
    size_t at = ICON_HEADER_SIZE + i * GROUP_ENTRY_SIZE;
    IconImage image;
    // A stored 0 stands for 256, undoing the wrap made when the group was written.
    image.width = d[at] ? d[at] : 256;
    image.height = d[at + 1] ? d[at + 1] : 256;
    image.colorCount = d[at + 2];
    image.planes = read16(d, at + 4);
    image.bitCount = read16(d, at + 6);
    entries.push_back(image);
  }
  return entries;
}
