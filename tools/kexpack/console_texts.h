// The language of kexpack's console: the engine's messages and the progress lines
// of x, t and l in English, or in Chinese as the installer module has them.
#pragma once

enum class ConsoleLanguage { ENGLISH, CHINESE };

// From LC_ALL, LC_MESSAGES and LANG (the first one set): Chinese for zh_*, else English.
ConsoleLanguage consoleLanguage();

// Makes the engine's loadText answer in the language: English comes in through the
// message catalog, keyed like a translator's block; Chinese is the string table itself.
void useConsoleLanguage(ConsoleLanguage language);

enum class ProgressLine { EXTRACTING, SKIPPING, TESTING, EXTRACTING_FROM, TESTING_FROM };
// A printf format with one %s (the name) in the language chosen last.
const char* progressText(ProgressLine line);

// The English text of a string-table id, or null when there is none.
const char* englishText(int id);
