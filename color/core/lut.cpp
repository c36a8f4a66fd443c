// The lookup-table path of the user-mode build: Vayo4CMMMain maps RGB pixels through a
// caller's 9 x 9 x 9 grid; Vayo4CMMNed diffuses three 8-bit planes to nine levels.
#include "color/core/rgb_layout.h"

namespace vayo3 {
namespace {

// Nine-level diffusion: errors in 1/256 of a level step, weights of 256.
constexpr int kWeight4[4] = {128, 71, 37, 20};

// Error code e weighs e below 128, e - 255 from there on (255 is no error).
constexpr int ErrorOf8(int e) { return e < 128 ? e : e - 255; }

// Level of a sum: 0, 31, 63, ..., 223, 255, split halfway between neighbouring levels.
inline int NineLevel(int a)
{
    if (a < 16 * 256)
        return 0;
    if (a >= 239 * 256)
        return 255;
    return 32 * (((a >> 8) + 17) / 32) - 1;
}

// One line of one plane, walked in the direction of its page row; err is the plane's
// error line, entry j holding the error due at column j - 2 of this line.
void DiffuseLine(const BYTE* in, size_t inPixel, BYTE* out, size_t outPixel, LONG* err, size_t width, bool ltr,
                 const LONG* tbl)
{
    const LONG *t0 = tbl, *t1 = tbl + 256, *t2 = tbl + 2 * 256, *t3 = tbl + 3 * 256;
    int r1 = 0, r2 = 0, a = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t x = ltr ? i : width - 1 - i;
        int s = in[x * inPixel] * 256 + err[x + 2] + r2 + a;
        const int level = NineLevel(s);
        s -= level * 256;
        const int e = (s >> 8) & 255;
        a = t0[e];
        err[ltr ? x : x + 4] = t3[e] + b2;
        b2 = t2[e] + b1;
        b1 = t1[e];
        r2 = r1;
        r1 = s % 256;
        out[x * outPixel] = BYTE(level);
    }
    if (ltr) {
        err[width] = b2;
        err[width + 1] = b1;
    } else {
        err[3] = b2;
        err[2] = b1;
    }
}

}  // namespace
}  // namespace vayo3

extern "C" {

LONG Vayo4CMMMain(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, DWORD inStep, DWORD outStep,
                  PCMMINFO info, const BYTE* grid)
{
    using namespace vayo3;
    if (LONG rc = CheckByteBand(info, inLayout, outLayout); rc != 1)
        return rc;
    // Interleaved pixels need their three bytes; the line layouts hold three colour lines.
    if (!in || !out || !grid || (inLayout == VAYO3_INTERLEAVED && inStep < 3) ||
        (outLayout == VAYO3_INTERLEAVED && outStep < 3))
        return 0;
    const size_t w = info->wWidth, h = info->wLines;
    const RgbLayout src = MakeLayout(inLayout, inLayout == VAYO3_INTERLEAVED ? inStep : 3, w, h, info->wInAlign);
    const RgbLayout dst = MakeLayout(outLayout, outLayout == VAYO3_INTERLEAVED ? outStep : 3, w, h, info->wInAlign);
    bool havePrev = false;
    int pr = 0, pg = 0, pb = 0;
    BYTE o[3] = {0, 0, 0};
    for (size_t y = 0; y < h; ++y) {
        const BYTE* s = in + src.Line(y);
        BYTE* d = out + dst.Line(y);
        for (size_t x = 0; x < w; ++x, s += src.pixel, d += dst.pixel) {
            const int R = s[0], G = s[src.channel], B = s[2 * src.channel];
            if ((R & G & B) == 255) {
                d[0] = d[dst.channel] = d[2 * dst.channel] = 255;
                continue;
            }
            if (!havePrev || R != pr || G != pg || B != pb) {
                const BYTE* node = grid + 3 * (((R + 1) >> 5) + 9 * ((G + 1) >> 5) + 81 * ((B + 1) >> 5));
                o[0] = node[0], o[1] = node[1], o[2] = node[2];
                havePrev = true;
                pr = R, pg = G, pb = B;
            }
            d[0] = o[0];
            d[dst.channel] = o[1];
            d[2 * dst.channel] = o[2];
        }
    }
    return 1;
}

LONG Vayo4CMMNed(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, PCMMINFO info, const LONG* errTables,
                 LONG* errLines, BYTE*)
{
    using namespace vayo3;
    // The error lines hold two entries of margin on each side of the line.
    if (LONG rc = CheckByteBand(info, inLayout, outLayout, kVayo3MaxNedWidth); rc != 1)
        return rc;
    if (!in || !out || !errTables || !errLines)
        return 0;
    const size_t w = info->wWidth, h = info->wLines;
    const RgbLayout src = MakeLayout(inLayout, 3, w, h, info->wInAlign);
    const RgbLayout dst = MakeLayout(outLayout, 3, w, h, info->wOutAlign);
    for (size_t p = 0; p < 3; ++p) {
        LONG* err = errLines + p * kVayo3ErrLineLen;
        for (size_t y = 0; y < h; ++y) {
            const bool ltr = ((size_t(info->wYOrigin) + y) & 1) == 0;
            DiffuseLine(in + src.Line(y) + p * src.channel, src.pixel, out + dst.Line(y) + p * dst.channel, dst.pixel,
                        err, w, ltr, errTables);
        }
    }
    return 1;
}

LONG Vayo4CMMNedInit(LONG* errTables)
{
    using namespace vayo3;
    if (!errTables)
        return 0;
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 256; ++e)
            errTables[k * 256 + e] = ErrorOf8(e) * kWeight4[k];
    return 1;
}

}  // extern "C"
