// The installer module: where kexpack finds it without a path, and the version it
// carries in its version resource.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The places kexpack looks for the module, in order: the installed one
// (../share/kexsfx/ beside kexpack's folder) and, when kexpack runs from its build
// tree, the win32 build's.
std::vector<std::string> moduleSearchPaths();
// The first of those that exists; throws std::runtime_error naming them when none does.
std::string defaultModulePath();

// "MAJOR.MINOR.PATCH" of the module's version resource, or "" when the bytes carry none.
std::string moduleVersion(std::span<const uint8_t> module);
