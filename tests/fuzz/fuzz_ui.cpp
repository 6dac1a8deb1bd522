// The engine's user interface for the fuzz targets: never blocks, never
// cancels, answers every question so that work goes on. Harnesses keep away
// from the fatal paths (no cancel, no refused password, no full disk), so
// hostile input must never reach one: if it does, that is a finding, and the
// abort below makes libFuzzer keep the input.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/engine_ui.h"

static void formatAndDrop(const char* format, va_list args) {
  char line[4096];
  vsnprintf(line, sizeof line, format, args);
}

StopState currentStopState() { return STOP_NONE; }

void reportEngineError(const char* archiveName, const char* format, ...) {
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  formatAndDrop(format, args);
  va_end(args);
}

void reportError(const char* format, ...) {
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  formatAndDrop(format, args);
  va_end(args);
}

void reportMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatAndDrop(format, args);
  va_end(args);
}

bool showFileProgress(const char* name, bool skip) { return strlen(name) < 1024; }
void showVolumeMessage(ExtractCommand command, const char* volumeName) {}
void setProgress(int64 total, int64 current) {}
void pumpOneMessage() {}

void finishAfterFatalError() {
  fprintf(stderr, "fuzz: the fatal path was reached\n");
  abort();
}

bool askPassword(int reason, const char* name, char* out, int size) {
  snprintf(out, size, "fuzz");
  return true;
}

int askNextVolume(char* path) { return 0; }

void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime) { *answer = 'Y'; }

bool askRetryWrite(const char* text) { return false; }
