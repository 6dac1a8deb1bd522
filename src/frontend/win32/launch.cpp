// Setup and Presetup: starting a program, document or installer script.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

#include <shellapi.h>

#include "platform/fs.h"
#include "platform/names.h"
#include "platform/text.h"

enum {
  LONGEST_COMMAND = 1013,  // longer command texts are not started
  PRESETUP_DOCUMENT_PAUSE = 200,
  SETUP_DOCUMENT_PAUSE = 1000,
  TEMP_DOCUMENT_PAUSE = 7000,  // before the temp folder goes away under a document's viewer
  INPUT_IDLE_WAIT = 2000,
};

// Cuts the program off the command in place and returns where the parameters begin
// (null when there are none). A quote runs to its partner, which becomes a blank; a
// blank ends the program; a '/' right after a character starts the parameters there.
static char* splitParameters(char* command) {
  for (char* p = command; *p; p = stepChar(p)) {
    if (*p == '"') {
      char* partner = strFindChar(p + 1, '"');
      if (partner == 0) return 0;  // no partner: the rest is the program
      *partner = ' ';
      p = partner;
    }
    if (*p == ' ') {
      *p = 0;
      return p + 1;
    }
    if (p[1] == '/') return p + 1;
  }
  return 0;
}

// Waits for a program while its window has the screen instead of the start dialog.
static void waitHidingDialog(HANDLE process) {
  HWND dialog = (HWND)moduleState.dialog;
  bool hidden = dialog != 0 && IsWindowVisible(dialog);
  if (hidden) ShowWindow(dialog, SW_HIDE);
  WaitForInputIdle(process, INPUT_IDLE_WAIT);
  waitForProcess(process);
  if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
}

void runProgram(char* command, bool preSetup) {
  if (strLength(command) > LONGEST_COMMAND) return;
  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;

  char* program = command[0] == '"' ? command + 1 : command;
  info.lpParameters = splitParameters(command);
  if (moduleState.setupParameters[0] != 0) info.lpParameters = moduleState.setupParameters;
  const char* extension = getExtension(program);
  if (extension != 0 && compareNoCase(extension, ".inf") == 0) info.lpVerb = "Install";

  char fullName[NAME_SIZE];
  if (fileExists(program, 0)) {
    if (fullPathName(program, fullName)) program = fullName;
  } else if (preSetup) {
    char withExe[NAME_SIZE + 4];
    strCopy(withExe, program);
    strAppend(withExe, ".exe");
    if (!fileExists(withExe, 0)) return;
  }
  info.lpFile = program;
  if (!ShellExecuteExA(&info)) {
    // Once more with the shell's own error message allowed.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = command;
    if (!ShellExecuteExA(&info)) return;
  }
  if (info.hProcess != 0) {
    if (moduleState.tempMode || preSetup) waitHidingDialog(info.hProcess);
    CloseHandle(info.hProcess);
  }
  if (extension != 0 && compareNoCase(extension, ".exe") == 0) return;
  // A document's viewer may still be starting: give it time to open the file.
  Sleep(moduleState.tempMode && !preSetup ? TEMP_DOCUMENT_PAUSE
        : preSetup                        ? PRESETUP_DOCUMENT_PAUSE
                                          : SETUP_DOCUMENT_PAUSE);
}
