// The entropy coder built for processors with BMI2 and LZCNT: the same source as the
// portable coder, with one-instruction leading-zero counts, bit-field masks and shifts.
#if defined(__x86_64__)
#include <cpuid.h>

#include "common/target.h"

HXT_TARGET_BEGIN("bmi,bmi2,lzcnt")
#define DCT_CODER_NAME dct_code_group_bmi2
#include "dct_huffman.inc"
HXT_TARGET_END

bool dct_has_bmi2()
{
    // LZCNT is bit 5 of CPUID 0x80000001's ECX (the compilers do not all name it).
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
    return lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#endif
