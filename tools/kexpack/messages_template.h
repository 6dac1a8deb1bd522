// Message blocks for translators: the ready-to-translate template of every module text,
// and the checks a translated block passes before it goes into an installer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The first line of every message block: the module looks for it in front of the archive.
inline constexpr std::string_view messageBlockMarker = "***messages**";

// What a dialog template of the resource script shows: its name, its caption and the
// texts of its controls in template order (UTF-8, escapes resolved, empty texts left out).
struct DialogTexts {
  std::string name;
  std::string caption;
  std::vector<std::string> controls;
};
std::vector<DialogTexts> parseDialogTexts(std::string_view resourceScript);
// The module's own dialogs, from the resource script built into kexpack.
const std::vector<DialogTexts>& moduleDialogs();

// UTF-8 text as the module sees it under the given ANSI code page (65001 keeps UTF-8);
// characters the code page lacks become '?'. Throws std::runtime_error for an unknown page.
std::string toCodePage(std::string_view utf8, int codePage);

// "%08x" of the CRC-32 of kind + context + text: the key of a translation line.
std::string messageKey(char kind, std::string_view context, std::string_view text);

// The block with one translation line per string-table text and per dialog caption and
// control text, each keyed over its form in codePage; the scale and layout entries are
// present but commented out.
std::string messageTemplate(int codePage);

// Reads a translated block for `kexpack a --messages`; throws std::runtime_error with the
// reason when the module could not use it.
std::string readMessageBlockFile(const std::string& path);

// Puts the block behind the installer module, where the module looks for it; throws
// std::runtime_error when the module is too large for the module's search to reach it.
void appendMessageBlock(std::vector<uint8_t>& module, const std::string& block);

// `kexpack messages ...`. Returns the exit status; throws UsageError for a wrong command line.
struct ParsedArgs;
int runMessagesCommand(const ParsedArgs& parsed);
