// The SFX script of the archive comment: one command per line, run pass by pass.
#pragma once
#include "platform/types.h"

enum {
  SCRIPT_LINE_SIZE = 4096,    // command name, value and every item
  SCRIPT_ITEM_COUNT = 6,
  SCRIPT_BLOCK_SIZE = 65536,  // a Text or License block
};
typedef char ScriptItem[SCRIPT_LINE_SIZE];

// Reads one line into commandName (and, when commandValue is given, splits it at the
// first '=' and expands the value's environment references). Returns the next line, or
// null at the end of the text. lineCut and hasValue are optional.
const char* readScriptLine(const char* position, char* commandName, char* commandValue,
                           size_t size, bool* lineCut, bool* hasValue);
// Copies the next comma-separated item of a value into item (cut to itemSize). Returns the
// position after its separator, or null when nothing was left.
const char* splitItem(const char* position, char* item, size_t itemSize);
// The text block that follows a command line; the caller frees it with memFree.
char* readBlock(const char* position);
// The passes over the script, each running the commands that act at that moment.
// The start dialog runs them in the order OPTIONS, START_DIALOG, LICENSE,
// TEMP_FOLDER, then at Install PRESETUP, DELETE, SHORTCUTS and SETUP.
enum ScriptPass {
  PASS_START_DIALOG = 0,  // Text, Title, Path
  PASS_TEMP_FOLDER = 1,   // TempMode: the folder and its question
  PASS_DELETE = 2,
  PASS_LICENSE = 3,
  PASS_SETUP = 4,
  PASS_PRESETUP = 5,
  PASS_SHORTCUTS = 6,
  PASS_OPTIONS = 7,  // TempMode and SavePath flags, before anything is shown
  SCRIPT_PASS_COUNT = 8,
};
// Runs the commands of one pass in script order.
void runScript(void* dialog, const char* script, ScriptPass pass);
