/*
 * Chooses the language of the engine's texts and progress lines in the console. consoleLanguage
 * reads the locale variables, and useConsoleLanguage records the choice. For English, it also
 * builds a message catalog that maps the key of each of the module's own string-table texts to the
 * English text, so the engine's lookups answer in English. progressText reads the recorded choice
 * to pick its format strings. useConsoleLanguage must run before progressText is relied on,
 * because the default is Chinese.
 */
#include "console_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error_state.h"
#include "crypt/crc32.h"
#include "frontend/localisation.h"
#include "platform/system.h"

namespace {

struct IdText {
  int id;
  const char* text;
};

// Every text of the module's string table; the conversions match the Chinese ones.
const IdText kEnglish[] = {
    {100, "Choose the destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The header of file \"%s\" is damaged"},
    {105, "The archive comment header is damaged"},
    {106, "The archive comment is damaged"},
    {107, "Not enough memory"},
    {108, "Unknown method for %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password?)"},
    {113, "CRC failed in %s"},
    {114, "CRC failed in the packed data of %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in file %s; the disk may be full"},
    {117, "Read error in file %s"},
    {118, "File close error"},
    {119, "A required volume is missing"},
    {120, "The archive format is unknown or the archive is damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is damaged"},
    {125, "Close"},
    {126, "Error"},
    {127, "An error occurred while carrying out the operation.\nSee the message window for details."},
    {128, "bytes"},
    {129, "modified"},
    {130, "The folder cannot be accessed"},
    {131, "Some files could not be created.\nClose all running programs, restart Windows and run this setup "
          "again."},
    {132, "Some setup files are damaged.\nDownload a fresh copy of the setup program or try again."},
    {133, "All files"},
    {150, "Click \"Install\" "},
    {151, "to extract all files "},
    {152, "into the destination folder "},
    {153, "shown above. "},
    {154, "You can type the destination folder "},
    {155, "or choose it with \"Browse\"."},
};

// Indexed by the ProgressLine value. The order matches the enum: EXTRACTING, SKIPPING, TESTING,
// EXTRACTING_FROM, TESTING_FROM.
const char* const kEnglishProgress[] = {"Extracting %s", "Skipping %s", "Testing %s", "Extracting from %s",
                                        "Testing %s"};
const char* const kChineseTesting = "正在测试 %s";

// Stays Chinese until useConsoleLanguage changes it.
ConsoleLanguage chosen = ConsoleLanguage::CHINESE;

// The catalog key of a string-table text: "%08x" of the CRC-32 of "s" and the text.
std::string stringKey(const char* text) {
  // Starting at 0xFFFFFFFF, feeding "s" and then the text, and complementing at the end gives the
  // CRC-32 of the concatenated bytes. Eight hex digits plus the terminating NUL need the nine-byte
  // buffer.
  uint32 crc = crc32Update(0xFFFFFFFF, "s", 1);
  crc = ~crc32Update(crc, text, std::strlen(text));
  char key[9];
  std::snprintf(key, sizeof key, "%08x", crc);
  return key;
}

}  // namespace

ConsoleLanguage consoleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // Only the first non-empty variable counts. LANG=zh_CN.UTF-8 gives Chinese, but LC_ALL=C with
    // the same LANG gives English, because LC_ALL is read first.
    if (value && *value) return std::strncmp(value, "zh", 2) == 0 ? ConsoleLanguage::CHINESE : ConsoleLanguage::ENGLISH;
  }
  return ConsoleLanguage::ENGLISH;
}

const char* englishText(int id) {
  for (const IdText& entry : kEnglish) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

void useConsoleLanguage(ConsoleLanguage language) {
  // Static because messageCatalog keeps a pointer into it after this returns. It is cleared on
  // every call so that a second call replaces the catalog instead of adding to it.
  static std::string catalogText;  // the catalog borrows it for the rest of the run
  chosen = language;
  catalogText.clear();
  if (language == ConsoleLanguage::ENGLISH) {
    for (const IdText& entry : kEnglish) {
      char original[256];
      // The key is computed over the module's own text for the id, not the English one. Ids the
      // module cannot load are skipped. Each entry is key="text" followed by a form feed.
      if (!loadResourceString(entry.id, original, sizeof original)) continue;
      catalogText += stringKey(original) + "=\"" + entry.text + "\"\x0C";
    }
  }
  // Chinese leaves the catalog empty, so text becomes null and length 0.
  messageCatalog.text = catalogText.empty() ? nullptr : catalogText.data();
  messageCatalog.length = (int)catalogText.size();
}

const char* progressText(ProgressLine line) {
  if (chosen == ConsoleLanguage::ENGLISH) return kEnglishProgress[(int)line];
  switch (line) {
    case ProgressLine::EXTRACTING: return loadText(MSG_EXTRACTING);
    case ProgressLine::SKIPPING: return loadText(MSG_SKIPPING);
    case ProgressLine::EXTRACTING_FROM: return loadText(MSG_EXTRACTING_FROM);
    // The two testing lines have no case of their own and fall through to the fixed Chinese format
    // below.
    case ProgressLine::TESTING:
    case ProgressLine::TESTING_FROM: break;
  }
  return kChineseTesting;
}
