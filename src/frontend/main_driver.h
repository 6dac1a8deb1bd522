// The driver's two calls into the archive engine.
#pragma once

// The archive comment (the SFX script) of the module's own archive, NUL-terminated in a
// new buffer. On any failure comment stays null and length 0.
void loadArchiveComment(const char* moduleName, char** comment, int* length);
// Extracts every file of the module's archive into the current folder.
void extractAllFiles(const char* moduleName);
