// Colour conversion, forward DCT and quantisation of eight horizontally adjacent blocks
// of one strip of eight rows.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "dct_tables.h"

// The quantised coefficients of a group of blocks, by component (Y, Cb, Cr). For 8-bit
// samples every coefficient stays below 2^14 in magnitude.
struct DCTGROUP {
    alignas(32) int16_t coef[3][64][8];  // [component][zig-zag index][block]
    uint64_t nonzero[3][8];              // bit i set: zig-zag coefficient i (1..63) is not 0
};

// Codes the blocks whose left pixel columns are x0, x0 + 8, ..., x0 + 56 of the strip
// `rows` (eight rows of `width` pixels, `pixelBytes` bytes a pixel, red first). Pixels at
// or beyond `width` count as black. pixelBytes is 3 or 4. A two-group build codes x0 into
// group[0] and x0 + 64 into group[1].
using DCTKERNEL = void (*)(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes,
                           const DCTQUANT* luma, const DCTQUANT* chroma, DCTGROUP* group);

// One build of the kernel: its name, the kernel and the groups it codes a call (1 or 2).
struct DCTKERNELINFO {
    const char* name;
    DCTKERNEL kernel;
    DWORD groups;
};

// Every build this processor runs, the portable one first: "portable", "avx2" (one group a
// call), "avx2x2" (two groups in the 16-bit lanes of 256-bit vectors) and "avx512" (two
// groups in 512-bit vectors; not while HXT_NO_AVX512 masks it). All give the same results.
const hxtcpu::BuildList<DCTKERNELINFO>& dct_kernels();
// The portable kernel, for comparison.
DCTKERNEL dct_kernel_portable();
