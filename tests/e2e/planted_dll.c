// A DLL planted beside an installer under a system DLL's name: when any process loads
// it, it leaves "<its own path>.loaded" beside itself. No C runtime, no imports but kernel32.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    char marker[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(instance, marker, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      lstrcpyA(marker + length, ".loaded");
      HANDLE file = CreateFileA(marker, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
  return TRUE;
}
