// Running the extraction engine in a sandbox: root/archive.kex is the archive,
// root/outer/dest the current directory during the run. Anything that appears
// outside dest was written where it must not be.
#pragma once
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "core/error_state.h"
#include "extract/extraction_run.h"
#include "fake_ui.h"

namespace testarc {

namespace fs = std::filesystem;

// The text the engine reports for message id, formatted like the message window.
inline std::string messageText(int id, ...) {
  char text[4096];
  va_list args;
  va_start(args, id);
  vsnprintf(text, sizeof text, loadText(id), args);
  va_end(args);
  return text;
}

inline bool wasReported(const std::string& text) {
  return std::find(fakeUi.errors.begin(), fakeUi.errors.end(), text) != fakeUi.errors.end();
}

struct Sandbox {
  std::string root, dest, archive;

  Sandbox() {
    char pattern[] = "/tmp/kexeng.XXXXXX";
    root = mkdtemp(pattern);
    dest = root + "/outer/dest";
    archive = root + "/archive.kex";
    fs::create_directories(dest);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
  }

  // Runs the engine on bytes with dest as the current directory; returns the exit code.
  int run(const std::string& bytes, ExtractCommand command = COMMAND_EXTRACT, const char* mask = "*") {
    writeAll(archive, bytes);
    return runOn(archive, command, mask);
  }
  // password: what the settings carry from the start (null: none, asked when needed).
  int runOn(const std::string& archivePath, ExtractCommand command = COMMAND_EXTRACT, const char* mask = "*",
            const char* password = nullptr) {
    errorState = ErrorState{};
    std::vector<char> saved(4096);
    if (!getcwd(saved.data(), saved.size())) saved[0] = 0;
    if (chdir(dest.c_str()) != 0) return -1;
    ExtractSettings settings;
    initInstallerSettings(&settings, command, archivePath.c_str(), password);
    settings.fileMasks.clear();
    settings.fileMasks.add(mask, nullptr);
    doExtract(&settings);
    releaseExtractSettings(&settings);
    if (saved[0] && chdir(saved.data()) != 0) return -1;
    return errorState.code;
  }

  std::string path(const std::string& relative) const { return dest + "/" + relative; }
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(path(relative))); }
  std::string read(const std::string& relative) const { return readAll(path(relative)); }

  // Everything under dest, relative and sorted; folders end in '/'.
  std::vector<std::string> contents() const { return listUnder(dest); }
  // Everything under root that is not the archive or inside dest.
  std::vector<std::string> outside() const {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      std::string p = e.path().string();
      if (p == archive || p == root + "/outer" || p == dest || p.rfind(dest + "/", 0) == 0) continue;
      found.push_back(p.substr(root.size() + 1));
    }
    return found;
  }

  static std::vector<std::string> listUnder(const std::string& top) {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(top))
      found.push_back(e.path().string().substr(top.size() + 1) + (e.is_directory() ? "/" : ""));
    std::sort(found.begin(), found.end());
    return found;
  }
};

}  // namespace testarc
