#include "frontend/win32/prompts.h"

#include <commdlg.h>

#include "core/error_state.h"
#include "frontend/win32/frontend.h"
#include "frontend/win32/system_dll.h"
#include "platform/names.h"
#include "platform/text.h"

namespace {

enum { OPENFILENAME_SIZE = 76 };  // the layout every system version accepts

// Name/mask pairs ending in an empty entry: the pattern, then all files.
void buildFilter(char* filter, size_t size, const char* pattern) {
  char* p = filter;
  char* end = filter + size;
  auto add = [&](const char* text) {
    size_t room = end - p - 2;  // keeps the list's final terminator
    strCopyBounded(p, text, room);
    p += strLength(p) + 1;
  };
  if (pattern != 0 && *pattern != 0) {
    add(pattern);
    add(pattern);
  }
  add(loadText(MSG_ALL_FILES));
  add("*");
  *p = 0;
}

}  // namespace

bool pickFile(HWND owner, const char* title, char* file, bool save, const char* pattern) {
  char filter[2 * NAME_SIZE + 300];
  buildFilter(filter, sizeof filter, pattern);
  char currentFolder[NAME_SIZE];

  OPENFILENAMEA dialog;
  fillBytes(&dialog, 0, sizeof dialog);
  dialog.lStructSize = OPENFILENAME_SIZE;
  dialog.hwndOwner = owner;
  dialog.hInstance = moduleInstance;
  dialog.lpstrFilter = filter;
  dialog.lpstrFile = file;
  dialog.nMaxFile = NAME_SIZE;
  dialog.lpstrTitle = title;
  if (pointToName(file) == file && GetCurrentDirectoryA(sizeof currentFolder, currentFolder) != 0)
    dialog.lpstrInitialDir = currentFolder;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;

  typedef BOOL(WINAPI * FileDialogFn)(OPENFILENAMEA*);
  typedef DWORD(WINAPI * DialogErrorFn)();
  FileDialogFn showDialog =
      (FileDialogFn)systemFunction("comdlg32.dll", save ? "GetSaveFileNameA" : "GetOpenFileNameA");
  DialogErrorFn dialogError = (DialogErrorFn)systemFunction("comdlg32.dll", "CommDlgExtendedError");
  if (showDialog == 0 || dialogError == 0) return false;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (showDialog(&dialog)) return true;
    // A text the dialog cannot take as a name: start once more with an empty one.
    if (attempt > 0 || dialogError() != FNERR_INVALIDFILENAME) break;
    file[0] = 0;
  }
  return false;
}
