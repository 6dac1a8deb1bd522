// The destination box: the script's Path, the folder remembered per script path, and
// file-system completion while typing.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

#include "platform/names.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

static const char SAVED_PATHS_KEY[] = "Software\\Kexora SFX";
enum { SHACF_FILESYS_ONLY_FLAG = 0x10, AUTOCOMPLETE_MAJOR_VERSION = 5 };

// The folder programs are installed into, with a trailing '\'; empty when unknown.
static void readProgramFilesFolder(char* folder) {
  folder[0] = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  DWORD size = NAME_SIZE - 1;
  if (RegQueryValueExA(key, "ProgramFilesDir", 0, 0, (BYTE*)folder, &size) == ERROR_SUCCESS)
    folder[size < NAME_SIZE ? size : NAME_SIZE - 1] = 0;
  else
    folder[0] = 0;
  RegCloseKey(key);
  if (folder[0] != 0 && !isSeparator(*pointToLastChar(folder))) strAppend(folder, "\\");
}

// A registry value name cannot hold '\'; ':' and '/' go the same way.
static void savedValueName(const char* path, char* name) {
  strCopyBounded(name, path, NAME_SIZE);
  for (char* p = name; *p; p = stepChar(p))
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// Replaces path (NAME_SIZE bytes) by the folder remembered for it, if any.
static void loadSavedPath(char* path) {
  if (!moduleState.savePathEnabled) return;
  char name[NAME_SIZE];
  savedValueName(path, name);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SAVED_PATHS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  char saved[NAME_SIZE];
  DWORD size = sizeof saved - 1;
  DWORD type;
  if (RegQueryValueExA(key, name, 0, &type, (BYTE*)saved, &size) == ERROR_SUCCESS && type == REG_SZ) {
    saved[size] = 0;
    strCopy(path, saved);
  }
  RegCloseKey(key);
}

void storeSavedPath(const char* destination) {
  if (!moduleState.savePathEnabled || moduleState.scriptPath[0] == 0) return;
  char name[NAME_SIZE];
  savedValueName(moduleState.scriptPath, name);
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SAVED_PATHS_KEY, 0, 0, 0, KEY_WRITE, 0, &key, 0) != ERROR_SUCCESS) return;
  RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)destination, strLength(destination) + 1);
  RegCloseKey(key);
}

void applyPathCommand(void* dialog, const char* value) {
  const char* path = value[0] == '"' ? value + 1 : value;
  if (strLength(path) >= NAME_SIZE) return;
  char result[NAME_SIZE];
  if (path[0] == '.' && path[1] == '\\') {
    strCopy(result, path + 2);  // relative to the folder the module started in
  } else if (path[0] == '\\' || (path[0] != 0 && path[1] == ':')) {
    strCopy(result, path);
  } else {
    readProgramFilesFolder(result);
    if (strLength(result) + strLength(path) < NAME_SIZE - 1) strAppend(result, path);
  }
  char* quote = findLastCharMb(result, '"');
  if (quote != 0 && quote[1] == 0) *quote = 0;

  strCopy(moduleState.scriptPath, result);
  loadSavedPath(result);
  HWND box = GetDlgItem((HWND)dialog, IDC_START_DESTINATION);
  SetWindowTextA(box, result);
  SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)moduleState.scriptPath);
  if (compareExact(result, moduleState.scriptPath) != 0) SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)result);
}

void enableAutoComplete(HWND window) {
  typedef HRESULT(WINAPI * AutoCompleteFn)(HWND, DWORD);
  static AutoCompleteFn autoComplete;
  static bool lookedUp;
  if (isWideApiAvailable() < AUTOCOMPLETE_MAJOR_VERSION) return;  // the NT major version, 0 elsewhere
  if (!lookedUp) {
    // Only when the shell has loaded it already: the module never loads it by name.
    HMODULE shellUtilities = GetModuleHandleA("shlwapi.dll");
    if (shellUtilities != 0) autoComplete = (AutoCompleteFn)GetProcAddress(shellUtilities, "SHAutoComplete");
    lookedUp = true;
  }
  if (autoComplete == 0) return;
  char className[16];
  HWND edit = window;
  if (GetClassNameA(window, className, sizeof className) == 0 || compareNoCase(className, "EDIT") != 0)
    edit = FindWindowExA(window, 0, "EDIT", 0);
  if (edit != 0) autoComplete(edit, SHACF_FILESYS_ONLY_FLAG);
}
