#include "htmlview/html_text_viewer.h"

#include <exdisp.h>
#include <ole2.h>

#include "htmlview/html_document.h"
#include "htmlview/html_text.h"
#include "htmlview/win32/viewer_site.h"
#include "platform/text.h"

// The browser's own interface IDs come from __uuidof: libuuid's objects for them carry
// dozens of other IDs along.

static const char HOST_CLASS[] = "KexHtmlClassName";
enum { DOCUMENT_WAIT_MS = 10000 };

HtmlTextViewer::HtmlTextViewer() { fillBytes(this, 0, sizeof *this); }

HtmlTextViewer::~HtmlTextViewer() {
  destroyBrowser(this);
  if (oleInitialized) OleUninitialize();
}

void destroyBrowser(HtmlTextViewer* viewer) {
  if (viewer->hostWindow != 0) DestroyWindow(viewer->hostWindow);
  viewer->hostWindow = 0;
}

// A BSTR is its characters behind their byte count; this one is never freed.
static const struct {
  DWORD bytes;
  WCHAR text[12];
} ABOUT_BLANK = {22, L"about:blank"};

// The interface of an object, or null.
static void* query(IUnknown* object, REFIID iid) {
  void* out;
  return SUCCEEDED(object->QueryInterface(iid, &out)) ? out : 0;
}

// InitNew through the object's IPersistStreamInit, then Load when a stream is given.
static bool initObject(IUnknown* object, IStream* stream) {
  IPersistStreamInit* persist = (IPersistStreamInit*)query(object, __uuidof(IPersistStreamInit));
  if (persist == 0) return false;
  bool done = SUCCEEDED(persist->InitNew()) && (stream == 0 || SUCCEEDED(persist->Load(stream)));
  persist->Release();
  return done;
}

// The browser makes the document only after a navigation; till then the window's
// messages keep flowing.
static IDispatch* waitForDocument(IWebBrowser2* browser) {
  DWORD start = GetTickCount();
  do {
    IDispatch* document = 0;
    if (SUCCEEDED(browser->get_Document(&document)) && document != 0) return document;
    MSG message;
    if (PeekMessageA(&message, 0, 0, 0, PM_NOREMOVE) && GetMessageA(&message, 0, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  } while (GetTickCount() - start < DOCUMENT_WAIT_MS);
  return 0;
}

// Loads the text from memory into the document; sets loaded on success.
static void loadDocument(HtmlTextViewer* viewer, bool declareUtf8) {
  VARIANT none = {};
  if (FAILED(viewer->browser->Navigate((BSTR)ABOUT_BLANK.text, &none, &none, &none, &none))) return;
  // Fixed memory: its handle is its address.
  HGLOBAL memory = GlobalAlloc(GPTR, documentSize(strLength(viewer->text)));
  if (memory == 0) return;
  buildDocument((char*)memory, viewer->text, declareUtf8);
  IStream* stream;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return;
  }
  IDispatch* document = waitForDocument(viewer->browser);
  if (document != 0) {
    viewer->loaded = initObject(document, stream);
    document->Release();
  }
  stream->Release();
}

// The browser shows nothing when the system cannot make an HTML document (Wine without
// its HTML engine): it would only be waited for.
static bool canMakeHtmlDocument() {
  static const CLSID HTML_DOCUMENT = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
  IUnknown* document;
  if (FAILED(CoCreateInstance(HTML_DOCUMENT, 0, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&document)))
    return false;
  document->Release();
  return true;
}

// Places the browser in the host window, offline, and loads the text. Any failure
// leaves the rest out; showText then falls back to the plain-text rendering.
static void createBrowser(HtmlTextViewer* viewer, HWND window) {
  OSVERSIONINFOA version = {};  // zeros when the call fails
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  if (viewer->disabled || !browserAllowed(version.dwPlatformId, version.dwMajorVersion) ||
      !canMakeHtmlDocument())
    return;
  ViewerSite* site = new ViewerSite(window);
  viewer->site = site;
  CLSID id;
  IUnknown* object;
  if (FAILED(CLSIDFromString(L"Shell.Explorer", &id)) ||
      FAILED(CoCreateInstance(id, 0, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              (void**)&object)))
    return;
  site->browser = object;
  IOleObject* ole = (IOleObject*)query(object, IID_IOleObject);
  if (ole == 0) return;
  bool placed = SUCCEEDED(ole->SetClientSite(site)) && initObject(object, 0);
  static const LONG VERBS[] = {OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW, OLEIVERB_UIACTIVATE};
  for (LONG verb : VERBS) placed = placed && SUCCEEDED(ole->DoVerb(verb, 0, site, 0, window, &site->position));
  if (placed) viewer->browser = (IWebBrowser2*)query(object, __uuidof(IWebBrowser2));
  ole->Release();
  if (viewer->browser == 0) return;
  viewer->browser->put_Offline(VARIANT_TRUE);
  loadDocument(viewer, declaresUtf8(version.dwPlatformId, version.dwBuildNumber));
}

static void releaseBrowser(HtmlTextViewer* viewer) {
  if (viewer->browser != 0) viewer->browser->Release();
  viewer->browser = 0;
  ViewerSite* site = viewer->site;
  if (site == 0) return;
  IUnknown* object = site->browser;
  if (object != 0) {
    IOleObject* ole = (IOleObject*)query(object, IID_IOleObject);
    if (ole != 0) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(0);
      ole->Release();
    }
    IOleInPlaceObject* inPlace = (IOleInPlaceObject*)query(object, IID_IOleInPlaceObject);
    if (inPlace != 0) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    object->Release();
    site->browser = 0;
  }
  site->Release();
  viewer->site = 0;
}

static LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTA*)lParam)->lpCreateParams);
  HtmlTextViewer* viewer = (HtmlTextViewer*)GetWindowLongPtrA(window, GWLP_USERDATA);
  if (message == WM_CREATE) {
    createBrowser(viewer, window);
  } else if (message == WM_SIZE && viewer->site != 0 && viewer->site->browser != 0) {
    RECT* position = &viewer->site->position;
    SetRect(position, 0, 0, LOWORD(lParam), HIWORD(lParam));
    IOleInPlaceObject* inPlace = (IOleInPlaceObject*)query(viewer->site->browser, IID_IOleInPlaceObject);
    if (inPlace != 0) {
      inPlace->SetObjectRects(position, position);
      inPlace->Release();
    }
  } else if (message == WM_DESTROY) {
    releaseBrowser(viewer);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The plain-text rendering in the dialog's own control.
static void showPlainText(HWND control, const char* text) {
  ShowWindow(control, SW_SHOW);
  char* buffer = (char*)memAlloc(documentSize(strLength(text)));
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

void showText(HtmlTextViewer* viewer, HINSTANCE instance, HWND control, const char* text) {
  if (!viewer->oleInitialized) {
    OleInitialize(0);
    viewer->oleInitialized = 1;
  }
  viewer->instance = instance;
  viewer->loaded = 0;
  ShowWindow(control, SW_HIDE);
  WNDCLASSA windowClass;
  fillBytes(&windowClass, 0, sizeof windowClass);
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = hostWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(0, IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  windowClass.lpszClassName = HOST_CLASS;
  RegisterClassA(&windowClass);  // fails harmlessly once registered

  viewer->text = text;
  HWND parent = GetParent(control);
  RECT area;
  GetWindowRect(control, &area);
  MapWindowPoints(0, parent, (POINT*)&area, 2);
  destroyBrowser(viewer);
  viewer->hostWindow = CreateWindowExA(0, HOST_CLASS, "", WS_CHILD, area.left + 1, area.top,
                                       area.right - area.left - 2, area.bottom - area.top, parent, 0,
                                       instance, viewer);
  if (viewer->hostWindow != 0) {
    ShowWindow(viewer->hostWindow, SW_SHOW);
    UpdateWindow(viewer->hostWindow);
  }
  if (!viewer->loaded) {
    destroyBrowser(viewer);
    showPlainText(control, text);
  }
  viewer->text = 0;
}
