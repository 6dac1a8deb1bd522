#include "htmlview/html_text_viewer.h"

#include <ole2.h>

#include "frontend/html_text.h"
#include "frontend/win32/system_dll.h"
#include "platform/text.h"

HtmlTextViewer::HtmlTextViewer() { fillBytes(this, 0, sizeof *this); }

HtmlTextViewer::~HtmlTextViewer() {
  destroyBrowser(this);
  if (oleInitialized) OleUninitialize();
}

void destroyBrowser(HtmlTextViewer* viewer) {
  if (viewer->hostWindow != 0) DestroyWindow(viewer->hostWindow);
  viewer->hostWindow = 0;
}

// The plain-text rendering in the dialog's own control.
static void showPlainText(HWND control, const char* text) {
  ShowWindow(control, SW_SHOW);
  char* buffer = (char*)memAlloc(6 * strLength(text) + 256);
  char* plain = 0;
  if (buffer != 0) {
    strCopy(buffer, text);
    if (!hasClosingTag(buffer)) plainTextToHtml(buffer);
    plain = htmlToPlainText(buffer);
    memFree(buffer);
  }
  SetWindowTextA(control, plain != 0 ? plain : "");
  if (plain != 0) memFree(plain);
}

// The embedded browser is not hosted yet: every text takes the plain-text rendering.
void showText(HtmlTextViewer* viewer, HINSTANCE instance, HWND control, const char* text) {
  if (!viewer->oleInitialized) {
    OleInitialize(0);
    initCommonControls();
    viewer->oleInitialized = 1;
  }
  viewer->instance = instance;
  viewer->loaded = 0;
  viewer->text = text;
  destroyBrowser(viewer);
  showPlainText(control, text);
  viewer->text = 0;
}
