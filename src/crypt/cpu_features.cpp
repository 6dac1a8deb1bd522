#include "crypt/cpu_features.h"

#if CRYPT_X86
#include <cpuid.h>

enum { LEAF1_ECX_SSSE3 = 1u << 9, LEAF1_ECX_SSE41 = 1u << 19, LEAF1_ECX_AES = 1u << 25,
       LEAF1_EDX_SSE2 = 1u << 26, LEAF7_EBX_SHA = 1u << 29 };

static bool leaf1(unsigned* ecx, unsigned* edx) {
  unsigned a, b;
  return __get_cpuid(1, &a, &b, ecx, edx) != 0;
}

bool cpuHasAesNi() {
  unsigned ecx, edx;
  return leaf1(&ecx, &edx) && (ecx & LEAF1_ECX_AES) && (edx & LEAF1_EDX_SSE2);
}

bool cpuHasShaExtensions() {
  unsigned ecx, edx, a, b, c, d;
  if (!leaf1(&ecx, &edx) || !(ecx & LEAF1_ECX_SSSE3) || !(ecx & LEAF1_ECX_SSE41)) return false;
  if (__get_cpuid_max(0, 0) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & LEAF7_EBX_SHA) != 0;
}
#else
bool cpuHasAesNi() { return false; }
bool cpuHasShaExtensions() { return false; }
#endif
