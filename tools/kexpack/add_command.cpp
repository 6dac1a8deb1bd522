// kexpack a: makes an archive (or an installer) from files and folders.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "archive_writer.h"
#include "cli_options.h"
#include "command_table.h"
#include "commands.h"
#include "console_ui.h"
#include "crypt/key_derivation.h"
#include "file_tree.h"
#include "installer_branding.h"
#include "messages_template.h"
#include "module_file.h"
#include "pe_image.h"
#include "platform/text.h"
#include "sign_command.h"
#include "volume_splitter.h"

// Parses digits followed by an optional suffix: "2M" gives value 2 and unit 1<<20, so 2097152;
// "2m" has unit 0 and is refused; text with no digits makes stoull throw, end becomes 0, and that
// is refused too.
static uint64_t volumeSizeOf(const std::string& text) {
  size_t end = 0;
  uint64_t value = 0;
  try {
    value = std::stoull(text, &end);
  } catch (const std::exception&) {
    end = 0;
  }
  std::string suffix = end ? text.substr(end) : "";
  uint64_t unit = suffix.empty() ? 1 : suffix == "k" || suffix == "K" ? 1024 : suffix == "M" ? 1 << 20 : suffix == "G" ? 1 << 30 : 0;
  // A zero size is refused, and the overflow test runs before the multiplication so value*unit
  // cannot wrap.
  if (end == 0 || unit == 0 || value == 0 || value > UINT64_MAX / unit)
    throw UsageError("--volume-size takes a number of bytes with an optional k, M or G: '" + text + "'");
  return value * unit;
}

// The finished archive at outPath becomes its volumes, whose names it returns; the
// whole one goes.
static std::vector<std::string> writeVolumes(const std::string& outPath, uint64_t volumeSize, VolumeNaming naming) {
  // The archive is moved aside so its volumes can take names derived from outPath; the .whole file
  // is removed whether the split succeeds or throws.
  std::string whole = outPath + ".whole";
  if (std::rename(outPath.c_str(), whole.c_str()) != 0)
    throw std::runtime_error("cannot rename " + outPath + ": " + std::strerror(errno));
  std::vector<std::string> names;
  try {
    names = splitIntoVolumes(whole, firstVolumeName(outPath, naming), volumeSize, naming);
  } catch (...) {
    unlink(whole.c_str());
    throw;
  }
  unlink(whole.c_str());
  return names;
}

// An extra block for one stored entry, matched by name against the scanned entries and written
// right after that entry.
struct ServiceBlock {
  std::string entry;  // stored form, '\\' between folders
  std::string name;   // "ACL" or "STM"
  std::vector<uint8_t> serviceData, data;
};

// --acl=PATH=FILE and --stream=PATH:NAME=FILE, in the order given.
static std::vector<ServiceBlock> serviceBlocksOf(const ParsedArgs& parsed) {
  std::vector<ServiceBlock> blocks;
  // Converts slashes to backslashes so a PATH typed with '/' still matches entry.storedName.
  auto stored = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  };
  for (const std::string& acl : parsed.values("acl")) {
    // FILE follows the last '=', so PATH may itself contain '='; "a/b=acl.bin" stores the contents
    // of acl.bin for entry "a\b", and an empty PATH is refused.
    size_t equals = acl.rfind('=');
    if (equals == std::string::npos || equals == 0) throw UsageError("--acl takes PATH=FILE: '" + acl + "'");
    blocks.push_back({stored(acl.substr(0, equals)), "ACL", {}, readWholeFile(acl.substr(equals + 1))});
  }
  for (const std::string& stream : parsed.values("stream")) {
    size_t equals = stream.rfind('=');
    // The last ':' before that '=' splits PATH from NAME: "x.txt:meta=m.bin" gives entry "x.txt"
    // and stream ":meta"; an empty PATH or NAME is refused.
    size_t colon = stream.rfind(':', equals);
    if (equals == std::string::npos || colon == std::string::npos || colon == 0 || colon + 1 == equals)
      throw UsageError("--stream takes PATH:NAME=FILE: '" + stream + "'");
    WideChar wide[NAME_SIZE];
    // The stream name gets a leading ':' and is stored as little-endian UTF-16 bytes with no
    // terminator.
    utf8ToWide((":" + stream.substr(colon + 1, equals - colon - 1)).c_str(), wide, NAME_SIZE);
    std::vector<uint8_t> name;
    for (const WideChar* w = wide; *w; w++) {
      name.push_back((uint8_t)*w);
      name.push_back((uint8_t)(*w >> 8));
    }
    blocks.push_back({stored(stream.substr(0, colon)), "STM", name, readWholeFile(stream.substr(equals + 1))});
  }
  return blocks;
}

// The processors this process may run on, which a container or taskset may limit.
static unsigned processorCount() {
  cpu_set_t set;
  // Counts the processors in the affinity set, with a minimum of 1; if the set cannot be read, it
  // falls back to hardware_concurrency, which may report 0, so the minimum of 1 applies there as
  // well.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return (unsigned)std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

static void setMethod(WriterOptions& options, const std::string& name) {
  // The position in this table is added to METHOD_STORED, so "good" maps to METHOD_STORED+4;
  // whichever name lands on METHOD_BEST gets the automatic packer, and the others get lz.
  static const char* const names[] = {"store", "fastest", "fast", "normal", "good", "best"};
  // "ppm" uses the best level but forces the ppm packer instead of leaving the choice to the
  // writer.
  if (name == "ppm") {
    options.method = METHOD_BEST;
    options.packer = Packer::ppm;
    return;
  }
  for (int i = 0; i < 6; i++) {
    if (name == names[i]) {
      options.method = (uint8_t)(METHOD_STORED + i);
      options.packer = options.method == METHOD_BEST ? Packer::automatic : Packer::lz;
      return;
    }
  }
  throw UsageError("unknown method '" + name + "' (store, fastest, fast, normal, good, best or ppm)");
}

// Returns the fallback when the option is absent; otherwise the whole text must be a base-10
// number that fits in 32 bits, and empty text or trailing characters are refused.
static uint32_t numberOption(const ParsedArgs& parsed, const char* name, uint32_t fallback) {
  if (!parsed.has(name)) return fallback;
  const std::string text = parsed.value(name);
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
    throw UsageError(std::string("--") + name + " needs a number, not '" + text + "'");
  }
  return (uint32_t)value;
}

// The module for --sfx: the one named, else the installed one. Without a name the
// first operand is OUT, so an old "--sfx MODULE OUT" would replace the module with
// an archive: a bare module as OUT is refused.
static std::vector<uint8_t> installerModule(const ParsedArgs& parsed, const std::string& outPath) {
  if (!parsed.value("sfx").empty()) return readWholeFile(parsed.value("sfx"));
  struct stat existing;
  // Only an existing regular file no larger than kMaxArchiveOffset is read; one that starts with
  // MZ and has no 7-byte archive marker is taken for a bare module and refused.
  if (stat(outPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_size <= (off_t)kMaxArchiveOffset) {
    std::vector<uint8_t> bytes = readWholeFile(outPath);
    bool exe = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
    if (exe && std::search(bytes.begin(), bytes.end(), kArchiveMarker, kArchiveMarker + 7) == bytes.end()) {
      throw UsageError("OUT " + outPath + " is a program without an archive, maybe the module: name a module as --sfx=" +
                       outPath + ", or remove OUT first");
    }
  }
  return readWholeFile(defaultModulePath());
}

// The moment no stored time may pass: --mtime, else SOURCE_DATE_EPOCH.
static std::optional<int64_t> timeClamp(const ParsedArgs& parsed) {
  // --mtime takes precedence; SOURCE_DATE_EPOCH is parsed as "@SECONDS", and when it is unset or
  // empty there is no clamp.
  if (parsed.has("mtime")) {
    std::optional<int64_t> clamp = parseClampDate(parsed.value("mtime"));
    if (!clamp) throw UsageError("bad --mtime '" + parsed.value("mtime") + "' (@SECONDS or YYYY-MM-DD[THH:MM:SS])");
    return clamp;
  }
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch) return std::nullopt;
  std::optional<int64_t> clamp = parseClampDate(std::string("@") + epoch);
  if (!clamp) throw std::runtime_error(std::string("SOURCE_DATE_EPOCH is not a number of seconds: '") + epoch + "'");
  return clamp;
}

// Tests the finished archive with the engine in a child process: the engine's
// fatal paths end the process they run in.
static void verifyArchive(const std::string& path, const std::string& password) {
  // Flushing before fork keeps buffered output from being written twice, once by the parent and
  // once by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot verify the archive: fork failed");
  if (child == 0) {
    ConsoleOptions quiet;
    quiet.quiet = true;
    quiet.password = password;
    // The child tests quietly with the same password and leaves through _exit, so it runs no exit
    // handlers of the state it copied from the parent.
    int code = runEngine(COMMAND_TEST, path, quiet);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  int status = 0;
  // Waits again whenever a signal interrupts waitpid.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports 128 plus the signal number; any nonzero code stops the run
  // with an error.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code != 0) {
    throw std::runtime_error("verification failed: testing the written archive ended with exit status " +
                             std::to_string(code) + "; the archive was not written");
  }
}

// An interrupted run takes its unfinished archive with it.
static char unfinishedArchive[4096];

// The handler uses only unlink and _exit, on a name kept in a fixed static buffer, so it never
// allocates.
static void removeUnfinishedAndExit(int signal) {
  if (unfinishedArchive[0]) unlink(unfinishedArchive);
  _exit(128 + signal);
}

static void removeOnInterrupt(const std::string& path) {
  // A path too long for the buffer installs no handler, so an interrupt then leaves that temporary
  // file in place.
  if (path.size() >= sizeof unfinishedArchive) return;
  std::memcpy(unfinishedArchive, path.c_str(), path.size() + 1);
  struct sigaction action{};
  action.sa_handler = removeUnfinishedAndExit;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Checks and builds all options and the installer module before scanning and writing; returns 1
// when any warning was printed, including an empty archive, and 0 otherwise, and reports errors by
// throwing.
int runAdd(const ParsedArgs& parsed) {
  if (parsed.operands.size() < 2) throw UsageError("need the archive name and at least one PATH");
  const std::string& outPath = parsed.operands[0];
  std::vector<std::string> paths(parsed.operands.begin() + 1, parsed.operands.end());
  for (const std::string& path : paths) {
    if (path.empty()) throw UsageError("empty PATH");
  }

  bool warned = false;
  // Each warning also marks the run, which is what makes the exit status 1.
  WarningSink warn = [&warned](const std::string& text) {
    printWarning(text);
    warned = true;
  };

  std::optional<int64_t> clamp = timeClamp(parsed);
  WriterOptions options;
  options.warn = warn;
  // Times are stored as UTC only when a clamp is in effect.
  options.utcTimes = clamp.has_value();
  setMethod(options, parsed.has("method") ? parsed.value("method") : "normal");
  // The ppm settings are read and checked even when another method is chosen.
  options.ppm.order = numberOption(parsed, "ppm-order", options.ppm.order);
  options.ppm.memoryMiB = numberOption(parsed, "ppm-memory", options.ppm.memoryMiB);
  if (!ppmOrderValid(options.ppm.order)) {
    throw UsageError("--ppm-order must be 2 to 16, or 19, 22, .. up to 64");
  }
  if (options.ppm.memoryMiB < 1 || options.ppm.memoryMiB > 256) throw UsageError("--ppm-memory must be 1 to 256");
  options.solid = parsed.has("solid");
  // The default is the processor count, which is also subject to the 1 to 256 limit.
  options.jobs = numberOption(parsed, "jobs", processorCount());
  if (options.jobs < 1 || options.jobs > 256) throw UsageError("--jobs must be 1 to 256");
  options.filters = !parsed.has("no-filters");
  if (options.solid && options.method == METHOD_STORED) throw UsageError("--solid needs a compressing method");
  if (parsed.has("password")) {
    options.password = parsed.value("password");
    // --password with an empty value asks for the password interactively.
    if (options.password.empty()) options.password = askNewPassword();
    if (options.password.size() >= PASSWORD_SIZE) throw UsageError("password longer than 127 bytes");
  }
  options.encryptHeaders = parsed.has("encrypt-headers");
  if (options.encryptHeaders && options.password.empty()) throw UsageError("--encrypt-headers needs --password");
  if (parsed.has("crypt-version")) {
    std::string version = parsed.value("crypt-version");
    if (version != "36" && version != "29") throw UsageError("--crypt-version must be 36 or 29");
    if (options.password.empty()) throw UsageError("--crypt-version needs --password");
    options.cryptVersion = (uint8_t)std::stoi(version);
  }
  // The module is read first, then branded, then the message block is appended, so that block ends
  // up on the branded bytes.
  if (parsed.has("sfx")) options.module = installerModule(parsed, outPath);
  BrandingOptions branding = brandingFromArgs(parsed);
  if ((branding.any() || parsed.has("sign-with")) && !parsed.has("sfx"))
    throw UsageError("--icon, --version-info, --elevation and --sign-with need --sfx");
  if (branding.any()) options.module = brandModule(options.module, branding);
  if (parsed.has("messages")) {
    if (!parsed.has("sfx")) throw UsageError("--messages needs --sfx: the block belongs to the module");
    appendMessageBlock(options.module, readMessageBlockFile(parsed.value("messages")));
  }
  std::vector<uint8_t> script;
  if (parsed.has("script")) script = readWholeFile(parsed.value("script"));
  // A size of 0 means the archive is not split into volumes.
  uint64_t volumeSize = parsed.has("volume-size") ? volumeSizeOf(parsed.value("volume-size")) : 0;
  if (parsed.has("old-volume-names") && !volumeSize) throw UsageError("--old-volume-names needs --volume-size");

  ScanOptions scan;
  scan.baseDirectory = parsed.value("directory");
  struct stat existing;
  // An existing OUT is excluded from the scan by device and inode, so an archive written inside a
  // scanned folder does not take itself in.
  if (stat(outPath.c_str(), &existing) == 0) scan.excluded.push_back({existing.st_dev, existing.st_ino});
  std::vector<SourceEntry> entries = scanTree(paths, scan, warn);
  if (clamp) {
    for (SourceEntry& entry : entries) clampEntryTimes(entry.times, *clamp);
  }

  // The password is copied before options is moved into the writer, because verification needs it
  // afterwards.
  std::string password = options.password;
  ArchiveWriter writer(outPath, std::move(options));
  // The writer's temporary file is what an interrupt removes.
  removeOnInterrupt(writer.temporaryPath());
  // Every entry is planned before any is added, so solid grouping can see the whole set.
  writer.planSolidRun(entries);
  if (parsed.has("script")) writer.addComment(script);
  size_t stored = 0;
  std::vector<ServiceBlock> serviceBlocks = serviceBlocksOf(parsed);
  for (const SourceEntry& entry : entries) {
    // An entry the writer skips is not counted and gets no service blocks.
    if (!writer.addEntry(entry)) continue;
    // A block is written after each entry whose stored name matches; a block whose path matches no
    // entry is never written.
    for (const ServiceBlock& block : serviceBlocks)
      if (block.entry == entry.storedName) writer.addServiceBlock(block.name, block.serviceData, block.data);
    stored++;
    if (parsed.has("verbose")) std::printf("%s\n", entry.storedName.c_str());
  }
  // An empty archive only warns, but that still turns the exit status into 1.
  if (stored == 0) warn("the archive has no entries");
  // A volume set is finished through its first volume, the installer: the checksum
  // and signature cover its final bytes, and the test reads on through the others.
  auto finishInstaller = [&parsed, &password](const std::string& path) {
    if (parsed.has("sfx")) writeFileChecksum(path);
    if (parsed.has("sign-with")) signInstaller(parsed.value("sign-with"), path);
    if (parsed.has("verify")) verifyArchive(path, password);
  };
  // For a single file, the checksum, signature and verification happen inside finish; with volumes
  // they wait for the split and apply to the first volume.
  writer.finish([&](const std::string& path) {
    if (!volumeSize) finishInstaller(path);
  });
  if (volumeSize) {
    std::vector<std::string> volumes =
        writeVolumes(outPath, volumeSize, parsed.has("old-volume-names") ? VolumeNaming::Extensions : VolumeNaming::Parts);
    try {
      finishInstaller(volumes.front());
    } catch (...) {
      // If finishing the first volume fails, every volume is removed, so no partial set is left
      // behind.
      for (const std::string& volume : volumes) unlink(volume.c_str());
      throw;
    }
  }
  return warned ? 1 : 0;
}
