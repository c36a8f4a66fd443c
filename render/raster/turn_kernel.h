// Copying a band turned for the paper: out[r][c] = the 3-byte pixel at
// src + r x rowStep + c x colStep (byte steps, either sign); outStride bytes per output line.
#pragma once

#include <cstddef>
#include <vector>

#include "win/types.h"

using TURNKERNEL = void (*)(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep,
                            LONG rows, LONG cols);

// The fastest kernel this processor runs; every kernel gives the same bytes.
TURNKERNEL turn_kernel();
// The portable kernel, for comparison.
TURNKERNEL turn_kernel_portable();
// The vector kernels this processor runs, slowest first, by name ("avx2", "avx512"); the
// name of the kernel turn_kernel() chose ("portable" when it has none).
struct TURNKERNELINFO {
    const char* name;
    TURNKERNEL kernel;
};
std::vector<TURNKERNELINFO> turn_vector_kernels();
const char* turn_kernel_name();
