// Process-level calls.
#include <windows.h>

#include "platform/system.h"
#include "platform/text.h"

void exitProcess(int code) {
  ExitProcess((UINT)code);
  // Tells the compiler that ExitProcess does not return.
  __builtin_unreachable();
}

uint32 tickCount() { return GetTickCount(); }
uint32 getLastError() { return GetLastError(); }
void setLastError(uint32 code) { SetLastError(code); }

void expandEnvironment(const char* src, char* dst, size_t size) {
  if (size == 0) return;
  DWORD needed = ExpandEnvironmentStringsA(src, dst, (DWORD)size);
  // The count needed includes the terminator, so the result fit when needed <= size.
  if (needed != 0 && needed <= size) return;
  // Too long for dst: expand in full elsewhere and cut.
  char* full = needed ? (char*)memAlloc(needed) : 0;
  if (full && ExpandEnvironmentStringsA(src, full, needed) == needed)
    strCopyBounded(dst, full, size);
  else
    strCopyBounded(dst, src, size);
  memFree(full);
}

bool setEnvironment(const char* name, const char* value) { return SetEnvironmentVariableA(name, value) != 0; }

bool loadResourceString(int id, char* buffer, int size) {
  if (size <= 0) return false;
  // LoadStringA returns 0 when the string is missing, and the buffer is then cleared.
  if (LoadStringA(GetModuleHandleA(NULL), (UINT)id, buffer, size) > 0) return true;
  buffer[0] = 0;
  return false;
}

bool getCurrentDirectory(char* buffer, size_t size) {
  DWORD length = GetCurrentDirectoryA((DWORD)size, buffer);
  // A length of size or more means the buffer was too small; the call then returns the size it
  // needs.
  return length > 0 && length < size;
}

bool setCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }
