// A recording user interface for the engine calls, enough for the platform tests.
#include <windows.h>

#include "core/engine_ui.h"
#include "harness.h"
#include "platform/text.h"

// The one shared record that tests reset and then read, for example errorLines around
// reportOpenError.
RecordedUi recordedUi;

StopState currentStopState() { return (StopState)recordedUi.stopState; }

// lastError keeps only the latest formatted message; errorLines counts every recorded call.
static void recordError(const char* format, va_list args) {
  formatTextV(recordedUi.lastError, format, args);
  recordedUi.errorLines++;
}

void reportEngineError(const char* archiveName, const char* format, ...) {
  // An engine error with a null or empty format is neither recorded nor counted.
  if (!format || !*format) return;
  va_list args;
  va_start(args, format);
  recordError(format, args);
  va_end(args);
}

void reportError(const char* format, ...) {
  // A null format still counts as an error line without any text, while an empty format is
  // ignored.
  if (!format) {
    recordedUi.errorLines++;
    return;
  }
  if (!*format) return;
  va_list args;
  va_start(args, format);
  recordError(format, args);
  va_end(args);
}

void reportMessage(const char* format, ...) {}
// Progress continues only while stopState is 0, so a test stops work by setting it to any other
// value.
bool showFileProgress(const char* name, bool skip) { return recordedUi.stopState == 0; }
void showVolumeMessage(ExtractCommand command, const char* volumeName) {}
void setProgress(int64 total, int64 current) {}
void pumpOneMessage() {}
void finishAfterFatalError() {}
bool askPassword(int reason, const char* name, char* out, int size) { return false; }
int askNextVolume(char* path) { return 0; }
void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime) {}
// Tests choose the retry answer through recordedUi.retryWrite.
bool askRetryWrite(const char* text) { return recordedUi.retryWrite; }
