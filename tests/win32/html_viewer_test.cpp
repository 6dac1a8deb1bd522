// The text viewer's container object, the document it loads, and showText under Wine.
#include <windows.h>

#include <exdisp.h>
#include <idispids.h>
#include <mshtmdid.h>
#include <olectl.h>
#include <ole2.h>

#include "harness.h"
#include "htmlview/html_document.h"
#include "htmlview/html_text_viewer.h"
#include "htmlview/win32/viewer_site.h"
#include "platform/text.h"

// A browser object of our own: counts its releases.
struct CountedObject : IUnknown {
  // Counts how many times the site calls Release; AddRef returns a fixed value, so the stack
  // object never frees itself and the test reads releases to see when the site lets go of its
  // browser.
  int releases;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = 0;
    return E_NOINTERFACE;
  }
  // The value is constant because the object is a stack local; no reference count is kept.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)++releases; }
};

// A popup STATIC window gives the site a real HWND whose client rectangle is width by height, so
// GetWindowContext's rectangles can be compared against it.
static HWND makeWindow(int width, int height) {
  return CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, width, height, 0, 0, GetModuleHandleA(0), 0);
}

void testViewerSiteInterfaces() {
  HWND window = makeWindow(200, 100);
  CHECK(window != 0);
  // The site starts with one reference, which is why the expected count below starts at 1.
  ViewerSite* site = new ViewerSite(window);
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IDispatch* dispatch = site;
  // Each row pairs an IID with the exact pointer QueryInterface must return; IUnknown answers with
  // the IOleClientSite base, which is the object's identity pointer.
  const struct {
    const IID* iid;
    void* answer;
  } answered[] = {{&IID_IUnknown, client}, {&IID_IOleClientSite, client}, {&IID_IOleInPlaceSite, inPlace},
                  {&IID_IOleInPlaceFrame, frame}, {&IID_IDispatch, dispatch}};
  // Expected reference count: 1 from construction plus one per successful QueryInterface, 4 askers
  // times 5 rows, so 21 by the check after the loop.
  ULONG references = 1;
  // Asked through every interface: each answers for the whole object.
  IUnknown* askers[] = {client, inPlace, frame, dispatch};
  for (IUnknown* asker : askers) {
    for (const auto& row : answered) {
      void* out = 0;
      // A successful QueryInterface adds a reference, hence the increment on every row.
      CHECK(asker->QueryInterface(*row.iid, &out) == S_OK && out == row.answer);
      references++;
    }
    void* refused = (void*)1;
    // A refused interface must clear the out pointer even when it was preset to a non-null value.
    CHECK(asker->QueryInterface(IID_IOleObject, &refused) == E_NOINTERFACE && refused == 0);
    // A null out pointer gives E_POINTER and adds no reference, so the count is not bumped here.
    CHECK(asker->QueryInterface(IID_IOleInPlaceSite, 0) == E_POINTER);
  }
  CHECK(site->references == (LONG)references);
  // AddRef must return 22 and the Release through another interface must bring it back to 21,
  // leaving the count unchanged for the teardown loop.
  CHECK(inPlace->AddRef() == references + 1 && dispatch->Release() == references);

  CHECK(client->SaveObject() == E_NOTIMPL);
  IMoniker* moniker;
  CHECK(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker) == E_NOTIMPL);
  IOleContainer* container = (IOleContainer*)1;
  // GetContainer refuses and clears the pointer that was preset to 1.
  CHECK(client->GetContainer(&container) == E_NOINTERFACE && container == 0);
  CHECK(client->ShowObject() == S_OK && client->OnShowWindow(TRUE) == S_OK);
  CHECK(client->RequestNewObjectLayout() == E_NOTIMPL);

  HWND got = 0;
  CHECK(inPlace->GetWindow(&got) == S_OK && got == window);
  got = 0;
  CHECK(frame->GetWindow(&got) == S_OK && got == window);
  CHECK(inPlace->ContextSensitiveHelp(TRUE) == E_NOTIMPL && frame->ContextSensitiveHelp(FALSE) == E_NOTIMPL);

  CHECK(inPlace->CanInPlaceActivate() == S_OK && inPlace->OnInPlaceActivate() == S_OK);
  CHECK(inPlace->OnUIActivate() == S_OK && inPlace->OnInPlaceDeactivate() == S_OK);
  RECT rect = {1, 2, 3, 4};
  CHECK(inPlace->OnPosRectChange(&rect) == S_OK);
  SIZE scroll = {5, 6};
  CHECK(inPlace->Scroll(scroll) == E_NOTIMPL && inPlace->OnUIDeactivate(FALSE) == E_NOTIMPL);
  CHECK(inPlace->DiscardUndoState() == E_NOTIMPL && inPlace->DeactivateAndUndo() == E_NOTIMPL);

  IOleInPlaceFrame* contextFrame = 0;
  IOleInPlaceUIWindow* document = (IOleInPlaceUIWindow*)1;
  RECT position, clip;
  OLEINPLACEFRAMEINFO info;
  // Filling info with 0x55 makes any field the site fails to write show up in the checks below.
  fillBytes(&info, 0x55, sizeof info);
  CHECK(inPlace->GetWindowContext(&contextFrame, &document, &position, &clip, &info) == S_OK);
  // GetWindowContext hands out the frame with an added reference, so the count is one higher; the
  // Release below restores it before the teardown loop.
  CHECK(contextFrame == frame && document == 0 && site->references == (LONG)references + 1);
  RECT client_area;
  GetClientRect(window, &client_area);
  // The position rectangle must be the window's whole client area at the origin, and the clip
  // rectangle must equal it.
  CHECK(position.left == 0 && position.top == 0 && position.right == client_area.right &&
        position.bottom == client_area.bottom && client_area.right > 0);
  CHECK(EqualRect(&position, &clip));
  // cb 20 matches five 4-byte fields in a 32-bit build; no MDI, no accelerators, and the frame
  // window is the site's window.
  CHECK(info.cb == 20 && info.fMDIApp == FALSE && info.hwndFrame == window && info.haccel == 0 &&
        info.cAccelEntries == 0);
  contextFrame->Release();

  BORDERWIDTHS widths = {0, 0, 0, 0};
  CHECK(frame->GetBorder(&rect) == E_NOTIMPL && frame->RequestBorderSpace(&widths) == E_NOTIMPL);
  CHECK(frame->SetBorderSpace(&widths) == E_NOTIMPL && frame->SetActiveObject(0, 0) == E_NOTIMPL);
  OLEMENUGROUPWIDTHS groups;
  CHECK(frame->InsertMenus(0, &groups) == E_NOTIMPL && frame->SetMenu(0, 0, 0) == E_NOTIMPL);
  CHECK(frame->RemoveMenus(0) == E_NOTIMPL && frame->EnableModeless(TRUE) == E_NOTIMPL);
  MSG message;
  fillBytes(&message, 0, sizeof message);
  CHECK(frame->SetStatusText(L"x") == S_OK && frame->TranslateAccelerator(&message, 0) == S_OK);

  UINT count = 7;
  ITypeInfo* typeInfo;
  CHECK(dispatch->GetTypeInfoCount(&count) == E_NOTIMPL && dispatch->GetTypeInfo(0, 0, &typeInfo) == E_NOTIMPL);
  LPOLESTR names[] = {(LPOLESTR)L"Offline", (LPOLESTR)L"DLControl"};
  DISPID ids[] = {1, 2};
  // Every name is refused and each id is overwritten with DISPID_UNKNOWN, replacing the preset 1
  // and 2.
  CHECK(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids) == DISP_E_UNKNOWNNAME);
  CHECK(ids[0] == DISPID_UNKNOWN && ids[1] == DISPID_UNKNOWN);
  // No ambient property is offered, the offline and download-control ones included.
  const DISPID ambient[] = {DISPID_AMBIENT_OFFLINEIFNOTCONNECTED, DISPID_AMBIENT_DLCONTROL, DISPID_AMBIENT_USERMODE};
  for (DISPID id : ambient) {
    DISPPARAMS none = {0, 0, 0, 0};
    VARIANT result;
    fillBytes(&result, 0, sizeof result);
    // Every ambient property read fails with DISP_E_MEMBERNOTFOUND, so the hosted control falls
    // back on its own defaults.
    CHECK(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, 0, 0) == DISP_E_MEMBERNOTFOUND);
  }

  // A site whose window is gone says so.
  DestroyWindow(window);
  // Once its window is destroyed, the site answers GetWindow with S_FALSE through both interfaces.
  CHECK(inPlace->GetWindow(&got) == S_FALSE && frame->GetWindow(&got) == S_FALSE);

  // The last release takes the browser object with it.
  CountedObject browser;
  browser.releases = 0;
  site->browser = &browser;
  // Releases from 21 down to 1; each call must return the references left, and the browser must
  // not be released yet.
  for (ULONG left = references; left > 1; left--) CHECK(client->Release() == left - 1);
  CHECK(browser.releases == 0);
  // Only the final Release lets go of the browser, exactly once; the site is not touched after
  // this.
  CHECK(client->Release() == 0 && browser.releases == 1);
}

// Under code page 936: the text arrives in GBK and the browser gets UTF-8 behind a BOM.
void testDocumentInUtf8() {
  // GBK bytes for two characters, used to check the UTF-8 conversion.
  const char* text = "<b>\xD6\xD0\xCE\xC4</b>";  // "中文"
  char buffer[512];
  fillBytes(buffer, 0, sizeof buffer);
  // With true, the text is converted to UTF-8 and preceded by a BOM, an html element and a charset
  // meta; with false, the bytes stay as they are and are only wrapped in html.
  buildDocument(buffer, text, true);
  CHECK(strEqual(buffer,
                 "\xEF\xBB\xBF<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                 "</head><b>\xE4\xB8\xAD\xE6\x96\x87</b></html>"));
  fillBytes(buffer, 0, sizeof buffer);
  buildDocument(buffer, text, false);
  CHECK(strEqual(buffer, "<html><b>\xD6\xD0\xCE\xC4</b></html>"));
}

// Wine has no HTML engine here: showText must give the control the plain rendering,
// leave no browser window behind and return.
void testShowTextFallsBack() {
  HWND parent = makeWindow(400, 300);
  HWND control = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_MULTILINE, 10, 10, 300, 200, parent, 0,
                                 GetModuleHandleA(0), 0);
  CHECK(parent != 0 && control != 0);
  HtmlTextViewer* viewer = new HtmlTextViewer;
  const char* texts[] = {"<p>One &amp; two</p><br>three", "plain  text"};
  // Expected plain rendering: tags are stripped, runs of spaces collapse to one, and the paragraph
  // end and the br become CRLF line breaks.
  const char* shown[] = {"One two\r\n\r\n\r\nthree", "plain text"};
  for (int i = 0; i < 2; i++) {
    showText(viewer, GetModuleHandleA(0), control, texts[i]);
    char got[256];
    GetWindowTextA(control, got, sizeof got);
    CHECK(strEqual(got, shown[i]));
    // After the fallback, the viewer keeps no loaded document, host window, site or browser, so
    // repeating the call starts from the same state.
    CHECK(viewer->loaded == 0 && viewer->hostWindow == 0 && viewer->site == 0 && viewer->browser == 0);
    CHECK(IsWindowVisible(parent) || (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0);
    // OLE stays initialized with a count of 1 across both calls, and the text pointer is cleared.
    CHECK(viewer->oleInitialized == 1 && viewer->text == 0);
  }
  delete viewer;
  DestroyWindow(parent);
}
