// Calls of the front end whose own work is not in the tree yet. Each goes away when
// the file that implements it lands; until then they do nothing.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

void enableAutoComplete(HWND window) {}
void storeSavedPath(const char* destination) {}
void applyPathCommand(void* dialog, const char* value) {}
void applyShortcutCommand(const ScriptItem* items) {}
