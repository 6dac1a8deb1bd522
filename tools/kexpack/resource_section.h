// The resource tree of a PE image (type, name, language) as a flat list, read
// from a resource section and written into a new one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum ResourceType : uint16_t {
  RESOURCE_ICON = 3,
  RESOURCE_STRING = 6,
  RESOURCE_GROUP_ICON = 14,
  RESOURCE_VERSION = 16,
  RESOURCE_MANIFEST = 24,
};

// A resource type or name: a number, or a string when text is not empty.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string text;
  bool operator==(const ResourceKey&) const = default;
};

struct Resource {
  ResourceKey type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
  bool operator==(const Resource&) const = default;
};

// Reads the tree of a section loaded at sectionAddress; throws PeError when an
// offset or size leaves the section, a level is missing, or the tree is too big.
std::vector<Resource> readResources(std::span<const uint8_t> section, uint32_t sectionAddress);
// Lays out the resources (in the order the loader searches them) for a section
// loaded at sectionAddress. Two resources with the same type, name and language
// are refused.
std::vector<uint8_t> writeResources(std::vector<Resource> resources, uint32_t sectionAddress);

// The resources of one type, or the one with this type and numeric name (null).
std::vector<Resource*> resourcesOfType(std::vector<Resource>& resources, uint16_t type);
const Resource* findResource(const std::vector<Resource>& resources, uint16_t type, uint16_t name);
