// The fast kernels of the library and whether this processor runs them.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "color/core/lines.h"

namespace vayo3 {

// True when the processor offers 256-bit integer vectors (and the build has the kernels).
bool HasAvx2();
// True when it also offers 512-bit vectors (F, VL, BW, DQ) and HXT_NO_AVX512 does not mask them.
bool HasAvx512();

// The walker builds this processor runs (kPortableWalker first), their names, and the one
// the halftoners walk groups of planes with (ForcedWalker() when set, else the one chosen at
// run time: see diffusion.cpp).
const hxtcpu::BuildList<int>& Walkers();
const char* WalkerName(int walker);
int WalkerInUse();

// Error diffusion with the standard weights of any number of planes, eight at a time in the
// lanes of one vector; the planes' error lines are `lines` + plane x kVayo3ErrLineLen; wide:
// the AVX-512 build of the walker (only where the processor has it), else the AVX2 build.
void NedStandardAvx2(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, LONG* lines,
                     const size_t* plane, size_t count, bool wide);

// Entries j .. end - 1 of a lone plane's next error line from its pixel errors e (x 2048):
// err[j] = 320 E[j - d320] + 592 E[j - d592] + 1136 E[j - 2], E = e >> 11, eight at a time
// where the processor has 256-bit vectors; returns the first entry it did not do.
size_t SpreadLoneErrorsAvx2(LONG* err, const LONG* e, size_t j, size_t end, ptrdiff_t d320, ptrdiff_t d592);
// The same for every entry j .. end - 1 with the build given (kAvx2Walker: eight at a time
// where the processor has it, the rest one by one; kPortableWalker: all one by one), and the
// build the lone plane's walk takes: chosen by a table, not measured (the AVX2 build where the
// processor has it), as eight sums of a line in one step are never slower than one; the
// benchmark's rows of both builds back it.
void SpreadLoneErrors(LONG* err, const LONG* e, size_t j, size_t end, ptrdiff_t d320, ptrdiff_t d592, int build);
int LoneSpreadBuild();

// Whether the vector converters of large bands work the entries of this masking table (28
// rows of 4096) out from one coefficient a row instead of reading them: every row holds the
// products Vayo3MaskInit makes of a coefficient within 16 bits (false without 256-bit vectors).
bool MaskingByCoefficients(const SHORT* mask);

// The saturation lift of photo matching on the 3-byte pixels of one line, in place or not;
// returns how many pixels from the line's start it did (a multiple of eight).
size_t LiftAvx2(const BYTE* in, BYTE* out, size_t width);

}  // namespace vayo3
