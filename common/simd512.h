// The vector intrinsics for files that build kernels with 512-bit targets.
#pragma once

#include <immintrin.h>

// GCC 12's 512-bit intrinsics hand an undefined vector to builtins whose mask keeps every
// lane, which its flow analysis takes for a read of an uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
