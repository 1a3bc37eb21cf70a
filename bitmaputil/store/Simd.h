// Whether the build may use SSE2: always on x86-64, and on 32-bit x86 where the compiler is told so
// (the Windows lane builds with -msse2).
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PICTAVO_HAS_SSE2 1
#endif
