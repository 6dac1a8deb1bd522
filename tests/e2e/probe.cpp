// Reads the state of another program's dialog for the end-to-end tests, which cannot
// read texts off a screenshot: probe.exe TITLE ID text|pos|enabled|size
// prints the control's text (UTF-8), the progress bar position, 1/0 or its client
// area as WxH pixels.
// ID 0 means the dialog itself. Exit status 1 when the window or control is missing.
// probe.exe MODULE strings prints the module's string table as "id=text" lines
// (UTF-8, a line break in a text written as \n).
// probe.exe TITLE ID set TEXT sets a control's text; TITLE ID items prints a combo
// box's list, one entry a line. probe.exe lnk FILE prints a shortcut's target, arguments,
// working folder, icon and description; probe.exe folder CSIDL a shell folder's path;
// probe.exe reg SUBKEY VALUE a text value under HKEY_CURRENT_USER (HKEY_LOCAL_MACHINE
// for a SUBKEY that begins with HKLM\), the strings of a multi-string value one a line.
// A copy of the probe under another name stands in for a program that an installer
// starts: it appends how it was started to the file that E2E_RECORD names (command
// line, current folder, sfxcmd, sfxname, whether readme.txt is there yet), waits
// E2E_SLEEP milliseconds when that is set, and then appends "end".
// probe.exe FILE version prints the file's version information as GetFileVersionInfo
// reads it: "FileVersionNumber=a.b.c.d", "ProductVersionNumber=a.b.c.d", "KEY=value".
// probe.exe TITLE fits prints each control of the dialog whose text needs more room
// than the control has ("id: needs WxH, has WxH"); exit status 1 when one does, 2
// when the dialog's font cannot be made again from its program's templates.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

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

static std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value) : std::wstring(L"<unset>");
}

static void appendRecord(const std::wstring& text) {
  std::wstring file = environment(L"E2E_RECORD");
  HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  DWORD written;
  WriteFile(out, bytes.data(), (DWORD)bytes.size() - 1, &written, nullptr);
  CloseHandle(out);
}

static int recordStart() {
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  appendRecord(std::wstring(L"cmd=") + GetCommandLineW() + L"\ncwd=" + folder + L"\nsfxcmd=" +
               environment(L"sfxcmd") + L"\nsfxname=" + environment(L"sfxname") + L"\nreadme=" +
               (GetFileAttributesW(L"readme.txt") != INVALID_FILE_ATTRIBUTES ? L"yes" : L"no") + L"\n");
  std::wstring sleep = environment(L"E2E_SLEEP");
  if (sleep != L"<unset>") Sleep(_wtoi(sleep.c_str()));
  appendRecord(L"end\n");
  return 0;
}

static int printShortcut(const wchar_t* file) {
  CoInitialize(nullptr);
  IShellLinkW* link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&link)))
    return 1;
  IPersistFile* persist;
  if (FAILED(link->QueryInterface(IID_IPersistFile, (void**)&persist)) || FAILED(persist->Load(file, STGM_READ)))
    return 1;
  wchar_t target[MAX_PATH] = L"", arguments[MAX_PATH] = L"", folder[MAX_PATH] = L"", icon[MAX_PATH] = L"",
          description[MAX_PATH] = L"";
  int iconIndex = 0;
  link->GetPath(target, MAX_PATH, nullptr, 0);
  link->GetArguments(arguments, MAX_PATH);
  link->GetWorkingDirectory(folder, MAX_PATH);
  link->GetIconLocation(icon, MAX_PATH, &iconIndex);
  link->GetDescription(description, MAX_PATH);
  writeUtf8(std::wstring(L"target=") + target + L"\nargs=" + arguments + L"\ndir=" + folder + L"\nicon=" + icon +
            L"," + std::to_wstring(iconIndex) + L"\ndesc=" + description + L"\n");
  return 0;
}

static int printFolder(int csidl) {
  wchar_t path[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return 1;
  writeUtf8(path);
  return 0;
}

static int printRegistryText(const wchar_t* subkey, const wchar_t* name) {
  HKEY root = HKEY_CURRENT_USER;
  if (_wcsnicmp(subkey, L"HKLM\\", 5) == 0) {
    root = HKEY_LOCAL_MACHINE;
    subkey += 5;
  }
  wchar_t data[8192] = {};
  DWORD size = sizeof data - 2 * sizeof(wchar_t);
  if (RegGetValueW(root, subkey, name, RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return 1;
  // The strings of a multi-string value, one a line.
  std::wstring text;
  // (Empty strings included: pending deletions are pairs of a name and an empty target.)
  const wchar_t* end = data + size / sizeof(wchar_t);
  for (const wchar_t* p = data; p < end && (*p || p + 1 < end); p += wcslen(p) + 1) text += std::wstring(p) + L"\n";
  writeUtf8(text);
  return 0;
}

static int printVersion(const wchar_t* file) {
  DWORD handle = 0, size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) return 1;
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(file, 0, size, block.data())) return 1;
  VS_FIXEDFILEINFO* fixed;
  UINT length;
  if (!VerQueryValueW(block.data(), L"\\", (void**)&fixed, &length) || length < sizeof *fixed) return 1;
  auto dotted = [](DWORD high, DWORD low) {
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
           L"." + std::to_wstring(LOWORD(low));
  };
  writeUtf8(L"FileVersionNumber=" + dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + L"\n");
  writeUtf8(L"ProductVersionNumber=" + dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + L"\n");
  WORD* translation;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", (void**)&translation, &length) || length < 4)
    return 1;
  wchar_t table[9];
  swprintf(table, 9, L"%04x%04x", translation[0], translation[1]);
  for (const wchar_t* key : {L"FileDescription", L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName",
                             L"LegalCopyright", L"Comments"}) {
    wchar_t* value;
    std::wstring path = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + key;
    if (VerQueryValueW(block.data(), path.c_str(), (void**)&value, &length))
      writeUtf8(std::wstring(key) + L"=" + value + L"\n");
  }
  return 0;
}

// The dialog font as the dialog manager makes it from a template: the point size
// at the screen's DPI. (The dialog's own font handle means nothing in this process:
// GDI handles belong to the process that made them.)
struct TemplateFont {
  int points = 0, weight = 0, italic = 0, width = 0, height = 0;  // width, height: dialog units
  std::wstring face;
};

static bool parseTemplate(const BYTE* data, DWORD size, TemplateFont& font) {
  const WORD* word = (const WORD*)data;
  const WORD* end = word + size / 2;
  if (size < 26 || word[0] != 1 || word[1] != 0xFFFF) return false;  // DIALOGEX only
  if ((*(const DWORD*)(data + 12) & DS_SETFONT) == 0) return false;
  font.width = (short)word[11];
  font.height = (short)word[12];
  const WORD* p = word + 13;
  for (int field = 0; field < 2; field++) {  // menu and class: none, an ordinal or a name
    if (p < end && *p == 0xFFFF) {
      p += 2;
    } else {
      while (p < end && *p) p++;
      p++;
    }
  }
  while (p < end && *p) p++;  // the caption
  p++;
  if (p + 3 >= end) return false;
  font.points = p[0];
  font.weight = p[1];
  font.italic = p[2] & 0xFF;
  const WORD* face = p + 3;
  for (p = face; p < end && *p;) p++;
  font.face.assign((const wchar_t*)face, p - face);
  return true;
}

static BOOL CALLBACK collectTemplate(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR fonts) {
  HRSRC found = FindResourceW(module, name, type);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  TemplateFont font;
  if (loaded && parseTemplate((const BYTE*)LockResource(loaded), SizeofResource(module, found), font))
    ((std::vector<TemplateFont>*)fonts)->push_back(font);
  return TRUE;
}

static SIZE baseUnits(HDC dc) {
  static const wchar_t alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent;
  TEXTMETRICW metrics;
  GetTextExtentPoint32W(dc, alphabet, 52, &extent);
  GetTextMetricsW(dc, &metrics);
  return {(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}

// The font of the template that the dialog was made from: the one whose size in
// that font's units is the dialog's size. Null when none is, so that a font that is
// not the dialog's cannot make texts seem to fit.
static HFONT dialogFont(HWND dialog, HDC dc) {
  DWORD processId = 0;
  GetWindowThreadProcessId(dialog, &processId);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  wchar_t image[MAX_PATH];
  DWORD length = MAX_PATH;
  bool named = process != nullptr && QueryFullProcessImageNameW(process, 0, image, &length);
  if (process != nullptr) CloseHandle(process);
  HMODULE module = named ? LoadLibraryExW(image, nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
  if (module == nullptr) return nullptr;
  std::vector<TemplateFont> fonts;
  EnumResourceNamesW(module, (LPCWSTR)RT_DIALOG, collectTemplate, (LONG_PTR)&fonts);
  FreeLibrary(module);
  RECT client;
  GetClientRect(dialog, &client);
  for (const TemplateFont& font : fonts) {
    HFONT made = CreateFontW(-MulDiv(font.points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, font.weight,
                             font.italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY, FF_DONTCARE,
                             font.face.c_str());
    HGDIOBJ old = SelectObject(dc, made);
    SIZE units = baseUnits(dc);
    SelectObject(dc, old);
    if (abs(MulDiv(font.width, units.cx, 4) - client.right) <= 2 && abs(MulDiv(font.height, units.cy, 8) - client.bottom) <= 2)
      return made;
    DeleteObject(made);
  }
  return nullptr;
}

// Whether every static text and button of the dialog shows its whole text in the
// dialog's font: the check for a dialog drawn at a raised DPI.
static int checkFits(HWND dialog) {
  SetProcessDPIAware();  // the screen's DPI as the dialog's program sees it
  HDC dc = GetDC(nullptr);
  HFONT font = dialogFont(dialog, dc);
  if (font == nullptr) {
    writeUtf8(L"no template of the dialog's program gives its size: the font is unknown\n");
    ReleaseDC(nullptr, dc);
    return 2;
  }
  HGDIOBJ old = SelectObject(dc, font);
  int tooSmall = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32], text[1024];
    GetClassNameW(child, className, 32);
    bool isStatic = _wcsicmp(className, L"Static") == 0, isButton = _wcsicmp(className, L"Button") == 0;
    if ((!isStatic && !isButton) || GetWindowTextW(child, text, 1024) == 0) continue;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (isStatic && (style & SS_TYPEMASK) > SS_RIGHT) continue;  // pictures, frames, lines
    RECT client;
    GetClientRect(child, &client);
    // Buttons keep a margin around their text; statics wrap at their width.
    int margin = isButton ? 2 * GetSystemMetrics(SM_CXEDGE) : 0;
    RECT needed = {0, 0, client.right - 2 * margin, 0};
    DrawTextW(dc, text, -1, &needed, DT_CALCRECT | (isButton ? DT_SINGLELINE : DT_WORDBREAK));
    if (needed.right > client.right - 2 * margin || needed.bottom > client.bottom) {
      writeUtf8(std::to_wstring(GetDlgCtrlID(child)) + L" '" + text + L"': needs " + std::to_wstring(needed.right) +
                L"x" + std::to_wstring(needed.bottom) + L", has " + std::to_wstring(client.right - 2 * margin) + L"x" +
                std::to_wstring(client.bottom) + L"\n");
      tooSmall++;
    }
  }
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return tooSmall ? 1 : 0;
}

int main() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (_wcsnicmp(PathFindFileNameW(self), L"e2e_probe", 9) != 0) return recordStart();
  int argc;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 3 && std::wstring(argv[2]) == L"strings") return printStrings(argv[1]);
  if (argc == 3 && std::wstring(argv[1]) == L"lnk") return printShortcut(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"folder") return printFolder(_wtoi(argv[2]));
  if (argc == 4 && std::wstring(argv[1]) == L"reg") return printRegistryText(argv[2], argv[3]);
  if (argc == 5 && std::wstring(argv[3]) == L"set") {
    HWND dialog = FindWindowW(nullptr, argv[1]);
    HWND control = dialog ? GetDlgItem(dialog, _wtoi(argv[2])) : nullptr;
    return control && SendMessageW(control, WM_SETTEXT, 0, (LPARAM)argv[4]) ? 0 : 1;
  }
  if (argc == 3 && std::wstring(argv[2]) == L"version") return printVersion(argv[1]);
  if (argc == 3 && std::wstring(argv[2]) == L"fits") {
    HWND dialog = FindWindowW(nullptr, argv[1]);
    return dialog == nullptr ? 2 : checkFits(dialog);
  }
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
  } else if (what == L"items") {
    int count = (int)SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
      std::wstring item(SendMessageW(control, CB_GETLBTEXTLEN, i, 0) + 1, L'\0');
      SendMessageW(control, CB_GETLBTEXT, i, (LPARAM)item.data());
      item.resize(wcslen(item.c_str()));
      writeUtf8(item + L"\n");
    }
  } else if (what == L"size") {
    RECT client;
    GetClientRect(control, &client);
    writeUtf8(std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
  } else if (what == L"enabled") {
    writeUtf8(IsWindowEnabled(control) ? L"1" : L"0");
  } else {
    return 2;
  }
  return 0;
}
