// Hooks for forms: the white mask of a band, and the preview picture of a band.
#include <algorithm>
#include <cstring>

#include "render/raster/raster.h"

namespace {

// Tests all three bytes of a pixel for 0xFF, so the byte order of the band does not matter here.
bool White(const BYTE* p) { return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF; }

}  // namespace

void MakeMaskData(PDEV*, BYTE* mask, const BYTE* band, LONG width, LONG lines, LONG stride)
{
    const size_t lineBytes = PlaneLineBytes(width);
    for (LONG y = 0; y < lines; ++y) {
        BYTE* out = mask + size_t(y) * lineBytes;
        // Clearing the whole line first keeps the padding bits beyond `width` at 0; pixel x then
        // sets bit 0x80 >> (x & 7) of byte x >> 3, e.g. x = 9 sets 0x40 in byte 1.
        std::memset(out, 0, lineBytes);
        const BYTE* p = band + ptrdiff_t(y) * stride;
        for (LONG x = 0; x < width; ++x, p += 3)
            if (White(p))
                out[x >> 3] |= BYTE(0x80 >> (x & 7));
    }
}

BOOL MakePreviewBitmap(PDEV*, BYTE* out, RECTL* box, const BYTE* band, LONG width, LONG lines, LONG stride)
{
    LONG left = width, right = 0, top = lines, bottom = 0;
    for (LONG y = 0; y < lines; ++y) {
        const BYTE* line = band + ptrdiff_t(y) * stride;
        LONG first = 0;
        while (first < width && White(line + size_t(first) * 3))
            ++first;
        if (first == width)
            continue;
        LONG last = width - 1;
        // No bound is needed: the loop above already found a non-white pixel at `first`, so this
        // stops there at the latest.
        while (White(line + size_t(last) * 3))
            --last;
        left = std::min(left, first);
        right = std::max(right, last + 1);
        top = std::min(top, y);
        bottom = y + 1;
    }
    // Holds only when no line had ink, since top stays `lines` and bottom stays 0.
    if (top >= bottom)
        return FALSE;
    *box = {left, top, right, bottom};

    // Bottom line first, blue first.
    const LONG w = right - left;
    const size_t outStride = RasterRowBytes(w);
    for (LONG y = top; y < bottom; ++y) {
        // Band row y goes to output row bottom - 1 - y, so the box's top row lands last.
        BYTE* d = out + size_t(bottom - 1 - y) * outStride;
        const BYTE* s = band + ptrdiff_t(y) * stride + size_t(left) * 3;
        for (LONG x = 0; x < w; ++x, d += 3, s += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        // `d` now points just past the w pixels, so this zeroes only the line's padding.
        std::memset(d, 0, outStride - size_t(w) * 3);
    }
    return TRUE;
}
