// What the module part of an installer carries, for kexpack l and info.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Prints module size, icon sizes, version strings, execution level and
// signature of the installer at path, whose archive starts at archiveStart.
// A part that cannot be read is printed as such; nothing throws.
void printInstallerDetails(const std::string& path, uint32_t archiveStart, FILE* out);
