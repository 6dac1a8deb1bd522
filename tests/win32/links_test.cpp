// Links below the destination under Wine. run.sh makes them on the Unix side (Wine
// shows a link to a folder as a reparse point, a link to a file as that file, a
// dangling link as nothing) and names the fixture in KEXLINKS: dest\ holds the links
// linkdir, linkempty, linkfile, linkfile2 and dangling, outside\ what they lead to.
#include <windows.h>

#include "harness.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/text.h"

static bool exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

static const char* outsideName(const char* outside, const char* relative, char* out) {
  formatText(out, "%s\\%s", outside, relative);
  return out;
}

static bool hasText(const char* name, const char* text) {
  File file;
  char buffer[32] = {0};
  return file.open(name, 0) && file.read(buffer, sizeof buffer - 1) == (int)strLength(text) && strEqual(buffer, text);
}

static bool createWithText(const char* name, const WideChar* nameW, const char* text) {
  File file;
  return file.create(name, nameW) && file.write(text, strLength(text)) && file.close();
}

void testLinks() {
  char fixture[NAME_SIZE], saved[NAME_SIZE], dest[NAME_SIZE], outside[NAME_SIZE], name[NAME_SIZE];
  bool named = GetEnvironmentVariableA("KEXLINKS", fixture, NAME_SIZE) - 1 < NAME_SIZE - 32;
  CHECK(named);
  if (!named) return;
  formatText(dest, "%s\\dest", fixture);
  formatText(outside, "%s\\outside", fixture);
  GetCurrentDirectoryA(NAME_SIZE, saved);
  CHECK(SetCurrentDirectoryA(dest));

  // A folder link is a plain item, and nothing below it can be reached.
  CHECK((GetFileAttributesA("linkdir") & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  uint32 link = getFileAttributes("linkdir", 0);
  CHECK(link != ATTR_INVALID && !isDirectoryAttributes(link));
  CHECK(getFileAttributes("linkdir\\inside.txt", 0) == ATTR_INVALID);
  File file;
  CHECK(!file.create("linkdir\\evil.txt", 0));
  CHECK(GetLastError() == ERROR_ACCESS_DENIED);
  static const WideChar wide[] = {'l', 'i', 'n', 'k', 'd', 'i', 'r', '\\', 0x4E2D, '.', 't', 'x', 't', 0};
  CHECK(!file.create("linkdir\\\xD6\xD0.txt", wide));
  CHECK(!file.create("linkdir\\\xD6\xD0.txt", 0));
  CHECK(createDirectory("linkdir\\sub", 0, 0) != 0);
  CHECK(!createPath("linkdir\\a\\b", 0, false));
  CHECK(!setFileAttributes("linkdir", 0, ATTR_READONLY));
  CHECK(!setFileAttributes("linkdir\\inside.txt", 0, ATTR_READONLY));
  CHECK(!deleteFile("linkdir\\inside.txt", 0));
  CHECK(!renameFile("linkdir\\inside.txt", "moved.txt"));
  TimeRecord time = {2001, 2, 3, 4, 5, 6, 0, 0, 0};
  CHECK(!setDirectoryTimes("linkdir", &time, 0, 0));
  // Wine's RemoveDirectory would remove the folder the link leads to when it is empty.
  CHECK(!deleteFile("linkempty", 0));
  CHECK(exists("linkempty") && exists(outsideName(outside, "empty", name)));
  CHECK(!exists(outsideName(outside, "dir\\evil.txt", name)) && !exists(outsideName(outside, "dir\\sub", name)));
  CHECK(hasText(outsideName(outside, "dir\\inside.txt", name), "inside"));
  CHECK(!exists(outsideName(outside, "dir\\a", name)));

  // A file link or a dangling link is replaced by the new file; its target stays as it was.
  CHECK(createWithText("linkfile", 0, "new"));
  CHECK(hasText("linkfile", "new"));
  CHECK(hasText(outsideName(outside, "target.txt", name), "outside"));
  CHECK(createWithText("dangling", 0, "new"));
  CHECK(hasText("dangling", "new"));
  CHECK(!exists(outsideName(outside, "missing.txt", name)));
  CHECK(deleteFile("linkfile2", 0));
  CHECK(!exists("linkfile2"));
  CHECK(hasText(outsideName(outside, "target2.txt", name), "outside"));

  // Real items keep their behaviour: replaced in place, read-only ones refused.
  CHECK(createWithText("plain.txt", 0, "one"));
  CHECK(createWithText("plain.txt", 0, "two") && hasText("plain.txt", "two"));
  CHECK(setFileAttributes("plain.txt", 0, ATTR_READONLY));
  CHECK(!file.create("plain.txt", 0) && !deleteFile("plain.txt", 0));
  CHECK(hasText("plain.txt", "two"));
  CHECK(clearFileAttributes("plain.txt", 0) && deleteFile("plain.txt", 0) && !exists("plain.txt"));
  CHECK(createDirectory("real", 0, 0) == 0 && !file.create("real", 0) && !deleteFile("real", 0));
  CHECK(isDirectoryAttributes(getFileAttributes("real", 0)));
  SetCurrentDirectoryA(saved);
}
