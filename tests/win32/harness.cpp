// Entry point, test table and result line of kexsfx_wintests.exe.
#include "harness.h"

#include <windows.h>

#include "core/error_state.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/text.h"

// Runs the Windows test functions from testEntry in table order, counts passed and failed tests,
// prints a summary and exits with 1 if any test failed. Failures reach checkThat, which prints a
// FAIL line with the current test name and marks the test failed without stopping it. Before the
// table runs, testEntry creates a fresh scratch folder under the temp path. scratchName and
// scratchNameW put that folder in front of relative names, and removeTree deletes it at the end. A
// command line containing --stop diverts to runStopChild before any of this.
void testCodePage();
void testFiles();
void testDeleteOnDestroy();
void testCloseAll();
void testFileTable();
void testWideNames();
void testAttributes();
void testFindFile();
void testCreatePath();
void testDirectoryResults();
void testTimes();
void testDbcsNames();
void testDbcsCreatePath();
void testTextCalls();
void testResourceStrings();
void testEnvironment();
void testRuntime();
void testLinks();
void testStopDeletesUnfinishedFiles();
void testCryptPaths();
void testViewerSiteInterfaces();
void testDocumentInUtf8();
void testShowTextFallsBack();
void runStopChild(const char* name);

static const struct {
  const char* name;
  void (*run)();
} tests[] = {
    {"code page", testCodePage},
    {"files", testFiles},
    {"delete on destroy", testDeleteOnDestroy},
    {"closeAll", testCloseAll},
    {"file table", testFileTable},
    {"wide names", testWideNames},
    {"attributes", testAttributes},
    {"FindFile", testFindFile},
    {"createPath", testCreatePath},
    {"createDirectory results", testDirectoryResults},
    {"times", testTimes},
    {"links", testLinks},
    {"DBCS names", testDbcsNames},
    {"DBCS createPath", testDbcsCreatePath},
    {"text calls", testTextCalls},
    {"resource strings", testResourceStrings},
    {"environment", testEnvironment},
    {"runtime", testRuntime},
    {"stopWithCode", testStopDeletesUnfinishedFiles},
    {"crypt paths", testCryptPaths},
    {"viewer site", testViewerSiteInterfaces},
    {"viewer document in UTF-8", testDocumentInUtf8},
    {"viewer falls back to plain text", testShowTextFallsBack},
};

// Set by testEntry before each test. checkThat reads both to label the failure and record it.
static const char* currentTest;
static bool currentFailed;
// The scratch folder path, filled once in testEntry. scratchName is only meaningful after that.
static char scratch[NAME_SIZE];

void writeOut(const char* text) {
  DWORD written;
  // Writes the bytes to standard output as given and adds no line break, so callers include \r\n.
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)strLength(text), &written, NULL);
}

bool checkThat(bool ok, const char* expression, const char* file, int line) {
  if (!ok) {
    char text[1024];
    formatText(text, "FAIL %s: %s (%s:%d)\r\n", currentTest, expression, pointToName(file), line);
    writeOut(text);
    currentFailed = true;
  }
  return ok;
}

const char* scratchName(const char* relative, char* out) {
  // No length check is made, so the scratch path plus relative must fit the caller's NAME_SIZE
  // buffer.
  formatText(out, "%s\\%s", scratch, relative);
  return out;
}

const WideChar* scratchNameW(const WideChar* relative, WideChar* out) {
  // The ANSI scratch path is converted to wide first, then the separator and the relative name are
  // appended.
  ansiToWide(scratch, out, NAME_SIZE);
  static const WideChar separator[] = {'\\', 0};
  wideAppend(out, separator);
  wideAppend(out, relative);
  return out;
}

bool writeTextFile(const char* name, const char* text) {
  HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written;
  bool ok = WriteFile(h, text, (DWORD)strLength(text), &written, NULL) != 0;
  // Returns true only when both the write and the close succeed.
  return CloseHandle(h) && ok;
}

// Removes a folder with everything in it (read-only files included).
static void removeTree(const char* folder) {
  char mask[NAME_SIZE];
  formatText(mask, "%s\\*", folder);
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(mask, &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // The . and .. entries are skipped so the recursion stays inside the folder.
      if (strEqual(found.cFileName, ".") || strEqual(found.cFileName, "..")) continue;
      char path[NAME_SIZE];
      formatText(path, "%s\\%s", folder, found.cFileName);
      // Attributes are reset to normal first, because a read-only file would refuse deletion.
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(path);
      else
        DeleteFileA(path);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  // Wide-only names are not reachable through the ANSI calls: try the wide ones too.
  WideChar maskW[NAME_SIZE];
  ansiToWide(mask, maskW, NAME_SIZE);
  WIN32_FIND_DATAW foundW;
  h = FindFirstFileW((LPCWSTR)maskW, &foundW);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      WideChar path[NAME_SIZE];
      ansiToWide(folder, path, NAME_SIZE);
      static const WideChar separator[] = {'\\', 0};
      wideAppend(path, separator);
      wideAppend(path, (const WideChar*)foundW.cFileName);
      // The wide pass deletes only files, resetting each one's attributes first.
      if (!(foundW.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW((LPCWSTR)path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((LPCWSTR)path);
      }
    } while (FindNextFileW(h, &foundW));
    FindClose(h);
  }
  SetFileAttributesA(folder, FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(folder);
}

// "--stop NAME": the child run of the stopWithCode test.
static const char* stopChildArgument(const char* commandLine) {
  for (const char* p = commandLine; *p; p++)
    if (strEqualN(p, "--stop ", 7)) return p + 7;
  return 0;
}

extern "C" void __stdcall testEntry() {
  initDbcsTable();
  const char* stopName = stopChildArgument(GetCommandLineA());
  if (stopName) runStopChild(stopName);

  char temp[NAME_SIZE];
  // Keeps 64 characters of NAME_SIZE free for the kexwintests suffix that is appended next.
  GetTempPathA(NAME_SIZE - 64, temp);
  // The tick count gives each run its own folder, for example kexwintests123456.
  formatText(scratch, "%skexwintests%u", temp, GetTickCount());
  CreateDirectoryA(scratch, NULL);

  int passed = 0, failed = 0;
  for (const auto& test : tests) {
    currentTest = test.name;
    currentFailed = false;
    test.run();
    // A test counts as failed if any check inside it failed.
    currentFailed ? failed++ : passed++;
  }
  removeTree(scratch);
  char summary[64];
  formatText(summary, "%d passed, %d failed\r\n", passed, failed);
  writeOut(summary);
  ExitProcess(failed ? 1 : 0);
}
