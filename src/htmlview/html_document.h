// The document the browser loads from memory, and the system rules around it.
#pragma once
#include "platform/types.h"

// The browser is refused on the NT family before version 5.
bool browserAllowed(uint32 platformId, uint32 majorVersion);
// Every system declares UTF-8 but the non-NT ones before build 1998.
bool declaresUtf8(uint32 platformId, uint32 buildNumber);

// Bytes the document buffer of a text takes.
inline size_t documentSize(size_t textLength) { return 6 * textLength + 256; }
// Writes the document for text into a zero-filled buffer of documentSize bytes. With
// declareUtf8 it is converted to UTF-8 behind a byte-order mark; when that fails it
// stays in the ANSI code page and no longer claims UTF-8.
void buildDocument(char* buffer, const char* text, bool declareUtf8);
