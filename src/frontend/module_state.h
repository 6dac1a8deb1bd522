// The process-wide record of the front end.
#pragma once
#include "core/engine_ui.h"
#include "platform/types.h"

// How much of the start dialog a silent run shows. The script's Silent=3 to 9
// are kept as given: they behave as SILENT_PROGRESS with the destination box enabled.
enum SilentMode { SILENT_OFF = 0, SILENT_HIDDEN = 1, SILENT_PROGRESS = 2 };

struct HtmlTextViewer;

struct ModuleState {
  char moduleName[NAME_SIZE];
  char commandDestination[NAME_SIZE];
  char commandPassword[128];
  char setupParameters[NAME_SIZE];
  byte elevatedInstance;
  int silentMode;  // a SilentMode, or 3..9 from the script
  byte silentFromCommandLine;
  byte tempMode;
  byte tempDeclined;
  byte savePathEnabled;
  char scriptPath[NAME_SIZE];
  char* comment;
  int commentLength;
  char* scriptText;
  char* licenseText;
  StopState stopState;
  int errorLineCount;
  int closeMode;
  int extracting;
  int fatalStopped;
  byte messageWindowActive;
  int overwriteAll;
  int skipAll;
  char enteredPassword[128];
  void* elevatedChild;  // process handle
  void* dialog;         // window handle
  void* icon;
  void* bitmap;
  HtmlTextViewer* startViewer;
  HtmlTextViewer* licenseViewer;
};
extern ModuleState moduleState;

// Fills the command-line fields; the first token (program path) is always skipped.
void parseCommandLine(const char* commandLine);
