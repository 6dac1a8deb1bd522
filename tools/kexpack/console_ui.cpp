#include "console_ui.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "console_texts.h"
#include "core/engine_ui.h"
#include "core/error_state.h"
#include "platform/fs.h"
#include "printable.h"

namespace {

volatile sig_atomic_t stopRequested;

struct Console {
  ConsoleOptions options;
  bool barOnTerminal = false;  // stderr is a terminal: draw the bar there
  bool barShown = false;
  bool askAtTerminal = false;  // stdin is a terminal: ask the user
  bool passwordMissing = false;  // a password was needed and nobody could be asked
  std::string currentName;
  int percent = -1;
} console;

void onStopSignal(int /*signal*/) { stopRequested = 1; }

int terminalWidth() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

// Characters of UTF-8 text (continuation bytes do not count).
size_t charCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The tail of a name that fits in width characters, "..." in front when cut.
std::string fitTail(const std::string& name, size_t width) {
  if (charCount(name) <= width) return name;
  if (width <= 3) return "";
  size_t keep = width - 3, start = name.size();
  for (size_t kept = 0; start > 0 && kept < keep;) {
    start--;
    kept += ((unsigned char)name[start] & 0xC0) != 0x80;
  }
  return "..." + name.substr(start);
}

void drawBar() {
  if (!console.barOnTerminal) return;
  int p = console.percent < 0 ? 0 : console.percent;
  const int cells = 20;
  std::string line = "\r[" + std::string(p * cells / 100, '#') + std::string(cells - p * cells / 100, ' ') + "] ";
  char number[16];
  snprintf(number, sizeof number, "%3d%% ", p);
  line += number;
  size_t used = charCount(line) - 1;  // without the '\r'
  size_t room = (size_t)terminalWidth() - 1 - used;  // the last column stays free: no wrap
  line += fitTail(printable(console.currentName), room) + "\x1b[K";
  fputs(line.c_str(), stderr);
  fflush(stderr);
  console.barShown = true;
}

void clearBar() {
  if (!console.barShown) return;
  fputs("\r\x1b[K", stderr);
  fflush(stderr);
  console.barShown = false;
}

void printLine(FILE* stream, const char* prefix, const char* format, va_list args) {
  char text[4096];
  vsnprintf(text, sizeof text, format, args);
  clearBar();
  fprintf(stream, "%s%s\n", prefix, printable(text).c_str());
  fflush(stream);
  drawBar();
}

void printLinef(FILE* stream, const char* prefix, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printLine(stream, prefix, format, args);
  va_end(args);
}

// One line typed at the terminal, without the newline; false at end of input or on Ctrl-C.
bool readAnswer(std::string* answer, bool echo) {
  struct termios saved, quiet;
  bool hideInput = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (hideInput) {
    quiet = saved;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  answer->clear();
  bool complete = false;
  for (char c; !stopRequested;) {
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got <= 0) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    *answer += c;
  }
  if (hideInput) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    fputc('\n', stderr);
  }
  return complete;
}

char askReplaceAtTerminal(char* name) {
  for (;;) {
    clearBar();
    fprintf(stderr, "kexpack: %s exists. Replace? [y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: ",
            printable(name).c_str());
    fflush(stderr);
    std::string answer;
    if (!readAnswer(&answer, true)) return 'C';
    if (answer == "y" || answer == "Y") return 'Y';
    if (answer == "n") return 'N';
    if (answer == "A") {
      console.options.replaceAnswer = 'Y';
      return 'Y';
    }
    if (answer == "N") {
      console.options.replaceAnswer = 'N';
      return 'N';
    }
    if (answer == "c" || answer == "C") return 'C';
    if (answer == "r" || answer == "R") {
      fprintf(stderr, "kexpack: new name: ");
      fflush(stderr);
      std::string newName;
      if (!readAnswer(&newName, true)) return 'C';
      if (newName.empty() || newName.size() >= NAME_SIZE) continue;
      memcpy(name, newName.c_str(), newName.size() + 1);
      return 'R';
    }
  }
}

}  // namespace

void startConsole(const ConsoleOptions& options) {
  console = Console();
  console.options = options;
  console.barOnTerminal = !options.quiet && isatty(STDERR_FILENO);
  console.askAtTerminal = isatty(STDIN_FILENO);
  useConsoleLanguage(consoleLanguage());
  stopRequested = 0;
  // Ctrl-C, a kill and a closed terminal all end the run the same way: files it
  // created and had not finished are removed, the exit status is 255.
  struct sigaction action{};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a prompt waiting for input returns
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void finishConsole() { clearBar(); }

bool consolePasswordMissing() { return console.passwordMissing; }

std::string askNewPassword() {
  if (!isatty(STDIN_FILENO)) throw std::runtime_error("--password without a value needs a terminal to ask at");
  std::string first, second;
  fprintf(stderr, "kexpack: password: ");
  fflush(stderr);
  bool read = readAnswer(&first, false);
  fprintf(stderr, "kexpack: password again: ");
  fflush(stderr);
  if (!read || !readAnswer(&second, false)) throw std::runtime_error("no password given");
  if (first != second) throw std::runtime_error("the two passwords differ");
  if (first.empty()) throw std::runtime_error("empty password");
  return first;
}

// --- the engine's user interface ---

StopState currentStopState() { return stopRequested ? STOP_CANCEL_REQUESTED : STOP_NONE; }

void reportEngineError(const char* /*archiveName*/, const char* format, ...) {
  if (format == nullptr || *format == 0) return;
  va_list args;
  va_start(args, format);
  printLine(stderr, "kexpack: ", format, args);
  va_end(args);
}

void reportError(const char* format, ...) {
  if (format == nullptr || *format == 0) return;  // a null format only counts in the module's window
  va_list args;
  va_start(args, format);
  printLine(stderr, "kexpack: ", format, args);
  va_end(args);
}

void reportMessage(const char* format, ...) {
  if (console.options.quiet) return;
  va_list args;
  va_start(args, format);
  printLine(stdout, "", format, args);
  va_end(args);
}

bool showFileProgress(const char* name, bool skip) {
  if (console.barOnTerminal) {
    console.currentName = name;
    drawBar();
  } else if (!console.options.quiet) {
    ProgressLine line = skip                               ? ProgressLine::SKIPPING
                        : console.options.command == COMMAND_TEST ? ProgressLine::TESTING
                                                         : ProgressLine::EXTRACTING;
    printf(progressText(line), printable(name).c_str());
    putchar('\n');
    fflush(stdout);
  }
  return !stopRequested;
}

void showVolumeMessage(ExtractCommand command, const char* volumeName) {
  const char* slash = strrchr(volumeName, '/');
  const char* backslash = strrchr(volumeName, '\\');
  const char* namePart = slash > backslash ? slash + 1 : backslash ? backslash + 1 : volumeName;
  reportMessage(progressText(command == COMMAND_TEST ? ProgressLine::TESTING_FROM : ProgressLine::EXTRACTING_FROM), namePart);
}

void setProgress(int64 total, int64 current) {
  int percent = total > 0 ? (int)(current * 100 / total) : 0;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (percent == console.percent) return;
  console.percent = percent;
  drawBar();
}

void pumpOneMessage() {}

void finishAfterFatalError() { clearBar(); }

bool askPassword(int reason, const char* name, char* out, int size) {
  if (size <= 0) return false;
  std::string password = console.options.password;
  if (password.empty() && !console.askAtTerminal) {
    printLinef(stderr, "kexpack: ", "%s needs a password: give it with -p PASSWORD (no terminal to ask on)", name);
    console.passwordMissing = true;
    return false;
  }
  if (password.empty()) {
    clearBar();
    fprintf(stderr, "kexpack: password for %s%s: ", reason == PASSWORD_FOR_HEADERS ? "the headers of " : "", printable(name).c_str());
    fflush(stderr);
    if (!readAnswer(&password, false)) password.clear();
    console.options.password = password;  // asked once, used for every later entry
  }
  // Nothing typed is a refusal, as Cancel in the installer's prompt.
  if (password.empty()) stopRequested = 1;
  snprintf(out, (size_t)size, "%s", password.c_str());
  return out[0] != 0;
}

// Without a terminal the engine's own report says that the volume is missing.
int askNextVolume(char* path) {
  if (!console.askAtTerminal) return 0;
  clearBar();
  fprintf(stderr, "kexpack: %s not found; path of the next volume (empty to stop): ", printable(path).c_str());
  fflush(stderr);
  std::string answer;
  if (!readAnswer(&answer, true) || answer.empty() || answer.size() >= NAME_SIZE) return 0;
  memcpy(path, answer.c_str(), answer.size() + 1);
  return 1;
}

void askReplace(char* answer, char* name, uint32 /*newSize*/, uint32 /*newDosTime*/) {
  char letter = console.options.replaceAnswer;
  if (letter == 0 && !console.askAtTerminal) {
    printLinef(stderr, "kexpack: ", "%s exists, kept (--overwrite replaces existing files)", name);
    letter = 'N';
  }
  if (letter == 0) letter = askReplaceAtTerminal(name);
  if (letter == 'Y') setFileAttributes(name, nullptr, 0);  // so that a read-only file can be replaced
  if (letter == 'C') stopRequested = 1;
  *answer = letter;
}

bool askRetryWrite(const char* /*text*/) { return false; }  // no one to fix the disk: take the write-error path
