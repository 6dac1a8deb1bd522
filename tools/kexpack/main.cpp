// kexpack: builds, lists, tests and extracts archives and installers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli_options.h"
#include "command_table.h"
#include "commands.h"
#include "help_text.h"
#include "kexsfx_version.h"
#include "messages_template.h"
#include "module_file.h"

// Reads the whole file as bytes. A failed open reports errno's text, and a read error after
// opening also throws.
std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read error in " + path);
  return bytes;
}

// Warnings go to standard error behind the program prefix.
void printWarning(const std::string& text) { std::fprintf(stderr, "kexpack: warning: %s\n", text.c_str()); }

static void printVersion() {
  std::printf("kexpack (kexsfx) %s\n", KEXSFX_VERSION);
  // A missing or unreadable installer module is reported in the version output instead of failing.
  try {
    std::string module = defaultModulePath();
    std::string version = moduleVersion(readWholeFile(module));
    std::printf("installer module: %s (%s)\n", module.c_str(),
                version.empty() ? "no version resource" : ("kexsfx " + version).c_str());
  } catch (const std::exception& e) {
    std::printf("installer module: %s\n", e.what());
  }
}

// Any name other than a, l, t, x and info goes to the messages command; by then commandSpec has
// already accepted the name.
static int runCommand(const std::string& name, const ParsedArgs& parsed) {
  if (name == "a") return runAdd(parsed);
  if (name == "l") return runList(parsed);
  if (name == "t") return runTest(parsed);
  if (name == "x") return runExtract(parsed);
  if (name == "info") return runInfo(parsed);
  return runMessagesCommand(parsed);
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // With no arguments the help goes to standard error with status 2; asked-for help goes to
  // standard output with status 0.
  if (args.empty()) {
    std::fputs(programHelp().c_str(), stderr);
    return 2;
  }
  std::string command = args[0];
  if (command == "--help" || command == "-h") {
    std::fputs(programHelp().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    printVersion();
    return 0;
  }
  args.erase(args.begin());
  // known records whether commandSpec accepted the name, so the usage hint points at the command's
  // own help only for a known command.
  bool known = false;
  try {
    const CommandSpec& entry = commandSpec(command);
    known = true;
    ParsedArgs parsed = parseArgs(args, entry.options);
    if (parsed.has("help")) {
      std::fputs(commandHelp(entry).c_str(), stdout);
      return 0;
    }
    return runCommand(command, parsed);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kexpack: %s\n", e.what());
    std::fprintf(stderr, "Try 'kexpack %s--help' for more information.\n", known ? (command + " ").c_str() : "");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kexpack: %s\n", e.what());
    return 2;
  }
}
