// Code page 936 rules, the system's text calls, resources, environment and the runtime support.
#include <windows.h>

#include "core/error_state.h"
#include "harness.h"
#include "platform/failure.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/text.h"

// U+661E in GBK is 95 5C: its trail byte is a backslash.
#define TRAIL_5C "\x95\x5C"

void testDbcsNames() {
  CHECK(strEqual(pointToName("dir\\" TRAIL_5C), TRAIL_5C));
  CHECK(strEqual(pointToName(TRAIL_5C "x.txt"), TRAIL_5C "x.txt"));
  CHECK(findLastCharMb("a" TRAIL_5C "b", '\\') == 0);
  CHECK(strEqual(pointToLastChar("ab" TRAIL_5C), TRAIL_5C));
  char safe[] = TRAIL_5C "\\..\\x";
  CHECK(strEqual(toSafeRelative(safe, 0), "x"));
  char kept[] = "a\\" TRAIL_5C ".txt";
  CHECK(strEqual(toSafeRelative(kept, 0), kept));
  WideChar wide[8];
  CHECK(ansiToWide(TRAIL_5C, wide, 8) && wide[0] == 0x661E && wide[1] == 0);
}

void testDbcsCreatePath() {
  char saved[NAME_SIZE], base[NAME_SIZE];
  GetCurrentDirectoryA(NAME_SIZE, saved);
  CreateDirectoryA(scratchName("dbcs", base), NULL);
  SetCurrentDirectoryA(base);
  CHECK(createPath("d\\" TRAIL_5C "x\\e", 0, false));
  CHECK(isDirectoryAttributes(getFileAttributes("d\\" TRAIL_5C "x\\e", 0)));
  // Splitting at the trail byte would have made a folder named by the lead byte alone.
  FindFile find;
  find.setMask("d\\*");
  FindData data;
  int entries = 0;
  while (find.next(&data)) {
    entries++;
    CHECK(strEqual(pointToName(data.name), TRAIL_5C "x"));
  }
  CHECK(entries == 1);
  SetCurrentDirectoryA(saved);
}

void testTextCalls() {
  CHECK(toUpperOem(0x69) == 0x49);
  CHECK(toUpperOem('a') == 'A');
  CHECK(toUpperOem('1') == '1');
  char text[1024];
  CHECK(formatText(text, "%s-%d-%u", "x", -5, 7u) == 6 && strEqual(text, "x--5-7"));
  CHECK(compareNoCase("ABC", "abc") == 0);
  CHECK(compareNoCase("abc", "abd") != 0);
  CHECK(compareNoCaseN("abcX", "ABCy", 3) == 0);
  CHECK(wildcardMatch("*.TXT", "a.txt", false));
  CHECK(!wildcardMatch("*.TXT", "a.txt", true));
  CHECK(matchMask("dir\\*.txt", "DIR\\a.txt", 4, false));
  CHECK(!matchMask("*", "__KEX_x", 4, false));

  char gbk[64];
  static const WideChar chinese[] = {0x4E2D, 0x6587, 0};
  CHECK(wideToAnsi(chinese, gbk, sizeof gbk) && strEqual(gbk, "\xD6\xD0\xCE\xC4"));
  char oem[64], ansi[64];
  CHECK(ansiToOem("abc", oem) && oemToAnsi(oem, ansi) && strEqual(ansi, "abc"));
  char full[NAME_SIZE];
  CHECK(fullPathName("x\\..\\y", full) && full[1] == ':' && strEqual(pointToName(full), "y"));
}

void testResourceStrings() {
  // Text 116 through LoadStringA in code page 936.
  CHECK(strEqual(loadText(MSG_WRITE_ERROR),
                 "\xce\xc4\xbc\xfe %s \xd0\xb4\xc8\xeb\xb4\xed\xce\xf3\xa1\xa3\xb4\xc5\xc5\xcc\xbf\xc9\xc4\xdc\xd2\xd1\xc2\xfa"));
  CHECK(*loadText(MSG_SEEK_ERROR) == 0);
  recordedUi.errorLines = 0;
  reportOpenError(0, "a.txt");
  CHECK(recordedUi.errorLines == 1);
  CHECK(strEqual(pointToLastChar(recordedUi.lastError), "t"));
  recordedUi.retryWrite = true;
  SetLastError(112);
  CHECK(askRetryFailedWrite("f.bin"));
  CHECK(GetLastError() == 112);
}

void testEnvironment() {
  CHECK(setEnvironment("KEXWINTEST", "value"));
  char out[64];
  expandEnvironment("%KEXWINTEST%-%KEXNOSUCHNAME%", out, sizeof out);
  CHECK(strEqual(out, "value-%KEXNOSUCHNAME%"));
  char small[5];
  expandEnvironment("%KEXWINTEST%-long", small, sizeof small);
  CHECK(strEqual(small, "valu"));
  // Wine updates the tick count from its server: under load it may lag a sleep,
  // but it must advance.
  uint32 start = tickCount();
  for (int i = 0; i < 100 && tickCount() - start < 10; i++) Sleep(20);
  CHECK(tickCount() - start >= 10);
}

// Called through pointers so that the compiler cannot expand them inline.
static void* (*volatile copyFn)(void*, const void*, size_t) = memcpy;
static void* (*volatile moveFn)(void*, const void*, size_t) = memmove;
static void* (*volatile setFn)(void*, int, size_t) = memset;
static int (*volatile compareFn)(const void*, const void*, size_t) = memcmp;

struct Counted {
  virtual ~Counted() { destroyed++; }
  static int destroyed;
  char payload[40];
};
int Counted::destroyed;

void testRuntime() {
  char buffer[16];
  copyFn(buffer, "abcdefgh", 9);
  CHECK(strEqual(buffer, "abcdefgh"));
  moveFn(buffer + 2, buffer, 6);
  CHECK(strEqual(buffer, "ababcdef"));
  copyFn(buffer, "abcdefgh", 9);
  moveFn(buffer, buffer + 2, 6);
  CHECK(strEqual(buffer, "cdefghgh"));
  setFn(buffer, 'z', 3);
  CHECK(buffer[0] == 'z' && buffer[2] == 'z' && buffer[3] == 'f');
  CHECK(compareFn("abc", "abd", 3) < 0 && compareFn("abd", "abc", 3) > 0 && compareFn("abc", "abc", 3) == 0);

  Counted* single = new Counted;
  Counted* many = new Counted[3];
  CHECK(single && many);
  delete single;
  delete[] many;
  CHECK(Counted::destroyed == 4);

  GrowArray<int> array;
  array.init();
  for (int i = 0; i < 33; i++) array.push(i);
  CHECK(array.capacity == 72 && array.items[32] == 32);
  array.release();

  // Built without stack probes: frames past the guard page are safe only when the
  // link commits the whole stack up front.
  const byte* image = (const byte*)GetModuleHandleA(0);
  const IMAGE_NT_HEADERS32* headers = (const IMAGE_NT_HEADERS32*)(image + ((const IMAGE_DOS_HEADER*)image)->e_lfanew);
  CHECK(headers->OptionalHeader.SizeOfStackCommit == headers->OptionalHeader.SizeOfStackReserve);
}
