// Directory scanning over the system's find-first/find-next calls.
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/sys.h"
#include "platform/system.h"
#include "platform/text.h"

// Both masks start empty, so next returns false until a mask is set, and no search handle is held
// until the first call to next.
FindFile::FindFile() : firstCall(true), handle(SYS_NO_SEARCH) {
  maskA[0] = 0;
  maskW[0] = 0;
}

// Releases a search that next left open, which happens whenever the caller stops before the
// entries run out.
FindFile::~FindFile() {
  if (handle != SYS_NO_SEARCH) sysFindClose(handle);
}

void FindFile::setMask(const char* mask) {
  // The mask is cut to NAME_SIZE, and firstCall makes the next call to next start a new search
  // instead of continuing the old handle.
  strCopyBounded(maskA, mask, NAME_SIZE);
  // A wide mask already set by setMaskW is kept; otherwise one is converted from the ANSI mask, or
  // left empty when conversion fails, in which case findEntry converts again from maskA.
  if (maskW[0] == 0 && !ansiToWide(maskA, maskW, NAME_SIZE)) maskW[0] = 0;
  firstCall = true;
}

void FindFile::setMaskW(const WideChar* mask) {
  wideCopyN(maskW, mask, NAME_SIZE);
  // wideCopyN may leave no terminator when the mask fills all NAME_SIZE units, so the last unit is
  // forced to 0.
  maskW[NAME_SIZE - 1] = 0;
  // The ANSI mask is always refreshed, because next stops at once when maskA is empty.
  if (!wideToAnsi(maskW, maskA, NAME_SIZE)) maskA[0] = 0;
  firstCall = true;
}

// out = the directory part of search followed by found, cut to NAME_SIZE units.
template <class Char>
static void joinFoundName(const Char* search, const Char* namePart, const Char* found, Char* out) {
  // Example: search "dir\*.txt" with namePart at "*.txt" and found "a.txt" gives "dir\a.txt". Both
  // loops stop at NAME_SIZE - 1, so the terminator always fits.
  size_t length = 0;
  for (const Char* p = search; p < namePart && length < NAME_SIZE - 1; p++) out[length++] = *p;
  for (const Char* p = found; *p && length < NAME_SIZE - 1; p++) out[length++] = *p;
  out[length] = 0;
}

// Starts a search (no handle) or continues it and fills data with the entry found.
static intptr_t findEntry(intptr_t search, const WideChar* maskW, const char* maskA, FindData* data) {
  SysFindEntry entry;
  bool starting = search == SYS_NO_SEARCH;
  bool wide = isWideApiAvailable() != 0;
  if (wide) {
    WideChar converted[NAME_SIZE];
    const WideChar* mask = maskW;
    // With no wide mask, the ANSI one is converted so the wide call still gets a pattern; the ANSI
    // branch below does the reverse.
    if (!mask || !*mask) {
      if (!ansiToWide(maskA ? maskA : "", converted, NAME_SIZE)) converted[0] = 0;
      mask = converted;
    }
    search = starting ? sysFindFirst(0, mask, &entry) : (sysFindNext(search, &entry) ? search : SYS_NO_SEARCH);
    if (search == SYS_NO_SEARCH) {
      uint32 error = getLastError();
      // On a first call, a missing file or path counts as an empty search rather than an error. On
      // a later call, only the end of the list is not an error. Since next and findOne return
      // false in both cases, data->error is what tells them apart.
      data->error = starting ? error != SYS_ERROR_FILE_NOT_FOUND && error != SYS_ERROR_PATH_NOT_FOUND &&
                                   error != SYS_ERROR_NO_MORE_FILES
                             : error != SYS_ERROR_NO_MORE_FILES;
      return SYS_NO_SEARCH;
    }
    // The system returns only the name part, so the mask's directory is put in front of it.
    joinFoundName(mask, (const WideChar*)pointToNameW(mask), (const WideChar*)entry.nameW, data->nameW);
    if (!wideToAnsi(data->nameW, data->name, NAME_SIZE)) data->name[0] = 0;
  } else {
    char converted[NAME_SIZE];
    const char* mask = maskA;
    if (!mask || !*mask) {
      if (!wideToAnsi(wideOrEmpty(maskW), converted, NAME_SIZE)) converted[0] = 0;
      mask = converted;
    }
    search = starting ? sysFindFirst(mask, 0, &entry) : (sysFindNext(search, &entry) ? search : SYS_NO_SEARCH);
    if (search == SYS_NO_SEARCH) {
      uint32 error = getLastError();
      data->error = starting ? error != SYS_ERROR_FILE_NOT_FOUND && error != SYS_ERROR_PATH_NOT_FOUND
                             : error != SYS_ERROR_NO_MORE_FILES;
      return SYS_NO_SEARCH;
    }
    joinFoundName(mask, (const char*)pointToName(mask), (const char*)entry.name, data->name);
    if (!ansiToWide(data->name, data->nameW, NAME_SIZE)) data->nameW[0] = 0;
  }
  data->size = entry.size;
  data->attributes = entry.attributes;
  strCopyBounded(data->shortName, entry.shortName, sizeof entry.shortName);
  data->creationRaw = entry.creation;
  data->accessRaw = entry.access;
  data->modificationRaw = entry.modification;
  timeFromFileTime(&data->modification, entry.modification);
  timeFromFileTime(&data->creation, entry.creation);
  timeFromFileTime(&data->access, entry.access);
  data->dosTime = packDosTime(&data->modification);
  // A non-empty wide name always means a name that needs the wide form.
  if (wide ? isPlainAsciiW(data->nameW) : isPlainAscii(data->name)) data->nameW[0] = 0;
  return search;
}

// Only the name part is checked: "." and ".." match, while ".a" or "..x" do not.
static bool isDotEntry(const char* name) {
  const char* part = pointToName(name);
  return part[0] == '.' && (part[1] == 0 || (part[1] == '.' && part[2] == 0));
}

bool FindFile::next(FindData* data) {
  data->error = false;
  // An empty ANSI mask means no mask was set: the result is false with no error.
  if (maskA[0] == 0) return false;
  do {
    // Repeats until an entry other than "." or ".." is found, so callers never see those two.
    if (firstCall) {
      if (handle != SYS_NO_SEARCH) sysFindClose(handle);
      handle = findEntry(SYS_NO_SEARCH, maskW, maskA, data);
      if (handle == SYS_NO_SEARCH) return false;
    } else if (findEntry(handle, maskW, maskA, data) == SYS_NO_SEARCH) {
      return false;
    }
    data->isDirectory = isDirectoryAttributes(data->attributes);
    firstCall = false;
  } while (isDotEntry(data->name));
  return true;
}

bool FindFile::findOne(const char* nameA, FindData* data, const WideChar* nameW) {
  data->error = false;
  // A name with wildcards is refused, so only one named item is looked up, and its search handle
  // is closed at once.
  if (containsWildcards(nameA, nameW)) return false;
  intptr_t search = findEntry(SYS_NO_SEARCH, nameW, nameA, data);
  if (search == SYS_NO_SEARCH) return false;
  sysFindClose(search);
  data->isDirectory = isDirectoryAttributes(data->attributes);
  return true;
}
