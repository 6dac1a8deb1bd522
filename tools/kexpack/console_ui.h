// The console front end of the engine for kexpack x and t: a progress bar on a
// terminal, plain lines otherwise, answers to the engine's questions from the
// options or from the user at the terminal.
#pragma once
#include <string>

#include "core/engine_ui.h"

struct ConsoleOptions {
  char replaceAnswer = 0;  // 'Y' replace existing files, 'N' keep them, 0 ask (skip without a terminal)
  std::string password;    // used for every encrypted entry and header
  bool quiet = false;      // errors only: no progress, no per-file lines
  ExtractCommand command = COMMAND_EXTRACT;  // the words of the progress lines
};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP: the first asks the engine
// to stop (unfinished files removed, exit status 255), a second one ends the
// process at once. Picks the language of the engine's messages from the locale.
void startConsole(const ConsoleOptions& options);
// Takes the progress bar off the screen.
void finishConsole();
// Whether the engine needed a password that neither -p nor a terminal could give.
bool consolePasswordMissing();
// A new password typed twice without echo on the terminal; throws when there is
// no terminal, when the two differ or when it is empty.
std::string askNewPassword();
