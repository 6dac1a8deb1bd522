/*
 * Walks the command-line paths into the list of entries an archive stores. scanTree turns each
 * path into a backslash-joined stored name, checking every component, and hands it to
 * Walker::visit. visit stats the path, drops what cannot be stored, records it, and recurses into
 * folders in byte order of their names. All warnings go through the one sink the walker holds.
 * Afterwards the entries are sorted with storedNameLess, repeated names are dropped with a
 * warning, and names that differ only in ASCII case are reported.
 */
#include "file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

// Decodes each multibyte sequence and rejects stray continuation bytes, truncated sequences,
// overlong forms (value below least, such as C0 80 for zero), values past 0x10FFFF, and surrogates
// D800..DFFF.
bool isValidUtf8(const std::string& s) {
  const auto* p = (const unsigned char*)s.data();
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    uint32_t value, least;
    if ((c & 0xE0) == 0xC0) more = 1, value = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) more = 2, value = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) more = 3, value = c & 0x07, least = 0x10000;
    else return false;
    if (end - p < more) return false;
    for (int i = 0; i < more; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      value = (value << 6) | (p[i] & 0x3F);
    }
    p += more;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  }
  return true;
}

// Component order: the separator sorts below every other byte, so "a\b" < "a b".
bool storedNameLess(const std::string& a, const std::string& b) {
  // Every other byte moves up by one so that the separator alone takes rank 0; the unsigned cast
  // makes bytes 0x80 and above sort after ASCII.
  auto rank = [](char c) { return c == '\\' ? 0u : (unsigned)(unsigned char)c + 1; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
  }
  return a.size() < b.size();
}

namespace {

UnixTime unixTime(const struct statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

class Walker {
 public:
  Walker(const ScanOptions& options, const WarningSink& sink)
      : warn(sink ? sink : [](const std::string&) {}), options(options) {}

  void visit(const std::string& diskPath, const std::string& storedName) {
    if (storedName.size() > kMaxStoredName) {
      warn(diskPath + ": name longer than " + std::to_string(kMaxStoredName) + " bytes, not added");
      return;
    }
    struct statx info;
    // Flags 0 follow symbolic links. STATX_BTIME is requested but may not come back, which is why
    // makeEntry checks stx_mask.
    if (statx(AT_FDCWD, diskPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
      warn(diskPath + ": " + std::strerror(errno) + ", not added");
      return;
    }
    // Device and inode identify the file whatever path reached it; they are used both for
    // exclusions and for loop detection.
    std::pair<dev_t, ino_t> id{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    if (std::find(options.excluded.begin(), options.excluded.end(), id) != options.excluded.end()) {
      warn(diskPath + ": is the archive being written, not added");
      return;
    }
    bool folder = S_ISDIR(info.stx_mode);
    if (!folder && !S_ISREG(info.stx_mode)) {
      warn(diskPath + ": not a regular file or folder, not added");
      return;
    }
    // Only the folders on the current descent are compared, so a link to an ancestor is refused,
    // while one folder reached by two unrelated routes is walked both times.
    if (folder && std::find(openFolders.begin(), openFolders.end(), id) != openFolders.end()) {
      warn(diskPath + ": link back into a folder above it, not added");
      return;
    }
    // An empty stored name, from '.' or a path that reduces to nothing, gets no entry of its own;
    // only its contents are added.
    if (!storedName.empty()) entries.push_back(makeEntry(diskPath, storedName, info, folder));
    if (!folder) return;
    openFolders.push_back(id);
    for (const std::string& name : listFolder(diskPath)) {
      if (!checkComponent(diskPath + "/" + name, name)) continue;
      visit(diskPath + "/" + name, storedName.empty() ? name : storedName + "\\" + name);
    }
    openFolders.pop_back();
  }

  bool checkComponent(const std::string& diskPath, const std::string& name) {
    if (!isValidUtf8(name)) {
      warn(diskPath + ": name is not valid UTF-8, not added");
      return false;
    }
    if (name.find('\\') != std::string::npos) {
      warn(diskPath + ": name contains '\\', which is a separator in archives, not added");
      return false;
    }
    if (strncasecmp(name.c_str(), "__kex_", 6) == 0) {
      warn(diskPath + ": added, but the installer never extracts names that start with __kex_");
    }
    return true;
  }

  std::vector<SourceEntry> entries;
  WarningSink warn;

 private:
  static SourceEntry makeEntry(const std::string& diskPath, const std::string& storedName,
                               const struct statx& info, bool folder) {
    SourceEntry entry;
    entry.diskPath = diskPath;
    entry.storedName = storedName;
    entry.isDirectory = folder;
    entry.size = folder ? 0 : info.stx_size;
    // Read-only only on files: on folders the bit means something else to Windows.
    entry.attributes = folder ? 0x10 : (0x20 | ((info.stx_mode & S_IWUSR) ? 0 : 0x01));
    entry.times.modification = unixTime(info.stx_mtime);
    // Without a birth time from the file system, creation falls back to the modification time.
    entry.times.creation = (info.stx_mask & STATX_BTIME) ? unixTime(info.stx_btime) : entry.times.modification;
    entry.times.access = unixTime(info.stx_atime);
    return entry;
  }

  std::vector<std::string> listFolder(const std::string& diskPath) {
    std::vector<std::string> names;
    DIR* dir = opendir(diskPath.c_str());
    if (!dir) {
      warn(diskPath + ": " + std::strerror(errno) + ", contents not added");
      return names;
    }
    // errno is cleared first because readdir returns null both at the end and on error; only a set
    // errno tells the two apart.
    errno = 0;
    while (struct dirent* item = readdir(dir)) {
      if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.push_back(item->d_name);
    }
    if (errno != 0) warn(diskPath + ": " + std::strerror(errno) + ", listing incomplete");
    closedir(dir);
    // Plain byte order makes the walk independent of the order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
  }

  const ScanOptions& options;
  std::vector<std::pair<dev_t, ino_t>> openFolders;  // the folders being walked, to stop link loops
};

// Windows names ignore case: of two names that differ only in case one replaces
// the other, and an installer stops to ask. ASCII letters only are folded.
void warnCaseClashes(const std::vector<SourceEntry>& entries, const WarningSink& warn) {
  std::map<std::string, const std::string*> seen;
  for (const SourceEntry& entry : entries) {
    std::string folded = entry.storedName;
    for (char& c : folded) c = (char)std::tolower((unsigned char)c);
    auto [it, added] = seen.emplace(folded, &entry.storedName);
    if (!added) {
      warn(entry.diskPath + ": stored as " + entry.storedName + ", which differs from " + *it->second +
           " only in case; on Windows one would replace the other");
    }
  }
}

}  // namespace

std::vector<SourceEntry> scanTree(const std::vector<std::string>& paths, const ScanOptions& options,
                                  const WarningSink& warn) {
  // The walker keeps the sink, replaced by a no-op when it is empty, so the later passes report
  // through walker.warn rather than through the argument.
  Walker walker(options, warn);
  const WarningSink& report = walker.warn;
  for (const std::string& path : paths) {
    std::string diskPath = path;
    // A relative path is read below baseDirectory, but its stored name is still built from the
    // path as given.
    if (!options.baseDirectory.empty() && !path.empty() && path.front() != '/') diskPath = options.baseDirectory + "/" + path;
    std::string storedName;
    bool valid = true;
    // lexically_normal and relative_path drop the root and collapse '.' parts; leftover '..' parts
    // are skipped below, so '../x' is stored as 'x'.
    for (const auto& part : std::filesystem::path(path).lexically_normal().relative_path()) {
      std::string name = part.string();
      if (name.empty() || name == "." || name == "..") continue;
      valid = valid && walker.checkComponent(path, name);
      storedName += (storedName.empty() ? "" : "\\") + name;
    }
    if (valid) walker.visit(diskPath, storedName);
  }
  std::vector<SourceEntry>& entries = walker.entries;
  // The stable sort keeps repeats in command-line order, so unique keeps the first path given for
  // each name.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SourceEntry& a, const SourceEntry& b) { return storedNameLess(a.storedName, b.storedName); });
  auto same = [](const SourceEntry& a, const SourceEntry& b) { return a.storedName == b.storedName; };
  for (size_t i = 1; i < entries.size(); i++) {
    if (same(entries[i - 1], entries[i])) report(entries[i].diskPath + ": stored twice as " + entries[i].storedName + ", added once");
  }
  entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
  // Runs after deduplication, so exact repeats are not also reported as case clashes.
  warnCaseClashes(entries, report);
  return entries;
}
