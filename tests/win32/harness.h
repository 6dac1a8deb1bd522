// A tiny test harness for the module's own world: no C runtime, output through WriteFile.
#pragma once
#include "platform/types.h"

bool checkThat(bool ok, const char* expression, const char* file, int line);
#define CHECK(expression) checkThat((expression) != 0, #expression, __FILE__, __LINE__)

void writeOut(const char* text);
// scratch folder + '\' + relative, into out (NAME_SIZE bytes).
const char* scratchName(const char* relative, char* out);
// The same as a wide name: scratch folder + '\' + relative.
const WideChar* scratchNameW(const WideChar* relative, WideChar* out);
// Writes a small file with text, true on success.
bool writeTextFile(const char* name, const char* text);

// The recording user interface of the tests (recording_ui.cpp).
struct RecordedUi {
  int errorLines;
  char lastError[1024];
  int stopState;
  bool retryWrite;
};
extern RecordedUi recordedUi;
