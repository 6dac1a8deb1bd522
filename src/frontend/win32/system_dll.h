// DLLs other than the few the module imports (those the loader always takes from the
// system directory) are loaded here, from the system directory only: an installer is
// run from a download folder, where a DLL named like a system one may lie beside it.
#pragma once
#include <windows.h>

// Keeps the program's own folder and the current one out of the DLL search path.
// First thing at start-up, before any DLL is loaded by name.
void restrictDllSearch();
// The system directory's copy of the DLL, by its full path; null when missing.
HMODULE loadSystemLibrary(const char* name);
// A function of a DLL loaded as above; the DLL stays loaded. Null when either is missing.
FARPROC systemFunction(const char* library, const char* function);
// InitCommonControls of the system directory's comctl32.
void initCommonControls();
