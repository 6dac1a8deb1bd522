// Names and texts from an archive as they may be shown on a terminal: a name is
// data from a stranger, and control characters in it would move the cursor, erase
// what was printed or retitle the window.
#pragma once
#include <string>
#include <string_view>

// C0 and C1 controls, DEL, bidirectional and invisible format characters and
// bytes that are not UTF-8 come out as \xHH or \u{HHHH}; a backslash stays as it
// is. keepLines leaves line feeds and tabs (and drops the CR of a CR LF).
std::string printable(std::string_view text, bool keepLines = false);
