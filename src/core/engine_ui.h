// The seam between the engine and whoever shows things to the user.
// Implemented by the Win32 front end, by kexpack's console and by test fakes.
#pragma once
#include "platform/types.h"

// The one signal between the user interface and the engine.
enum StopState { STOP_NONE = 0, STOP_CANCEL_REQUESTED = 1, STOP_EXIT = 2 };
StopState currentStopState();

// What a run does with each entry: write it, or only decode it and check its CRC.
enum ExtractCommand : char { COMMAND_EXTRACT = 'X', COMMAND_TEST = 'T' };

// Formats with the message-window rules; empty format: nothing.
void reportEngineError(const char* archiveName, const char* format, ...);
// Null format only counts an error line; empty format does nothing.
void reportError(const char* format, ...);
void reportMessage(const char* format, ...);
bool showFileProgress(const char* name, bool skip);
void showVolumeMessage(ExtractCommand command, const char* volumeName);
void setProgress(int64 total, int64 current);
void pumpOneMessage();
void finishAfterFatalError();
enum PasswordReason { PASSWORD_FOR_FILE = 1, PASSWORD_FOR_HEADERS = 2 };
bool askPassword(int reason, const char* name, char* out, int size);
int askNextVolume(char* path);
// answer: 'Y', 'N', 'R' (new name written into name), 'C'; unchanged when no prompt.
void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime);
// The write-error retry box; true when the user chose retry.
bool askRetryWrite(const char* text);
