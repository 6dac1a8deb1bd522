// Shortcut: a shell link to an extracted file in one of four shell folders.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

#include <shlobj.h>

#include "platform/fs.h"
#include "platform/names.h"
#include "platform/text.h"

// Indexes into the items array that applyShortcutCommand receives, in this order: folder letter,
// source command, subfolder, description, link name, icon.
enum ShortcutItem { ITEM_FOLDER, ITEM_SOURCE, ITEM_SUBFOLDER, ITEM_DESCRIPTION, ITEM_NAME, ITEM_ICON };

// Maps the first character of item 0 to a CSIDL. 'P' or 'p' gives the programs folder, 'S' the
// start menu and 'T' startup. Any other character, including the terminator of an empty item,
// gives the desktop directory.
static int shellFolderId(char letter) {
  switch (letter & ~0x20) {  // ASCII upper case
    case 'P':
      return CSIDL_PROGRAMS;
    case 'S':
      return CSIDL_STARTMENU;
    case 'T':
      return CSIDL_STARTUP;
    default:
      return CSIDL_DESKTOPDIRECTORY;
  }
}

// Goes from the folder id to a shell item-id list, then to a file-system path. The list is
// released through the shell allocator. The result is false when the allocator, the location or
// the path can't be had; a virtual folder fails at the last step. path receives up to MAX_PATH
// characters.
bool specialFolderPath(char* path, int folderId) {
  IMalloc* allocator;
  if (SHGetMalloc(&allocator) != S_OK) return false;
  LPITEMIDLIST list;
  bool found = false;
  if (SHGetSpecialFolderLocation(0, folderId, &list) == S_OK) {
    found = SHGetPathFromIDListA(list, path) != 0;
    allocator->Free(list);
  }
  allocator->Release();
  return found;
}

// Saves a shell link at file that points to target. description, arguments and icon may be null,
// which leaves them unset. The result is true only when IPersistFile::Save succeeded.
bool createShortcut(const char* target, const char* file, const char* description, const char* arguments,
                    const char* icon) {
  // OLE is initialized on each call, and both exits below undo it with OleUninitialize.
  OleInitialize(0);
  IShellLinkA* link;
  if (CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link) != S_OK) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description);
  if (icon != 0) link->SetIconLocation(icon, 0);
  if (arguments != 0) link->SetArguments(arguments);
  char folder[NAME_SIZE];
  getDirectoryPart(target, folder, sizeof folder);
  size_t length = strLength(folder);
  // Example: target C:\App\a.exe gives folder "C:\App\", which is trimmed to "C:\App". Target
  // C:\a.exe gives "C:\", which is 3 characters and keeps its separator, since "C:" alone would
  // mean that drive's current folder.
  if (length > 3 && isSeparator(folder[length - 1])) folder[length - 1] = 0;  // a root keeps its separator
  if (folder[0] != 0) link->SetWorkingDirectory(folder);
  bool saved = false;
  IPersistFile* persist;
  if (link->QueryInterface(IID_IPersistFile, (void**)&persist) == S_OK) {
    WCHAR fileW[MAX_PATH];
    // Save takes a wide name, so file is converted from the ANSI code page. If the conversion
    // fails, for example because the name needs more than MAX_PATH wide characters, nothing is
    // saved.
    if (MultiByteToWideChar(CP_ACP, 0, file, -1, fileW, MAX_PATH) != 0) saved = persist->Save(fileW, TRUE) == S_OK;
    persist->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

// Splits item 2 into the file and its arguments: a quoted name, else the longest
// leading text before a blank or '/' that names an existing file.
static void splitSource(char* source, char* arguments) {
  arguments[0] = 0;
  // Quoted form: the string and its terminator shift one byte left to drop the opening quote.
  // Whatever follows the closing quote becomes the arguments, leading blank included. "\"C:\\a
  // b.exe\" /s" gives source C:\a b.exe and arguments " /s". With no closing quote, the whole rest
  // is the source.
  if (source[0] == '"') {
    moveBytes(source, source + 1, strLength(source));
    char* quote = findCharMb(source, '"');
    if (quote != 0) {
      strCopy(arguments, quote + 1);
      *quote = 0;
    }
    return;
  }
  // Each blank or '/' is tried as the end of the name, and the last one that leaves an existing
  // file wins. For "C:\My App\a.exe /s", both the blank and the '/' match (the trailing blank is
  // ignored), so the cut is at '/' and the arguments are "/s".
  if (fileExists(source, 0)) return;
  char* cut = 0;
  for (char* p = source; *p; p = stepChar(p)) {
    if (*p != ' ' && *p != '/') continue;
    char separator = *p;
    *p = 0;
    if (fileExists(source, 0)) cut = p;
    *p = separator;
  }
  // When no prefix names a file, the whole text stays the source. fullPathName then decides on it.
  if (cut == 0) return;
  const char* rest = cut;
  // After a blank cut, the arguments begin past all the blanks. After a '/' cut, the slash stays
  // in the arguments.
  if (*cut == ' ')
    while (*rest == ' ') rest++;
  strCopy(arguments, rest);
  // The system ignores blanks at the end of a name, so "a.exe " matched as well as "a.exe".
  while (cut > source && cut[-1] == ' ') cut--;
  *cut = 0;
}

// The target's full path is resolved and "<shell folder>\<subfolder>\<name>.lnk" is built. The
// folders are created, the link is written, and the shell is notified. A failure before the link
// is written returns with nothing done.
void applyShortcutCommand(const ScriptItem* items) {
  int folderId = shellFolderId(items[ITEM_FOLDER][0]);
  char source[SCRIPT_LINE_SIZE], arguments[SCRIPT_LINE_SIZE];
  strCopy(source, items[ITEM_SOURCE]);
  splitSource(source, arguments);
  char target[NAME_SIZE];
  if (!fullPathName(source, target)) return;

  // Unresolved shell folder: no shortcut rather than one beside the program.
  char folder[NAME_SIZE];
  if (!specialFolderPath(folder, folderId)) return;
  if (!isSeparator(*pointToLastChar(folder))) strAppend(folder, "\\");
  const char* subfolder = items[ITEM_SUBFOLDER];
  // The link is named after item 4 when it is set, else after the source. Either way pointToName
  // keeps only the last path component.
  const char* name = pointToName(items[ITEM_NAME][0] != 0 ? items[ITEM_NAME] : source);
  // The 6 covers the subfolder's separator, a possible ".lnk" and the terminator; folder already
  // ends in a separator.
  if (strLength(folder) + strLength(subfolder) + strLength(name) + 6 >= NAME_SIZE) return;
  if (subfolder[0] != 0) {
    strAppend(folder, subfolder);
    strAppend(folder, "\\");
  }
  char file[NAME_SIZE];
  strCopy(file, folder);
  strAppend(file, name);
  const char* extension = getExtension(file);
  // "Setup" becomes "Setup.lnk", and "Setup.LNK" stays as it is, since the comparison ignores
  // case.
  if (extension == 0 || compareNoCase(extension, ".lnk") != 0) strAppend(file, ".lnk");

  createPath(file, 0, true);
  const char* description = items[ITEM_DESCRIPTION];
  const char* icon = items[ITEM_ICON];
  createShortcut(target, file, description[0] != 0 ? description : 0, arguments[0] != 0 ? arguments : 0,
                 icon[0] != 0 ? icon : 0);
  // SHCNE_UPDATEDIR makes open views of the folder (subfolder included) refresh so they show the
  // new link.
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, 0);
}
