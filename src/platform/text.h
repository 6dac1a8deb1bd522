// Character sets, strings and memory: what the module uses instead of a C runtime.
#pragma once
#include "platform/types.h"

// --- memory (process heap) ---
void* memAlloc(size_t n);
void* memRealloc(void* p, size_t n);
void memFree(void* p);
// Memory the caller cannot go on without: failure ends the process (message 107, code 8).
void* memAllocOrStop(size_t n);

// --- platform and code page ---
int isWideApiAvailable();  // major version on the NT family, else 0
void initDbcsTable();
extern bool dbcsEnabled;
extern bool dbcsLeadByte[256];
inline const char* nextChar(const char* p) {
  return p + (dbcsLeadByte[(byte)*p] && p[1] != 0 ? 2 : 1);
}
// Step one character in an ANSI string: two bytes on a lead byte when DBCS is on.
inline const char* stepChar(const char* p) { return dbcsEnabled ? nextChar(p) : p + 1; }
inline char* stepChar(char* p) { return (char*)stepChar((const char*)p); }
char* findCharMb(const char* s, char c);
char* findLastCharMb(const char* s, char c);

// --- conversions (true on success) ---
bool ansiToWide(const char* src, WideChar* dst, int dstUnits);
bool wideToAnsi(const WideChar* src, char* dst, int dstBytes);
bool oemToAnsi(const char* src, char* dst);  // src == dst allowed; dst holds NAME_SIZE bytes
bool ansiToOem(const char* src, char* dst);
const char* oemToAnsiStatic(const char* src);
byte toUpperOem(byte c);
void utf8ToWide(const char* src, WideChar* dst, int dstUnits);
void bytesLEToWide(const byte* src, WideChar* dst, int units);
// UTF-16 to UTF-8, at most dstBytes including the terminator; false when it does not fit.
bool wideToUtf8(const WideChar* src, char* dst, int dstBytes);

// --- byte strings ---
void fillBytes(void* p, int value, size_t n);
void copyBytes(void* dst, const void* src, size_t n);
void moveBytes(void* dst, const void* src, size_t n);
bool bytesEqual(const void* a, const void* b, size_t n);
size_t strLength(const char* s);
char* strFindChar(const char* s, char c);
char* strFindLastChar(const char* s, char c);
char* strFindAnyOf(const char* s, const char* set);
char* strCopy(char* dst, const char* src);  // returns the terminator written
void strCopyBounded(char* dst, const char* src, size_t size);
void strAppend(char* dst, const char* src);
bool strEqual(const char* a, const char* b);
// Equal in the first n bytes, or up to a terminator they share before that.
bool strEqualN(const char* a, const char* b, size_t n);
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
uint32 parseDecimal(const char* s);
int formatText(char* dst, const char* format, ...);
int formatTextV(char* dst, const char* format, va_list args);

// --- wide strings ---
size_t wideLength(const WideChar* s);
WideChar* wideCopy(WideChar* dst, const WideChar* src);
void wideCopyN(WideChar* dst, const WideChar* src, size_t n);
void wideAppend(WideChar* dst, const WideChar* src);
WideChar* wideFindChar(const WideChar* s, WideChar c);
WideChar* wideFindLastChar(const WideChar* s, WideChar c);
WideChar* wideFindAnyOf(const WideChar* s, const WideChar* set);
uint32 wideParseDecimal(const WideChar* s);
const WideChar* wideOrEmpty(const WideChar* p);

// --- growable array: capacity grows to old + old/4 + 32 (or the need) ---
// Allocation failure is the fatal out-of-memory report.
template <class T>
struct GrowArray {
  T* items;
  size_t count;
  size_t capacity;
  void init() { items = 0; count = capacity = 0; }
  void reserve(size_t need);
  void resize(size_t n) { reserve(n); count = n; }
  void append(const T* src, size_t n) {
    reserve(count + n);
    copyBytes(items + count, src, n * sizeof(T));
    count += n;
  }
  void push(const T& v) { append(&v, 1); }
  void release() { memFree(items); init(); }
};
void growArrayStorage(void** items, size_t* capacity, size_t need, size_t elementSize);
template <class T>
void GrowArray<T>::reserve(size_t need) {
  if (need > capacity) growArrayStorage((void**)&items, &capacity, need, sizeof(T));
}

// --- packed list of ANSI strings with optional wide forms ---
struct StringList {
  GrowArray<char> ansi;
  GrowArray<WideChar> wide;
  GrowArray<uint32> wideOffsets;  // ANSI offsets of the entries that have a wide form
  int entryCount;
  size_t readAnsi, readIndex, readWide;
  void init();
  uint32 add(const char* strA, const WideChar* strW);
  bool getNext(const char** outA, const WideChar** outW);
  bool getNextCopy(char* bufA, WideChar* bufW, size_t size);
  void rewind() { readAnsi = readIndex = readWide = 0; }
  void clear();
};
