// The Win32 front end: start-up, the start dialog and its message window.
#pragma once
#include <windows.h>

#include "frontend/module_state.h"

extern HINSTANCE moduleInstance;
extern IMalloc* shellAllocator;  // null when the shell gave none

int runModule();
void initUiModules();
void releaseUiModules();
// Waits for the process; pending messages are discarded meanwhile, not dispatched.
void waitForProcess(HANDLE process);

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// One line of the start dialog's message window; error lines are bold dark red.
void appendMessageLine(bool error, const char* text);

// The licence dialog; 1 accepted (or nothing to accept), 0 declined.
int runLicenseDialog();
// Removes the folder that temp mode extracted into.
void removeTempFolder();
// Temp mode at Install: makes the next free temp folder, shows it in the destination
// box and copies its name to destination (NAME_SIZE bytes).
bool createTempFolder(HWND dialog, char* destination);
// Deletes a file or a folder with everything in it, silently.
bool deleteTree(const char* path);

// Destination box: file-system completion while typing, and the remembered folder.
void enableAutoComplete(HWND window);
void storeSavedPath(const char* destination);
