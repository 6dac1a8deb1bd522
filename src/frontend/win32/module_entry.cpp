// Entry point and main driver of the module.
#include "frontend/win32/frontend.h"

#include <commctrl.h>
#include <shlobj.h>

#include "core/error_state.h"
#include "frontend/win32/dialog_hook.h"
#include "frontend/win32/system_dll.h"
#include "htmlview/html_text_viewer.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

// The instance handle every dialog template, icon and bitmap of the module is loaded from.
HINSTANCE moduleInstance;
IMalloc* shellAllocator;

// Zero when a library could not be loaded; kept so releaseUiModules frees only what was loaded.
static HMODULE richEdit1, richEdit2;

void initUiModules() {
  // Both rich edit libraries are loaded before any dialog is created, so their control classes
  // exist for the templates.
  richEdit1 = loadSystemLibrary("riched32.dll");
  richEdit2 = loadSystemLibrary("riched20.dll");
  initCommonControls();
  // Not unloaded: the dialogs' controls are classes of this DLL.
  typedef BOOL(WINAPI * InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);
  InitCommonControlsExFn initEx =
      (InitCommonControlsExFn)systemFunction("comctl32.dll", "InitCommonControlsEx");
  if (initEx != 0) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, 0x7FF};
    initEx(&controls);
  }
  // The header promises null when the shell gives no allocator, so failure is turned into null
  // here.
  if (SHGetMalloc(&shellAllocator) != S_OK) shellAllocator = 0;
}

void releaseUiModules() {
  if (richEdit1 != 0) FreeLibrary(richEdit1);
  if (richEdit2 != 0) FreeLibrary(richEdit2);
  // Cleared so that a second release frees nothing twice.
  richEdit1 = richEdit2 = 0;
  if (shellAllocator != 0) shellAllocator->Release();
  shellAllocator = 0;
}

void waitForProcess(HANDLE process) {
  // Each 10 ms wait that times out removes one pending message without dispatching it.
  while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, 0, 0, 0, PM_REMOVE);
  }
}

int runModule() {
  // Runs before initUiModules loads any library.
  restrictDllSearch();
  initDbcsTable();

  const char* commandLine = GetCommandLineA();
  if (commandLine != 0 && *commandLine != 0) {
    parseCommandLine(commandLine);
    // The full command line and, below, the module's path are put in the environment, where the
    // script's environment references and started programs can read them.
    SetEnvironmentVariableA("sfxcmd", commandLine);
  }
  GetModuleFileNameA(0, moduleState.moduleName, sizeof moduleState.moduleName);
  SetEnvironmentVariableA("sfxname", moduleState.moduleName);

  moduleInstance = GetModuleHandleA(0);
  moduleState.icon = LoadIconA(moduleInstance, MAKEINTRESOURCEA(IDI_MODULE));
  moduleState.bitmap = LoadBitmapA(moduleInstance, MAKEINTRESOURCEA(IDB_MODULE));
  initUiModules();
  // The message block must be loaded before decideLayout, which asks the translations about the
  // layout.
  loadMessageBlock(&messageCatalog, moduleState.moduleName);
  decideLayout(&messageCatalog);
  moduleState.startViewer = new HtmlTextViewer;
  moduleState.licenseViewer = new HtmlTextViewer;

  // Blocks until the start dialog ends; the dialog has no owner window.
  DialogBoxParamA(moduleInstance, "STARTDLG", 0, startDialogProc, 0);

  // The pointers are cleared before the viewers are deleted, so nothing reading moduleState meets
  // a freed viewer.
  moduleState.dialog = 0;
  HtmlTextViewer* startViewer = moduleState.startViewer;
  HtmlTextViewer* licenseViewer = moduleState.licenseViewer;
  moduleState.startViewer = moduleState.licenseViewer = 0;
  delete startViewer;
  delete licenseViewer;
  releaseUiModules();

  if (moduleState.tempMode) removeTempFolder();
  // The typed password is wiped before the process ends.
  fillBytes(moduleState.enteredPassword, 0, sizeof moduleState.enteredPassword);
  if (moduleState.comment != 0) memFree(moduleState.comment);
  moduleState.comment = 0;
  moduleState.commentLength = 0;
  DeleteObject((HGDIOBJ)moduleState.icon);
  if (moduleState.bitmap != 0) DeleteObject((HGDIOBJ)moduleState.bitmap);

  // A stop with no other error code set exits as a user break.
  if (errorState.code == 0 && moduleState.stopState != STOP_NONE) setErrorCode(EXIT_USER_BREAK);
  moduleState.stopState = STOP_EXIT;
  // With an elevated copy running, this process waits for it and exits with its nonzero code in
  // place of its own.
  if (moduleState.elevatedChild != 0) {
    waitForProcess((HANDLE)moduleState.elevatedChild);
    // Whoever started this process must see the elevated copy's failure or cancel.
    DWORD childCode;
    if (GetExitCodeProcess((HANDLE)moduleState.elevatedChild, &childCode) && childCode != 0) ExitProcess(childCode);
  }
  ExitProcess(errorState.code);
}

extern "C" void __stdcall moduleEntry() { ExitProcess(runModule()); }
