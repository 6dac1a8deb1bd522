// Signing a finished installer with a command of the user's choice.
#pragma once
#include <string>

// Runs command through the shell with {in} replaced by path and {out} by a file
// next to it, and puts that file in place of path. Throws std::runtime_error
// when the command fails or leaves no signed executable.
void signInstaller(const std::string& command, const std::string& path);
// The command with its placeholders replaced by shell-quoted paths.
std::string signingCommandLine(const std::string& command, const std::string& in, const std::string& out);
