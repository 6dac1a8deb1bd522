// A scratch folder for platform tests, named the way the engine writes names.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

struct ScratchDir {
  std::string path;  // host form
  ScratchDir() {
    char pattern[] = "/tmp/kexplat.XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // The engine's form of path/relative: '\' separators.
  std::string name(const std::string& relative = "") const {
    std::string full = relative.empty() ? path : path + "/" + relative;
    for (char& c : full)
      if (c == '/') c = '\\';
    return full;
  }
  std::string host(const std::string& relative) const { return path + "/" + relative; }
};
