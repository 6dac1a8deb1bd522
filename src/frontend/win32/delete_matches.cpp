// Delete: files and folders of the destination removed before extraction.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

#include "platform/fs.h"
#include "platform/names.h"
#include "platform/text.h"

enum { NT4_MAJOR_VERSION = 4 };

// A drive or share root: a mask there must never take whole folders with it.
static bool isRootFolder(const char* folder) {
  char root[NAME_SIZE];
  getPathRoot(folder, root);
  size_t length = strLength(folder);
  return length < 4 || length <= strLength(root);
}

// An entry that cannot be deleted now (in use) is moved aside and goes at the next restart.
static void deleteOrSchedule(const char* name) {
  if (!fileExists(name, 0) || DeleteFileA(name)) return;
  char aside[NAME_SIZE + 16];
  for (int number = 0;; number++) {
    formatText(aside, "%s.%d.tmp", name, number);
    if (!fileExists(aside, 0)) break;
  }
  if (MoveFileExA(name, aside, 0) && isWideApiAvailable()) MoveFileExA(aside, 0, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void deleteMatches(const char* value) {
  char folder[NAME_SIZE];
  DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return;
  char mask[NAME_SIZE];
  strCopy(mask, folder);
  if (!isSeparator(*pointToLastChar(mask))) strAppend(mask, "\\");
  if (strLength(mask) + strLength(value) >= sizeof mask) return;
  strAppend(mask, value);
  bool wildcards = containsWildcards(value, 0);

  FindFile find;
  find.setMask(mask);
  FindData found;
  while (find.next(&found)) {
    SetFileAttributesA(found.name, 0);
    if (found.isDirectory && isWideApiAvailable() != NT4_MAJOR_VERSION) {
      if (wildcards && isRootFolder(folder)) return;
      deleteTree(found.name);
    }
    deleteOrSchedule(found.name);
  }
}
