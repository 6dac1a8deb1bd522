// Process-level calls of the platform.
#pragma once
#include "platform/types.h"

[[noreturn]] void exitProcess(int code);
uint32 tickCount();
uint32 getLastError();
void setLastError(uint32 code);
// Expands %NAME% references; unknown ones stay as they are. Result cut to size.
void expandEnvironment(const char* src, char* dst, size_t size);
bool setEnvironment(const char* name, const char* value);
// String-table text of the module's resources; false (and empty) when absent.
bool loadResourceString(int id, char* buffer, int size);
bool getCurrentDirectory(char* buffer, size_t size);
bool setCurrentDirectory(const char* path);
