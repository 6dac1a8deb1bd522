#include "frontend/win32/dialog_hook.h"

namespace {

enum { TEXT_SIZE = 1024, MAX_CHILDREN = 512 };

// An empty text is left alone: its key is the dialog's scale entry.
void translateWindowText(HWND window, const char* dialogName) {
  char text[TEXT_SIZE];
  if (GetWindowTextA(window, text, sizeof text) <= 0) return;
  translate(&messageCatalog, text, text, sizeof text, dialogName, KIND_DIALOG);
  SetWindowTextA(window, text);
}

// Translates the caption and every control text and, when the message block has a scale
// entry for this dialog, enlarges the dialog and moves and sizes every control with it.
void localiseDialog(HWND dialog, const char* dialogName) {
  int horizontal, vertical;
  bool scaled = dialogScale(&messageCatalog, dialogName, &horizontal, &vertical);

  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int frameWidth = (window.right - window.left + 1) - client.right;
  int frameHeight = (window.bottom - window.top + 1) - client.bottom;
  if (scaled) {
    SetWindowPos(dialog, 0, 0, 0, client.right * horizontal / 100 + frameWidth,
                 client.bottom * vertical / 100 + frameHeight, SWP_NOMOVE | SWP_NOZORDER);
  }
  translateWindowText(dialog, dialogName);

  // Child rectangles are in screen coordinates; measured from the window's corner, the
  // caption and the frame stand between them and the client area.
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int count = 0; child != 0 && count < MAX_CHILDREN; count++) {
    translateWindowText(child, dialogName);
    if (scaled) {
      RECT r;
      GetWindowRect(child, &r);
      int left = (r.left - window.left - frameWidth / 2) * horizontal / 100;
      int top = (r.top - window.top - frameHeight) * vertical / 100;
      int width = (r.right - r.left + 1) * horizontal / 100;
      int height = (r.bottom - r.top + 1) * vertical / 100;
      SetWindowPos(child, 0, left, top, width, height, SWP_NOZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace

void dialogHook(HWND dialog, UINT message, const char* dialogName) {
  if (message == WM_SETFONT) {
    if (messageCatalog.rightToLeft)
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    localiseDialog(dialog, dialogName);
  }
}
