// kexpack a: makes an archive (or an installer) from files and folders.
#include <sys/stat.h>

#include <cstdio>

#include "archive_writer.h"
#include "cli_options.h"
#include "commands.h"
#include "file_tree.h"
#include "messages_template.h"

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
    "  -v, --verbose        print each stored name\n"
    "      --help           show this help and exit\n"
    "\n"
    "Exit status: 0 all entries stored, 1 the archive was written but some entries\n"
    "were left out (see the warnings), 2 error (no archive written).\n";

int runAdd(const std::vector<std::string>& args) {
  ParsedArgs parsed = parseArgs(args, {{"directory", 'C', true},
                                       {"script", 0, true},
                                       {"sfx", 0, true},
                                       {"messages", 0, true},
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
  if (parsed.has("sfx")) options.module = readWholeFile(parsed.value("sfx"));
  if (parsed.has("messages")) {
    if (!parsed.has("sfx")) throw UsageError("--messages needs --sfx: the block belongs to the module");
    appendMessageBlock(options.module, readMessageBlockFile(parsed.value("messages")));
  }
  std::vector<uint8_t> script;
  if (parsed.has("script")) script = readWholeFile(parsed.value("script"));

  ScanOptions scan;
  scan.baseDirectory = parsed.value("directory");
  struct stat existing;
  if (stat(outPath.c_str(), &existing) == 0) scan.excluded.push_back({existing.st_dev, existing.st_ino});
  std::vector<SourceEntry> entries = scanTree(paths, scan, warn);

  ArchiveWriter writer(outPath, std::move(options));
  if (parsed.has("script")) writer.addComment(script);
  size_t stored = 0;
  for (const SourceEntry& entry : entries) {
    if (!writer.addEntry(entry)) continue;
    stored++;
    if (parsed.has("verbose")) std::printf("%s\n", entry.storedName.c_str());
  }
  if (stored == 0) warn("the archive has no entries");
  writer.finish();
  return warned ? 1 : 0;
}
