// Vayo3Effect: the saturation lift of photo matching and the tint effects.
#include <algorithm>
#include <cstdlib>

#include "color/core/core.h"

namespace vayo3 {
namespace {

inline int Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Where the channels of a band's pixels lie: line y starts at Line(y); pixel x, channel ch
// sits at x * pixel + ch * channel from there.
struct RgbLayout {
    size_t line, first, pixel, channel;
    size_t Line(size_t y) const { return y * first; }
};

RgbLayout MakeLayout(DWORD layout, DWORD step, const tagCMMInfo* info)
{
    const size_t w = info->wWidth, lines = info->wLines;
    switch (layout) {
    case VAYO3_PLANAR: {
        const size_t line = PadLine(w, info->wInAlign);
        return {line, line, 1, lines * line};
    }
    case VAYO3_LINE_BY_LINE: {
        const size_t line = PadLine(w, info->wInAlign);
        return {line, step * line, 1, line};
    }
    default: {
        const size_t line = PadLine(size_t(step) * w, info->wInAlign);
        return {line, line, step, 1};
    }
    }
}

}  // namespace
}  // namespace vayo3

extern "C" LONG Vayo3Effect(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, DWORD inStep, DWORD outStep,
                            PCMMINFO info, const signed char* tint)
{
    using namespace vayo3;
    if (!info)
        return 0;
    if (info->wWidth > kVayo3MaxBand)
        return -1;
    if (info->wLines > kVayo3MaxBand)
        return -2;
    if (inLayout > 2)
        return -4;
    if (outLayout > 2)
        return -5;
    const bool lift = info->wPhotoLift == 1, tinted = info->wEffect == 1;
    // Interleaved pixels need their three bytes; line layouts need their three colour lines.
    if (!in || !out || (tinted && !tint) || (inLayout != VAYO3_PLANAR && inStep < 3) ||
        (outLayout != VAYO3_PLANAR && outStep < 3))
        return 0;
    const RgbLayout src = MakeLayout(inLayout, inStep, info), dst = MakeLayout(outLayout, outStep, info);
    bool havePrev = false;
    int pr = 0, pg = 0, pb = 0, or_ = 0, og = 0, ob = 0;
    for (size_t y = 0; y < info->wLines; ++y) {
        const BYTE* s = in + src.Line(y);
        BYTE* d = out + dst.Line(y);
        for (size_t x = 0; x < info->wWidth; ++x, s += src.pixel, d += dst.pixel) {
            const int R = s[0], G = s[src.channel], B = s[2 * src.channel];
            int r = R, g = G, b = B;
            if ((R & G & B) == 255 || (R | G | B) == 0) {
                // white and black stay as they are
            } else if (havePrev && R == pr && G == pg && B == pb) {
                r = or_, g = og, b = ob;
            } else {
                if (lift) {
                    const int f = std::abs(B - G) + std::abs(R - G);
                    const int gain = f <= 35 ? (95 - f) * 2 : 120;
                    const int h = (R + B) * 200 + G * 300;
                    r = Clamp8((h + gain * (5 * (R - G) - 2 * (B - G))) / 700);
                    g = Clamp8((h - 2 * gain * ((B - G) + (R - G))) / 700);
                    b = Clamp8((h + gain * (5 * (B - G) - 2 * (R - G))) / 700);
                }
                if (tinted) {
                    const int lum = (1225 * R + 2404 * G + 467 * B) >> 12;
                    r = Clamp8(lum + tint[0]);
                    g = Clamp8(lum + tint[1]);
                    b = Clamp8(lum + tint[2]);
                }
                havePrev = true;
                pr = R, pg = G, pb = B, or_ = r, og = g, ob = b;
            }
            d[0] = BYTE(r);
            d[dst.channel] = BYTE(g);
            d[2 * dst.channel] = BYTE(b);
        }
    }
    return 1;
}
