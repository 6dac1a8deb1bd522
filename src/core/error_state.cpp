// The process-wide error state, the error paths and the single fatal exit.
#include "core/error_state.h"

#include "core/engine_ui.h"
#include "platform/failure.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/text.h"

// The single code every path below updates; setErrorCode decides which value wins.
ErrorState errorState;

// Warning and user break only replace OK, and fatal replaces OK or warning. Any other code,
// EXIT_OK included, overwrites whatever is there. Example: with code 3, setErrorCode(2) keeps 3,
// while with code 255, setErrorCode(3) gives 3.
void setErrorCode(int code) {
  switch (code) {
    case EXIT_WARNING:
    case EXIT_USER_BREAK:
      if (errorState.code == EXIT_OK) errorState.code = code;
      break;
    case EXIT_FATAL:
      if (errorState.code == EXIT_OK || errorState.code == EXIT_WARNING) errorState.code = code;
      break;
    default:
      errorState.code = code;
      break;
  }
}

// The process exits with the code passed here, which can differ from errorState.code when that
// already held a code setErrorCode would not replace.
void stopWithCode(int code) {
  setErrorCode(code);
  File::closeAll();
  finishAfterFatalError();
  exitProcess(code);
}

void checkUserBreak() {
  // The first call only records the start tick; the int32 cast keeps the difference right across a
  // wrap of the tick counter.
  static bool started;
  static uint32 startTick;
  uint32 now = tickCount();
  if (!started) {
    started = true;
    startTick = now;
  }
  // Pumping costs time: only after the first 100 ms, then on every call.
  if ((int32)(now - startTick) <= 100) return;
  // The stop state is read before pumping, so a cancel made while a message is pumped is seen on
  // the next call.
  if (currentStopState() != STOP_NONE) {
    setErrorCode(EXIT_USER_BREAK);
    stopWithCode(EXIT_USER_BREAK);
  }
  pumpOneMessage();
}

void stopOutOfMemory() {
  reportError(loadText(MSG_NO_MEMORY));
  stopWithCode(EXIT_MEMORY);
}

void stopOnInternalFault() { stopWithCode(EXIT_FATAL); }

void reportOpenError(const char* archiveName, const char* name) {
  reportEngineError(archiveName, loadText(MSG_CANNOT_OPEN), name);
}

void reportCreateError(const char* archiveName, const char* name) {
  reportEngineError(archiveName, loadText(MSG_CANNOT_CREATE), name);
}

// Only a create failure sets an error code here; an open failure is reported and leaves the code
// as it is.
void reportFileFailure(FileFailure kind, const char* name) {
  if (kind == FileFailure::Create) {
    setErrorCode(EXIT_CREATE);
    reportCreateError(0, name);
  } else {
    reportOpenError(0, name);
  }
}

void stopOnFileFailure(FileFailure kind, const char* name) {
  // Every case ends in stopWithCode, which does not return, so no case falls into the next.
  switch (kind) {
    case FileFailure::Close:
      reportEngineError(name, loadText(MSG_CLOSE_ERROR));
      stopWithCode(EXIT_FATAL);
    case FileFailure::Write:
      reportEngineError(name, loadText(MSG_WRITE_ERROR), name);
      stopWithCode(EXIT_WRITE);
    case FileFailure::Seek:
      reportEngineError(name, loadText(MSG_SEEK_ERROR), name);
      stopWithCode(EXIT_FATAL);
    default:
      reportEngineError(name, loadText(MSG_READ_ERROR), name);
      stopWithCode(EXIT_FATAL);
  }
}

bool askRetryFailedWrite(const char* name) {
  char text[1024];
  formatText(text, loadText(MSG_WRITE_ERROR), name);
  // The box must not disturb the error code the caller may still read.
  uint32 error = getLastError();
  bool retry = askRetryWrite(text);
  setLastError(error);
  return retry;
}
