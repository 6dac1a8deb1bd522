// kexpack: builds, lists, tests and extracts archives and installers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli_options.h"
#include "commands.h"
#include "messages_template.h"

static const char kUsage[] =
    "Usage: kexpack COMMAND [OPTION]... ARGUMENT...\n"
    "Build, list, test and extract archives and installers.\n"
    "\n"
    "Commands:\n"
    "  a OUT PATH...   make archive OUT from the files and folders PATH...\n"
    "                  (with --sfx MODULE, OUT is an installer)\n"
    "  l ARCHIVE       list the entries of an archive or installer\n"
    "  t ARCHIVE       test every entry (decode and check, write nothing)\n"
    "  x ARCHIVE       extract every entry\n"
    "  info INSTALLER  what an installer carries: module and message block sizes,\n"
    "                  signature, icon, execution level, version strings, archive\n"
    "                  offset and script\n"
    "  messages        print the installer module's texts for translators\n"
    "\n"
    "  --help          show this help and exit\n"
    "\n"
    "Run 'kexpack COMMAND --help' for the options and exit status of a command.\n";

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read error in " + path);
  return bytes;
}

void printWarning(const std::string& text) { std::fprintf(stderr, "kexpack: warning: %s\n", text.c_str()); }

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = args[0];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  args.erase(args.begin());
  try {
    if (command == "a") return runAdd(args);
    if (command == "l") return runList(args);
    if (command == "t") return runTest(args);
    if (command == "x") return runExtract(args);
    if (command == "info") return runInfo(args);
    if (command == "messages") return runMessagesCommand(args);
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kexpack: %s\n", e.what());
    bool known = command == "a" || command == "l" || command == "t" || command == "x" ||
                 command == "info" || command == "messages";
    std::fprintf(stderr, "Try 'kexpack %s--help' for more information.\n", known ? (command + " ").c_str() : "");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kexpack: %s\n", e.what());
    return 2;
  }
}
