#include "extract/existing_files.h"

#include "core/engine_ui.h"
#include "core/error_state.h"
#include "platform/fs.h"
#include "platform/names.h"
#include "platform/text.h"

// name with its name part replaced by part; false when it does not fit.
static bool replaceNamePart(char* out, const char* name, const char* part) {
  size_t folder = pointToName(name) - name;
  if (folder + strLength(part) >= NAME_SIZE) return false;
  copyBytes(out, name, folder);
  strCopy(out + folder, part);
  return true;
}

bool freeShortNameAlias(const char* name, const WideChar* nameW) {
  FindData found;
  if (!FindFile::findOne(name, &found, nameW)) return false;
  const char* longName = pointToName(found.name);
  if (*longName == 0 || found.shortName[0] == 0) return false;
  if (compareNoCase(longName, found.shortName) == 0 || compareNoCase(pointToName(name), found.shortName) != 0)
    return false;

  char interim[NAME_SIZE];
  bool haveInterim = false;
  for (int n = 0; n < 10000 && !haveInterim; n += 123) {
    char part[16];
    formatText(part, "rtmp%d", n);
    haveInterim = replaceNamePart(interim, name, part) && !fileExists(interim, 0);
  }
  char oldName[NAME_SIZE];
  if (!haveInterim || !replaceNamePart(oldName, name, longName) || !renameFile(oldName, interim)) return false;
  // Holding the name while the other file moves back makes it take a new alias.
  File reservation;
  bool reserved = !fileExists(name, nameW) && reservation.create(name, nameW);
  renameFile(interim, oldName);
  if (reserved) {
    reservation.close();
    deleteFile(name, nameW);
  }
  return true;
}

// The prompt's answer letters; anything else (no prompt shown) keeps the file.
enum { ANSWER_YES = 'Y', ANSWER_ALL = 'A', ANSWER_RENAME = 'R', ANSWER_CANCEL = 'C' };

bool createForExtraction(ExtractSettings* settings, File* file, char* name, WideChar* nameW, uint32 dosTime,
                         uint64 size, bool* declined) {
  *declined = false;
  bool aliasTried = false;
  while (fileExists(name, nameW)) {
    if (!aliasTried) {
      aliasTried = true;
      if (freeShortNameAlias(name, nameW)) continue;
    }
    char answer = 0;
    char newName[NAME_SIZE];
    strCopyBounded(newName, name, NAME_SIZE);
    askReplace(&answer, newName, (uint32)size, dosTime);
    if (answer == ANSWER_YES || answer == ANSWER_ALL) break;
    if (answer == ANSWER_CANCEL) stopWithCode(EXIT_USER_BREAK);
    if (answer != ANSWER_RENAME) {
      *declined = true;
      return false;
    }
    // A bare name stays in the entry's folder; a path replaces the whole name.
    if (pointToName(newName) == newName) {
      char renamed[NAME_SIZE];
      if (replaceNamePart(renamed, name, newName)) strCopy(name, renamed);
    } else {
      strCopy(name, newName);
    }
    if (nameW) nameW[0] = 0;
  }
  if (file && file->create(name, nameW)) return true;
  // A read-only file or a missing folder may be what stood in the way.
  clearFileAttributes(name, nameW);
  createPath(name, nameW, true);
  if (file) return file->create(name, nameW);
  return deleteFile(name, nameW);
}
