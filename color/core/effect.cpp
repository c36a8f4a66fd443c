// Vayo3Effect: the saturation lift of photo matching and the tint effects.
#include <algorithm>
#include <cstdlib>

#include "color/core/kernels.h"
#include "color/core/rgb_layout.h"

namespace vayo3 {
namespace {

inline int Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace
}  // namespace vayo3

extern "C" LONG Vayo3Effect(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, DWORD inStep, DWORD outStep,
                            PCMMINFO info, const signed char* tint)
{
    using namespace vayo3;
    if (LONG rc = CheckByteBand(info, inLayout, outLayout); rc != 1)
        return rc;
    const bool lift = info->wPhotoLift == 1, tinted = info->wEffect == 1;
    // Interleaved pixels need their three bytes; line layouts need their three colour lines.
    if (!in || !out || (tinted && !tint) || (inLayout != VAYO3_PLANAR && inStep < 3) ||
        (outLayout != VAYO3_PLANAR && outStep < 3))
        return 0;
    const RgbLayout src = MakeLayout(inLayout, inStep, info->wWidth, info->wLines, info->wInAlign);
    const RgbLayout dst = MakeLayout(outLayout, outStep, info->wWidth, info->wLines, info->wInAlign);
    bool havePrev = false;
    int pr = 0, pg = 0, pb = 0, or_ = 0, og = 0, ob = 0;
    // The lift alone on 3-byte pixels, as photo matching asks for it, runs in vector lanes where
    // the processor has them, eight pixels at a time; the rest of each line goes on below. Its
    // build is chosen by a table rather than measured: the AVX2 build wherever the processor
    // has AVX2, which on every processor color_bench's lift rows have run on takes a third or
    // less of the portable build's time.
    const bool vector = lift && !tinted && inLayout == VAYO3_INTERLEAVED && outLayout == VAYO3_INTERLEAVED &&
                        inStep == 3 && outStep == 3 && !PortableKernels() && HasAvx2();
    for (size_t y = 0; y < info->wLines; ++y) {
        const BYTE* s = in + src.Line(y);
        BYTE* d = out + dst.Line(y);
        const size_t done = vector ? LiftAvx2(s, d, info->wWidth) : 0;
        s += done * src.pixel, d += done * dst.pixel;
        for (size_t x = done; x < info->wWidth; ++x, s += src.pixel, d += dst.pixel) {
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
