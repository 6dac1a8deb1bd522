#include "htmlview/win32/viewer_site.h"

#include "platform/text.h"

HRESULT ViewerSite::QueryInterface(REFIID iid, void** out) {
  if (out == 0) return E_POINTER;
  static const IID* const known[] = {&IID_IUnknown, &IID_IOleClientSite, &IID_IOleInPlaceSite,
                                     &IID_IOleInPlaceFrame, &IID_IDispatch};
  void* const answers[] = {static_cast<IOleClientSite*>(this), static_cast<IOleClientSite*>(this),
                           static_cast<IOleInPlaceSite*>(this), static_cast<IOleInPlaceFrame*>(this),
                           static_cast<IDispatch*>(this)};
  *out = 0;
  for (int i = 0; i < 5; i++) {
    if (bytesEqual(&iid, known[i], sizeof iid)) {
      *out = answers[i];
      AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

ULONG ViewerSite::AddRef() { return ++references; }

ULONG ViewerSite::Release() {
  LONG left = --references;
  if (left == 0) {
    if (browser != 0) browser->Release();
    delete this;
  }
  return left;
}

HRESULT ViewerSite::SaveObject() { return E_NOTIMPL; }
HRESULT ViewerSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }

HRESULT ViewerSite::GetContainer(IOleContainer** container) {
  *container = 0;
  return E_NOINTERFACE;
}

HRESULT ViewerSite::ShowObject() { return S_OK; }
HRESULT ViewerSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT ViewerSite::RequestNewObjectLayout() { return E_NOTIMPL; }

HRESULT ViewerSite::GetWindow(HWND* out) {
  *out = window;
  return IsWindow(window) ? S_OK : S_FALSE;
}

HRESULT ViewerSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT ViewerSite::CanInPlaceActivate() { return S_OK; }
HRESULT ViewerSite::OnInPlaceActivate() { return S_OK; }
HRESULT ViewerSite::OnUIActivate() { return S_OK; }

HRESULT ViewerSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                     LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = this;
  AddRef();
  *document = 0;
  GetClientRect(window, position);
  *clip = *position;
  info->cb = sizeof *info;
  info->fMDIApp = FALSE;
  info->hwndFrame = window;
  info->haccel = 0;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT ViewerSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT ViewerSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT ViewerSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT ViewerSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT ViewerSite::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT ViewerSite::OnPosRectChange(LPCRECT) { return S_OK; }
HRESULT ViewerSite::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT ViewerSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT ViewerSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT ViewerSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT ViewerSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT ViewerSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT ViewerSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT ViewerSite::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT ViewerSite::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT ViewerSite::TranslateAccelerator(LPMSG, WORD) { return S_OK; }
HRESULT ViewerSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT ViewerSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT ViewerSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; i < count; i++) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT ViewerSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
