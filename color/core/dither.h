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

// Checks the arguments of a dither call; 1 ok.
LONG CheckDither(const tagCMMInfo* info, DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, DWORD planes,
                 const WORD* thresholds, DWORD width, DWORD rows, DWORD count, const BYTE* flags, BandGeometry& g,
                 Matrices& m);

// Dithers one plane of the band; autoFull: 4095 always prints.
void DitherPlane(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const Matrices& m,
                 size_t plane, bool autoFull);

}  // namespace vayo3
