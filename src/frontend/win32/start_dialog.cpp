// The start dialog: destination, introduction, Install and the run inside it.
#include "frontend/win32/frontend.h"

#include <richedit.h>
#include <shlobj.h>

#include "core/error_state.h"
#include "frontend/main_driver.h"
#include "frontend/script_actions.h"
#include "frontend/sfx_script.h"
#include "frontend/win32/dialog_hook.h"
#include "htmlview/html_text_viewer.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

// Rich edit window class. If no loaded library has registered it, CreateWindowExA fails, and
// replaceTextControl keeps the plain edit.
static const char RICH_EDIT_CLASS[] = "RichEdit";

void setDialogTitle(void* dialog, const char* text) { SetWindowTextA((HWND)dialog, text); }

// The template's edit control gives way to a rich edit control, which can show
// coloured, bold message lines. The edit control stays when that fails.
static void replaceTextControl(HWND dialog) {
  // The edit's screen rectangle is mapped to dialog client coordinates, so the new control takes
  // exactly its place.
  HWND edit = GetDlgItem(dialog, IDC_START_TEXT);
  RECT r;
  GetWindowRect(edit, &r);
  MapWindowPoints(0, dialog, (POINT*)&r, 2);
  // The old control gives up IDC_START_TEXT first, so two children never share that id. It gets
  // the id back if the rich edit can't be created.
  SetWindowLongPtrA(edit, GWLP_ID, 0);
  HWND rich = CreateWindowExA(0, RICH_EDIT_CLASS, "",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                  ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE,
                              r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, dialog,
                              (HMENU)IDC_START_TEXT, moduleInstance, 0);
  if (rich == 0) {
    SetWindowLongPtrA(edit, GWLP_ID, IDC_START_TEXT);
    return;
  }
  // Placing the rich edit after the old control in the z-order keeps its tab position once the old
  // one is destroyed.
  SetWindowPos(rich, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  DestroyWindow(edit);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  // Raises the text limit to 0x400000 characters, far above the rich edit default of 32,767.
  SendMessageA(rich, EM_EXLIMITTEXT, 0, 0x400000);
}

static void showDefaultIntroduction(HWND dialog) {
  // Each intro string is preceded by a blank. The buffer allows 257 bytes per id (a blank plus up
  // to 256 characters) and one terminator.
  char text[(MSG_INTRO_LAST - MSG_INTRO_FIRST + 1) * 257 + 1];
  text[0] = 0;
  for (int id = MSG_INTRO_FIRST; id <= MSG_INTRO_LAST; id++) {
    strAppend(text, " ");
    strAppend(text, loadText(id));
  }
  if (moduleState.silentMode == SILENT_OFF)
    showText(moduleState.startViewer, moduleInstance, GetDlgItem(dialog, IDC_START_TEXT), text);
}

// Order matters here. The options pass may open the message window, which suppresses the default
// introduction. The start-dialog pass may leave scriptText, which is shown and then freed. The
// licence comes next, and the temp-folder pass runs only once it has been accepted. Silent modes
// then press Install themselves.
static void initStartDialog(HWND dialog) {
  moduleState.dialog = dialog;
  if (moduleState.icon != 0) SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)moduleState.icon);
  if (moduleState.bitmap != 0)
    SendDlgItemMessageA(dialog, IDC_START_BITMAP, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)moduleState.bitmap);
  replaceTextControl(dialog);

  char currentFolder[NAME_SIZE];
  DWORD length = GetCurrentDirectoryA(sizeof currentFolder, currentFolder);
  // When the buffer is too small, GetCurrentDirectoryA returns the size it needs and writes
  // nothing, so the folder is taken as empty.
  if (length == 0 || length >= sizeof currentFolder) currentFolder[0] = 0;  // longer: not filled
  HWND destination = GetDlgItem(dialog, IDC_START_DESTINATION);
  SetWindowTextA(destination, moduleState.commandDestination[0] != 0 ? moduleState.commandDestination
                                                                     : currentFolder);
  enableAutoComplete(destination);

  moduleState.messageWindowActive = 0;
  loadArchiveComment(moduleState.moduleName, &moduleState.comment, &moduleState.commentLength);
  bool hasScript = moduleState.commentLength > 0;
  if (hasScript) runScript(dialog, moduleState.comment, PASS_OPTIONS);
  if (!moduleState.messageWindowActive) showDefaultIntroduction(dialog);
  if (hasScript) {
    runScript(dialog, moduleState.comment, PASS_START_DIALOG);
    if (moduleState.scriptText != 0 && moduleState.silentMode == SILENT_OFF) {
      showText(moduleState.startViewer, moduleInstance, GetDlgItem(dialog, IDC_START_TEXT),
               moduleState.scriptText);
      memFree(moduleState.scriptText);
      moduleState.scriptText = 0;
    }
    // A refused licence (0) cancels the run and ends the dialog. That return also skips the
    // temp-folder pass and the silent Install.
    if (moduleState.silentMode != SILENT_HIDDEN && runLicenseDialog() == 0) {
      moduleState.stopState = STOP_CANCEL_REQUESTED;
      EndDialog(dialog, 1);
      return;
    }
    runScript(dialog, moduleState.comment, PASS_TEMP_FOLDER);
  }
  if (moduleState.silentMode == SILENT_PROGRESS) EnableWindow(destination, FALSE);
  if (moduleState.tempMode) {
    EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
    EnableWindow(destination, FALSE);
  }
  if (moduleState.silentMode != SILENT_OFF && moduleState.stopState == STOP_NONE) {
    // Mode 1 installs before the dialog was ever shown; the others show it first.
    if (moduleState.silentMode == SILENT_HIDDEN)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    else
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }
  // After a fatal stop the button reads Close. Pressing it sets STOP_EXIT, and showSummary ends
  // the dialog.
  if (moduleState.fatalStopped) SetDlgItemTextA(dialog, IDOK, loadText(MSG_CLOSE));
}

// The destination is created and made current; a probe file shows whether this
// process may write there. denied tells that access rights were the cause.
static bool checkDestinationAccess(const char* destination, bool* denied) {
  *denied = false;
  // A failed createPath isn't final; SetCurrentDirectoryA decides. Its error codes only mark the
  // refusal as an access problem.
  if (!createPath(destination, 0, false)) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND) *denied = true;
  }
  bool ok = SetCurrentDirectoryA(destination) != 0;
  if (!ok && GetLastError() == ERROR_ACCESS_DENIED) *denied = true;
  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = sizeof version;
  bool nt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  // The probe runs only on the NT family and only in an instance that isn't elevated, and only
  // after the folder could be entered.
  if (nt && !moduleState.elevatedInstance && ok) {
    char probeName[64];
    // The tick count keeps the probe from reusing an existing file's name.
    formatText(probeName, "__tmp_kex_sfx_access_check_%u", GetTickCount());
    File probe;  // deleted with the object: it is a new file still open
    ok = probe.create(probeName, 0);
    if (!ok && GetLastError() == ERROR_ACCESS_DENIED) *denied = true;
  }
  return ok;
}

static void appendQuoted(char* out, const char* prefix, const char* value) {
  strAppend(out, prefix);
  strAppend(out, value);
  strAppend(out, "\"");
}

// Starts this module again with administrator rights for the same destination.
static bool startElevatedCopy(HWND dialog, const char* destination) {
  char modulePath[NAME_SIZE];
  GetModuleFileNameA(0, modulePath, sizeof modulePath);
  // Built by concatenation: the three values may be longer than wsprintfA's 1024 bytes.
  char parameters[64 + sizeof moduleState.commandDestination + sizeof moduleState.commandPassword +
                  sizeof moduleState.setupParameters];
  strCopy(parameters, "-el -s2");
  appendQuoted(parameters, " \"-d", destination);
  appendQuoted(parameters, " \"-p", moduleState.commandPassword);
  appendQuoted(parameters, " \"-sp", moduleState.setupParameters);

  SHELLEXECUTEINFOA info;
  fillBytes(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = dialog;
  info.lpVerb = "runas";
  info.lpFile = modulePath;
  info.lpParameters = parameters;
  info.lpDirectory = ".";
  info.nShow = SW_SHOWNORMAL;
  // "runas" asks for elevation. A refused prompt makes ShellExecuteExA fail, and onInstall then
  // reports no access.
  if (!ShellExecuteExA(&info)) return false;
  if (info.hProcess != 0) {
    // Waits up to 10 s for the child to accept input, then another half second, before this dialog
    // ends. The process handle stays open in elevatedChild.
    WaitForInputIdle(info.hProcess, 10000);
    Sleep(500);
    moduleState.elevatedChild = info.hProcess;
  }
  return true;
}

static void reportNoAccess(HWND dialog, const char* destination) {
  char text[NAME_SIZE + 300];
  formatText(text, "\"%s\"\n%s", destination, loadText(MSG_FOLDER_NO_ACCESS));
  // A refused folder sets the warning exit code and counts as one error line, which showSummary
  // and installFiles both check.
  setErrorCode(EXIT_WARNING);
  MessageBoxA(dialog, text, loadText(MSG_ERROR_CAPTION), MB_ICONEXCLAMATION);
  moduleState.errorLineCount++;
}

static void disableInputs(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_START_BROWSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDC_START_DESTINATION), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
}

// Steps in order: save the path, lock the inputs, then the presetup, delete and extract steps,
// then shortcuts. The setup pass runs only when nothing stopped, no error line was counted and no
// elevated child exists. OK is enabled again so it can serve as Close.
static void installFiles(HWND dialog, const char* destination) {
  storeSavedPath(destination);
  moduleState.extracting = 1;
  disableInputs(dialog);
  const char* script = moduleState.comment;
  runScript(dialog, script, PASS_PRESETUP);
  runScript(dialog, script, PASS_DELETE);
  extractAllFiles(moduleState.moduleName);
  runScript(dialog, script, PASS_SHORTCUTS);
  if (moduleState.stopState == STOP_NONE && moduleState.errorLineCount == 0 && moduleState.elevatedChild == 0)
    runScript(0, script, PASS_SETUP);
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  moduleState.extracting = 0;
}

static void showSummary(HWND dialog) {
  // With no errors, or after any stop, the dialog ends at once. Otherwise it stays open in close
  // mode, and the summary follows errorState.code: create failure, damaged data (CRC) or a general
  // error.
  if (moduleState.errorLineCount == 0 || moduleState.stopState != STOP_NONE) {
    EndDialog(dialog, 1);
    return;
  }
  moduleState.closeMode = 1;
  SetDlgItemTextA(dialog, IDOK, loadText(MSG_CLOSE));
  int summary = errorState.code == EXIT_CREATE ? MSG_CREATE_SUMMARY
                : errorState.code == EXIT_CRC  ? MSG_DAMAGED_SUMMARY
                                               : MSG_ERROR_SUMMARY;
  MessageBoxA(dialog, loadText(summary), loadText(MSG_ERROR_CAPTION), MB_ICONEXCLAMATION);
}

static void onInstall(HWND dialog) {
  char destination[NAME_SIZE];
  GetDlgItemTextA(dialog, IDC_START_DESTINATION, destination, sizeof destination);
  if (moduleState.closeMode) {
    if (moduleState.fatalStopped) moduleState.stopState = STOP_EXIT;
    EndDialog(dialog, 1);
    return;
  }
  if (moduleState.fatalStopped) {
    moduleState.stopState = STOP_EXIT;
  } else {
    HWND text = GetDlgItem(dialog, IDC_START_TEXT);
    // The text window is cleared only when no error lines exist, so earlier messages stay visible.
    if (moduleState.errorLineCount == 0) {
      SendMessageA(text, EM_SETSEL, 0, -1);
      SendMessageA(text, EM_REPLACESEL, FALSE, (LPARAM) "");
    }
    SetFocus(text);
    // Temp mode creates its folder only now; destination receives the name actually created.
    if (moduleState.tempMode && !createTempFolder(dialog, destination)) {
      reportNoAccess(dialog, destination);
      EndDialog(dialog, 0);
      return;
    }
    bool denied;
    if (!checkDestinationAccess(destination, &denied)) {
      // An elevated copy that is still refused must not start yet another one.
      bool relaunched = denied && !moduleState.elevatedInstance && startElevatedCopy(dialog, destination);
      // When a relaunch started, no message is shown. This instance ends with 0 either way.
      if (!relaunched) reportNoAccess(dialog, destination);
      EndDialog(dialog, 0);
      return;
    }
    installFiles(dialog, destination);
  }
  showSummary(dialog);
}

static void onCancel(HWND dialog) {
  // During extraction, Cancel first requests a stop. The request becomes STOP_EXIT, and the dialog
  // ends, unless extraction is running and error lines have already been counted.
  if (moduleState.extracting) moduleState.stopState = STOP_CANCEL_REQUESTED;
  if (!moduleState.extracting || moduleState.errorLineCount == 0) {
    moduleState.stopState = STOP_EXIT;
    EndDialog(dialog, 0);
  }
}

static void onBrowse(HWND dialog) {
  // The browse is skipped when shellAllocator is null, because the returned item-id list is freed
  // with it.
  if (shellAllocator == 0) return;
  BROWSEINFOA browse;
  fillBytes(&browse, 0, sizeof browse);
  browse.hwndOwner = dialog;
  browse.lpszTitle = loadText(MSG_CHOOSE_FOLDER);
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST list = SHBrowseForFolderA(&browse);
  if (list == 0) return;
  char path[NAME_SIZE];
  if (SHGetPathFromIDListA(list, path)) SetDlgItemTextA(dialog, IDC_START_DESTINATION, path);
  shellAllocator->Free(list);
}

INT_PTR CALLBACK startDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // dialogHook is called with the template name for every message, before the dialog handles it.
  dialogHook(dialog, message, "STARTDLG");
  switch (message) {
    case WM_INITDIALOG:
      initStartDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          onInstall(dialog);
          return TRUE;
        case IDCANCEL:
          onCancel(dialog);
          return TRUE;
        case IDC_START_BROWSE:
          onBrowse(dialog);
          return TRUE;
      }
      break;
  }
  return FALSE;
}
