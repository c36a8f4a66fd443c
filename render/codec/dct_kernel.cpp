// The portable block-group kernel and the choice of kernel for this processor.
#define DCT_KERNEL_NAME dct_group_portable
#include "dct_kernel.inc"

#if defined(__x86_64__)
bool dct_has_avx2();
bool dct_has_avx512();
void dct_group_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                    const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
void dct_group2_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                     const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
void dct_group_avx512(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                      const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
#endif

DCTKERNEL dct_kernel()
{
#if defined(__x86_64__)
    static const DCTKERNEL chosen = dct_has_avx2() ? dct_group_avx2 : dct_group_portable;
    return chosen;
#else
    return dct_group_portable;
#endif
}

DCTKERNEL dct_kernel_wide()
{
#if defined(__x86_64__)
    static const DCTKERNEL chosen = dct_has_avx512() ? dct_group_avx512 : dct_kernel_wide_avx2();
    return chosen;
#else
    return nullptr;
#endif
}

DCTKERNEL dct_kernel_wide_avx2()
{
#if defined(__x86_64__)
    static const DCTKERNEL chosen = dct_has_avx2() ? dct_group2_avx2 : nullptr;
    return chosen;
#else
    return nullptr;
#endif
}

DCTKERNEL dct_kernel_portable()
{
    return dct_group_portable;
}

const char* dct_kernel_name()
{
#if defined(__x86_64__)
    if (dct_kernel_wide() == dct_group_avx512)
        return "avx512";
#endif
    return dct_kernel() != dct_group_portable ? "avx2" : "portable";
}
