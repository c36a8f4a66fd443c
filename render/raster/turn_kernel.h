// Copying a band turned for the paper: out[r][c] = the 3-byte pixel at
// src + r x rowStep + c x colStep (byte steps, either sign); outStride bytes per output line.
#pragma once

#include <cstddef>
#include <vector>

#include "common/cpu.h"
#include "win/types.h"

using TURNKERNEL = void (*)(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep,
                            LONG rows, LONG cols);

// The kernel the band path turns with: of the builds this processor runs, the one that turns
// a small fixed band fastest here, measured once at the first call (well under a
// millisecond) and kept for the process. Every build gives the same bytes.
TURNKERNEL turn_kernel();
// The portable kernel, for comparison.
TURNKERNEL turn_kernel_portable();
// Every build this processor runs, the portable one first, by name ("portable", "avx2",
// "avx512"; not the last while HXT_NO_AVX512 masks it); the name of turn_kernel()'s.
struct TURNKERNELINFO {
    const char* name;
    TURNKERNEL kernel;
};
const hxtcpu::BuildList<TURNKERNELINFO>& turn_kernels();
const char* turn_kernel_name();
