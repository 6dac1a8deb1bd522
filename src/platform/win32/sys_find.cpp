// Directory search over the system's find calls.
#include <windows.h>

#include "platform/sys.h"

// The two 32-bit halves make one 64-bit FileTime.
static FileTime joinFileTime(const FILETIME& t) { return ((FileTime)t.dwHighDateTime << 32) | t.dwLowDateTime; }

// A template serves both the wide and the ANSI find data, since their field names are the same.
template <class FindDataT>
static void fillCommon(const FindDataT& found, SysFindEntry* entry) {
  entry->size = ((uint64)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  entry->attributes = found.dwFileAttributes;
  entry->creation = joinFileTime(found.ftCreationTime);
  entry->access = joinFileTime(found.ftLastAccessTime);
  entry->modification = joinFileTime(found.ftLastWriteTime);
}

// Wide results fill only nameW and leave name empty. If the short name cannot convert to ANSI, it
// is left empty.
static void fillWide(const WIN32_FIND_DATAW& found, SysFindEntry* entry) {
  fillCommon(found, entry);
  wideCopyN(entry->nameW, (const WideChar*)found.cFileName, MAX_PATH);
  // Forces the last unit to zero so a full-length name is still terminated.
  entry->nameW[MAX_PATH - 1] = 0;
  entry->name[0] = 0;
  if (!wideToAnsi((const WideChar*)found.cAlternateFileName, entry->shortName, sizeof entry->shortName))
    entry->shortName[0] = 0;
}

// ANSI results fill only name and leave nameW empty.
static void fillAnsi(const WIN32_FIND_DATAA& found, SysFindEntry* entry) {
  fillCommon(found, entry);
  strCopyBounded(entry->name, found.cFileName, MAX_PATH);
  entry->nameW[0] = 0;
  strCopyBounded(entry->shortName, found.cAlternateFileName, sizeof entry->shortName);
}

// The entry is filled only when the search opens; a failure comes back as SYS_NO_SEARCH.
intptr_t sysFindFirst(const char* maskA, const WideChar* maskW, SysFindEntry* entry) {
  HANDLE h;
  if (maskW) {
    WIN32_FIND_DATAW found;
    h = FindFirstFileW((LPCWSTR)maskW, &found);
    if (h != INVALID_HANDLE_VALUE) fillWide(found, entry);
  } else {
    WIN32_FIND_DATAA found;
    h = FindFirstFileA(maskA, &found);
    if (h != INVALID_HANDLE_VALUE) fillAnsi(found, entry);
  }
  return h == INVALID_HANDLE_VALUE ? SYS_NO_SEARCH : (intptr_t)h;
}

// A search goes on in the form it started in, which the wide rule fixes for the process.
bool sysFindNext(intptr_t search, SysFindEntry* entry) {
  // The entry is overwritten only when another match is found. False means the end of the search
  // or an error.
  if (isWideApiAvailable()) {
    WIN32_FIND_DATAW found;
    if (!FindNextFileW((HANDLE)search, &found)) return false;
    fillWide(found, entry);
  } else {
    WIN32_FIND_DATAA found;
    if (!FindNextFileA((HANDLE)search, &found)) return false;
    fillAnsi(found, entry);
  }
  return true;
}

void sysFindClose(intptr_t search) { FindClose((HANDLE)search); }
