// UTF-8 pieces shared by utf8ToWide and the posix code pages.
#pragma once
#include "platform/types.h"

// Decodes one character: the bytes it takes, or 0 for a bad lead or continuation
// byte. No check against overlong forms or surrogates, as utf8ToWide requires.
int decodeUtf8(const char* s, uint32* codePoint);
// Encodes one code point (up to 4 bytes) and returns the byte count.
int encodeUtf8(uint32 codePoint, char* out);
// Reads one code point from UTF-16, pairing surrogates; a lone one comes back as is.
uint32 nextUtf16(const WideChar** s);
// UTF-16 to UTF-8; lone surrogates become unmapped. False when dstBytes was too small
// (the output is cut at a character and still terminated).
bool utf16ToUtf8(const WideChar* src, char* dst, size_t dstBytes, char unmapped);
