/*
 * Implements the engine's user-interface hooks on top of the global fakeUi record, so a test can
 * script the answers and then read back what the engine reported. The error hooks append formatted
 * lines to errors and count errorLines. The message, progress and volume hooks append to messages.
 * The question hooks (password, next volume, replace, retry) take their answers from fakeUi's
 * fields and queues, and some of them set stopState. Once set, stopState silences
 * reportEngineError and makes showFileProgress return false. Tests call fakeUi.reset() before a
 * run so that counts and queues start empty.
 */
#include "fake_ui.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/engine_ui.h"

FakeUi fakeUi;

// Formats into a 4096-byte buffer; vsnprintf cuts longer text to fit.
static std::string formatV(const char* format, va_list args) {
  char text[4096];
  vsnprintf(text, sizeof text, format, args);
  return text;
}

StopState currentStopState() { return (StopState)fakeUi.stopState; }

void reportEngineError(const char* archiveName, const char* format, ...) {
  // While a stop is in place, engine errors are dropped. A null or empty format records nothing
  // and counts nothing.
  if (fakeUi.stopState != 0 || format == nullptr || *format == 0) return;
  va_list args;
  va_start(args, format);
  fakeUi.errors.push_back(formatV(format, args));
  va_end(args);
  fakeUi.errorLines++;
}

void reportError(const char* format, ...) {
  // A null format counts one error line with no text; an empty format, checked next, counts
  // nothing.
  if (format == nullptr) {
    fakeUi.errorLines++;
    return;
  }
  if (*format == 0) return;
  va_list args;
  va_start(args, format);
  fakeUi.errors.push_back(formatV(format, args));
  va_end(args);
  fakeUi.errorLines++;
}

void reportMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fakeUi.messages.push_back(formatV(format, args));
  va_end(args);
}

bool showFileProgress(const char* name, bool skip) {
  fakeUi.messages.push_back(std::string(skip ? "skip " : "extract ") + name);
  // Progress is recorded even during a stop, but the return is false from the moment stopState is
  // nonzero.
  return fakeUi.stopState == 0;
}

void showVolumeMessage(ExtractCommand command, const char* volumeName) {
  fakeUi.messages.push_back(std::string("volume ") + volumeName);
}

void setProgress(int64_t total, int64_t current) {
  fakeUi.lastProgressTotal = total;
  fakeUi.lastProgressCurrent = current;
  // The optional hook lets a test inspect the disk while extraction is under way.
  if (fakeUi.onProgress) fakeUi.onProgress();
}

void pumpOneMessage() { fakeUi.pumpCount++; }

// The process ends right after: the recorded lines go to stderr for death tests.
void finishAfterFatalError() {
  for (const std::string& line : fakeUi.errors) fprintf(stderr, "error: %s\n", line.c_str());
}

bool askPassword(int reason, const char* name, char* out, int size) {
  fakeUi.passwordAsks++;
  fakeUi.passwordReasons.push_back(reason);
  // An empty password is a refusal: it also sets stopState to 1, so later engine errors are
  // dropped and file progress reports a stop.
  snprintf(out, size, "%s", fakeUi.password.c_str());
  if (fakeUi.password.empty()) fakeUi.stopState = 1;
  return !fakeUi.password.empty();
}

int askNextVolume(char* path) {
  if (fakeUi.nextVolumes.empty()) return 0;
  // Copies at most 1023 characters of the front queued path, then drops it from the queue.
  snprintf(path, 1024, "%s", fakeUi.nextVolumes.front().c_str());
  fakeUi.nextVolumes.pop_front();
  return 1;
}

void askReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime) {
  fakeUi.replaceAsks++;
  // With no queued answer the reply is 'Y'. An 'R' copies renameTo into name, and a 'C' sets
  // stopState.
  char a = 'Y';
  if (!fakeUi.replaceAnswers.empty()) {
    a = fakeUi.replaceAnswers.front();
    fakeUi.replaceAnswers.pop_front();
  }
  if (a == 'R') snprintf(name, 1024, "%s", fakeUi.renameTo.c_str());
  if (a == 'C') fakeUi.stopState = 1;
  *answer = a;
}

bool askRetryWrite(const char* text) {
  // Every call gets the same fixed answer from retryWrite; only the text of the latest call is
  // kept.
  fakeUi.retryText = text;
  return fakeUi.retryWrite;
}
