// Ordered dither with two fixed threshold matrices.
#include "color/core/dither.h"

namespace vayo3 {

// Picks the plane's matrix from how many matrices there are, then its row. The page row wraps at
// rows, so the matrix repeats down the page, while x indexes the row directly.
const WORD* Matrices::Row(size_t plane, size_t pageRow) const
{
    size_t matrix = 0;
    // Six or more matrices: planes 0..5 take their own. Four or five: planes 0..3 take their own
    // and plane 5 takes matrix 1. Two or three: plane 3 takes matrix 1. Every other case, a single
    // matrix included, takes matrix 0. Example: count 4 and plane 5 give matrix 1.
    if (count >= 6)
        matrix = plane < 6 ? plane : 0;
    else if (count >= 4)
        matrix = plane < 4 ? plane : (plane == 4 ? 0 : plane == 5 ? 1 : 0);
    else if (count >= 2)
        matrix = plane == 3 ? 1 : 0;
    // Example: with 64 rows, page row 130 reads row 2 of the chosen matrix.
    return thresholds + (matrix * rows + pageRow % rows) * width;
}

// Returns CheckBand's code when it is not 1, and 0 for missing thresholds or flags or for zero
// rows or matrices. Otherwise it returns 1 after walking the flagged planes.
LONG RunDither(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
               const WORD* thresholds, DWORD width, DWORD rows, DWORD count, BYTE* flags, PairWalker pair)
{
    BandGeometry g;
    // The matrix is not repeated across the line: a band wider than it is refused.
    if (LONG rc = CheckBand(info, inLayout, outLayout, planes, width, in, out, g); rc != 1)
        return rc;
    if (!thresholds || !flags || rows == 0 || count == 0)
        return 0;
    const Matrices m {thresholds, width, rows, count};
    // Only in pair mode are the flags merged, and this happens before the loop reads any of them.
    if (pair)
        MergePairFlags(flags, planes);
    for (size_t p = 0; p < planes; ++p) {
        if (!flags[p])
            continue;
        // Plane-by-plane dithering gets autoFull only when no pair walker is given, so in pair
        // mode no plane prints 4095 automatically.
        if (pair && PairStart(p, planes))
            pair(in, out, info, g, m, p);
        else
            DitherPlane(in, out, info, g, m, p, !pair);
    }
    return 1;
}

void DitherPlane(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const Matrices& m,
                 size_t plane, bool autoFull)
{
    WORD buffer[kVayo3MaxBand];
    BYTE dots[kVayo3MaxBand];
    BYTE packed[(kVayo3MaxBand + 7) / 8];
    // With full at 0, the v == full test can only hold for v == 0, which the nonzero test already
    // rules out.
    const WORD full = autoFull ? 4095 : 0;  // 0: no value is full
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD* line = GetLine12Fast(in, buffer, g, y, plane);
        // Rows follow the page row (band origin plus y), so the pattern carries on across band
        // boundaries.
        const WORD* t = m.Row(plane, size_t(info->wYOrigin) + y);
        for (size_t x = 0; x < g.width; ++x) {
            const WORD v = line[x];
            // A dot needs a nonzero amount and either a full amount or a threshold below it. An
            // amount of 0 never prints; 4095 over a threshold of 4095 prints only with autoFull.
            dots[x] = BYTE((v != 0) & ((v == full) | (t[x] < v)));
        }
        PackDots(dots, packed, g.width);
        PutLine12Fast(packed, out, g, y, plane);
    }
}

}  // namespace vayo3

extern "C" {

LONG Vayo3Dither(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                 const WORD* thresholds, DWORD matrixWidth, DWORD matrixRows, DWORD matrices, BYTE* flags)
{
    return vayo3::RunDither(inLayout, outLayout, in, out, info, planes, thresholds, matrixWidth, matrixRows, matrices,
                            flags, nullptr);
}

LONG Vayo3DitherInit(const BYTE* thresholds8, WORD* thresholds12, DWORD width, DWORD rows, DWORD matrices)
{
    if (!thresholds8 || !thresholds12)
        return 0;
    const size_t n = size_t(width) * rows * matrices;
    // Scales 0..255 to 0..4095, truncating: 255 gives 4095 and 128 gives 2055.
    for (size_t i = 0; i < n; ++i)
        thresholds12[i] = WORD(thresholds8[i] * 4095 / 255);
    return 1;
}

}  // extern "C"
