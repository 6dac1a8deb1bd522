// The engine's user interface in the module: the start dialog's text area as the
// message window, the progress bar and the message pump.
#include "frontend/win32/frontend.h"

#include <commctrl.h>
#include <richedit.h>

#include "core/engine_ui.h"
#include "core/error_state.h"
#include "frontend/progress.h"
#include "htmlview/html_text_viewer.h"
#include "platform/names.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

// LINE_SIZE bounds the text reportMessage and reportError format, ENGINE_LINE_SIZE the longer
// engine messages, and ERROR_COLOUR is the crTextColor given to error lines.
enum { LINE_SIZE = 1024, ENGINE_LINE_SIZE = 4096, ERROR_COLOUR = 0x0000A0 };

// The engine reads the stop state through this call, so a Cancel recorded in moduleState reaches
// its loops.
StopState currentStopState() { return moduleState.stopState; }

void appendMessageLine(bool error, const char* text) {
  HWND dialog = (HWND)moduleState.dialog;
  if (dialog == 0) return;
  HWND control = GetDlgItem(dialog, IDC_START_TEXT);
  // The first line of a run swaps the HTML view of the start text for the plain control and
  // empties it; the flag makes every later line append instead.
  if (!moduleState.messageWindowActive) {
    destroyBrowser(moduleState.startViewer);
    ShowWindow(control, SW_SHOW);
    SetWindowTextA(control, "");
    moduleState.messageWindowActive = 1;
  }
  // One repaint per line instead of one per message below: under Wine each partial
  // repaint of a long text costs about as much as the whole line's extraction.
  SendMessageA(control, WM_SETREDRAW, FALSE, 0);
  // A selection far past any real text length puts the caret at the end, so the insertion below
  // always appends.
  SendMessageA(control, EM_SETSEL, 100000000, 100000000);
  CHARFORMATA format;
  fillBytes(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  // Starts from the default format and masks only bold, so a normal line is written without bold
  // even if the caret had it.
  SendMessageA(control, EM_GETCHARFORMAT, SCF_DEFAULT, (LPARAM)&format);
  format.dwMask = CFM_BOLD;
  format.bPitchAndFamily = 0;
  if (error) {
    // Auto colour must be cleared, or crTextColor would be ignored.
    format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
    format.crTextColor = ERROR_COLOUR;
    format.dwMask |= CFM_COLOR;
  }
  SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
  SendMessageA(control, EM_REPLACESEL, FALSE, (LPARAM)text);
  SendMessageA(control, EM_SETSEL, 100000000, 100000000);
  // Back to plain, auto-coloured text before the line break, so the break and the next line do not
  // inherit the error style.
  if (error) {
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&format);
  }
  SendMessageA(control, EM_REPLACESEL, FALSE, (LPARAM) "\r\n");
  SendMessageA(control, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(control, 0, 0, RDW_INVALIDATE | RDW_FRAME);
}

// Every shown error line is counted; reportError with a null format counts one without a line.
static void addErrorLine(const char* text) {
  appendMessageLine(true, text);
  moduleState.errorLineCount++;
}

void reportMessage(const char* format, ...) {
  char text[LINE_SIZE];
  va_list args;
  va_start(args, format);
  formatTextV(text, format, args);
  va_end(args);
  appendMessageLine(false, text);
}

void reportError(const char* format, ...) {
  // Null adds to the error count only; an empty format is dropped with no count.
  if (format == 0) {
    moduleState.errorLineCount++;
    return;
  }
  if (*format == 0) return;
  char text[LINE_SIZE];
  va_list args;
  va_start(args, format);
  formatTextV(text, format, args);
  va_end(args);
  addErrorLine(text);
}

void reportEngineError(const char* archiveName, const char* format, ...) {
  // Nothing is shown once any stop is set; the last error is saved first because the window calls
  // below may change it, and restored for the caller.
  if (moduleState.stopState != STOP_NONE || format == 0 || *format == 0) return;
  DWORD lastError = GetLastError();
  char text[ENGINE_LINE_SIZE];
  va_list args;
  va_start(args, format);
  formatTextV(text, format, args);
  va_end(args);
  addErrorLine(text);
  if (lastError != 0) SetLastError(lastError);
}

// Each file name shown also handles one pending message, so Cancel is seen between files; false
// tells the caller a stop was requested.
bool showFileProgress(const char* name, bool skip) {
  reportMessage(loadText(skip ? MSG_SKIPPING : MSG_EXTRACTING), name);
  pumpOneMessage();
  return moduleState.stopState == STOP_NONE;
}

void showVolumeMessage(ExtractCommand command, const char* volumeName) {
  if (command == 'X') reportMessage(loadText(MSG_EXTRACTING_FROM), pointToName(volumeName));
}

void setProgress(int64 total, int64 current) {
  // Moves the bar to the percentage progressPercent derives and keeps the dialog responsive.
  SendDlgItemMessageA((HWND)moduleState.dialog, IDC_START_PROGRESS, PBM_SETPOS,
                      progressPercent(total, current), 0);
  pumpOneMessage();
}

void pumpOneMessage() {
  MSG message;
  // Peeking first means GetMessageA is only called when something waits, so this never blocks; a
  // quit message or error is not dispatched.
  if (!PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE)) return;
  if (GetMessageA(&message, 0, 0, 0) <= 0) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

// After a fatal error the OK button turns into Close, extraction is marked over and this call runs
// its own loop until the dialog sets STOP_EXIT.
void finishAfterFatalError() {
  HWND dialog = (HWND)moduleState.dialog;
  moduleState.closeMode = 1;
  if (dialog != 0) SetDlgItemTextA(dialog, IDOK, loadText(MSG_CLOSE));
  moduleState.extracting = 0;
  moduleState.fatalStopped = 1;
  if (dialog != 0) {
    // The run disabled OK; as "Close" it must work again, or only Cancel could end this.
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    ShowWindow(dialog, SW_SHOWNORMAL);
    // With no comment and no message lines there is nothing to read, so OK is sent at once as if
    // pressed.
    if (moduleState.commentLength == 0 && !moduleState.messageWindowActive)
      SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    // One message at a time until Close; GetMessageA sleeps while nothing happens.
    MSG message;
    while (moduleState.stopState != STOP_EXIT && GetMessageA(&message, 0, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // The temp folder goes only after the loop ends, when nothing shown still needs it.
  if (moduleState.tempMode) removeTempFolder();
}

// True only for Retry; Cancel or closing the box gives false.
bool askRetryWrite(const char* text) {
  return MessageBoxA((HWND)moduleState.dialog, text, loadText(MSG_ERROR_CAPTION),
                     MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}
