// Records the front-end actions that the script interpreter asks for.
#pragma once
#include <string>
#include <vector>

// One entry per call, e.g. "title:Setup", "setup:x.exe", "shortcut:D|app.exe||||".
extern std::vector<std::string> recordedScriptActions;
