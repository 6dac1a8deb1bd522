// kexpack's model of the module's PE image and resources: round trips, the
// fix-ups of a rewritten resource section, and hostile headers, trees and icons.
#include <cstring>
#include <functional>
#include <regex>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "icon_resource.h"
#include "installer_branding.h"
#include "kexpack_test_support.h"
#include "pe_image.h"
#include "sign_command.h"
#include "resource_section.h"
#include "version_resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// The top byte is widened to uint32_t before << 24, so a byte above 0x7F is not shifted into int's
// sign bit.
uint32_t get32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

// Offsets in the images makeImage builds.
enum : size_t {
  // The PE signature sits at 0x80. The optional header follows its 4-byte signature and the
  // 20-byte file header. The section table follows the 224-byte optional header, and the resource
  // section header is its second 40-byte entry.
  PE = 0x80,
  OPT = PE + 24,
  SECTIONS = OPT + 224,
  RSRC_HEADER = SECTIONS + 40,
  // Virtual address and file offset of the resource section, placed after .text (RVA 0x1000, file
  // offset 0x200).
  RSRC_ADDRESS = 0x2000,
  RSRC_RAW = 0x400,
};

// A PE32 image with a code section and the resources last, as the module's link lays it out.
Bytes makeImage(const std::vector<Resource>& resources) {
  // The section is serialized for RVA 0x2000, and its raw size is rounded up to the 512-byte file
  // alignment: a 700-byte section takes 1024 bytes of file.
  Bytes section = writeResources(resources, RSRC_ADDRESS);
  uint32_t raw = (uint32_t)((section.size() + 511) & ~511u);
  Bytes b(RSRC_RAW + raw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, PE);
  std::memcpy(&b[PE], "PE\0\0", 4);
  // Machine 0x14C, two sections, and a 224-byte optional header, which must hold the 16 data
  // directories written below.
  put16(b, PE + 4, 0x14C);
  put16(b, PE + 6, 2);
  put16(b, PE + 20, 224);
  // PE32 magic 0x10B, section alignment 0x1000 and file alignment 0x200. SizeOfImage at OPT+56 is
  // the resource RVA plus the section size rounded up to 0x1000.
  put16(b, OPT, 0x10B);
  put32(b, OPT + 32, 0x1000);
  put32(b, OPT + 36, 0x200);
  put32(b, OPT + 56, RSRC_ADDRESS + (uint32_t)((section.size() + 0xFFF) & ~0xFFFu));
  put32(b, OPT + 60, 0x200);
  put32(b, OPT + 92, 16);
  // Data directory 2 (each entry is 8 bytes from OPT+96) points at the whole resource section.
  put32(b, OPT + 96 + 8 * 2, RSRC_ADDRESS);
  put32(b, OPT + 96 + 8 * 2 + 4, (uint32_t)section.size());
  std::memcpy(&b[SECTIONS], ".text", 5);
  // .text: virtual size 0x100 at RVA 0x1000, and 0x200 raw bytes at file offset 0x200.
  put32(b, SECTIONS + 8, 0x100);
  put32(b, SECTIONS + 12, 0x1000);
  put32(b, SECTIONS + 16, 0x200);
  put32(b, SECTIONS + 20, 0x200);
  std::memcpy(&b[RSRC_HEADER], ".rsrc", 5);
  put32(b, RSRC_HEADER + 8, (uint32_t)section.size());
  put32(b, RSRC_HEADER + 12, RSRC_ADDRESS);
  put32(b, RSRC_HEADER + 16, raw);
  put32(b, RSRC_HEADER + 20, RSRC_RAW);
  // A recognisable pattern in .text lets tests confirm that rewriting the resources leaves these
  // bytes unchanged.
  for (size_t i = 0x200; i < 0x300; i++) b[i] = (uint8_t)(i * 7);  // "code"
  std::copy(section.begin(), section.end(), b.begin() + RSRC_RAW);
  return b;
}

// A resource with numeric type and name, the given language, code page 0, and the data.
Resource res(uint16_t type, uint16_t name, uint16_t language, Bytes data) {
  return Resource{{type, {}}, {name, {}}, language, 0, std::move(data)};
}

// The module's own kinds of resources, and a named one.
std::vector<Resource> moduleResources() {
  // Group icon data: a 6-byte header (reserved 0, type 1, count 2), then one 14-byte entry per
  // image: width, height, colours, reserved, planes, bit count, byte size and id. The entries
  // describe a 32x32 image of 4 bytes with id 1 and a 16x16 image of 3 bytes with id 2, matching
  // the two icon resources.
  Bytes group = {0, 0, 1, 0, 2, 0,  // two images, ids 1 and 2
                 32, 32, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 1, 0,
                 16, 16, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 2, 0};
  std::string manifest = "<assembly><requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/></assembly>";
  // Type and name given by text instead of number, with code page 1252, to exercise the named
  // branch of the tree.
  Resource named{{0, u"RTL"}, {0, u"NAME"}, 0x409, 1252, {9, 9}};
  return {res(RESOURCE_ICON, 1, 0x804, {1, 1, 1, 1}), res(RESOURCE_ICON, 2, 0x804, {2, 2, 2}),
          res(RESOURCE_GROUP_ICON, 100, 0x804, group), res(RESOURCE_STRING, 7, 0x804, {'a', 0, 'b', 0}),
          res(RESOURCE_STRING, 7, 0x409, {'c', 0}), res(RESOURCE_MANIFEST, 1, 0x804, Bytes(manifest.begin(), manifest.end())),
          named};
}

// Sorting by text and id on both levels, then language, makes the comparison independent of the
// order readResources returns.
std::vector<Resource> sorted(std::vector<Resource> list) {
  std::sort(list.begin(), list.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type.text, a.type.id, a.name.text, a.name.id, a.language) <
           std::tie(b.type.text, b.type.id, b.name.text, b.name.id, b.language);
  });
  return list;
}

TEST(ResourceSection, RoundTripKeepsEveryResourceAndTheLoaderOrder) {
  std::vector<Resource> original = moduleResources();
  Bytes section = writeResources(original, 0x7000);
  std::vector<Resource> back = readResources(section, 0x7000);
  EXPECT_EQ(sorted(back), sorted(original));
  // Named types come before numbered ones, numbers ascend: the order the loader's search needs.
  ASSERT_EQ(back.size(), original.size());
  EXPECT_EQ(back[0].type.text, u"RTL");
  // Starts at 2 so that the named-type entry at index 0, whose numeric id is 0, is not part of the
  // ascending check.
  for (size_t i = 2; i < back.size(); i++) EXPECT_LE(back[i - 1].type.id, back[i].type.id);
  EXPECT_EQ(writeResources(back, 0x7000), section);  // stable
  // Two resources with the same type, name and language cannot both be written.
  EXPECT_THROW(writeResources({res(3, 1, 0, {1}), res(3, 1, 0, {2})}, 0), PeError);
}

TEST(PeImage, NewResourcesFixSizesDirectoryAndChecksumAndKeepTheRest) {
  Bytes module = makeImage(moduleResources());
  PeImage image(module);
  EXPECT_EQ(image.imageFileSize(), module.size());
  std::vector<Resource> resources = readResources(image.resourceBytes(), image.resourceAddress());
  // Adding 5000 bytes pushes the section past its old raw size, so the section header,
  // SizeOfImage, the directory and the file length must all change.
  resources.push_back(res(RESOURCE_VERSION, 1, 0x804, Bytes(5000, 0xAB)));  // grows past a file-alignment unit
  Bytes section = writeResources(resources, image.resourceAddress());
  Bytes out = image.withResources(section);

  // Everything from the end of the headers up to the resources, which here is the .text data, is
  // carried over byte for byte.
  EXPECT_TRUE(std::equal(module.begin() + 0x200, module.begin() + RSRC_RAW, out.begin() + 0x200));
  EXPECT_EQ(out.size(), RSRC_RAW + ((section.size() + 511) & ~size_t(511)));
  EXPECT_EQ(get32(out, RSRC_HEADER + 8), section.size());
  EXPECT_EQ(get32(out, RSRC_HEADER + 16), out.size() - RSRC_RAW);
  EXPECT_EQ(get32(out, OPT + 56), RSRC_ADDRESS + ((section.size() + 0xFFF) & ~size_t(0xFFF)));
  EXPECT_EQ(get32(out, OPT + 96 + 8 * 2 + 4), section.size());
  // The checksum at OPT+64 is recomputed over the new file with its own field left out, and it is
  // nonzero.
  EXPECT_EQ(get32(out, OPT + 64), peChecksum(out, OPT + 64));
  EXPECT_NE(get32(out, OPT + 64), 0u);
  PeImage again(out);
  EXPECT_EQ(sorted(readResources(again.resourceBytes(), again.resourceAddress())), sorted(resources));
}

// The checksum sums little-endian 16-bit words and folds carries back into the low word, treats
// the four bytes of its own field as zero, and adds the file length. Second case: 0xFFFF + 2 =
// 0x10001, which folds to 2, plus length 4 gives 6.
TEST(PeImage, ChecksumFoldsCarriesSkipsItsFieldAndAddsTheLength) {
  struct Case {
    Bytes file;
    size_t field;
    uint32_t want;
  } cases[] = {
      {{1, 0, 2, 0}, 100, 3 + 4},
      {{0xFF, 0xFF, 2, 0}, 100, 2 + 4},             // 0xFFFF + 2 carries into the low word
      {{1, 0, 0xAA, 0xBB, 0xCC, 0xDD, 3, 0}, 2, 4 + 8},  // the field's four bytes count as zero
      {{1, 0, 5}, 100, 6 + 3},                       // an odd last byte is a low byte
  };
  for (const Case& c : cases) EXPECT_EQ(peChecksum(c.file, c.field), c.want);
}

// Each case damages one field of a valid image, and the constructor must refuse it with PeError.
TEST(PeImage, HostileHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"truncated DOS header", [](Bytes& b) { b.resize(40); }},
      {"no MZ", [](Bytes& b) { b[0] = 'X'; }},
      {"PE offset past the end", [](Bytes& b) { put32(b, 0x3C, 0xFFFFFFF0); }},
      {"misaligned PE offset", [](Bytes& b) { put32(b, 0x3C, PE + 2); }},
      {"other machine", [](Bytes& b) { put16(b, PE + 4, 0x8664); }},
      {"PE32+ magic", [](Bytes& b) { put16(b, OPT, 0x20B); }},
      {"optional header too small", [](Bytes& b) { put16(b, PE + 20, 90); }},
      {"directories overrun", [](Bytes& b) { put32(b, OPT + 92, 1000); }},
      {"file alignment 3", [](Bytes& b) { put32(b, OPT + 36, 3); }},
      {"no sections", [](Bytes& b) { put16(b, PE + 6, 0); }},
      {"section table past headers", [](Bytes& b) { put16(b, PE + 6, 90); }},
      {"section data past the end", [](Bytes& b) { put32(b, RSRC_HEADER + 16, 0x7FFFFFFF); }},
      {"section data wraps", [](Bytes& b) { put32(b, RSRC_HEADER + 20, 0xFFFFFF00); }},
      {"sections overlap in memory", [](Bytes& b) { put32(b, RSRC_HEADER + 12, 0x1000); }},
      {"image size too small", [](Bytes& b) { put32(b, OPT + 56, 0x1000); }},
      {"resource directory outside sections", [](Bytes& b) { put32(b, OPT + 96 + 16, 0x9000); }},
      {"resource directory longer than its section", [](Bytes& b) { put32(b, OPT + 96 + 20, 0x10000); }},
  };
  for (const Case& c : cases) {
    Bytes b = makeImage(moduleResources());
    c.damage(b);
    EXPECT_THROW(PeImage image(b), PeError) << c.what;
  }
}

TEST(PeImage, RewritingNeedsTheResourcesLastAndNoSignature) {
  Bytes signedModule = makeImage(moduleResources());
  // Data directory 4 is set to point at 8 bytes appended past the image, which gives the module a
  // signature table; rewriting it is refused.
  put32(signedModule, OPT + 96 + 8 * 4, (uint32_t)signedModule.size());
  put32(signedModule, OPT + 96 + 8 * 4 + 4, 8);
  signedModule.resize(signedModule.size() + 8);
  EXPECT_THROW(PeImage(signedModule).withResources(Bytes(16)), PeError);

  Bytes resourcesFirst = makeImage(moduleResources());
  // With the resource directory pointing into .text, the resources are no longer the last section,
  // and rewriting is refused.
  put32(resourcesFirst, OPT + 96 + 16, 0x1000);  // the directory now points into .text
  put32(resourcesFirst, OPT + 96 + 20, 0x10);
  EXPECT_THROW(PeImage(resourcesFirst).withResources(Bytes(16)), PeError);

  Bytes withTail = makeImage(moduleResources());
  size_t imageSize = withTail.size();
  withTail.insert(withTail.end(), {'a', 'r', 'c', 'h', 'i', 'v', 'e'});  // what follows the image is no section
  // Bytes appended after the last section do not count toward the image's file size, which stays
  // where the sections end.
  EXPECT_EQ(PeImage(withTail).imageFileSize(), imageSize);
}

// A resource section of one directory level with entries written by hand.
Bytes oneEntryTree(uint32_t name, uint32_t target, size_t size = 64) {
  Bytes b(size, 0);
  put16(b, 14, 1);
  put32(b, 16, name);
  put32(b, 20, target);
  return b;
}

TEST(ResourceSection, HostileTreesAreRefused) {
  struct Case {
    const char* what;
    Bytes section;
  } cases[] = {
      {"too short for the root", Bytes(8, 0)},
      {"more entries than bytes", [] { Bytes b(16, 0); put16(b, 14, 500); return b; }()},
      {"name outside", oneEntryTree(0x80000000 | 0x7FFF0000, 0x80000000 | 24)},
      {"name longer than the section", [] { Bytes b = oneEntryTree(0x80000000 | 40, 0x80000000 | 24); put16(b, 40, 1000); return b; }()},
      {"data at the type level", oneEntryTree(3, 24)},
      {"directory points at itself", oneEntryTree(3, 0x80000000)},
      {"subdirectory outside", oneEntryTree(3, 0x80000000 | 0xFFFF00)},
      {"id above 16 bits", oneEntryTree(0x12345, 0x80000000 | 24)},
  };
  for (const Case& c : cases) EXPECT_THROW(readResources(c.section, 0x3000), PeError) << c.what;

  // Data entries of the good tree moved below or past the section.
  std::vector<Resource> one = {res(3, 1, 0, {1, 2, 3, 4})};
  Bytes tree = writeResources(one, 0x3000);
  // Three directory levels, each a 16-byte header plus one 8-byte entry, put the data entry at
  // offset 72. It holds the data RVA and then the size, 4 here.
  size_t dataEntry = 3 * (16 + 8);
  ASSERT_EQ(get32(tree, dataEntry + 4), 4u);
  Bytes below = tree, past = tree, huge = tree;
  // 0x2FF0 is below the section start 0x3000. past starts the data 2 bytes before the section's
  // end, so the 4 bytes overrun it. huge keeps the start but sets a size far beyond the section.
  put32(below, dataEntry, 0x2FF0);
  put32(past, dataEntry, 0x3000 + (uint32_t)tree.size() - 2);
  put32(huge, dataEntry + 4, 0xFFFFFFF0);
  for (const Bytes& b : {below, past, huge}) EXPECT_THROW(readResources(b, 0x3000), PeError);
  EXPECT_EQ(readResources(tree, 0x3000), one);

  // Every level shares one directory of many entries: the walk is bounded, not cubic.
  Bytes shared(16 + 8 * 2000 + 16, 0);
  put16(shared, 14, 2000);
  for (uint32_t i = 0; i < 2000; i++) {
    put32(shared, 16 + 8 * i, i);
    put32(shared, 20 + 8 * i, 0x80000000);
  }
  EXPECT_THROW(readResources(shared, 0x3000), PeError);
}

// An .ico with a 16x16 4-bit bitmap image and a 256x256 PNG image.
Bytes makeIcon() {
  // Bitmap image: a 40-byte header, 4-bit pixels (16*16/2 = 128 bytes), a 16-colour palette (64
  // bytes) and 64 further bytes. The header height of 32 covers the colour and mask halves.
  Bytes dib(40 + 16 * 16 / 2 + 16 * 4 + 64, 0);
  put32(dib, 0, 40);
  put32(dib, 4, 16);
  put32(dib, 8, 32);
  put16(dib, 12, 1);
  put16(dib, 14, 4);
  // A 37-byte PNG: the signature, then an IHDR chunk of length 13 giving 256x256 (big-endian), bit
  // depth 8 and colour type 6, followed by filler.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
               0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0, 1, 2, 3, 4, 'r', 'e', 's', 't'};
  // ICO header (reserved 0, type 1, count 2) and two 16-byte directory entries at offsets 6 and
  // 22. The first image starts right after the directory, at 38, and the PNG follows it.
  Bytes ico(6 + 2 * 16, 0);
  put16(ico, 2, 1);
  put16(ico, 4, 2);
  ico[6] = 16;
  ico[7] = 16;
  ico[8] = 16;
  put16(ico, 10, 1);
  put16(ico, 12, 4);
  put32(ico, 14, (uint32_t)dib.size());
  put32(ico, 18, (uint32_t)ico.size());
  put32(ico, 22 + 8, (uint32_t)png.size());  // PNG entry: size and depth left 0, as some tools write
  put32(ico, 22 + 12, (uint32_t)(ico.size() + dib.size()));
  ico.insert(ico.end(), dib.begin(), dib.end());
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

// The PNG entry's directory fields are 0, so the 256x256 size and the 32-bit depth expected here
// must come from the PNG's own header.
TEST(IconFile, EveryImageIsReadWithItsSizeAndDepth) {
  std::vector<IconImage> images = readIconFile(makeIcon());
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 16);
  EXPECT_EQ(images[0].height, 16);
  EXPECT_EQ(images[0].bitCount, 4);
  EXPECT_EQ(images[0].colorCount, 16);
  EXPECT_EQ(images[1].width, 256);
  EXPECT_EQ(images[1].height, 256);
  EXPECT_EQ(images[1].bitCount, 32);
  EXPECT_EQ(images[1].data.size(), 37u);
}

// Each damaged copy must throw runtime_error, and its message must contain the text in want.
// Offset 38 is the start of the bitmap header, and 38 + 296 is the start of the PNG.
TEST(IconFile, MalformedFilesAreRefusedWithTheReason) {
  struct Case {
    const char* want;
    std::function<void(Bytes&)> damage;
  } cases[] = {
      {"shorter than its header", [](Bytes& b) { b.resize(5); }},
      {"reserved", [](Bytes& b) { b[0] = 1; }},
      {"cursor", [](Bytes& b) { b[2] = 2; }},
      {"wrong type", [](Bytes& b) { b[2] = 7; }},
      {"no images", [](Bytes& b) { b[4] = 0; }},
      {"more than 256", [](Bytes& b) { put16(b, 4, 300); }},
      {"truncated", [](Bytes& b) { put16(b, 4, 200); }},
      {"image 1 lies outside", [](Bytes& b) { put32(b, 18, 0xFFFFFFF0); }},
      {"image 2 lies outside", [](Bytes& b) { put32(b, 22 + 8, 0x7FFFFFFF); }},
      {"image 1 lies outside", [](Bytes& b) { put32(b, 18, 2); }},  // inside the directory
      {"image 1 lies outside", [](Bytes& b) { put32(b, 14, 0); }},
      {"neither PNG nor a bitmap", [](Bytes& b) { b[38] = 41; }},
      {"bits per pixel", [](Bytes& b) { b[38 + 14] = 7; }},
      {"out of range", [](Bytes& b) { put32(b, 38 + 4, 0); }},
      {"larger than 256x256", [](Bytes& b) { b[38 + 40 + 128 + 64 + 64 + 18] = 2; }},
      {"PNG without its header", [](Bytes& b) { b.resize(b.size() - 10); put32(b, 22 + 8, 27); }},
  };
  for (const Case& c : cases) {
    Bytes ico = makeIcon();
    c.damage(ico);
    try {
      readIconFile(ico);
      ADD_FAILURE() << "accepted: " << c.want;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
    }
  }
}

TEST(IconFile, ReplacingTheGroupDropsOnlyImagesNoOtherGroupUses) {
  std::vector<Resource> resources = moduleResources();
  // A second group that also uses image 2, so replacing group 100 must keep that image.
  Bytes otherGroup = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 3, 0, 0, 0, 2, 0};  // shares image 2
  resources.push_back(res(RESOURCE_GROUP_ICON, 200, 0x804, otherGroup));
  // Group 100 held images 1 and 2. After replacement, id 1 is reused for the first new image, id 2
  // stays for group 200, and the PNG gets the new id 3.
  replaceIconGroup(resources, 100, readIconFile(makeIcon()));

  std::vector<uint16_t> iconIds;
  for (Resource* r : resourcesOfType(resources, RESOURCE_ICON)) iconIds.push_back(r->name.id);
  std::sort(iconIds.begin(), iconIds.end());
  EXPECT_EQ(iconIds, (std::vector<uint16_t>{1, 2, 3}));  // 1 reused, 2 kept for group 200, 3 new
  std::vector<IconImage> entries = iconGroupEntries(resources, 100);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].width, 16);
  EXPECT_EQ(entries[1].width, 256);
  EXPECT_EQ(entries[1].bitCount, 32);
  const Resource* group = findResource(resources, RESOURCE_GROUP_ICON, 100);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, 0x804);
  EXPECT_EQ(group->data[6], 16);
  // Width 256 does not fit in a byte, so the group entry stores 0; the byte size at offset 8 is
  // the bitmap's 296 bytes.
  EXPECT_EQ(group->data[6 + 14], 0);  // 256 is written as 0
  EXPECT_EQ(get32(group->data, 6 + 8), 40u + 128 + 64 + 64);
  // The image id is the last 16-bit field of the 14-byte group entry.
  uint16_t firstId = (uint16_t)(group->data[6 + 12] | group->data[6 + 13] << 8);
  const Resource* firstImage = findResource(resources, RESOURCE_ICON, firstId);
  ASSERT_NE(firstImage, nullptr);
  EXPECT_EQ(firstImage->data, readIconFile(makeIcon())[0].data);
  EXPECT_NE(findResource(resources, RESOURCE_GROUP_ICON, 200), nullptr);
}

// Up to four dot-separated fields fill 16-bit slots from the most significant end. Parsing stops
// at the first non-digit ("2.0-beta" gives 2.0). A string with no leading digit gives 0. A field
// over 65535, or a fifth field, throws.
TEST(VersionInfo, DottedStringsGiveTheNumbers) {
  struct Case {
    const char* text;
    uint64_t want;
  } cases[] = {
      {"1.2.3.4", 0x0001000200030004ull}, {"10.0", 0x000A000000000000ull}, {"2.0-beta", 0x0002000000000000ull},
      {"65535.1", 0xFFFF000100000000ull}, {"", 0},                           {"v3", 0},
      {"1.2.", 0x0001000200000000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(numericVersion(c.text), c.want) << c.text;
  EXPECT_THROW(numericVersion("65536"), std::runtime_error);
  EXPECT_THROW(numericVersion("1.2.3.4.5"), std::runtime_error);
}

TEST(VersionInfo, StringsAndNumbersReadBack) {
  // ProductName appears twice. want keeps it in its first position with the later value, and keeps
  // the empty Comments entry.
  VersionStrings given = {{"ProductName", "Demo 产品"}, {"FileVersion", "1.2.3.4"}, {"CompanyName", "Maker"},
                          {"ProductName", "Demo 产品 2"}, {"Comments", ""}};
  Bytes data = buildVersionInfo(given, 0x804);
  VersionStrings want = {{"ProductName", "Demo 产品 2"}, {"FileVersion", "1.2.3.4"}, {"CompanyName", "Maker"},
                         {"Comments", ""}};
  EXPECT_EQ(readVersionStrings(data), want);
  // The first 16-bit word of the block is its total length.
  EXPECT_EQ(data[0] | data[1] << 8, data.size());
  // The fixed part right after the padded key "VS_VERSION_INFO".
  size_t fixed = (6 + 2 * 16 + 3) & ~3u;
  EXPECT_EQ(get32(data, fixed), 0xFEEF04BDu);
  EXPECT_EQ(get32(data, fixed + 8), 0x00010002u);   // file version from FileVersion
  EXPECT_EQ(get32(data, fixed + 12), 0x00030004u);
  EXPECT_EQ(get32(data, fixed + 16), 0x00010002u);  // product version falls back to it
  std::string text(data.begin(), data.end());
  // The string table's key, language 0x804 in hex followed by "04b0", stored as UTF-16LE text.
  EXPECT_NE(text.find(std::string("0\0" "8\0" "0\0" "4\0" "0\0" "4\0" "b\0" "0\0", 16)), std::string::npos);

  EXPECT_THROW(buildVersionInfo({{"OriginalFilename", "x"}}, 0x804), std::runtime_error);
  EXPECT_THROW(buildVersionInfo({{"Comments", "\xff"}}, 0x804), std::runtime_error);
  Bytes cut = data;
  // A length of 0xFFFF claims more bytes than exist. A 60-byte block that claims exactly 60 still
  // ends before its content does. Both must be refused.
  put16(cut, 0, 0xFFFF);
  EXPECT_THROW(readVersionStrings(cut), PeError);
  cut = data;
  cut.resize(60);
  put16(cut, 0, 60);
  EXPECT_THROW(readVersionStrings(cut), PeError);
}

TEST(Manifest, ExecutionLevelIsReplacedInPlace) {
  std::string manifest =
      "<x><requestedPrivileges>\n  <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n</x>";
  EXPECT_EQ(manifestExecutionLevel(manifest), "asInvoker");
  std::string raised = withExecutionLevel(manifest, "requireAdministrator");
  EXPECT_EQ(raised, "<x><requestedPrivileges>\n  <requestedExecutionLevel level=\"requireAdministrator\" "
                    "uiAccess=\"false\"/>\n</x>");
  EXPECT_EQ(manifestExecutionLevel(raised), "requireAdministrator");
  // Without a requestedExecutionLevel element there is nothing to replace, so the call throws.
  EXPECT_THROW(withExecutionLevel("<x level=\"asInvoker\"/>", "asInvoker"), std::runtime_error);
  // A level attribute that lies outside the element does not count, so the result is empty.
  EXPECT_EQ(manifestExecutionLevel("<requestedExecutionLevel uiAccess=\"false\"/> level=\"x\""), "");
}

TEST(Branding, ModuleCarriesIconVersionAndLevel) {
  Bytes module = makeImage(moduleResources());
  BrandingOptions options;
  options.icon = makeIcon();
  options.versionInfo = {{"FileVersion", "3.1"}, {"ProductName", "Demo"}};
  options.elevation = "highestAvailable";
  // Branding must keep the other resources. The version resource gets language 0x804, and the icon
  // group keeps the two new entries.
  Bytes branded = brandModule(module, options);
  PeImage image(branded);
  std::vector<Resource> resources = readResources(image.resourceBytes(), image.resourceAddress());
  EXPECT_EQ(iconGroupEntries(resources, 100).size(), 2u);
  const Resource* version = findResource(resources, RESOURCE_VERSION, 1);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, 0x804);
  EXPECT_EQ(readVersionStrings(version->data), options.versionInfo);
  const Resource* manifest = findResource(resources, RESOURCE_MANIFEST, 1);
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifestExecutionLevel(std::string(manifest->data.begin(), manifest->data.end())), "highestAvailable");
  EXPECT_NE(findResource(resources, RESOURCE_STRING, 7), nullptr);  // the rest stays

  options.elevation = "root";
  EXPECT_THROW(brandModule(module, options), std::runtime_error);
}

TEST(Branding, KexpackBrandsListsAndRefusesBadIconsBeforeWriting) {
  ScratchDir dir;
  Bytes module = makeImage(moduleResources());
  writeFile(dir / "module.exe", std::string(module.begin(), module.end()));
  Bytes ico = makeIcon();
  writeFile(dir / "good.ico", std::string(ico.begin(), ico.end()));
  // The first 20 bytes of the icon still announce 2 images, whose directory needs 38 bytes, hence
  // "truncated". The failed run must leave no out.exe.
  writeFile(dir / "bad.ico", std::string(ico.begin(), ico.begin() + 20));
  writeFile(dir / "payload.txt", "payload\n");
  writeFile(dir / "script.txt", "Title=Demo\r\n");

  RunResult bad = runKexpack({"a", "--sfx=module.exe", "--icon", "bad.ico", "out.exe", "payload.txt"}, dir.path);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.ico: not a usable icon file: directory of 2 images is truncated"), std::string::npos)
      << bad.err;
  EXPECT_NE(access((dir / "out.exe").c_str(), F_OK), 0);
  RunResult noSfx = runKexpack({"a", "--icon", "good.ico", "out.exe", "payload.txt"}, dir.path);
  EXPECT_EQ(noSfx.status, 2);
  RunResult badPair = runKexpack({"a", "--sfx=module.exe", "--version-info", "Comments", "o.exe", "payload.txt"}, dir.path);
  EXPECT_EQ(badPair.status, 2);
  EXPECT_NE(badPair.err.find("KEY=VALUE"), std::string::npos);

  RunResult made = runKexpack({"a", "--sfx=module.exe", "--icon", "good.ico", "--version-info",
                               "ProductName=Demo", "--version-info=FileVersion=2.5", "--elevation",
                               "requireAdministrator", "--script", "script.txt", "out.exe", "payload.txt"},
                              dir.path);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(readFile(dir / "module.exe"), std::string(module.begin(), module.end()));  // untouched
  std::string installer = readFile(dir / "out.exe");
  Bytes whole(installer.begin(), installer.end());
  // The checksum stored in the installer covers the whole file, including the archive appended
  // after the module.
  EXPECT_EQ(get32(whole, OPT + 64), peChecksum(whole, OPT + 64));  // over the archive too

  RunResult info = runKexpack({"info", "out.exe"}, dir.path);
  ASSERT_EQ(info.status, 0) << info.err;
  std::smatch size;
  ASSERT_TRUE(std::regex_search(info.out, size, std::regex("module: ([0-9]+) bytes\n"))) << info.out;
  // The branded module is larger than the original, and info reports the archive as starting right
  // where the module ends.
  EXPECT_GT(std::stoul(size[1]), module.size());  // the new icon and version take room
  EXPECT_NE(info.out.find("archive: at offset " + size[1].str() + "\n"), std::string::npos) << info.out;
  for (const char* line : {"signed: no\n", "icon: 16x16 4-bit, 256x256 32-bit\n",
                           "execution level: requireAdministrator\n", "version ProductName: Demo\n",
                           "version FileVersion: 2.5\n", "Title=Demo\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
  RunResult list = runKexpack({"l", "out.exe"}, dir.path);
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("icon: 16x16 4-bit, 256x256 32-bit\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("payload.txt"), std::string::npos);
  std::string help = runKexpack({"a", "--help"}).out;
  for (const char* option : {"--icon=FILE.ico", "--version-info=KEY=VALUE", "--elevation=LEVEL", "--sign-with=COMMAND"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_NE(runKexpack({"--help"}).out.find("  info "), std::string::npos);
  EXPECT_EQ(runKexpack({"info", "--help"}).status, 0);
  RunResult plain = runKexpack({"a", "plain.kex", "payload.txt"}, dir.path);
  ASSERT_EQ(plain.status, 0);
  // An archive without a module has no PE image, so info fails with status 2.
  EXPECT_EQ(runKexpack({"info", "plain.kex"}, dir.path).status, 2);
}

TEST(Signing, CommandGetsQuotedPathsAndAFailedSignatureWritesNothing) {
  // Paths are wrapped in single quotes, and an embedded quote becomes '\''. A template without
  // {out} is refused.
  EXPECT_EQ(signingCommandLine("sign -in {in} -out {out} {in}", "a b", "it's"),
            "sign -in 'a b' -out 'it'\\''s' 'a b'");
  EXPECT_THROW(signingCommandLine("sign {in}", "a", "b"), std::runtime_error);

  ScratchDir dir;
  Bytes module = makeImage(moduleResources());
  writeFile(dir / "module.exe", std::string(module.begin(), module.end()));
  writeFile(dir / "payload.txt", "payload\n");
  struct Case {
    const char* command;
    const char* want;
  } cases[] = {
      {"cp {in} {out}", "carries no signature"},
      {"false {in} {out}", "ended with status 1"},
      {"true {in} {out}", "wrote no {out} file"},
      {"echo nothing > {out}; : {in}", "not an executable"},
  };
  // cp yields an unsigned copy, false exits with status 1, true writes nothing, and echo writes a
  // file that is no PE image. Each must leave no output file behind.
  for (const Case& c : cases) {
    RunResult r = runKexpack({"a", "--sfx=module.exe", "--sign-with", c.command, "out.exe", "payload.txt"}, dir.path);
    EXPECT_EQ(r.status, 2) << c.command;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    EXPECT_NE(access((dir / "out.exe").c_str(), F_OK), 0) << c.command;
    // A volume set whose first volume fails to sign leaves no volume behind.
    r = runKexpack({"a", "--sfx=module.exe", "--volume-size=1M", "--sign-with", c.command, "set.exe", "payload.txt"},
                   dir.path);
    EXPECT_EQ(r.status, 2) << c.command;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r.err;
    EXPECT_NE(access((dir / "set.part1.exe").c_str(), F_OK), 0) << c.command;
  }
}

}  // namespace
