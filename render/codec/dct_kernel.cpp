// The portable block-group kernel and the choice of kernel for this processor.
#define DCT_KERNEL_NAME dct_group_portable
#include "dct_kernel.inc"

#if defined(__x86_64__) && defined(HXT_DCT_AVX2)
void dct_group_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                    const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
#endif

DCTKERNEL dct_kernel()
{
#if defined(__x86_64__) && defined(HXT_DCT_AVX2)
    static const DCTKERNEL chosen = __builtin_cpu_supports("avx2") ? dct_group_avx2 : dct_group_portable;
    return chosen;
#else
    return dct_group_portable;
#endif
}

DCTKERNEL dct_kernel_portable()
{
    return dct_group_portable;
}
