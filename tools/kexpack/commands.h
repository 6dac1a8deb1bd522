// The four commands of kexpack; each takes the arguments after its name and
// returns the exit status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_ui.h"

int runAdd(const std::vector<std::string>& args);
int runList(const std::vector<std::string>& args);
int runTest(const std::vector<std::string>& args);
int runExtract(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);

// Shared helpers of the commands.
struct ConsoleOptions;
// Runs the installer's engine on archive with the given command; returns its exit code.
int runEngine(ExtractCommand command, const std::string& archive, const ConsoleOptions& console);
std::vector<uint8_t> readWholeFile(const std::string& path);  // throws std::runtime_error
void printWarning(const std::string& text);                   // "kexpack: warning: ..." on stderr
class ArchiveReader;
void printComment(ArchiveReader* reader);  // the archive comment and a rule, if there is one
