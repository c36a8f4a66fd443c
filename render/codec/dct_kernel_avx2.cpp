// The block-group kernel built for processors with 256-bit integer vectors.
#include <cstring>

#include "dct_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define DCT_KERNEL_NAME dct_group_avx2
#define DCT_WIDEN(p) _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))
#include "dct_kernel.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool dct_has_avx2() { return __builtin_cpu_supports("avx2"); }
#endif
