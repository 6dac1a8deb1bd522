// Turns the paths given on the command line into the sorted list of entries
// an archive stores.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entry_times.h"

using WarningSink = std::function<void(const std::string&)>;

// The longest stored name the reader keeps (bytes, terminator excluded).
constexpr size_t kMaxStoredName = 1023;

struct SourceEntry {
  std::string diskPath;    // where to read it
  std::string storedName;  // UTF-8, components joined by '\'
  bool isDirectory = false;
  uint64_t size = 0;
  uint32_t attributes = 0;  // Windows-style: 0x01 read-only, 0x10 folder, 0x20 file
  EntryTimes times;
};

struct ScanOptions {
  std::string baseDirectory;  // paths are taken relative to this (empty: current)
  // Files never added, e.g. the archive being written (device, inode).
  std::vector<std::pair<dev_t, ino_t>> excluded;
};

// Each path is stored under its lexical form without root and ".." parts ("." or
// a path that reduces to nothing adds the folder's contents). Folders are walked
// recursively, symbolic links followed. Entries that cannot be stored are reported
// to warn and left out. The result is sorted component by component, so a folder
// comes before its contents, and has no duplicate names.
std::vector<SourceEntry> scanTree(const std::vector<std::string>& paths, const ScanOptions& options,
                                  const WarningSink& warn);

// Name checks shared with the tests.
bool isValidUtf8(const std::string& s);
bool storedNameLess(const std::string& a, const std::string& b);
