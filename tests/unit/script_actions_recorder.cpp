/*
 * Stands in for the front-end actions that the script interpreter calls: each function appends one
 * tagged string to recordedScriptActions instead of acting, so tests compare that vector with
 * expected strings. runProgram picks its tag from preSetup.
 */
#include "script_actions_recorder.h"

#include "frontend/script_actions.h"

std::vector<std::string> recordedScriptActions;

static std::string joinItems(const ScriptItem* items) {
  std::string joined;
  // Every item slot is joined, empty ones too, so n slots always give n-1 bars.
  for (int i = 0; i < SCRIPT_ITEM_COUNT; i++) {
    if (i) joined += '|';
    joined += items[i];
  }
  return joined;
}

void setDialogTitle(void*, const char* text) { recordedScriptActions.push_back(std::string("title:") + text); }
void applyPathCommand(void*, const char* value) { recordedScriptActions.push_back(std::string("path:") + value); }
void deleteMatches(const char* value) { recordedScriptActions.push_back(std::string("delete:") + value); }
void runProgram(char* command, bool preSetup) {
  recordedScriptActions.push_back(std::string(preSetup ? "presetup:" : "setup:") + command);
}
void prepareTempFolder(void*, const char* value, const ScriptItem* items) {
  recordedScriptActions.push_back(std::string("temp:") + value + "|" + joinItems(items));
}
void applyShortcutCommand(const ScriptItem* items) {
  recordedScriptActions.push_back("shortcut:" + joinItems(items));
}
