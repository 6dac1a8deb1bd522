// A recording stand-in for the user interface of the engine.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct FakeUi {
  std::vector<std::string> errors;    // reportEngineError / reportError lines
  std::vector<std::string> messages;  // reportMessage, progress and volume lines
  int errorLines = 0;                 // counted like the message window's error count
  int stopState = 0;
  std::string password;               // answer to askPassword; empty = refuse
  int passwordAsks = 0;
  std::vector<int> passwordReasons;   // reason of each askPassword
  std::deque<char> replaceAnswers;    // answers to askReplace, 'Y' when empty
  std::string renameTo;               // new name for an 'R' answer
  int replaceAsks = 0;
  std::deque<std::string> nextVolumes;  // answers to askNextVolume; empty = cancel
  bool retryWrite = false;
  std::string retryText;              // text of the last askRetryWrite
  int pumpCount = 0;                  // pumpOneMessage calls
  int64_t lastProgressTotal = 0, lastProgressCurrent = 0;
  std::function<void()> onProgress;   // runs inside setProgress, while data flows
  void reset() { *this = FakeUi(); }
};
extern FakeUi fakeUi;
