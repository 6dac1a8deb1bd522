// The texts made from the command table: --help, the man page, bash completion.
#pragma once
#include <string>

#include "command_table.h"

// kexpack --help.
std::string programHelp();
// kexpack COMMAND --help.
std::string commandHelp(const CommandSpec& command);
// The man page kexpack(1) in roff.
std::string manPage(const std::string& version);
// A bash completion script for commands, options and their values.
std::string bashCompletion();
