// Script commands whose work belongs to the platform's front end. runScript decides when
// they run; the front end (or a test) implements them.
#pragma once
#include "frontend/sfx_script.h"

// Title, and License with a title: the caption of the given dialog.
void setDialogTitle(void* dialog, const char* text);
// Path (pass 0); runScript skips it when the command line gave a destination.
void applyPathCommand(void* dialog, const char* value);
// Delete (pass 2), relative to the current folder, which is the destination.
void deleteMatches(const char* value);
// Setup (pass 4) and Presetup (pass 5). command is a SCRIPT_LINE_SIZE buffer that may be
// modified.
void runProgram(char* command, bool preSetup);
// TempMode (pass 1): the temp folder and the optional question.
void prepareTempFolder(void* dialog, const char* value, const ScriptItem* items);
// Shortcut (pass 6).
void applyShortcutCommand(const ScriptItem* items);
