// The commands of kexpack; each takes its parsed command line (options as the
// command table names them) and returns the exit status.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_ui.h"

struct ParsedArgs;
int runAdd(const ParsedArgs& parsed);
int runList(const ParsedArgs& parsed);
int runTest(const ParsedArgs& parsed);
int runExtract(const ParsedArgs& parsed);
int runInfo(const ParsedArgs& parsed);

// Shared helpers of the commands.
struct ConsoleOptions;
// Runs the installer's engine on archive with the given command; returns its exit code.
int runEngine(ExtractCommand command, const std::string& archive, const ConsoleOptions& console);
std::vector<uint8_t> readWholeFile(const std::string& path);  // throws std::runtime_error
void printWarning(const std::string& text);                   // "kexpack: warning: ..." on stderr
class ArchiveReader;
void printComment(ArchiveReader* reader);  // the archive comment and a rule, if there is one
