// The prompts the engine and the start dialog ask through: licence, password, next
// volume, replace and rename (askPassword, askNextVolume and askReplace are declared in
// core/engine_ui.h, runLicenseDialog in frontend.h).
#pragma once
#include <windows.h>

// Open (or, with save, save) file dialog over a NAME_SIZE buffer that holds the initial
// name and receives the choice. pattern, when given and not empty, is offered as the
// first filter. True when a file was chosen.
bool pickFile(HWND owner, const char* title, char* file, bool save, const char* pattern);
