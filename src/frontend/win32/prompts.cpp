/*
 * Shows the modal prompts of extraction: licence, password, next volume, replace and rename. Each
 * public function opens a named dialog template with DialogBoxParamA and passes its data through
 * lParam; a procedure that must write an answer back keeps that pointer in DWLP_USER from
 * WM_INITDIALOG on. Every procedure first hands the message to dialogHook with its template name,
 * so translation and scaling come before its own set-up. Answers that must hold for the rest of
 * the run, the password and the replace-all or skip-all choice, are kept in moduleState and
 * short-cut later prompts.
 */
#include "frontend/win32/prompts.h"

#include <richedit.h>
#include <shellapi.h>

#include "core/engine_ui.h"
#include "core/error_state.h"
#include "frontend/sfx_script.h"
#include "frontend/win32/dialog_hook.h"
#include "frontend/win32/frontend.h"
#include "htmlview/html_text_viewer.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

namespace {

// PASSWORD_SIZE bounds the text read into moduleState.enteredPassword, RENAME_LIMIT bounds the new
// name written over the caller's buffer, and LICENSE_TEXT_LIMIT raises the licence control's text
// limit.
enum { PASSWORD_SIZE = 128, RENAME_LIMIT = 80, LICENSE_TEXT_LIMIT = 65536 };

// --- licence ---

INT_PTR CALLBACK licenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The hook runs first, so the dialog is translated and scaled before the script fills it.
  dialogHook(dialog, message, "LICENSEDLG");
  if (message == WM_INITDIALOG) {
    if (moduleState.bitmap != 0)
      SendDlgItemMessageA(dialog, IDC_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)moduleState.bitmap);
    if (moduleState.icon != 0) SendMessageA(dialog, WM_SETICON, ICON_BIG, (LPARAM)moduleState.icon);
    HWND text = GetDlgItem(dialog, IDC_LICENSE_TEXT);
    SendMessageA(text, EM_EXLIMITTEXT, 0, LICENSE_TEXT_LIMIT);
    SendMessageA(text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
    // The License pass leaves its block in moduleState.licenseText; it stays null when the script
    // has no licence.
    runScript(dialog, moduleState.comment, PASS_LICENSE);
    if (moduleState.licenseText == 0) {
      EndDialog(dialog, 1);  // nothing to accept: the window is never seen
      return TRUE;
    }
    // The block is freed once shown and the pointer cleared, so a later dialog does not show or
    // free it again.
    showText(moduleState.licenseViewer, moduleInstance, text, moduleState.licenseText);
    memFree(moduleState.licenseText);
    moduleState.licenseText = 0;
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // OK accepts with 1; Cancel or closing the window declines with 0.
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

// --- password ---

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "GETPASSWORD1");
  if (message == WM_INITDIALOG) {
    // lParam is the name askPassword was given, shown for the user to know what the password is
    // for.
    SetDlgItemTextA(dialog, IDC_PASSWORD_NAME, (const char*)lParam);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // The password goes straight into moduleState, where askPassword copies it from.
    GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, moduleState.enteredPassword, PASSWORD_SIZE);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

// --- next volume ---

INT_PTR CALLBACK nextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "ASKNEXTVOL");
  if (message == WM_INITDIALOG) {
    // The caller's path buffer is kept; OK overwrites it with up to NAME_SIZE bytes of the edited
    // text, so it must hold that much.
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetDlgItemTextA(dialog, IDC_NEXTVOL_PATH, (const char*)lParam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  char* path = (char*)GetWindowLongPtrA(dialog, DWLP_USER);
  switch (LOWORD(wParam)) {
    case IDOK:
      GetDlgItemTextA(dialog, IDC_NEXTVOL_PATH, path, NAME_SIZE);
      EndDialog(dialog, 1);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 0);
      return TRUE;
    case IDC_NEXTVOL_BROWSE: {
      // The picker overwrites the buffer the pattern comes from, so keep a copy.
      char pattern[NAME_SIZE];
      strCopyBounded(pattern, pointToName(path), sizeof pattern);
      // The current file name becomes the picker's first filter, next to all files; the box
      // changes only when a file was chosen.
      if (pickFile(dialog, loadText(MSG_NEXT_VOLUME), path, false, pattern))
        SetDlgItemTextA(dialog, IDC_NEXTVOL_PATH, path);
      return TRUE;
    }
  }
  return FALSE;
}

// --- replace and rename ---

struct ReplaceRequest {
  // The file to be replaced, as the engine names it.
  const char* name;
  // Size and DOS date and time of the entry from the archive.
  uint32 newSize;
  uint32 newDosTime;
};

// Results of the replace dialog.
enum {
  REPLACE_NOT_SHOWN = 0,
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_YES_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_CANCEL = 5,
  REPLACE_NO_ALL = 6,
};

// The user's digit grouping with the thousands separator of the locale, read once.
void formatSize(uint32 size, char* out) {
  // The separator is read from the locale at the first call only; if that fails it stays empty and
  // digits are not grouped.
  static char thousands[2];
  static bool localeRead;
  if (!localeRead) {
    char separator[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator) == 0)
      separator[0] = 0;
    thousands[0] = separator[0];
    localeRead = true;
  }
  char digits[16];
  formatText(digits, "%u", size);
  char decimalSeparator[] = ".";
  // No decimals, groups of three: 1234567 with a ',' separator becomes "1,234,567"; out must hold
  // 20 bytes, and the plain digits are used if formatting fails.
  NUMBERFMTA format = {0, 0, 3, decimalSeparator, thousands, 0};
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, out, 20) == 0)
    strCopy(out, digits);
}

void showSize(HWND dialog, int control, uint32 size) {
  char number[20];
  char text[300];
  formatSize(size, number);
  formatText(text, "%s %s", number, loadText(MSG_BYTES));
  SetDlgItemTextA(dialog, control, text);
}

void showTime(HWND dialog, int control, const SYSTEMTIME* time) {
  char date[80], clock[80], text[512];
  // A failed date or time format leaves that part empty; the label is still shown.
  if (GetDateFormatA(LOCALE_USER_DEFAULT, 0, time, 0, date, sizeof date) == 0) date[0] = 0;
  if (GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, time, 0, clock, sizeof clock) == 0)
    clock[0] = 0;
  formatText(text, "%s %s %s", loadText(MSG_MODIFIED), date, clock);
  SetDlgItemTextA(dialog, control, text);
}

void initReplaceDialog(HWND dialog, const ReplaceRequest* request) {
  char name[NAME_SIZE];
  strCopyBounded(name, request->name, sizeof name);
  // The engine's name may hold '/', so it is turned to backslashes before the shell and find
  // calls.
  toBackslashes(name, name, sizeof name);
  SetDlgItemTextA(dialog, IDC_REPLACE_NAME, name);

  SHFILEINFOA info;
  fillBytes(&info, 0, sizeof info);
  // One icon handle, taken from the existing file, is shown for both the old and the new entry.
  SHGetFileInfoA(name, 0, &info, sizeof info, SHGFI_ICON);
  SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_SETICON, (WPARAM)info.hIcon, 0);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name, &found);
  // No existing entry: its time and size, and the new entry's, keep the template's text.
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  FILETIME local;
  SYSTEMTIME time;
  // The existing file's time is stored as UTC, so it is made local to match the archive's.
  FileTimeToLocalFileTime(&found.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  showTime(dialog, IDC_REPLACE_OLD_TIME, &time);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Only the low 32 bits of the existing file's size are shown.
  if (!folder) showSize(dialog, IDC_REPLACE_OLD_SIZE, found.nFileSizeLow);

  SendDlgItemMessageA(dialog, IDC_REPLACE_NEW_ICON, STM_SETICON, (WPARAM)info.hIcon, 0);
  // The archive's time is local already.
  FILETIME newTime;
  // The high word of the DOS value is the date and the low word the time.
  DosDateTimeToFileTime(HIWORD(request->newDosTime), LOWORD(request->newDosTime), &newTime);
  FileTimeToSystemTime(&newTime, &time);
  showTime(dialog, IDC_REPLACE_NEW_TIME, &time);
  // A folder whose archive entry has size 0 gets no new size line.
  if (!(folder && request->newSize == 0)) showSize(dialog, IDC_REPLACE_NEW_SIZE, request->newSize);
}

// Maps a pressed control to a result; IDCANCEL, from Esc or the close box, counts as the Cancel
// button, and any other control gives REPLACE_NOT_SHOWN so the procedure leaves it to the dialog
// manager.
int replaceResult(int control) {
  switch (control) {
    case IDC_REPLACE_YES: return REPLACE_YES;
    case IDC_REPLACE_NO: return REPLACE_NO;
    case IDC_REPLACE_YES_ALL: return REPLACE_YES_ALL;
    case IDC_REPLACE_RENAME: return REPLACE_RENAME;
    case IDC_REPLACE_CANCEL:
    case IDCANCEL: return REPLACE_CANCEL;
    case IDC_REPLACE_NO_ALL: return REPLACE_NO_ALL;
  }
  return REPLACE_NOT_SHOWN;
}

INT_PTR CALLBACK replaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "REPLACEFILEDLG");
  if (message == WM_INITDIALOG) {
    initReplaceDialog(dialog, (const ReplaceRequest*)lParam);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int result = replaceResult(LOWORD(wParam));
  if (result == REPLACE_NOT_SHOWN) return FALSE;
  // Both icon controls hold the same handle, so destroying it once here frees the icon
  // SHGetFileInfoA made.
  HICON icon = (HICON)SendDlgItemMessageA(dialog, IDC_REPLACE_OLD_ICON, STM_GETICON, 0, 0);
  if (icon != 0) DestroyIcon(icon);
  EndDialog(dialog, result);
  return TRUE;
}

INT_PTR CALLBACK renameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  dialogHook(dialog, message, "RENAMEDLG");
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    SetDlgItemTextA(dialog, IDC_RENAME_OLD, (const char*)lParam);
    SetDlgItemTextA(dialog, IDC_RENAME_NEW, (const char*)lParam);
    // Start in the new name with the whole text selected.
    SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, IDC_RENAME_NEW), TRUE);
    // FALSE because focus was set above; TRUE would let the dialog manager move it to its first
    // control.
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    char* name = (char*)GetWindowLongPtrA(dialog, DWLP_USER);
    // At most RENAME_LIMIT bytes, terminator included, are written over the caller's name; longer
    // input is cut.
    SendDlgItemMessageA(dialog, IDC_RENAME_NEW, WM_GETTEXT, RENAME_LIMIT, (LPARAM)name);
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// DialogBoxParamA gives -1 when the dialog cannot be created, and that counts as declined.
int runLicenseDialog() {
  // A licence that could not be shown is not accepted.
  return DialogBoxParamA(moduleInstance, "LICENSEDLG", 0, licenseDialogProc, 0) == 1 ? 1 : 0;
}

bool askPassword(int reason, const char* name, char* out, int size) {
  // A password from the command line, or one given earlier, is used without asking; an empty copy
  // returns false.
  if (moduleState.commandPassword[0] != 0) {
    strCopyBounded(out, moduleState.commandPassword, size);
    return out[0] != 0;
  }
  HWND owner = (HWND)moduleState.dialog;
  // A header password asked while the start dialog is hidden gets no owner window.
  if (reason == PASSWORD_FOR_HEADERS && !IsWindowVisible(owner)) owner = 0;
  // A password typed earlier is reused without showing the dialog again.
  if (moduleState.enteredPassword[0] != 0 ||
      DialogBoxParamA(moduleInstance, "GETPASSWORD1", owner, passwordDialogProc, (LPARAM)name) == 1) {
    strCopyBounded(out, moduleState.enteredPassword, size);
  } else {
    out[0] = 0;
    // Declining requests a stop and returns false.
    moduleState.stopState = STOP_CANCEL_REQUESTED;
  }
  // Asked once: every later file and header, and an elevated copy, use it too.
  if (out[0] != 0) strCopyBounded(moduleState.commandPassword, out, sizeof moduleState.commandPassword);
  return out[0] != 0;
}

// Nonzero only for OK, after the dialog has written the new path into path.
int askNextVolume(char* path) {
  return DialogBoxParamA(moduleInstance, "ASKNEXTVOL", (HWND)moduleState.dialog, nextVolumeDialogProc,
                         (LPARAM)path) == 1;
}

void askReplace(char* answer, char* name, uint32 newSize, uint32 newDosTime) {
  ReplaceRequest request = {name, newSize, newDosTime};
  for (;;) {
    int result = REPLACE_NOT_SHOWN;
    // Replace-all is checked before skip-all, so it wins if both were set.
    if (moduleState.overwriteAll) {
      result = REPLACE_YES;
    } else if (moduleState.skipAll) {
      result = REPLACE_NO;
    } else {
      INT_PTR shown = DialogBoxParamA(moduleInstance, "REPLACEFILEDLG", (HWND)moduleState.dialog,
                                      replaceDialogProc, (LPARAM)&request);
      // A dialog that returned 0 or -1 leaves REPLACE_NOT_SHOWN, which returns below without
      // touching answer.
      if (shown > 0) result = (int)shown;
    }
    switch (result) {
      case REPLACE_YES_ALL:
        moduleState.overwriteAll = 1;
        [[fallthrough]];
      case REPLACE_YES:
        *answer = 'Y';
        clearFileAttributes(name, 0);  // a read-only file can be replaced too; never through a link
        return;
      case REPLACE_NO_ALL:
        moduleState.skipAll = 1;
        [[fallthrough]];
      case REPLACE_NO:
        *answer = 'N';
        return;
      case REPLACE_CANCEL:
        moduleState.stopState = STOP_CANCEL_REQUESTED;
        *answer = 'C';
        return;
      case REPLACE_RENAME:
        if (DialogBoxParamA(moduleInstance, "RENAMEDLG", (HWND)moduleState.dialog, renameDialogProc,
                            (LPARAM)name) == 1) {
          *answer = 'R';
          return;
        }
        // The loop shows the replace dialog again for the same file.
        break;  // rename cancelled: ask again
      default:
        return;  // no prompt: the caller's answer stands
    }
  }
}
