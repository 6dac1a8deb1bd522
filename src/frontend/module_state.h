// The process-wide record of the front end.
#pragma once
#include "platform/types.h"

struct HtmlTextViewer;

struct ModuleState {
  char moduleName[NAME_SIZE];
  char commandDestination[NAME_SIZE];
  char commandPassword[128];
  char setupParameters[NAME_SIZE];
  byte elevatedInstance;
  int silentMode;  // 0 interactive, 1 never shown, 2 progress only, 3..9 as 2 with the box enabled
  byte silentFromCommandLine;
  byte tempMode;
  byte tempDeclined;
  byte savePathEnabled;
  char scriptPath[NAME_SIZE];
  char* comment;
  int commentLength;
  char* scriptText;
  char* licenseText;
  int stopState;  // 0 running, 1 cancel requested, 2 exit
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
