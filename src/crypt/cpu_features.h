// Which instruction-set extensions the processor offers, asked once through CPUID.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#define CRYPT_X86 1
#endif

// The 32-bit Windows ABI promises only 4-byte stack alignment, while the
// compiler keeps vector spills 16-byte aligned: hardware entry points realign.
#if defined(__i386__)
#define HARDWARE_ENTRY __attribute__((force_align_arg_pointer))
#else
#define HARDWARE_ENTRY
#endif

bool cpuHasAesNi();
bool cpuHasShaExtensions();
bool cpuHasClmul();
// 512-bit carry-less multiply, with the system saving the 512-bit registers.
bool cpuHasClmul512();
