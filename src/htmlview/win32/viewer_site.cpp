/*
 * Implements one COM container object for the browser control that serves as client site, in-place
 * site, frame and an empty dispatch. QueryInterface hands out the matching base-class pointer, and
 * every interface shares one reference count. GetWindowContext reports the host window as the
 * frame and its client area as the position. The remaining methods return fixed results and keep
 * no state.
 */
#include "htmlview/win32/viewer_site.h"

#include "platform/text.h"

HRESULT ViewerSite::QueryInterface(REFIID iid, void** out) {
  if (out == 0) return E_POINTER;
  // The two tables run in parallel, five entries each, matching the loop bound; IUnknown gets the
  // IOleClientSite pointer, so each IUnknown request returns the same address.
  static const IID* const known[] = {&IID_IUnknown, &IID_IOleClientSite, &IID_IOleInPlaceSite,
                                     &IID_IOleInPlaceFrame, &IID_IDispatch};
  void* const answers[] = {static_cast<IOleClientSite*>(this), static_cast<IOleClientSite*>(this),
                           static_cast<IOleInPlaceSite*>(this), static_cast<IOleInPlaceFrame*>(this),
                           static_cast<IDispatch*>(this)};
  *out = 0;
  for (int i = 0; i < 5; i++) {
    // The IIDs are compared byte by byte; any other IID leaves *out null and gives E_NOINTERFACE.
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
  // The count is copied before a possible delete, because members cannot be read after the object
  // is freed.
  LONG left = --references;
  if (left == 0) {
    // The site holds a reference to the browser object and gives it up only when its own last
    // reference goes.
    if (browser != 0) browser->Release();
    delete this;
  }
  return left;
}

HRESULT ClientSitePart::SaveObject() { return E_NOTIMPL; }
HRESULT ClientSitePart::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }

HRESULT ClientSitePart::GetContainer(IOleContainer** container) {
  *container = 0;
  return E_NOINTERFACE;
}

HRESULT ClientSitePart::ShowObject() { return S_OK; }
HRESULT ClientSitePart::OnShowWindow(BOOL) { return S_OK; }
HRESULT ClientSitePart::RequestNewObjectLayout() { return E_NOTIMPL; }

HRESULT ViewerSite::GetWindow(HWND* out) {
  *out = window;
  // The handle is written even when the window is gone; only the result says so.
  return IsWindow(window) ? S_OK : S_FALSE;
}

HRESULT InPlaceSitePart::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT FramePart::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT InPlaceSitePart::CanInPlaceActivate() { return S_OK; }
HRESULT InPlaceSitePart::OnInPlaceActivate() { return S_OK; }
HRESULT InPlaceSitePart::OnUIActivate() { return S_OK; }

HRESULT ViewerSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                     LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = this;
  // The frame handed out is this object, so it gains a reference that the caller will release.
  AddRef();
  *document = 0;
  // The position and the clip rectangle are both the host's whole client area.
  GetClientRect(window, position);
  *clip = *position;
  info->cb = sizeof *info;
  info->fMDIApp = FALSE;
  info->hwndFrame = window;
  info->haccel = 0;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT InPlaceSitePart::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT InPlaceSitePart::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT InPlaceSitePart::OnInPlaceDeactivate() { return S_OK; }
HRESULT InPlaceSitePart::DiscardUndoState() { return E_NOTIMPL; }
HRESULT InPlaceSitePart::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT InPlaceSitePart::OnPosRectChange(LPCRECT) { return S_OK; }
HRESULT FramePart::GetBorder(LPRECT) { return E_NOTIMPL; }
HRESULT FramePart::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT FramePart::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
HRESULT FramePart::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }
HRESULT FramePart::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT FramePart::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT FramePart::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT FramePart::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT FramePart::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT FramePart::TranslateAccelerator(LPMSG, WORD) { return S_OK; }
HRESULT DispatchPart::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT DispatchPart::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT DispatchPart::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Every name is mapped to DISPID_UNKNOWN, so the control finds no ambient property, and Invoke
  // answers likewise.
  for (UINT i = 0; i < count; i++) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchPart::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
