// File names and paths: pure functions over NUL-terminated ANSI (multi-byte aware)
// and UTF-16 names. Buffers hold NAME_SIZE units.
#pragma once
#include "platform/types.h"

inline bool isSeparator(int c) { return c == '\\' || c == '/'; }

char* pointToName(const char* name);
WideChar* pointToNameW(const WideChar* name);
char* pointToLastChar(const char* name);
char* getExtension(const char* name);
bool hasExtension(const char* name, const char* ext);
void getDirectoryPart(const char* name, char* out, size_t size);
void getPathRoot(const char* name, char* out);
bool isDriveLetter(const char* name);
bool containsWildcards(const char* nameA, const WideChar* nameW);
bool fullPathName(const char* name, char* out);

// Safe relative forms of stored names: never absolute, never leaving the folder.
char* toSafeRelative(char* name, char* out);
WideChar* toSafeRelativeW(WideChar* name, WideChar* out);

// A component that the target system opens as a device (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 also with superscript digits, CONIN$, CONOUT$), whatever
// extension, trailing dots or spaces follow it.
bool hasDeviceName(const char* name);
bool hasDeviceNameW(const WideChar* name);
bool isValidName(const char* name);  // false for device names too
// Invalid characters become '_'; strict also repairs device names. name holds NAME_SIZE bytes.
void replaceInvalidChars(char* name, bool strict);
void toBackslashes(char* src, char* dst, size_t dstSize);
bool isPlainAscii(const char* name);
bool isPlainAsciiW(const WideChar* name);

int compareNoCase(const char* a, const char* b);  // 0 when equal
int compareNoCaseN(const char* a, const char* b, size_t n);
int compareExact(const char* a, const char* b);  // 0 equal, -1 otherwise
int compareExactN(const char* a, const char* b, size_t n);
bool wildcardMatch(const char* mask, const char* name, bool caseSensitive);
bool matchMask(const char* mask, const char* name, int mode, bool caseSensitive);
