// What the compiler expects from a C and C++ runtime that the module does not link.
#include <windows.h>

#include "platform/failure.h"
#include "platform/text.h"

// GCC emits calls to these four for copies and clears of structures.
// String instructions keep them small and stop the compiler turning them into calls to themselves.
extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  void* d = dst;
  asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dst;
}

extern "C" void* memmove(void* dst, const void* src, size_t n) {
  if ((const byte*)dst <= (const byte*)src || (const byte*)dst >= (const byte*)src + n) return memcpy(dst, src, n);
  // Overlapping with dst above src: copy from the end down.
  byte* d = (byte*)dst + n - 1;
  const byte* s = (const byte*)src + n - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dst;
}

extern "C" void* memset(void* dst, int value, size_t n) {
  void* d = dst;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return dst;
}

extern "C" int memcmp(const void* a, const void* b, size_t n) {
  const byte* x = (const byte*)a;
  const byte* y = (const byte*)b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

// Objects live on the process heap. The compiler assumes new never returns null,
// so a failed allocation is the fatal out-of-memory report.
void* operator new(size_t n) { return memAllocOrStop(n); }
void* operator new[](size_t n) { return memAllocOrStop(n); }
void operator delete(void* p) noexcept { memFree(p); }
void operator delete[](void* p) noexcept { memFree(p); }
void operator delete(void* p, size_t) noexcept { memFree(p); }
void operator delete[](void* p, size_t) noexcept { memFree(p); }

// Called only through a broken object: end the process as a fatal error.
extern "C" void __cxa_pure_virtual() { stopOnInternalFault(); }
