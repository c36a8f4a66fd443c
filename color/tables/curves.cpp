#include "curves.h"

#include <algorithm>
#include <cmath>

namespace vayo3tbl {
namespace {

int32_t Round(double v) { return int32_t(std::lround(v)); }

template <class F>
Curve Make(F f)
{
    Curve c {};
    for (int i = 0; i < 4096; ++i)
        c[i] = std::clamp(Round(f(i)), 0, 4095);
    return c;
}

double Unit(int i) { return i / 4095.0; }

// The gamma of the default settings, which the tone curves undo.
constexpr double kDefaultGamma = 1.8;
// What a light ink absorbs of its channel (it lets 150 of 255 through).
constexpr double kLightAbsorption = 105.0 / 255.0;
constexpr double kBlackPower = 3.5;
// The masking's fourth row carries yellow's single term at just under one half, which keeps
// it below the grey at which black starts (2048).
constexpr int32_t kYellowToGrey = 2047;

double LightShare(int set) { return 1.0 - 0.05 * set; }

// The share of the full amount that the library lets through by default for each table set
// (its density limit, 3071 and 2866 of 4095 for sets 2 to 4); the tone curves and the ink
// splits take it back, so that the full amount still prints full ink.
double DensityLimit(int set)
{
    static const double kLimit[5] = {4095, 4095, 3071, 3071, 2866};
    return kLimit[set >= 0 && set < 5 ? set : 0] / 4095.0;
}

// Coverage of cyan, magenta or yellow for an amount after the density limit of a table set:
// the amount taken back to its full scale, then the default gamma undone.
double Coverage(double limited, int set)
{
    const double x = std::min(1.0, limited / DensityLimit(set));
    return 1.0 - std::pow(1.0 - x, 1.0 / kDefaultGamma);
}

int Bayer16(int x, int y)
{
    // Bit-interleaved ordered-dither index of a 16 x 16 cell.
    int v = 0;
    for (int bit = 3; bit >= 0; --bit) {
        int bx = (x >> (3 - bit)) & 1, by = (y >> (3 - bit)) & 1;
        v |= ((bx ^ by) << 1 | by) << (2 * bit);
    }
    return v;
}

}  // namespace

Curve GammaCurve(double gamma)
{
    return Make([&](int i) { return 4095.0 * std::pow(Unit(i), gamma); });
}

Curve InputCurve(double k)
{
    return Make([&](int i) { return 4095.0 * (1.0 - std::pow(Unit(i), k)); });
}

std::array<int32_t, 28> MaskCoefficients(bool photo, int set)
{
    const int32_t one = 4096;
    const int32_t pair = photo ? one + 32 + 16 * set : one;
    // Terms: 0 cyan, 1 magenta, 2 yellow, 3 magenta+yellow, 4 cyan+yellow, 5 cyan+magenta, 6 grey.
    // The fourth row takes yellow's single term instead of the grey: black is left to pure
    // black (each of cyan, magenta and yellow already carries its whole density), and six
    // inks, which take that term through the gamma 1.4 curve, find what the curve took away
    // in the six-ink yellow under-colour curve.
    return {one, 0, 0, 0, pair, pair, one,   //
            0, one, 0, pair, 0, pair, one,   //
            0, 0, one, pair, pair, 0, one,   //
            0, 0, kYellowToGrey, 0, 0, 0, 0};
}

std::array<Curve, 4> UcaBgCurves(bool sixInks, bool diffusion, int set)
{
    (void)diffusion, (void)set;
    std::array<Curve, 4> out {};
    out[3] = Make([](int g) { return g <= 2048 ? 0.0 : 4095.0 * std::pow((g - 2048) / 2047.0, kBlackPower); });
    if (sixInks) {
        // Each grey g of the fourth row stands for the yellow terms t whose gamma 1.4 value
        // c(t) gives g = kYellowToGrey c(t) / 4096: yellow gets back t - c(t), their mean. That
        // rises to its peak and stays there (never falling while black has not started, so
        // the total ink still rises with the grey of a matched input); beyond the fourth
        // row's reach it gives way to black at a quarter of the pace black rises.
        const Curve c = Quantise(GammaCurve(1.4), Coding::Delta4);
        std::array<double, 4096> sum {}, count {};
        for (int t = 0; t < 4096; ++t) {
            const int g = int((int64_t(kYellowToGrey) * c[t]) >> 12);
            sum[g] += t - c[t], count[g] += 1;
        }
        double peak = 0;
        for (int g = 1; g < 4096; ++g) {
            if (count[g])
                peak = std::max(peak, sum[g] / count[g]);
            const double v = count[g] ? peak : std::max(0.0, peak - std::max(0, out[3][g] - 16) / 4.0);
            out[2][g] = std::clamp(Round(v), 0, 4095);
        }
    }
    return out;
}

std::array<Curve, 4> InkSplitCurves(bool diffusion, int set)
{
    (void)diffusion;
    // The light ink lets 150 of 255 through. It alone carries the tone up to a coverage of
    // its full absorption times its largest share; from there the share stays and the dark
    // ink adds what is missing, the two inks' dots falling independently of each other.
    const double light = LightShare(set), knee = kLightAbsorption * light, limit = DensityLimit(set);
    Curve dark = Make([&](int x) {
        const double d = Coverage(Unit(x), set);
        if (d <= knee)
            return 0.0;
        // Dark coverage, then back through the dark ink's tone curve.
        const double cover = 1.0 - (1.0 - d) / (1.0 - knee);
        return 4095.0 * limit * (1.0 - std::pow(1.0 - cover, kDefaultGamma));
    });
    Curve lightCurve = Make([&](int x) { return 4095.0 * std::min(light, Coverage(Unit(x), set) / kLightAbsorption); });
    return {dark, lightCurve, dark, lightCurve};
}

std::array<Curve, 6> ToneCurves(bool diffusion, int set)
{
    (void)diffusion;
    std::array<Curve, 6> out;
    for (int k = 0; k < 6; ++k) {
        // Cyan, magenta and yellow take back the density limit and the default gamma that
        // the amount carries; black and the light inks print their amounts as coverage.
        out[k] = Make([&](int x) { return k < 3 ? 4095.0 * Coverage(Unit(x), set) : double(x); });
    }
    return out;
}

std::vector<uint8_t> DitherMatrices()
{
    std::vector<uint8_t> m(2 * 16 * 2432);
    for (int mat = 0; mat < 2; ++mat)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 2432; ++x)
                m[(mat * 16 + y) * 2432 + x] = uint8_t(Bayer16((x + 8 * mat) & 15, (y + 8 * mat) & 15));
    return m;
}

std::vector<uint8_t> LutGrid()
{
    // Node (r, g, b) at 3 (r + 9 g + 81 b): red runs fastest.
    std::vector<uint8_t> grid;
    for (int b = 0; b < 9; ++b)
        for (int g = 0; g < 9; ++g)
            for (int r = 0; r < 9; ++r)
                for (int n : {r, g, b})
                    grid.push_back(uint8_t(std::min(255, 32 * n)));
    return grid;
}

namespace {

template <class F>
Curve8 Make8(F f)
{
    Curve8 c {};
    for (int i = 0; i < 256; ++i)
        c[i] = uint8_t(std::clamp(Round(f(i)), 0, 255));
    return c;
}

}  // namespace

std::array<Curve8, 6> ToneCurves8(int set)
{
    const double p = 1.10 + 0.02 * set;
    std::array<Curve8, 6> out;
    for (int k = 0; k < 6; ++k) {
        const double e = k < 4 ? p : 1.0;
        out[k] = Make8([&](int x) { return 255.0 * std::pow(x / 255.0, e); });
    }
    return out;
}

std::array<Curve8, 4> InkSplitCurves8()
{
    Curve8 dark = Make8([](int x) { return x <= 85 ? 0.0 : 255.0 * (x - 85) / 170.0; });
    Curve8 light = Make8([](int x) { return x <= 102 ? 255.0 * x / 102.0 : 255.0 - 127.0 * (x - 102) / 153.0; });
    return {dark, light, dark, light};
}

Curve Quantise(const Curve& c, Coding coding)
{
    const int lo = coding == Coding::Delta4 ? -8 : -128, hi = coding == Coding::Delta4 ? 7 : 127;
    Curve q {};
    for (int i = 1; i < 4096; ++i)
        q[i] = q[i - 1] + std::clamp(c[i] - q[i - 1], lo, hi);
    return q;
}

bool Pack(const Curve& c, Coding coding, std::vector<uint8_t>& out)
{
    if (c[0] != 0)
        return false;
    int d[4096] = {};
    const int lo = coding == Coding::Delta4 ? -8 : -128, hi = coding == Coding::Delta4 ? 7 : 127;
    for (int i = 1; i < 4096; ++i) {
        d[i] = c[i] - c[i - 1];
        if (d[i] < lo || d[i] > hi)
            return false;
    }
    if (coding == Coding::Delta8) {
        out.push_back(0);
        for (int i = 1; i < 4096; ++i)
            out.push_back(uint8_t(int8_t(d[i])));
    } else {
        out.push_back(uint8_t((d[1] & 15) << 4));
        for (int k = 1; k < 2048; ++k)
            out.push_back(uint8_t((d[2 * k] & 15) | (d[2 * k + 1] & 15) << 4));
    }
    return true;
}

}  // namespace vayo3tbl
