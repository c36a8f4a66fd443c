// Plane lines of the halftoners: moving 12-bit lines out of a work band and packed lines
// into a bit band, in any of the three layouts, and the checks every halftoner makes.
#pragma once

#include "color/core/core.h"

namespace vayo3 {

struct BandGeometry {
    DWORD inLayout, outLayout;
    size_t width, lines, planes;
    size_t inLine;   // samples per input line
    size_t outLine;  // bytes per output line
    size_t outBytes; // packed bytes of one plane line
};

// Checks a halftoner's arguments: 1 ok, else the result to return (-1 width beyond maxWidth,
// -2 lines, -3 planes, -4 and -5 layouts, 0 missing buffers).
LONG CheckBand(const tagCMMInfo* info, DWORD inLayout, DWORD outLayout, DWORD planes, size_t maxWidth,
               const void* in, const void* out, BandGeometry& g);

// Plane line `line` of `plane` of a 12-bit band: in place for layouts 0 and 1, else
// gathered into buffer.
const WORD* GetLine12Fast(const WORD* band, WORD* buffer, const BandGeometry& g, size_t line, size_t plane);
// Copies a packed line into a bit band.
void PutLine12Fast(const BYTE* buffer, BYTE* band, const BandGeometry& g, size_t line, size_t plane);

// The same for the two planes of a pair, `plane` and `plane + 1`.
void GetLine12FastCM(const WORD* band, WORD* buffer1, WORD* buffer2, const WORD*& line1, const WORD*& line2,
                     const BandGeometry& g, size_t line, size_t plane);
void PutLine12FastCM(const BYTE* buffer1, const BYTE* buffer2, BYTE* band, const BandGeometry& g, size_t line,
                     size_t plane);

// Pair variants: either flag of the pairs (0, 1) and (4, 5) marks the first plane, which
// then carries the pair; the second flag is cleared.
void MergePairFlags(BYTE* flags, size_t planes);
inline bool PairStart(size_t plane, size_t planes) { return (plane == 0 || plane == 4) && plane + 1 < planes; }

// Packs 0/1 dots, most significant bit leftmost.
void PackDots(const BYTE* dots, BYTE* packed, size_t width);

}  // namespace vayo3

extern "C" LONG ClearAlignBuffer(BYTE* out, DWORD width, DWORD lines, DWORD planes, DWORD align);
