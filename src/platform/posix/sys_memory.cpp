// Memory on the host: the C library heap.
#include <stdlib.h>

#include "platform/text.h"

// Like the process heap, a request for nothing still gives a block.
void* memAlloc(size_t n) { return malloc(n ? n : 1); }

void* memRealloc(void* p, size_t n) { return realloc(p, n ? n : 1); }

void memFree(void* p) { free(p); }
