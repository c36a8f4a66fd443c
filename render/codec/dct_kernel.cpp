// The portable block-group kernel and the list of the builds this processor runs.
#define DCT_KERNEL_NAME dct_group_portable
#include "dct_kernel.inc"

#include "common/cpu.h"

#if defined(__x86_64__)
void dct_group_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                    const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
void dct_group2_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                     const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
void dct_group_avx512(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                      const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);
#endif

const hxtcpu::BuildList<DCTKERNELINFO>& dct_kernels()
{
    // The list is built once, at the first call, and kept for the process; static initialisation
    // makes that first build happen only once even with concurrent callers.
    static const hxtcpu::BuildList<DCTKERNELINFO> builds = [] {
        // The portable build is always entry 0 and codes one group a call.
        hxtcpu::BuildList<DCTKERNELINFO> v = {{"portable", dct_group_portable, 1}};
#if defined(__x86_64__)
        if (hxtcpu::HasAvx2()) {
            // Both AVX2 builds share the same check; when the row ends inside its two groups, the
            // two-group build codes each one through dct_group_avx2.
            v.push_back({"avx2", dct_group_avx2, 1});
            v.push_back({"avx2x2", dct_group2_avx2, 2});
        }
        // This build also needs VBMI byte permutes to split the pixels into colour planes, and it
        // codes two groups a call.
        if (hxtcpu::HasAvx512Vbmi())
            v.push_back({"avx512", dct_group_avx512, 2});
#endif
        return v;
    }();
    return builds;
}

DCTKERNEL dct_kernel_portable()
{
    return dct_group_portable;
}
