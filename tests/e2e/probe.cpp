// Reads the state of another program's dialog for the end-to-end tests, which cannot
// read texts off a screenshot: probe.exe TITLE ID text|pos|enabled
// prints the control's text (UTF-8), the progress bar position or 1/0.
// ID 0 means the dialog itself. Exit status 1 when the window or control is missing.
// probe.exe MODULE strings prints the module's string table as "id=text" lines
// (UTF-8, a line break in a text written as \n).
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

static void writeUtf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(size - 1);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), (DWORD)out.size(), &written, nullptr);
}

static int printStrings(const wchar_t* module) {
  HMODULE data = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (data == nullptr) return 1;
  for (int id = 0; id < 4096; id++) {
    const wchar_t* text;
    int length = LoadStringW(data, id, (LPWSTR)&text, 0);  // points into the resource
    if (length <= 0) continue;
    std::wstring line = std::to_wstring(id) + L"=";
    for (int i = 0; i < length; i++) line += text[i] == L'\n' ? std::wstring(L"\\n") : std::wstring(1, text[i]);
    writeUtf8(line + L"\n");
  }
  return 0;
}

int main() {
  int argc;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 3 && std::wstring(argv[2]) == L"strings") return printStrings(argv[1]);
  if (argc != 4) return 2;
  HWND dialog = FindWindowW(nullptr, argv[1]);
  if (dialog == nullptr) return 1;
  int id = _wtoi(argv[2]);
  HWND control = id == 0 ? dialog : GetDlgItem(dialog, id);
  if (control == nullptr) return 1;
  std::wstring what = argv[3];
  if (what == L"text") {
    // Ask in the window's own character set: Wine passes an ANSI rich edit's text
    // across processes only to an ANSI request.
    int length = (int)SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(length + 1, L'\0');
    if (IsWindowUnicode(control)) {
      SendMessageW(control, WM_GETTEXT, length + 1, (LPARAM)text.data());
    } else {
      std::string ansi(2 * length + 2, '\0');
      SendMessageA(control, WM_GETTEXT, ansi.size(), (LPARAM)ansi.data());
      MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, text.data(), length + 1);
    }
    text.resize(wcslen(text.c_str()));
    writeUtf8(text);
  } else if (what == L"pos") {
    writeUtf8(std::to_wstring(SendMessageW(control, PBM_GETPOS, 0, 0)));
  } else if (what == L"enabled") {
    writeUtf8(IsWindowEnabled(control) ? L"1" : L"0");
  } else {
    return 2;
  }
  return 0;
}
