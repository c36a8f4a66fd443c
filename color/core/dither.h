// Ordered dither internals shared by the plain and the pair variant.
#pragma once

#include "color/core/lines.h"

namespace vayo3 {

struct Matrices {
    const WORD* thresholds;
    size_t width, rows, count;
    // Threshold row of a plane's matrix for a page row.
    const WORD* Row(size_t plane, size_t pageRow) const;
};

// Dithers a pair of planes from its first plane.
using PairWalker = void (*)(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g,
                            const Matrices& m, size_t first);

// A dither call: every flagged plane on its own (pair null, 4095 always prints), or with
// the pairs walked by `pair` and no automatic full dot.
LONG RunDither(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
               const WORD* thresholds, DWORD width, DWORD rows, DWORD count, BYTE* flags, PairWalker pair);

// Dithers one plane of the band; autoFull: 4095 always prints.
void DitherPlane(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const Matrices& m,
                 size_t plane, bool autoFull);

}  // namespace vayo3
