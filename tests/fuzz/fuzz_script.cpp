// Runs every pass of the SFX script over arbitrary text, in the start dialog's order.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "frontend/module_state.h"
#include "frontend/script_actions.h"
#include "platform/text.h"

// The actions touch every byte they are promised, so a short buffer shows up.
static void checkText(const char* text, size_t size) {
  if (strnlen(text, size) >= size) abort();
}
static void checkItems(const ScriptItem* items) {
  for (int i = 0; i < SCRIPT_ITEM_COUNT; i++) checkText(items[i], SCRIPT_LINE_SIZE);
}

void setDialogTitle(void*, const char* text) { checkText(text, SCRIPT_LINE_SIZE); }
void applyPathCommand(void*, const char* value) { checkText(value, SCRIPT_LINE_SIZE); }
void deleteMatches(const char* value) { checkText(value, SCRIPT_LINE_SIZE); }
void runProgram(char* command, bool) {
  checkText(command, SCRIPT_LINE_SIZE);
  memset(command, 'p', SCRIPT_LINE_SIZE - 1);  // the buffer is the program's to change
  command[SCRIPT_LINE_SIZE - 1] = 0;
}
void prepareTempFolder(void*, const char* value, const ScriptItem* items) {
  checkText(value, SCRIPT_LINE_SIZE);
  checkItems(items);
}
void applyShortcutCommand(const ScriptItem* items) { checkItems(items); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScriptPass passes[] = {PASS_OPTIONS,  PASS_START_DIALOG, PASS_LICENSE,   PASS_TEMP_FOLDER,
                                      PASS_PRESETUP, PASS_DELETE,       PASS_SHORTCUTS, PASS_SETUP};
  std::string script(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  memset(&moduleState, 0, sizeof moduleState);
  if (size > 0 && (data[0] & 1)) strcpy(moduleState.commandDestination, "C:\\given");
  if (size > 0 && (data[0] & 2)) moduleState.silentMode = 1;
  for (ScriptPass pass : passes) {
    runScript(nullptr, script.c_str(), pass);
    if (moduleState.silentMode < 0 || moduleState.silentMode > 9) abort();
    if (moduleState.overwriteAll && moduleState.skipAll) abort();
    if (moduleState.scriptText) {
      memFree(moduleState.scriptText);  // the start dialog frees it after pass 0
      moduleState.scriptText = nullptr;
    }
    if (moduleState.licenseText) {
      if (strlen(moduleState.licenseText) > SCRIPT_BLOCK_SIZE - 3) abort();
      memFree(moduleState.licenseText);
      moduleState.licenseText = nullptr;
    }
  }
  return 0;
}
