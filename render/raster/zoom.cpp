// Nearest-neighbour zoom of band rows into the zoom buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/raster/raster.h"

namespace {

// Source positions of destination pixels 0, 1, 2 ... when s source pixels are spread over
// d destination pixels: the source advances (s - 1) / d a pixel, and one more whenever the
// error term (from -d, plus 2 x ((s - 1) mod d) a pixel) turns non-negative.
struct Stepper {
    int64_t pos, err, quot, rem2, den2;

    Stepper(LONG s, LONG d, LONG first)
    {
        const int64_t n = int64_t(s) - 1;
        quot = n / d;
        rem2 = 2 * (n % d);
        den2 = 2 * int64_t(d);
        // After j steps: pos = floor((2 j n + d) / 2d), err = 2 j (n mod d) - d - 2d x carries.
        const int64_t j = first;
        pos = (2 * j * n + d) / den2;
        err = j * rem2 - d - den2 * ((j * rem2 + d) / den2);
    }
    void Next()
    {
        pos += quot;
        err += rem2;
        if (err >= 0) {
            ++pos;
            err -= den2;
        }
    }
};

}  // namespace

LONG ZoomBand(PDEV*, BYTE* dest, LONG x, LONG y, LONG width, LONG lines, LONG destStride, const BYTE* src, LONG srcW,
              LONG srcH, LONG srcStride, const RECTL* scaled)
{
    const LONG dw = scaled->right - scaled->left, dh = scaled->bottom - scaled->top;
    // Columns of the piece that the scaled block covers.
    const LONG c0 = std::clamp(scaled->left - x, 0, std::max(width, 0));
    const LONG c1 = std::clamp(scaled->right - x, c0, std::max(width, 0));
    const bool any = dw > 0 && dh > 0 && srcW > 0 && srcH > 0 && c1 > c0;
    for (LONG r = 0; r < lines; ++r) {
        BYTE* line = dest + ptrdiff_t(r) * destStride;
        const LONG row = y + r - scaled->top;
        if (!any || row < 0 || row >= dh) {
            std::memset(line, 0xFF, size_t(std::max(width, 0)) * 3);
            continue;
        }
        std::memset(line, 0xFF, size_t(c0) * 3);
        std::memset(line + size_t(c1) * 3, 0xFF, size_t(width - c1) * 3);
        const BYTE* srcLine = src + Stepper(srcH, dh, row).pos * srcStride;
        Stepper col(srcW, dw, x + c0 - scaled->left);
        BYTE* d = line + size_t(c0) * 3;
        for (LONG c = c0; c < c1; ++c, d += 3, col.Next()) {
            const BYTE* s = srcLine + col.pos * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
    return 1;
}
