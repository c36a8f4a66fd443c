// Vayo3DitherCM: cyan with magenta and light cyan with light magenta dithered as pairs.
#include <algorithm>

#include "color/core/dither.h"

namespace vayo3 {
namespace {

void DitherPair(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, const Matrices& m, size_t p1)
{
    // The partner is always the next plane, and GetLine12FastCM fetches both lines in one call.
    const size_t p2 = p1 + 1;
    WORD b1[kVayo3MaxBand], b2[kVayo3MaxBand];
    BYTE d1[kVayo3MaxBand], d2[kVayo3MaxBand];
    BYTE packed1[(kVayo3MaxBand + 7) / 8], packed2[(kVayo3MaxBand + 7) / 8];
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD *l1, *l2;
        GetLine12FastCM(in, b1, b2, l1, l2, g, y, p1);
        const size_t row = size_t(info->wYOrigin) + y;
        const WORD *t1 = m.Row(p1, row), *t2 = m.Row(p2, row);
        // Errors carry only along the line, to the next pixel, and restart at zero on each line.
        int c1 = 0, c2 = 0;
        for (size_t x = 0; x < g.width; ++x) {
            int a1 = std::clamp(l1[x] + c1, 0, 4095), a2 = std::clamp(l2[x] + c2, 0, 4095);
            const int sum = a1 + a2, limit = t1[x] + t2[x];
            bool dot1 = false, dot2 = false;
            // When the sum beats both thresholds plus a full level, both planes print. Just over
            // the summed thresholds, one plane prints, chosen by comparing amounts with their own
            // thresholds. Example: a1 3000, a2 1000, t1 2000, t2 1500 give a sum of 4000, over
            // 3500 only; a2 is below a1 and below t2, so plane 1 prints.
            if (sum > limit + 4095)
                dot1 = dot2 = true;
            else if (sum > limit) {
                if (a2 >= a1)
                    (a1 < t1[x] ? dot2 : dot1) = true;
                else
                    (a2 >= t2[x] ? dot2 : dot1) = true;
            }
            if (dot1)
                a1 -= 4095;
            if (dot2)
                a2 -= 4095;
            // Two thirds of the remainder passes on, truncated toward zero: a1 3000 with a dot
            // leaves -1095 and carries -730.
            c1 = 2 * a1 / 3;
            c2 = 2 * a2 / 3;
            d1[x] = dot1;
            d2[x] = dot2;
        }
        PackDots(d1, packed1, g.width);
        PackDots(d2, packed2, g.width);
        PutLine12FastCM(packed1, packed2, out, g, y, p1);
    }
}

}  // namespace
}  // namespace vayo3

// Pair mode: pair starts are walked by DitherPair, and no plane gets the automatic full dot.
extern "C" LONG Vayo3DitherCM(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                              const WORD* thresholds, DWORD matrixWidth, DWORD matrixRows, DWORD matrices, BYTE* flags)
{
    return vayo3::RunDither(inLayout, outLayout, in, out, info, planes, thresholds, matrixWidth, matrixRows, matrices,
                            flags, vayo3::DitherPair);
}
