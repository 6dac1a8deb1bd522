// Basic types shared by every part of the module and of the host core.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef int64_t int64;
typedef uint64_t uint64;
typedef uint32_t uint32;
typedef int32_t int32;
typedef uint16_t uint16;
typedef uint8_t byte;

// UTF-16 code unit on every build (Windows' WCHAR; wchar_t is 32-bit on Linux).
typedef char16_t WideChar;

// Every name buffer holds this many units, terminator included.
enum { NAME_SIZE = 1024 };
