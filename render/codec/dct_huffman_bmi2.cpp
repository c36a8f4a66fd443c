// The entropy coder built for processors with BMI2 and LZCNT: the same source as the
// portable coder, with one-instruction leading-zero counts, bit-field masks and shifts.
#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("bmi,bmi2,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("bmi,bmi2,lzcnt")
#endif
#define DCT_CODER_NAME dct_code_group_bmi2
#include "dct_huffman.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool dct_has_bmi2()
{
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("abm");
}
#endif
