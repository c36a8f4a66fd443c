// Vayo25ExecSen: separate red, green and blue lines to 8-bit ink amounts, line by line.
#include <algorithm>

#include "color/vayo25/edition.h"
#include "color/core/core.h"

namespace vayo25 {

BYTE ColorFlag[6];

namespace {

enum class Inks { Mono = 1, Four = 4, Six = 6 };

struct Tables {
    const BYTE* trc;  // six curves of 256
    const BYTE* ink;  // four split curves of 256 (six inks)
    const BYTE* mono; // the monochrome tone curve
};

// Amounts of one pixel, plane order cyan, magenta, yellow, black, light cyan, light magenta.
template <Inks K>
void Amounts(const Tables& t, int R, int G, int B, BYTE v[6])
{
    if constexpr (K == Inks::Mono) {
        if ((R & G & B) == 255)
            v[0] = 0;
        else if ((R | G | B) == 0)
            v[0] = 255;
        else
            v[0] = t.mono[255 - ((1225 * R + 2404 * G + 467 * B) >> 12)];
        return;
    }
    const int c = 255 - R, m = 255 - G, y = 255 - B;
    std::fill(v, v + 6, BYTE(0));
    const auto corner = [](int x) { return x == 0 || x == 255; };
    if (corner(c) && corner(m) && corner(y)) {
        // The eight corner colours go straight to full ink: black alone, or the inks of the colour.
        if ((c & m & y) == 255)
            v[3] = 255;
        else
            v[0] = BYTE(c), v[1] = BYTE(m), v[2] = BYTE(y);
        return;
    }
    const int n = std::min({c, m, y});
    const BYTE* trc = t.trc;
    if constexpr (K == Inks::Four) {
        v[0] = trc[c - n];
        v[1] = trc[256 + m - n];
    } else {
        v[0] = trc[t.ink[c - n]];
        v[1] = trc[256 + t.ink[512 + m - n]];
        v[4] = trc[4 * 256 + t.ink[256 + c - n]];
        v[5] = trc[5 * 256 + t.ink[768 + m - n]];
    }
    v[2] = trc[2 * 256 + y - n];
    v[3] = trc[3 * 256 + n];
}

template <Inks K>
void ConvertBand(const BYTE* in, BYTE* work, const tagCMMInfo* info, const Tables& t)
{
    constexpr size_t N = size_t(K);
    const size_t w = info->wWidth, colourLine = vayo3::PadLine(w, info->wInAlign);
    bool havePrev = false;
    int pr = 0, pg = 0, pb = 0;
    BYTE v[6] = {};
    unsigned used[6] = {};
    for (size_t y = 0; y < info->wLines; ++y) {
        const BYTE* r = in + 3 * colourLine * y;
        BYTE* o = work + N * w * y;
        for (size_t x = 0; x < w; ++x) {
            const int R = r[x], G = r[colourLine + x], B = r[2 * colourLine + x];
            if (!havePrev || R != pr || G != pg || B != pb) {
                Amounts<K>(t, R, G, B, v);
                havePrev = true;
                pr = R, pg = G, pb = B;
            }
            for (size_t p = 0; p < N; ++p) {
                o[p * w + x] = v[p];
                used[p] |= v[p];
            }
        }
    }
    for (size_t p = 0; p < N; ++p)
        if (used[p])
            ColorFlag[p] = 1;
}

}  // namespace
}  // namespace vayo25

extern "C" LONG Vayo25ExecSen(BYTE* lines, BYTE* work, PCMMINFO info)
{
    using namespace vayo25;
    std::fill(ColorFlag, ColorFlag + 6, BYTE(0));
    // A record whose Vayo25Init failed, or whose settings changed since, has no table to read.
    if (!info || !lines || !work || !info->pTRC)
        return 1;
    const Tables t {Bytes(info->pTRC), Bytes(info->pInk), nullptr};
    if (info->wMono == 1) {
        if (info->wMonoTRC >= kVayo25MonoCurves)
            return 1;
        const Tables mono {t.trc, nullptr, t.trc + 256 * info->wMonoTRC};
        ConvertBand<Inks::Mono>(lines, work, info, mono);
    } else if (info->dwColors == kVayo25FourInks) {
        ConvertBand<Inks::Four>(lines, work, info, t);
    } else if (t.ink) {
        ConvertBand<Inks::Six>(lines, work, info, t);
    }
    return 1;
}
