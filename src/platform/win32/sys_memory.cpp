// Memory from the process heap.
#include <windows.h>

#include "platform/text.h"

void* memAlloc(size_t n) { return HeapAlloc(GetProcessHeap(), 0, n); }

// A null pointer becomes a fresh allocation.
void* memRealloc(void* p, size_t n) { return p ? HeapReAlloc(GetProcessHeap(), 0, p, n) : memAlloc(n); }

void memFree(void* p) {
  // Freeing null does nothing.
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
