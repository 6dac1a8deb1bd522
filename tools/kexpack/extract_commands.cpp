// kexpack x and t: run the module's own extraction engine on an archive.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_options.h"
#include "commands.h"
#include "console_ui.h"
#include "core/error_state.h"
#include "extract/extraction_run.h"
#include "frontend/main_driver.h"
#include "platform/text.h"

// Fills the settings the way the installer does and runs the engine.
int runEngine(ExtractCommand command, const std::string& archive, const ConsoleOptions& console) {
  if (archive.size() >= NAME_SIZE) {
    std::fprintf(stderr, "kexpack: %s: path longer than %d bytes\n", archive.c_str(), NAME_SIZE - 1);
    return EXIT_OPEN;
  }
  ExtractSettings settings;
  initInstallerSettings(&settings, command, archive.c_str(), console.password.c_str());

  ConsoleOptions options = console;
  options.command = command;
  startConsole(options);
  // The installer reads its comment (the script) first; a damaged one counts here as there.
  char* comment;
  int commentLength;
  loadArchiveComment(archive.c_str(), &comment, &commentLength);
  memFree(comment);
  doExtract(&settings);
  finishConsole();
  fillBytes(settings.password, 0, sizeof settings.password);
  releaseExtractSettings(&settings);
  // Encrypted data that nobody could give the password for was skipped.
  if (errorState.code == EXIT_OK && consolePasswordMissing()) return EXIT_WARNING;
  // As the installer ends: a run the user cancelled, in the password prompt too, without another code.
  if (errorState.code == EXIT_OK && currentStopState() != STOP_NONE) return EXIT_USER_BREAK;
  return errorState.code;
}

static ConsoleOptions consoleOptions(const ParsedArgs& parsed) {
  ConsoleOptions options;
  options.password = parsed.value("password");
  if (options.password.size() > 127) printWarning("password cut to 127 bytes, as the installer does");
  if (parsed.has("overwrite") && parsed.has("skip-existing")) {
    throw UsageError("--overwrite and --skip-existing exclude each other");
  }
  if (parsed.has("overwrite")) options.replaceAnswer = 'Y';
  if (parsed.has("skip-existing")) options.replaceAnswer = 'N';
  return options;
}

static std::string absoluteArchive(const ParsedArgs& parsed) {
  if (parsed.operands.size() != 1) throw UsageError("need exactly one ARCHIVE");
  return std::filesystem::absolute(parsed.operands[0]).lexically_normal().string();
}

int runExtract(const ParsedArgs& parsed) {
  std::string archive = absoluteArchive(parsed);
  ConsoleOptions console = consoleOptions(parsed);
  if (parsed.has("output")) {
    std::string dir = parsed.value("output");
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "kexpack: cannot use %s as the destination: %s\n", dir.c_str(),
                   (error ? error.message() : std::string(std::strerror(errno))).c_str());
      return EXIT_CREATE;
    }
  }
  return runEngine(COMMAND_EXTRACT, archive, console);
}

int runTest(const ParsedArgs& parsed) {
  return runEngine(COMMAND_TEST, absoluteArchive(parsed), consoleOptions(parsed));
}
