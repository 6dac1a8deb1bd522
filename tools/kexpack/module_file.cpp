#include "module_file.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

// Both relative to the folder of the kexpack executable (set by CMake), so that
// an installed tree can move and carries no path of the machine that built it.
#ifndef KEXPACK_INSTALLED_MODULE
#error "KEXPACK_INSTALLED_MODULE must be defined"
#endif
#ifndef KEXPACK_BUILD_TREE_MODULE
#error "KEXPACK_BUILD_TREE_MODULE must be defined"
#endif

std::vector<std::string> moduleSearchPaths() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  fs::path folder = self.parent_path();
  std::vector<std::string> paths = {(folder / KEXPACK_INSTALLED_MODULE).lexically_normal().string()};
  // The build folder of kexpack holds CMake's bookkeeping; an installed one does not.
  if (fs::exists(folder / "CMakeFiles", error)) {
    paths.push_back((folder / KEXPACK_BUILD_TREE_MODULE).lexically_normal().string());
  }
  return paths;
}

std::string defaultModulePath() {
  std::vector<std::string> paths = moduleSearchPaths();
  std::string looked;
  for (const std::string& path : paths) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) return path;
    looked += (looked.empty() ? "" : ", ") + path;
  }
  throw std::runtime_error("no installer module found (looked for " + (looked.empty() ? "none" : looked) +
                           "); name one with --sfx=MODULE");
}

std::string moduleVersion(std::span<const uint8_t> module) {
  // The version resource: its key "VS_VERSION_INFO" in UTF-16 and a NUL, padding
  // to four bytes, then the fixed part, which opens with its signature.
  static const char key[] = "VS_VERSION_INFO";
  uint8_t pattern[2 * sizeof key];
  for (size_t i = 0; i < sizeof key; i++) {
    pattern[2 * i] = (uint8_t)key[i];
    pattern[2 * i + 1] = 0;
  }
  auto read32 = [&](size_t at) {
    return (uint32_t)module[at] | (uint32_t)module[at + 1] << 8 | (uint32_t)module[at + 2] << 16 |
           (uint32_t)module[at + 3] << 24;
  };
  for (size_t at = 0; at + sizeof pattern <= module.size(); at++) {
    if (std::memcmp(module.data() + at, pattern, sizeof pattern) != 0) continue;
    for (size_t fixed = at + sizeof pattern; fixed <= at + sizeof pattern + 2 && fixed + 16 <= module.size();
         fixed += 2) {
      if (read32(fixed) != 0xFEEF04BD) continue;
      uint32_t high = read32(fixed + 8), low = read32(fixed + 12);
      std::string version = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                            std::to_string(low >> 16);
      if (low & 0xFFFF) version += "." + std::to_string(low & 0xFFFF);
      return version;
    }
  }
  return "";
}
