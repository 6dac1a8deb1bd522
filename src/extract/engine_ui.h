// The seam between the engine and whoever shows things to the user.
// Implemented by the Win32 front end, by kexpack's console and by test fakes.
#pragma once
#include "platform/types.h"

// 0 running, 1 cancel requested, 2 exit.
int currentStopState();

// Formats with the message-window rules; empty format: nothing.
void reportEngineError(const char* archiveName, const char* format, ...);
// Null format only counts an error line; empty format does nothing.
void reportError(const char* format, ...);
void reportMessage(const char* format, ...);
bool showFileProgress(const char* name, bool skip);
void showVolumeMessage(char command, const char* volumeName);
void setProgress(int64 total, int64 current);
void pumpOneMessage();
void finishAfterFatalError();
bool askPassword(int reason, const char* name, char* out, int size);
int askNextVolume(char* path);
// answer: 'Y', 'N', 'R' (new name written into name), 'C'; unchanged when no prompt.
void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime);
// The write-error retry box; true when the user chose retry.
bool askRetryWrite(const char* text);
