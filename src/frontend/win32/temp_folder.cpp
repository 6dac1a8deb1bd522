// Temp mode: a fresh folder under the user's temp folder, made at Install and removed
// at the end of the run.
#include "frontend/script_actions.h"
#include "frontend/win32/frontend.h"

#include <shellapi.h>

#include "platform/names.h"
#include "platform/text.h"
#include "resources/resource_ids.h"

static const char TEMP_PREFIX[] = "KexSFX";
enum { TEMP_PREFIX_LENGTH = sizeof TEMP_PREFIX - 1, QUESTION_SIZE = 2048, MAX_TEMP_NUMBER = 0x7FFFFFFF };

// name = temp folder + prefix + number; false when the temp folder is unknown.
static bool tempFolderName(int number, char* name) {
  char root[NAME_SIZE];
  DWORD length = GetTempPathA(sizeof root, root);
  if (length == 0 || length >= sizeof root - 1) return false;
  if (!isSeparator(*pointToLastChar(root))) strAppend(root, "\\");
  formatText(name, "%s%s%d", root, TEMP_PREFIX, number);
  return true;
}

// The question of TempMode: "question@title", or the items question,title.
static void askTempQuestion(HWND dialog, const char* value, const ScriptItem* items) {
  char question[QUESTION_SIZE + 1];
  const char* source = items[0];
  const char* title = "";
  char before[SCRIPT_LINE_SIZE];
  const char* at = strFindChar(value, ',') == 0 ? findCharMb(value, '@') : 0;
  if (at != 0 && at[1] != 0) {
    strCopyBounded(before, value, at - value + 1);
    source = before;
    title = at + 1;
  } else {
    title = items[1];
  }
  size_t length = 0;
  for (const char* p = source; *p && length < QUESTION_SIZE;) {
    if (p[0] == '\\' && (p[1] == '\\' || p[1] == 'n')) {
      question[length++] = p[1] == 'n' ? '\n' : '\\';
      p += 2;
      continue;
    }
    const char* next = stepChar(p);
    if (length + (next - p) > QUESTION_SIZE) break;
    while (p < next) question[length++] = *p++;
  }
  question[length] = 0;
  if (MessageBoxA(dialog, question, title, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    moduleState.tempDeclined = 1;
    moduleState.stopState = STOP_CANCEL_REQUESTED;
    EndDialog(dialog, 1);
  }
}

void prepareTempFolder(void* dialog, const char* value, const ScriptItem* items) {
  char name[NAME_SIZE + 16];
  for (int number = 0; number < MAX_TEMP_NUMBER; number++) {
    if (!tempFolderName(number, name)) return;
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) break;
  }
  SetDlgItemTextA((HWND)dialog, IDC_START_DESTINATION, name);
  if (value[0] != 0 && !moduleState.silentFromCommandLine) askTempQuestion((HWND)dialog, value, items);
}

// The name proposed before may have been taken since, by anyone: only a folder this
// run creates itself is used.
bool createTempFolder(HWND dialog, char* destination) {
  char name[NAME_SIZE + 16];
  for (int number = 0; number < MAX_TEMP_NUMBER; number++) {
    if (!tempFolderName(number, name) || strLength(name) >= NAME_SIZE) return false;
    if (CreateDirectoryA(name, 0)) {
      strCopy(destination, name);
      SetDlgItemTextA(dialog, IDC_START_DESTINATION, name);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// SHFileOperationA wants a list ending in two NULs.
bool deleteTree(const char* path) {
  char list[NAME_SIZE + 1];
  strCopyBounded(list, path, NAME_SIZE);
  list[strLength(list) + 1] = 0;
  SHFILEOPSTRUCTA operation;
  fillBytes(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = list;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationA(&operation) == 0;
}

void removeTempFolder() {
  char current[NAME_SIZE];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0 || length >= sizeof current) return;
  if (moduleState.tempDeclined) return;
  // Whatever the current folder has become, nothing but a temp-mode folder goes.
  if (compareNoCaseN(pointToName(current), TEMP_PREFIX, TEMP_PREFIX_LENGTH) != 0) return;
  SetCurrentDirectoryA("..");
  deleteTree(current);
}
