// The module's command line: /D, /EL, /P, /S, /S1, /S2 and /SP.
#include "frontend/module_state.h"
#include "platform/text.h"

enum { TOKEN_SIZE = 1024 };

static bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only tokens that start with '/' or '-' count. The letter after that is matched in either case,
// and rest is everything after the letter, so "/Dc:\out" sets the destination to "c:\out".
static void applySwitch(const char* token) {
  if (token[0] != '/' && token[0] != '-') return;
  const char* rest = token + 2;
  switch (toUpperOem((byte)token[1])) {
    case 'D':
      strCopyBounded(moduleState.commandDestination, rest, sizeof moduleState.commandDestination);
      break;
    case 'E':
      if (toUpperOem((byte)rest[0]) == 'L' && rest[1] == 0) moduleState.elevatedInstance = 1;
      break;
    case 'P':
      strCopyBounded(moduleState.commandPassword, rest, sizeof moduleState.commandPassword);
      break;
    case 'S':
      // A bare /S or /S1 hides the dialog and /S2 shows progress. Any other suffix except P leaves
      // the silent mode as it was.
      switch (toUpperOem((byte)rest[0])) {
        case 0:
        case '1':
          moduleState.silentMode = SILENT_HIDDEN;
          moduleState.silentFromCommandLine = 1;
          break;
        case '2':
          moduleState.silentMode = SILENT_PROGRESS;
          moduleState.silentFromCommandLine = 1;
          break;
        case 'P':
          strCopyBounded(moduleState.setupParameters, rest + 1, sizeof moduleState.setupParameters);
          break;
      }
      break;
  }
}

void parseCommandLine(const char* commandLine) {
  char token[TOKEN_SIZE];
  const char* p = commandLine;
  for (bool programPath = true;; programPath = false) {
    while (isBlank(*p)) p++;
    if (*p == 0) return;
    size_t length = 0;
    bool quoted = false;
    // Quotes switch a quoted run on and off and are dropped, so blanks inside them stay: /D"C:\My
    // Dir" becomes /DC:\My Dir. Characters past 1023 are skipped but still consumed.
    for (; *p != 0 && (quoted || !isBlank(*p)); p++) {
      if (*p == '"')
        quoted = !quoted;
      else if (length < TOKEN_SIZE - 1)
        token[length++] = *p;
    }
    token[length] = 0;
    if (!programPath) applySwitch(token);
  }
}
