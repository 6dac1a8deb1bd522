// Text conversions of the text viewer that need no window: HTML detection and the
// plain-text rendering used when no browser can show a text.
#pragma once
#include "platform/types.h"

// True when the text has "</" with a '>' at offset 2 to 19 from the '<': the one test
// that makes a text HTML.
bool hasClosingTag(const char* text);
// Rewrites a plain text in place as HTML. The buffer must hold 6 * length + 256 bytes.
void plainTextToHtml(char* text);
// A new plain-text rendering of an HTML or plain text (freed with memFree); null when
// memory is exhausted.
char* htmlToPlainText(const char* text);
