// Every command of kexpack with its options and help texts, in one table:
// --help, the man page and the bash completion are all made from it.
#pragma once
#include <string>
#include <vector>

#include "cli_options.h"

struct ExitStatusText {
  const char* code;  // "0", "128+N"
  const char* meaning;
};

struct CommandSpec {
  const char* name;
  const char* operands;  // after "[OPTION]...", e.g. "OUT PATH..."
  const char* summary;   // one line for the list of commands
  // Paragraphs; one that starts with two blanks is an example, printed as it is.
  std::vector<const char*> description;
  std::vector<OptionSpec> options;  // --help is added to every command
  std::vector<ExitStatusText> exitStatus;
};

struct NamedText {
  const char* name;
  const char* text;
};

struct ProgramSpec {
  const char* summary;
  std::vector<CommandSpec> commands;
  std::vector<OptionSpec> options;     // without a command: --help, --version
  std::vector<NamedText> environment;  // variable, what it does
  std::vector<NamedText> files;        // path, what it is
  std::vector<NamedText> examples;     // what it does, the command lines
};

const ProgramSpec& programSpec();
// Throws UsageError for a name that is not a command.
const CommandSpec& commandSpec(const std::string& name);
// The option with this long name of a command; throws std::logic_error when absent.
const OptionSpec& commandOption(const CommandSpec& command, const std::string& longName);

// The words of a blank-separated list (OptionSpec::choices).
std::vector<std::string> splitWords(const char* text);
