// Where the channels of an 8-bit RGB band's pixels lie in each of the three band layouts.
#pragma once

#include "color/core/core.h"

namespace vayo3 {

// Line y starts at Line(y); pixel x, channel ch sits at x * pixel + ch * channel from there.
struct RgbLayout {
    size_t line, first, pixel, channel;
    size_t Line(size_t y) const { return y * first; }
};

// Lines of `width` bytes (layouts 0, 1) or `step` x `width` bytes (2), padded to `align`.
inline RgbLayout MakeLayout(DWORD layout, DWORD step, size_t width, size_t lines, WORD align)
{
    switch (layout) {
    case VAYO3_PLANAR: {
        const size_t line = PadLine(width, align);
        return {line, line, 1, lines * line};
    }
    case VAYO3_LINE_BY_LINE: {
        const size_t line = PadLine(width, align);
        return {line, step * line, 1, line};
    }
    default: {
        const size_t line = PadLine(size_t(step) * width, align);
        return {line, line, step, 1};
    }
    }
}

// Checks the record and layouts of an 8-bit band call: 1 ok, else the result to return
// (0 no record, -1 width beyond maxWidth, -2 lines, -4 and -5 layouts above 2).
inline LONG CheckByteBand(const tagCMMInfo* info, DWORD inLayout, DWORD outLayout, size_t maxWidth = kVayo3MaxBand)
{
    if (!info)
        return 0;
    if (info->wWidth > maxWidth)
        return -1;
    if (info->wLines > kVayo3MaxBand)
        return -2;
    if (inLayout > 2)
        return -4;
    if (outLayout > 2)
        return -5;
    return 1;
}

}  // namespace vayo3
