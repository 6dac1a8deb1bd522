// kexpack a: makes an archive (or an installer) from files and folders.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_writer.h"
#include "cli_options.h"
#include "commands.h"
#include "console_ui.h"
#include "file_tree.h"
#include "installer_branding.h"
#include "messages_template.h"
#include "pe_image.h"
#include "platform/text.h"
#include "sign_command.h"
#include "volume_splitter.h"

static const char kAddHelp[] =
    "Usage: kexpack a [OPTION]... OUT PATH...\n"
    "Make the archive OUT from the files and folders PATH... (folders recursively,\n"
    "symbolic links followed). OUT is replaced if it exists.\n"
    "\n"
    "Each PATH is stored under its name as given, without a leading '/' and without\n"
    "'..' parts; '.' stores the contents of the current folder. Entries are stored in\n"
    "sorted order, each folder before its contents.\n"
    "\n"
    "  -C, --directory=DIR  take the PATHs relative to DIR\n"
    "      --script=FILE    store the bytes of FILE as the archive comment (the\n"
    "                       installer's SFX script)\n"
    "      --sfx=MODULE     put the installer module MODULE in front of the archive\n"
    "      --messages=FILE  put the message block FILE (translated texts, see\n"
    "                       'kexpack messages --help') between MODULE and the archive\n"
    "  -m, --method=METHOD  store, fastest, fast, normal (the default), good or best;\n"
    "                       a file that does not shrink is stored\n"
    "  -s, --solid          pack all files as one stream: a better ratio, but damage\n"
    "                       to one file spoils the files after it\n"
    "      --verify         test the written archive with the installer's engine\n"
    "                       before it replaces OUT\n"
    "      --acl=PATH=FILE  store the bytes of FILE (a self-relative security\n"
    "                       descriptor) as the Windows security of the entry PATH\n"
    "      --stream=PATH:NAME=FILE  store FILE as the alternate data stream NAME\n"
    "                       of the entry PATH (both repeatable; PATH as stored,\n"
    "                       '/' or '\\' between folders)\n"
    "      --volume-size=SIZE  write volumes of at most SIZE bytes (suffix k, M or\n"
    "                       G: 1024, 1024^2, 1024^3): OUT.part1.kex, OUT.part2.kex,\n"
    "                       ... (setup.part1.exe, setup.part2.kex, ... with --sfx:\n"
    "                       the first volume is the installer)\n"
    "      --old-volume-names  name volumes OUT, OUT.k00, OUT.k01, ... instead\n"
    "      --icon=FILE.ico  the installer's icon in place of the module's (every\n"
    "                       image of FILE.ico: sizes and colour depths)\n"
    "      --version-info=KEY=VALUE  a version-information string (repeatable); KEY\n"
    "                       is FileDescription, ProductName, ProductVersion,\n"
    "                       FileVersion, CompanyName, LegalCopyright or Comments;\n"
    "                       the numeric versions come from the dotted FileVersion\n"
    "                       and ProductVersion\n"
    "      --elevation=LEVEL  the execution level the installer asks for: asInvoker\n"
    "                       (the module's), highestAvailable or requireAdministrator\n"
    "      --sign-with=COMMAND  sign the finished installer: the shell runs COMMAND\n"
    "                       with {in} (the unsigned file) and {out} (where the\n"
    "                       signed one goes) replaced by file names\n"
    "  -v, --verbose        print each stored name\n"
    "      --help           show this help and exit\n"
    "\n"
    "Exit status: 0 all entries stored, 1 the archive was written but some entries\n"
    "were left out (see the warnings), 2 error (no archive written, also when\n"
    "--verify finds a fault), 128 + N stopped by signal N (no archive written).\n";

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
  if (end == 0 || unit == 0 || value == 0 || value > UINT64_MAX / unit)
    throw UsageError("--volume-size takes a number of bytes with an optional k, M or G: '" + text + "'");
  return value * unit;
}

// The finished archive at outPath becomes its volumes; the whole one goes.
static void writeVolumes(const std::string& outPath, uint64_t volumeSize, VolumeNaming naming) {
  std::string whole = outPath + ".whole";
  if (std::rename(outPath.c_str(), whole.c_str()) != 0)
    throw std::runtime_error("cannot rename " + outPath + ": " + std::strerror(errno));
  try {
    splitIntoVolumes(whole, firstVolumeName(outPath, naming), volumeSize, naming);
  } catch (...) {
    unlink(whole.c_str());
    throw;
  }
  unlink(whole.c_str());
}

struct ServiceBlock {
  std::string entry;  // stored form, '\\' between folders
  std::string name;   // "ACL" or "STM"
  std::vector<uint8_t> serviceData, data;
};

// --acl=PATH=FILE and --stream=PATH:NAME=FILE, in the order given.
static std::vector<ServiceBlock> serviceBlocksOf(const ParsedArgs& parsed) {
  std::vector<ServiceBlock> blocks;
  auto stored = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  };
  for (const std::string& acl : parsed.values("acl")) {
    size_t equals = acl.rfind('=');
    if (equals == std::string::npos || equals == 0) throw UsageError("--acl takes PATH=FILE: '" + acl + "'");
    blocks.push_back({stored(acl.substr(0, equals)), "ACL", {}, readWholeFile(acl.substr(equals + 1))});
  }
  for (const std::string& stream : parsed.values("stream")) {
    size_t equals = stream.rfind('=');
    size_t colon = stream.rfind(':', equals);
    if (equals == std::string::npos || colon == std::string::npos || colon == 0 || colon + 1 == equals)
      throw UsageError("--stream takes PATH:NAME=FILE: '" + stream + "'");
    WideChar wide[NAME_SIZE];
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

static uint8_t methodByName(const std::string& name) {
  static const char* const names[] = {"store", "fastest", "fast", "normal", "good", "best"};
  for (int i = 0; i < 6; i++) {
    if (name == names[i]) return (uint8_t)(METHOD_STORED + i);
  }
  throw UsageError("unknown method '" + name + "' (store, fastest, fast, normal, good or best)");
}

// Tests the finished archive with the engine in a child process: the engine's
// fatal paths end the process they run in.
static void verifyArchive(const std::string& path) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot verify the archive: fork failed");
  if (child == 0) {
    ConsoleOptions quiet;
    quiet.quiet = true;
    int code = runEngine(COMMAND_TEST, path, quiet);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code != 0) {
    throw std::runtime_error("verification failed: testing the written archive ended with exit status " +
                             std::to_string(code) + "; the archive was not written");
  }
}

// An interrupted run takes its unfinished archive with it.
static char unfinishedArchive[4096];

static void removeUnfinishedAndExit(int signal) {
  if (unfinishedArchive[0]) unlink(unfinishedArchive);
  _exit(128 + signal);
}

static void removeOnInterrupt(const std::string& path) {
  if (path.size() >= sizeof unfinishedArchive) return;
  std::memcpy(unfinishedArchive, path.c_str(), path.size() + 1);
  struct sigaction action{};
  action.sa_handler = removeUnfinishedAndExit;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int runAdd(const std::vector<std::string>& args) {
  ParsedArgs parsed = parseArgs(args, {{"directory", 'C', true},
                                       {"script", 0, true},
                                       {"sfx", 0, true},
                                       {"messages", 0, true},
                                       {"method", 'm', true},
                                       {"solid", 's', false},
                                       {"verify", 0, false},
                                       {"volume-size", 0, true},
                                       {"acl", 0, true},
                                       {"stream", 0, true},
                                       {"old-volume-names", 0, false},
                                       {"icon", 0, true},
                                       {"version-info", 0, true},
                                       {"elevation", 0, true},
                                       {"sign-with", 0, true},
                                       {"verbose", 'v', false},
                                       {"help", 0, false}});
  if (parsed.has("help")) {
    std::fputs(kAddHelp, stdout);
    return 0;
  }
  if (parsed.operands.size() < 2) throw UsageError("need the archive name and at least one PATH");
  const std::string& outPath = parsed.operands[0];
  std::vector<std::string> paths(parsed.operands.begin() + 1, parsed.operands.end());
  for (const std::string& path : paths) {
    if (path.empty()) throw UsageError("empty PATH");
  }

  bool warned = false;
  WarningSink warn = [&warned](const std::string& text) {
    printWarning(text);
    warned = true;
  };

  WriterOptions options;
  options.warn = warn;
  options.method = methodByName(parsed.has("method") ? parsed.value("method") : "normal");
  options.solid = parsed.has("solid");
  if (options.solid && options.method == METHOD_STORED) throw UsageError("--solid needs a compressing method");
  if (parsed.has("sfx")) options.module = readWholeFile(parsed.value("sfx"));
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
  uint64_t volumeSize = parsed.has("volume-size") ? volumeSizeOf(parsed.value("volume-size")) : 0;
  if (parsed.has("old-volume-names") && !volumeSize) throw UsageError("--old-volume-names needs --volume-size");
  if (volumeSize && parsed.has("sign-with")) throw UsageError("--sign-with signs a single installer, not volumes");

  ScanOptions scan;
  scan.baseDirectory = parsed.value("directory");
  struct stat existing;
  if (stat(outPath.c_str(), &existing) == 0) scan.excluded.push_back({existing.st_dev, existing.st_ino});
  std::vector<SourceEntry> entries = scanTree(paths, scan, warn);

  ArchiveWriter writer(outPath, std::move(options));
  removeOnInterrupt(writer.temporaryPath());
  if (parsed.has("script")) writer.addComment(script);
  size_t stored = 0;
  std::vector<ServiceBlock> serviceBlocks = serviceBlocksOf(parsed);
  for (const SourceEntry& entry : entries) {
    if (!writer.addEntry(entry)) continue;
    for (const ServiceBlock& block : serviceBlocks)
      if (block.entry == entry.storedName) writer.addServiceBlock(block.name, block.serviceData, block.data);
    stored++;
    if (parsed.has("verbose")) std::printf("%s\n", entry.storedName.c_str());
  }
  if (stored == 0) warn("the archive has no entries");
  writer.finish([&parsed, volumeSize](const std::string& path) {
    if (parsed.has("sfx") && !volumeSize) writeFileChecksum(path);
    if (parsed.has("sign-with")) signInstaller(parsed.value("sign-with"), path);
    if (parsed.has("verify")) verifyArchive(path);
  });
  if (volumeSize)
    writeVolumes(outPath, volumeSize, parsed.has("old-volume-names") ? VolumeNaming::Extensions : VolumeNaming::Parts);
  return warned ? 1 : 0;
}
