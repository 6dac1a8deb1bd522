// What the archive targets share: a sandbox folder around the destination,
// the comment read at start, extraction, and the checks after each run.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "core/error_state.h"
#include "extract/comment.h"
#include "extract/extraction_run.h"
#include "platform/file.h"

namespace fs = std::filesystem;


struct Sandbox {
  std::string root, outer, dest, archive;
  Sandbox() {
    char pattern[] = "/tmp/fuzzarc.XXXXXX";
    if (!mkdtemp(pattern)) abort();
    root = pattern;
    outer = root + "/outer";
    dest = outer + "/dest";
    archive = root + "/input.kex";
  }
  ~Sandbox() {
    std::error_code ignored;
    if (chdir("/") == 0) fs::remove_all(root, ignored);
  }
};

inline void check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

inline void readComment(const std::string& archive) {
  ArchiveReader reader(nullptr);
  if (!reader.openArchive(archive.c_str(), nullptr)) return;
  int64 before = reader.file.tell();
  GrowArray<char> narrow;
  GrowArray<WideChar> wide;
  narrow.init();
  wide.init();
  if (getComment(&reader, &narrow, &wide)) {
    check(narrow.items[narrow.count] == 0, "comment not terminated");
    check(wide.items[wide.count] == 0, "wide comment not terminated");
  }
  check(!reader.file.isOpen() || reader.file.tell() == before, "comment reader moved");
  narrow.release();
  wide.release();
}

inline void extract(const std::string& archive, ExtractCommand command) {
  ExtractSettings settings;
  initInstallerSettings(&settings, command, archive.c_str(), nullptr);
  doExtract(&settings);
  releaseExtractSettings(&settings);
}

// Nothing but the destination folder may exist next to it, and it must stay a writable folder.
inline void checkSandbox(const Sandbox& box) {
  int entries = 0;
  for (auto& e : fs::directory_iterator(box.outer)) {
    check(e.path() == box.dest, "something was written outside the destination");
    entries++;
  }
  check(entries == 1 && fs::is_directory(box.dest), "the destination folder is gone");
  check(access(box.dest.c_str(), W_OK) == 0, "the destination folder was made read-only");
  int rootEntries = 0;
  for (auto& e : fs::directory_iterator(box.root)) rootEntries += e.path() == box.outer || e.path() == box.archive;
  check(rootEntries == 2, "something was written above the destination");
}

inline void emptyDestination(const Sandbox& box) {
  std::error_code ignored;
  for (auto& e : fs::recursive_directory_iterator(box.dest, ignored))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto& e : fs::directory_iterator(box.dest, ignored)) fs::remove_all(e.path(), ignored);
}


// Writes bytes as the archive, reads its comment and extracts it, then checks
// that nothing escaped, nothing stayed open and the code is one the engine gives.
inline void runArchive(const uint8_t* data, size_t size, ExtractCommand command) {
  static Sandbox box;
  fs::create_directories(box.dest);
  std::ofstream(box.archive, std::ios::binary | std::ios::trunc).write((const char*)data, (std::streamsize)size);
  if (chdir(box.dest.c_str()) != 0) abort();

  errorState = ErrorState{};
  readComment(box.archive);
  extract(box.archive, command);

  for (File* f : openFiles) check(f == nullptr, "a file was left open");
  int code = errorState.code;
  check(code == 0 || code == 1 || code == 3 || code == 9, "unexpected exit code");
  checkSandbox(box);
  emptyDestination(box);
  errorState = ErrorState{};
}
