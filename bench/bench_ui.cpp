// The engine's user-interface calls for the benchmark: nothing is shown, a
// fatal report ends the run with a line on stderr.
#include <cstdio>
#include <cstdlib>

#include "core/engine_ui.h"

StopState currentStopState() { return STOP_NONE; }
void reportEngineError(const char* archiveName, const char* format, ...) {
  std::fprintf(stderr, "engine error: %s\n", format ? format : "");
}
void reportError(const char* format, ...) {}
void reportMessage(const char* format, ...) {}
bool showFileProgress(const char* name, bool skip) { return true; }
void showVolumeMessage(ExtractCommand command, const char* volumeName) {}
void setProgress(int64 total, int64 current) {}
void pumpOneMessage() {}
void finishAfterFatalError() {}
bool askPassword(int reason, const char* name, char* out, int size) { return false; }
int askNextVolume(char* path) { return 0; }
void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime) {}
bool askRetryWrite(const char* text) { return false; }
