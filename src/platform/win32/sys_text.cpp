// The system's code pages, case rules and formatter.
#include <windows.h>

#include "platform/sys.h"

// Read once: platform id -1 means not yet asked.
static struct {
  int platformId;
  int majorVersion;
} platformCache = {-1, 0};

// The first call asks the system once and caches the answer; platformId is set to 0 before the
// query, so a failed query is cached too and never retried. The result is the major version on
// NT-family systems and 0 on any other.
int isWideApiAvailable() {
  if (platformCache.platformId < 0) {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
    platformCache.platformId = 0;
    if (GetVersionExA(&info)) {
      platformCache.platformId = (int)info.dwPlatformId;
      platformCache.majorVersion = (int)info.dwMajorVersion;
    }
  }
  return platformCache.platformId == VER_PLATFORM_WIN32_NT ? platformCache.majorVersion : 0;
}

void initDbcsTable() {
  CPINFO info;
  // A code page whose characters can take more than one byte turns on lead-byte handling; the
  // table gets one entry for each of the 256 byte values.
  dbcsEnabled = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  for (int i = 0; i < 256; i++) dbcsLeadByte[i] = IsDBCSLeadByte((BYTE)i) != 0;
}

// A source length of -1 converts through the terminator; the result is false when the conversion
// fails, including when dst is too short.
bool ansiToWide(const char* src, WideChar* dst, int dstUnits) {
  return MultiByteToWideChar(CP_ACP, 0, src, -1, (LPWSTR)dst, dstUnits) != 0;
}

bool wideToAnsi(const WideChar* src, char* dst, int dstBytes) {
  return WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)src, -1, dst, dstBytes, NULL, NULL) != 0;
}

bool wideToUtf8(const WideChar* src, char* dst, int dstBytes) {
  return WideCharToMultiByte(CP_UTF8, 0, (LPCWSTR)src, -1, dst, dstBytes, NULL, NULL) != 0;
}

// strLength(src) + 1 makes the terminator part of the converted bytes.
bool oemToAnsi(const char* src, char* dst) { return OemToCharBuffA(src, dst, strLength(src) + 1) != 0; }

bool ansiToOem(const char* src, char* dst) { return CharToOemBuffA(src, dst, strLength(src) + 1) != 0; }

// A pointer whose high word is zero makes CharUpperA convert the single character in its low word
// and return it the same way.
int sysCharUpper(int c) { return (byte)(DWORD_PTR)CharUpperA((LPSTR)(DWORD_PTR)(byte)c); }

byte toUpperOem(byte c) {
  if (c == 'i') return 'I';
  char text[2] = {(char)c, 0};
  OemToCharBuffA(text, text, 1);
  text[0] = (char)sysCharUpper((byte)text[0]);
  CharToOemBuffA(text, text, 1);
  return (byte)text[0];
}

int sysCompareNoCase(const char* a, int lengthA, const char* b, int lengthB) {
  // CompareStringA returns 1, 2 or 3 for less, equal or greater, so this gives -1, 0 or 1; a
  // failed call returns 0 and so gives -2.
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lengthA, b, lengthB) - 2;
}

int formatTextV(char* dst, const char* format, va_list args) { return wvsprintfA(dst, format, args); }
