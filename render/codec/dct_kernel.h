// Colour conversion, forward DCT and quantisation of eight horizontally adjacent blocks
// of one strip of eight rows.
#pragma once

#include "dct_tables.h"

// The quantised coefficients of a group of blocks, by component (Y, Cb, Cr). For 8-bit
// samples every coefficient stays below 2^14 in magnitude.
struct DCTGROUP {
    alignas(32) int16_t coef[3][64][8];  // [component][zig-zag index][block]
    uint64_t nonzero[3][8];              // bit i set: zig-zag coefficient i (1..63) is not 0
};

// Codes the blocks whose left pixel columns are x0, x0 + 8, ..., x0 + 56 of the strip
// `rows` (eight rows of `width` pixels, `pixelBytes` bytes a pixel, red first). Pixels at
// or beyond `width` count as black. pixelBytes is 3 or 4.
using DCTKERNEL = void (*)(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                           const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);

// The fastest kernel of one group that this processor runs; every kernel gives the same results.
DCTKERNEL dct_kernel();
// The fastest kernel that codes two groups a call (x0 into group[0], x0 + 64 into group[1]),
// where the processor has one; NULL elsewhere.
DCTKERNEL dct_kernel_wide();
// The two-group kernel in 16-bit lanes of 256-bit vectors, where the processor has them (it
// is the wide kernel unless 512-bit vectors are there too); NULL elsewhere.
DCTKERNEL dct_kernel_wide_avx2();
// The portable kernel, for comparison.
DCTKERNEL dct_kernel_portable();
// The name of the kernel the coder uses: "avx512", "avx2" or "portable".
const char* dct_kernel_name();
