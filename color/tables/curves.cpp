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
// Black generation: the fourth masking row takes the grey term at 3604 / 4096, so that the
// darkest grey reaches 3603 and the curves have the entries above it to end as they must
// (under colour at 0, black at 4095). The ink rows take their own colour terms and no grey:
// the under-colour curves give each ink the grey part it is to print beside black.
constexpr int32_t kGreyToBlack = 3604;
// Every black curve is 0 up to this grey.
constexpr int kBlackStartsAfter = 2048;
constexpr int32_t kOne = 4096;
// Black starts where a neutral lets this much light through (grey 102); from there it
// takes over what the colour inks would print beyond 60 % each. As black grows, the colour
// inks under it rise by a quarter of it, so that dark colours keep their dots close, but
// never so far that the three of them and black pass 245 % + half of black (the total
// still rising with black, at most 295 %); on media with a limit they stay at 60 % (the
// curve needs the room above the darkest grey to fall back to 0).
constexpr double kBlackFrom = 0.40;
constexpr double kUnderRise = 0.25;
constexpr double kMostInk = 2.45, kMostInkRise = 0.5;

double DensityLimit(int set);
double UnderBlack(double k, int set)
{
    if (DensityLimit(set) < 1.0)
        return 1.0 - kBlackFrom;
    return std::min(1.0 - kBlackFrom + kUnderRise * k, (kMostInk + kMostInkRise * k - k) / 3);
}
// Six inks: the light ink falls back to nothing where the whole coverage reaches 60 %, so
// that beyond it, and under black, each ink prints with its dark ink alone.
constexpr double kLightGone = 0.6;

double DensityLimit(int set);
double LightShare(int set) { return std::min(0.96 - 0.05 * set, DensityLimit(set)); }

// The share of the full amount that the library lets through by default for each table set
// (its density limit, 3071 and 2866 of 4095 for sets 2 to 4). Each ink's tone curve takes
// the limit back, so that the tones of the media that take full ink print on the others up
// to the limit, and no further: what the limit took stays off the paper.
double DensityLimit(int set)
{
    static const double kLimit[5] = {4095, 4095, 3071, 3071, 2866};
    return kLimit[set >= 0 && set < 5 ? set : 0] / 4095.0;
}

// Coverage of cyan, magenta or yellow for a density of the default settings: the default
// gamma undone, so that the ink lets through what the document's level asked for.
double Coverage(double density) { return 1.0 - std::pow(1.0 - std::min(1.0, density), 1.0 / kDefaultGamma); }
// The density whose coverage that is.
double DensityOf(double coverage) { return 1.0 - std::pow(1.0 - coverage, kDefaultGamma); }

// Coverage of cyan, magenta or yellow for an amount after the density limit of a table set.
double LimitedCoverage(double limited, int set) { return Coverage(limited / DensityLimit(set)); }

// What a medium with a density limit prints of a wanted coverage: the same up to 30 %, then
// the rest pressed into what is left below the limit, so that every ink keeps its share of a
// colour and the colour its hue.
constexpr double kPressedFrom = 0.3;
double Pressed(double c, int set)
{
    const double limit = DensityLimit(set);
    if (limit >= 1.0 || c <= kPressedFrom)
        return c;
    return kPressedFrom + (limit - kPressedFrom) * (std::min(1.0, c) - kPressedFrom) / (1.0 - kPressedFrom);
}
double Unpressed(double p, int set)
{
    const double limit = DensityLimit(set);
    if (limit >= 1.0 || p <= kPressedFrom)
        return p;
    return kPressedFrom + (std::min(limit, p) - kPressedFrom) * (1.0 - kPressedFrom) / (limit - kPressedFrom);
}

// Black coverage a neutral of grey density n should get on a table set: none while it lets
// through more than kBlackFrom, then what the colour inks under it cannot give; never beyond
// the set's limit.
double BlackCoverage(double n, int set)
{
    const double light = 1.0 - Coverage(n);
    if (light >= kBlackFrom)
        return 0.0;
    // k = 1 - light / (1 - UnderBlack(k)): below the root the left side is the smaller.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double k = (lo + hi) / 2;
        (k < 1.0 - light / (1.0 - UnderBlack(k, set)) ? lo : hi) = k;
    }
    return std::min(lo, DensityLimit(set));
}

// The grey density of a neutral whose fourth-row value is g.
double GreyOfRow(int g) { return std::min(1.0, g * double(kOne) / kGreyToBlack / 4095.0); }
int LastGreyRow() { return int((int64_t(kGreyToBlack) * 4095) >> 12); }

// Six inks: light and dark coverage of a cyan or magenta coverage d. The light ink alone
// carries the tone up to its full absorption times its share; from there it gives way to
// the dark ink, falling to nothing at kLightGone, the two inks' dots independent.
void SplitCoverage(double d, int set, double* dark, double* light)
{
    const double share = LightShare(set), knee = kLightAbsorption * share;
    if (d <= knee)
        *light = d / kLightAbsorption;
    else if (d < kLightGone)
        *light = share * (kLightGone - d) / (kLightGone - knee);
    else
        *light = 0;
    *dark = std::max(0.0, 1.0 - (1.0 - d) / (1.0 - kLightAbsorption * *light));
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

// Threshold cells of the inks other than cyan: 16 rows each, of 17, 21, 19, 23 and 25
// columns for magenta, yellow, black, light cyan and light magenta. Those widths and cyan's
// 16 share no factor, so across their product every column of one ink's cell meets every
// column of another's once: in each row the dots of two inks fall independently of each
// other. The levels of a cell are spread as evenly as the cell allows (void and cluster over
// the wrapping cell: each next level goes to the empty place farthest from the ones taken,
// judged by a Gaussian of 1.5 pixels, the first one at the corner) and scaled to bytes.
constexpr int kCellRows = 16;
constexpr int kCellColumns[6] = {16, 17, 21, 19, 23, 25};

std::vector<uint8_t> SpreadCell(int columns)
{
    const int cells = kCellRows * columns;
    auto wrap = [](int d, int n) { d = (d % n + n) % n; return std::min(d, n - d); };
    std::vector<double> energy(size_t(cells), 0.0);
    std::vector<int> level(size_t(cells), -1);
    for (int v = 0; v < cells; ++v) {
        int best = -1;
        for (int i = 0; i < cells; ++i)
            if (level[i] < 0 && (best < 0 || energy[i] < energy[best] - 1e-9))
                best = i;
        level[best] = v;
        const int cx = best % columns, cy = best / columns;
        for (int i = 0; i < cells; ++i) {
            const int dx = wrap(i % columns - cx, columns), dy = wrap(i / columns - cy, kCellRows);
            energy[i] += std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5));
        }
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(cells));
    for (int i = 0; i < cells; ++i)
        bytes[i] = uint8_t(level[i] * 256 / cells);
    return bytes;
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
    // Terms: 0 cyan, 1 magenta, 2 yellow, 3 magenta+yellow, 4 cyan+yellow, 5 cyan+magenta, 6 grey.
    const int32_t pair = photo ? kOne + 32 + 16 * set : kOne;
    return {kOne, 0, 0, 0, pair, pair, 0,   //
            0, kOne, 0, pair, 0, pair, 0,   //
            0, 0, kOne, pair, pair, 0, 0,   //
            0, 0, 0, 0, 0, 0, kGreyToBlack};
}

std::array<Curve, 4> UcaBgCurves(bool sixInks, bool diffusion, int set)
{
    (void)sixInks, (void)diffusion;
    // Black first, as its coding lets it rise; through the black tone curve, which prints the
    // amount as coverage up to the limit, the amount takes the limit back. Above the darkest
    // grey it climbs to 4095.
    const double limit = DensityLimit(set);
    const int last = LastGreyRow();
    Curve black = Make([&](int g) {
        if (g <= kBlackStartsAfter)
            return 0.0;
        return g > last ? 4095.0 : 4095.0 * BlackCoverage(GreyOfRow(g), set) / limit;
    });
    black = Quantise(black, Coding::Delta4);
    // Under colour: the colour ink each neutral needs beside the black it got, so that the two
    // together let through what the document asked for (on media with a limit, the amount
    // whose pressed coverage that is); above the darkest grey it falls to 0.
    Curve under = Make([&](int g) {
        if (g > last)
            return 0.0;
        const double n = GreyOfRow(g), light = 1.0 - Coverage(n);
        const double k = std::min(limit, black[g] / 4095.0 * limit);
        const double most = UnderBlack(k, set);
        const double c = k >= 1.0 ? most : std::clamp(1.0 - light / (1.0 - k), 0.0, most);
        return 4095.0 * DensityOf(Unpressed(c, set));
    });
    under = Quantise(under, Coding::Delta4);
    return {under, under, under, black};
}

std::array<Curve, 4> InkSplitCurves(bool diffusion, int set)
{
    (void)diffusion;
    // Dark amounts are stored through the inverse of the dark ink's tone curve; light ones are
    // coverage (the light inks' tone curves are straight). Neither passes the limit.
    const double limit = DensityLimit(set);
    auto split = [&](int x, bool wantDark) {
        double dark, light;
        SplitCoverage(Pressed(LimitedCoverage(Unit(x), set), set), set, &dark, &light);
        if (!wantDark)
            return 4095.0 * std::min(limit, light);
        return 4095.0 * limit * DensityOf(Unpressed(dark, set));
    };
    Curve dark = Make([&](int x) { return split(x, true); });
    Curve light = Make([&](int x) { return split(x, false); });
    return {dark, light, dark, light};
}

std::array<Curve, 6> ToneCurves(bool diffusion, int set)
{
    (void)diffusion;
    const double limit = DensityLimit(set);
    std::array<Curve, 6> out;
    for (int k = 0; k < 6; ++k) {
        // Cyan, magenta and yellow take back the density limit and the default gamma that
        // the amount carries; black and the light inks print their amounts as coverage. None
        // goes beyond the limit.
        out[k] = Make([&](int x) {
            return 4095.0 * std::min(limit, k < 3 ? Pressed(LimitedCoverage(Unit(x), set), set) : Unit(x));
        });
    }
    return out;
}

std::vector<uint8_t> DitherMatrices()
{
    // Cyan's matrix is the Bayer index; every other ink has a cell of its own.
    std::vector<uint8_t> m(6 * 16 * 2432);
    for (int ink = 0; ink < 6; ++ink) {
        const int columns = kCellColumns[ink];
        const std::vector<uint8_t> cell = ink ? SpreadCell(columns) : std::vector<uint8_t>();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 2432; ++x)
                m[(ink * 16 + y) * 2432 + x] = ink ? cell[y * columns + x % columns] : uint8_t(Bayer16(x & 15, y));
    }
    return m;
}

std::vector<uint8_t> DitherMatrices25()
{
    const std::vector<uint8_t> all = DitherMatrices();
    constexpr size_t kMatrix = 16 * 2432;
    std::vector<uint8_t> m(2 * kMatrix);
    for (size_t i = 0; i < kMatrix; ++i)
        m[i] = all[i], m[kMatrix + i] = all[3 * kMatrix + i];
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
