// Shows a script text (HTML or plain) in place of a dialog's text control.
#pragma once
#include <windows.h>

struct ViewerSite;
struct IWebBrowser2;

struct HtmlTextViewer {
  HINSTANCE instance;
  HWND hostWindow;  // child window hosting the browser; null when none
  ViewerSite* site;
  IWebBrowser2* browser;
  const char* text;  // borrowed for the duration of showText
  BYTE oleInitialized;
  BYTE loaded;
  BYTE disabled;

  HtmlTextViewer();
  ~HtmlTextViewer();
};

void showText(HtmlTextViewer* viewer, HINSTANCE instance, HWND control, const char* text);
void destroyBrowser(HtmlTextViewer* viewer);
