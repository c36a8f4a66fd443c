// Vayo25Halftone: 8-bit amounts to dots with the two threshold matrices, plane after plane.
#include "color/core/lines.h"
#include "color/vayo25/edition.h"

extern "C" LONG Vayo25Halftone(BYTE* work, BYTE* planes, PCMMINFO info)
{
    using namespace vayo25;
    if (!info || !planes)
        return 1;
    const size_t count = PlaneCount(info), w = info->wWidth, h = info->wLines;
    ClearAlignBuffer(planes, info->wWidth, info->wLines, DWORD(count), info->wOutAlign);
    // The matrix is not repeated across the line: a band wider than it keeps its cleared planes.
    if (!work || !info->pDither || w > kVayo3DitherWidth)
        return 1;
    const BYTE* matrices = Bytes(info->pDither);
    const size_t outLine = vayo3::PadLine((w + 7) / 8, info->wOutAlign);
    BYTE dots[kVayo3DitherWidth];
    for (size_t p = 0; p < count; ++p) {
        if (!ColorFlag[p])
            continue;
        for (size_t y = 0; y < h; ++y) {
            const BYTE* t = matrices + ((p == 3 ? kVayo3DitherRows : 0) + (info->wYOrigin + y) % kVayo3DitherRows) *
                                           kVayo3DitherWidth;
            const BYTE* v = work + (y * count + p) * w;
            for (size_t x = 0; x < w; ++x)
                dots[x] = BYTE(v[x] == 255 || (v[x] != 0 && v[x] > t[x]));
            vayo3::PackDots(dots, planes + (p * h + y) * outLine, w);
        }
    }
    return 1;
}
