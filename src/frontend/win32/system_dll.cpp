/*
 * Keeps DLL loading to the system directory. restrictDllSearch narrows the search path for any DLL
 * loaded later by bare name. loadSystemLibrary builds the full path in the system directory, so no
 * search path is used at all. systemFunction and initCommonControls go through loadSystemLibrary,
 * so comctl32 too comes only from there.
 */
#include "frontend/win32/system_dll.h"

#include "platform/text.h"

void restrictDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  SetDefaultDllDirectoriesFn setDefault =
      (SetDefaultDllDirectoriesFn)GetProcAddress(kernel, "SetDefaultDllDirectories");
  // SetDefaultDllDirectories is looked up at run time because older systems lack it. When it is
  // missing or fails, SetDllDirectoryA("") takes the current folder out of the search order
  // instead.
  if (setDefault != 0 && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryFn setDirectory = (SetDllDirectoryFn)GetProcAddress(kernel, "SetDllDirectoryA");
  if (setDirectory != 0) setDirectory("");
}

HMODULE loadSystemLibrary(const char* name) {
  char path[MAX_PATH + 32];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  // Sized for a system directory up to MAX_PATH plus a separator and a DLL name of about 30
  // characters: GetSystemDirectoryA is given MAX_PATH, not the whole buffer.
  if (path[length - 1] != '\\') path[length++] = '\\';
  strCopy(path + length, name);
  return LoadLibraryA(path);
}

FARPROC systemFunction(const char* library, const char* function) {
  HMODULE module = loadSystemLibrary(library);
  return module != 0 ? GetProcAddress(module, function) : 0;
}

void initCommonControls() {
  typedef void(WINAPI * InitCommonControlsFn)();
  InitCommonControlsFn init = (InitCommonControlsFn)systemFunction("comctl32.dll", "InitCommonControls");
  if (init != 0) init();
}
