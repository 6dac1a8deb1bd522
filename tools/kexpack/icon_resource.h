// Icons: the images of an .ico file, and the icon group resource that lists them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "resource_section.h"

struct IconImage {
  uint16_t width = 0, height = 0;  // pixels (256 is stored as 0)
  uint8_t colorCount = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> data;  // a PNG or a DIB with its mask, as the .ico holds it
};

// Every image of an .ico file; throws std::runtime_error saying what is wrong.
std::vector<IconImage> readIconFile(std::span<const uint8_t> file);
// Replaces the icon group named group (and the images only it used) by images.
void replaceIconGroup(std::vector<Resource>& resources, uint16_t group, const std::vector<IconImage>& images);
// The images an icon group lists (data left empty); throws PeError when malformed.
std::vector<IconImage> iconGroupEntries(const std::vector<Resource>& resources, uint16_t group);
