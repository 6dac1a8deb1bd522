/*
 * Answers whether the processor has AES, the SHA extensions, carry-less multiply and its 512-bit
 * form, by reading CPUID leaves 1 and 7 afresh on each call. The 512-bit query also asks, through
 * XGETBV, whether the system saves the wide register state. On builds that are not x86, every
 * query answers false.
 */
#include "crypt/cpu_features.h"

#if CRYPT_X86
#include <cpuid.h>

enum { LEAF1_ECX_CLMUL = 1u << 1, LEAF1_ECX_SSSE3 = 1u << 9, LEAF1_ECX_SSE41 = 1u << 19, LEAF1_ECX_AES = 1u << 25,
       LEAF1_ECX_OSXSAVE = 1u << 27, LEAF1_EDX_SSE2 = 1u << 26, LEAF7_EBX_AVX512F = 1u << 16,
       LEAF7_EBX_SHA = 1u << 29, LEAF7_ECX_VPCLMUL = 1u << 10 };
// XCR0: the system saves SSE, AVX, opmask and both halves of the 512-bit registers.
enum { XCR0_AVX512_STATE = 0xE6 };

static bool leaf1(unsigned* ecx, unsigned* edx) {
  unsigned a, b;
  // __get_cpuid returns 0 when leaf 1 is beyond the processor's highest leaf; the caller then
  // reports the feature absent.
  return __get_cpuid(1, &a, &b, ecx, edx) != 0;
}

bool cpuHasAesNi() {
  unsigned ecx, edx;
  return leaf1(&ecx, &edx) && (ecx & LEAF1_ECX_AES) && (edx & LEAF1_EDX_SSE2);
}

// Leaf 7 EBX and ECX, zero where the processor has no leaf 7.
static void leaf7(unsigned* ebx, unsigned* ecx) {
  unsigned a, d;
  *ebx = *ecx = 0;
  // __get_cpuid_max(0, 0) gives the highest basic leaf, so leaf 7 (subleaf 0) is read only where
  // it exists.
  if (__get_cpuid_max(0, 0) >= 7) __cpuid_count(7, 0, a, *ebx, *ecx, d);
}

bool cpuHasShaExtensions() {
  unsigned ecx, edx, b, c;
  if (!leaf1(&ecx, &edx) || !(ecx & LEAF1_ECX_SSSE3) || !(ecx & LEAF1_ECX_SSE41)) return false;
  leaf7(&b, &c);
  return (b & LEAF7_EBX_SHA) != 0;
}

bool cpuHasClmul() {
  unsigned ecx, edx;
  return leaf1(&ecx, &edx) && (ecx & LEAF1_ECX_CLMUL) && (edx & LEAF1_EDX_SSE2);
}

bool cpuHasClmul512() {
  unsigned ecx, edx, b, c, xcr0, xcr0High;
  // XGETBV faults unless OSXSAVE is set, so that bit is checked before the instruction runs.
  if (!cpuHasClmul() || !leaf1(&ecx, &edx) || !(ecx & LEAF1_ECX_OSXSAVE)) return false;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  leaf7(&b, &c);
  return (xcr0 & XCR0_AVX512_STATE) == XCR0_AVX512_STATE && (b & LEAF7_EBX_AVX512F) && (c & LEAF7_ECX_VPCLMUL);
}
#else
bool cpuHasAesNi() { return false; }
bool cpuHasShaExtensions() { return false; }
bool cpuHasClmul() { return false; }
bool cpuHasClmul512() { return false; }
#endif
