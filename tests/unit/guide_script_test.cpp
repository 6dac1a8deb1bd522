// The script examples of the user's guide (docs/guide.md) do what the guide says:
// each ```script block is followed by a hidden comment listing, one per line, what
// the module's interpreter does with it over all passes in the order the installer
// runs them, then the state it leaves that differs from the start.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/module_state.h"
#include "frontend/sfx_script.h"
#include "platform/text.h"
#include "script_actions_recorder.h"

namespace {

// One script block from the guide: the line number of its opening fence, the script with each line
// ending in a newline, and the effect lines expected from it.
struct ScriptExample {
  int line;
  std::string script;
  std::vector<std::string> effects;
};

std::vector<ScriptExample> guideScripts() {
  std::ifstream in(GUIDE_PATH);
  std::vector<ScriptExample> found;
  std::string line;
  int number = 0;
  // A ```script fence opens SCRIPT and a ``` closes it. The first nonblank line after that must be
  // "<!-- effects". Otherwise the expected effects become "(no effects comment)", and the
  // comparison fails unless the run gives exactly that line. The lines up to "-->" are the
  // effects.
  enum { OUTSIDE, SCRIPT, AFTER_SCRIPT, EFFECTS } state = OUTSIDE;
  while (std::getline(in, line)) {
    number++;
    if (state == OUTSIDE && line == "```script") {
      found.push_back({number, "", {}});
      state = SCRIPT;
    } else if (state == SCRIPT) {
      if (line == "```") state = AFTER_SCRIPT;
      else found.back().script += line + "\n";
    } else if (state == AFTER_SCRIPT && !line.empty()) {
      state = line == "<!-- effects" ? EFFECTS : OUTSIDE;
      if (state == OUTSIDE) found.back().effects.push_back("(no effects comment)");
    } else if (state == EFFECTS) {
      if (line == "-->") state = OUTSIDE;
      else found.back().effects.push_back(line);
    }
  }
  return found;
}

// Writes CR and LF as \r and \n so that each text effect stays on one line.
std::string visible(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '\r') out += "\\r";
    else if (*p == '\n') out += "\\n";
    else out += *p;
  }
  return out;
}

std::vector<std::string> runAllPasses(const std::string& script) {
  // Zeroing the state and clearing the recorder gives every example the same start, which is why
  // only nonzero flags are listed below.
  memset(&moduleState, 0, sizeof moduleState);
  recordedScriptActions.clear();
  // The same script text runs once per pass, in this fixed order, and all actions go to one
  // recorded list.
  for (ScriptPass pass : {PASS_OPTIONS, PASS_START_DIALOG, PASS_LICENSE, PASS_TEMP_FOLDER, PASS_PRESETUP, PASS_DELETE,
                          PASS_SHORTCUTS, PASS_SETUP}) {
    runScript(nullptr, script.c_str(), pass);
  }
  std::vector<std::string> effects = recordedScriptActions;
  // Only nonzero values are added, so the list shows just what differs from the zeroed start.
  auto add = [&](const char* name, int value) {
    if (value) effects.push_back(std::string(name) + "=" + std::to_string(value));
  };
  add("silentMode", moduleState.silentMode);
  add("overwriteAll", moduleState.overwriteAll);
  add("skipAll", moduleState.skipAll);
  add("tempMode", moduleState.tempMode);
  add("savePathEnabled", moduleState.savePathEnabled);
  if (moduleState.scriptText) effects.push_back("scriptText=" + visible(moduleState.scriptText));
  if (moduleState.licenseText) effects.push_back("licenseText=" + visible(moduleState.licenseText));
  // The texts are freed once they have been copied into the effects, and the state is zeroed again
  // so the next example starts clean.
  if (moduleState.scriptText) memFree(moduleState.scriptText);
  if (moduleState.licenseText) memFree(moduleState.licenseText);
  memset(&moduleState, 0, sizeof moduleState);
  return effects;
}

TEST(Guide, EveryScriptExampleDoesWhatTheGuideSays) {
  std::vector<ScriptExample> examples = guideScripts();
  ASSERT_FALSE(examples.empty()) << GUIDE_PATH;
  std::set<std::string> keywordsShown;
  for (const ScriptExample& example : examples) {
    SCOPED_TRACE("docs/guide.md:" + std::to_string(example.line));
    EXPECT_EQ(runAllPasses(example.script), example.effects);
    std::istringstream lines(example.script);
    // A line's keyword is the text before its first '=', or the whole line when it has none.
    for (std::string line; std::getline(lines, line);) keywordsShown.insert(line.substr(0, line.find('=')));
  }
  // Each keyword listed here must open a line in at least one example; otherwise the failure names
  // the missing keyword.
  for (const char* keyword : {"Delete", "Text", "Title", "Path", "Silent", "Overwrite", "Setup", "TempMode", "License",
                              "Presetup", "Shortcut", "SavePath"}) {
    EXPECT_TRUE(keywordsShown.count(keyword)) << "the guide has no example of " << keyword;
  }
}

}  // namespace
