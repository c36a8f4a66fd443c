// The halftone stage: banding invariance, dot density, the matrices, the diffusion's exact
// dots, the pair variants, layouts and refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

#include "vayo3_api.h"

namespace {

using namespace vayo3test;

Api& Lib() { return UserLibrary(); }

// A photo-like page: smooth gradients with some texture.
std::tuple<int, int, int> Photo(int x, int y)
{
    const double r = 128 + 100 * std::sin(x * 0.031 + y * 0.017), g = 128 + 90 * std::cos(x * 0.013 - y * 0.029);
    const double b = (x * 3 + y * 5) % 256;
    return {int(r), int(g), int(b)};
}

// Converts and halftones a page of `rows` rows in bands of the given heights; returns the
// planes of every page row, plane after plane within each row.
std::vector<BYTE> Page(tagCMMInfo r, WORD width, WORD rows, const std::vector<WORD>& heights)
{
    Api& a = Lib();
    EXPECT_EQ(a.Vayo3Init(&r), 1);
    const size_t planes = PlaneCount(r), line = BitLineBytes(width);
    std::vector<BYTE> page(rows * planes * line);
    WORD y0 = 0;
    for (size_t i = 0; y0 < rows; ++i) {
        const WORD h = std::min<WORD>(heights[i % heights.size()], WORD(rows - y0));
        r.wWidth = width, r.wLines = h, r.wYOrigin = y0;
        auto rgb = RgbBand(width, h, [&](int x, int y) { return Photo(x, y0 + y); });
        std::vector<WORD> work(WorkLineWords(width) * planes * h);
        std::vector<BYTE> bits(line * planes * h);
        EXPECT_EQ(a.Vayo3Execution(rgb.data(), work.data(), &r), 1);
        EXPECT_EQ(a.Vayo3Halftone(work.data(), bits.data(), &r), 1);
        for (size_t p = 0; p < planes; ++p)
            for (WORD y = 0; y < h; ++y)
                std::memcpy(&page[((y0 + y) * planes + p) * line], &bits[(p * h + y) * line], line);
        y0 = WORD(y0 + h);
    }
    EXPECT_EQ(a.Vayo3Close(&r), 1);
    return page;
}

TEST(ColorHalftone, BandsOfAnyHeightGiveTheSamePlanesAsOneBand)
{
    const struct { DWORD colors; WORD mono, halftone; } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}, {1, 0, 2},
    };
    const WORD width = 301, rows = 41;
    for (auto c : cases) {
        tagCMMInfo r = Record(c.colors, c.halftone);
        r.wMono = c.mono;
        auto whole = Page(r, width, rows, {rows});
        for (const std::vector<WORD>& heights : {std::vector<WORD> {1}, {3, 7}, {16}, {5, 1, 13}}) {
            auto banded = Page(r, width, rows, heights);
            ASSERT_EQ(banded, whole) << "colors " << c.colors << " mono " << c.mono << " halftone " << c.halftone
                                     << " first band " << heights[0];
        }
        bool any = false;
        for (BYTE b : whole)
            any |= b != 0;
        EXPECT_TRUE(any);
    }
}

// Dot fraction of one plane of constant level through a worker.
double Coverage(bool diffusion, WORD level, WORD width, WORD lines)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, diffusion ? 1 : 0);
    r.wMono = 1;
    EXPECT_EQ(a.Vayo3Init(&r), 1);
    r.wWidth = width, r.wLines = lines;
    std::vector<WORD> work(WorkLineWords(width) * lines, level);
    std::vector<BYTE> bits(BitLineBytes(width) * lines);
    BYTE flags[6] = {1};
    if (diffusion)
        EXPECT_EQ(a.Vayo3Ned(1, 0, work.data(), bits.data(), &r, 1, static_cast<const LONG*>(r.pErrTbl),
                             static_cast<LONG*>(r.pErrLine), flags), 1);
    else
        EXPECT_EQ(a.Vayo3Dither(1, 0, work.data(), bits.data(), &r, 1, static_cast<const WORD*>(r.pDither), 2432, 16, 2, flags), 1);
    size_t dots = 0;
    for (WORD y = 0; y < lines; ++y)
        for (WORD x = 0; x < width; ++x)
            dots += Dot(bits, r, 0, x, y);
    a.Vayo3Close(&r);
    return double(dots) / (double(width) * lines);
}

TEST(ColorHalftone, DotDensityTracksTheLevel)
{
    for (WORD level : {16, 300, 1024, 2047, 2048, 3000, 3900, 4080}) {
        const double want = level / 4095.0;
        EXPECT_NEAR(Coverage(true, level, 1024, 64), want, 0.01) << "diffusion level " << level;
        EXPECT_NEAR(Coverage(false, level, 1024, 64), want, 1.0 / 256 + 0.001) << "dither level " << level;
    }
    EXPECT_EQ(Coverage(true, 0, 256, 8), 0.0);
    EXPECT_EQ(Coverage(true, 4095, 256, 8), 1.0);
    EXPECT_EQ(Coverage(false, 4095, 256, 8), 1.0);
}

TEST(ColorHalftone, DiffusionExactDotsAndEndTerms)
{
    Api& a = Lib();
    std::vector<LONG> tables(4 * 4096), lines(4 * 5200, 77);
    ASSERT_EQ(a.Vayo3NedInit(tables.data(), lines.data(), 4), 1);
    for (LONG v : lines)
        ASSERT_EQ(v, 0);
    EXPECT_EQ(tables[4095], 0);              // code 4095 weighs as no error
    EXPECT_EQ(tables[2048], -2047 * 2048);   // code 2048 as -2047 levels
    EXPECT_EQ(tables[3 * 4096 + 5], 5 * 320);

    tagCMMInfo r = Record(0, 1);
    r.wWidth = 16, r.wLines = 1, r.wInAlign = r.wOutAlign = 0;
    std::vector<WORD> work(16, 2048);
    std::vector<BYTE> bits(2);
    BYTE flags[6] = {1};
    ASSERT_EQ(a.Vayo3Ned(1, 0, work.data(), bits.data(), &r, 1, tables.data(), lines.data(), flags), 1);
    EXPECT_EQ(bits[0], 0xAA);
    EXPECT_EQ(bits[1], 0xAA);
    EXPECT_NE(lines[16] | lines[17], 0);   // left to right: end terms after the line

    // An odd page row walks right to left and leaves its end terms in entries 3 and 2.
    std::vector<LONG> odd(5200, 0);
    r.wYOrigin = 1;
    ASSERT_EQ(a.Vayo3Ned(1, 0, work.data(), bits.data(), &r, 1, tables.data(), odd.data(), flags), 1);
    EXPECT_EQ(bits[0], 0x55);
    EXPECT_EQ(bits[1], 0x55);
    EXPECT_NE(odd[2] | odd[3], 0);
    EXPECT_EQ(odd[16 + 4], 0);
}

// Dots of the first two planes of the diffusion pair over a block of constant values.
struct PairDots {
    int c = 0, m = 0, both = 0;
    bool firstAlone = false;
};

PairDots NedPair(WORD v, WORD w = 512, WORD lines = 32)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, 2);
    EXPECT_EQ(a.Vayo3Init(&r), 1);
    r.wWidth = w, r.wLines = lines;
    std::vector<WORD> work(WorkLineWords(w) * 4 * lines, 0);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < w; ++x)
            work[(y * 4 + 0) * WorkLineWords(w) + x] = work[(y * 4 + 1) * WorkLineWords(w) + x] = v;
    std::vector<BYTE> bits(BitLineBytes(w) * 4 * lines);
    BYTE flags[6] = {0, 1, 0, 0, 0, 0};
    EXPECT_EQ(a.Vayo3NedCM(1, 0, work.data(), bits.data(), &r, 4, static_cast<const LONG*>(r.pErrTbl),
                           static_cast<LONG*>(r.pErrLine), flags), 1);
    // Either flag of a pair marks the first plane, which carries the pair.
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    PairDots d;
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < w; ++x) {
            const bool c = Dot(bits, r, 0, x, y), m = Dot(bits, r, 1, x, y);
            d.c += c, d.m += m, d.both += c && m;
        }
    d.firstAlone = Dot(bits, r, 0, 0, 0) != Dot(bits, r, 1, 0, 0);
    a.Vayo3Close(&r);
    return d;
}

TEST(ColorHalftone, DiffusionPairsShareTheirDots)
{
    const double pixels = 512.0 * 32;
    // Together below one full dot a pixel: the two inks never land on the same spot.
    PairDots light = NedPair(1500);
    EXPECT_EQ(light.both, 0);
    EXPECT_NEAR((light.c + light.m) / pixels, 2 * 1500 / 4095.0, 0.01);
    EXPECT_NEAR(light.c, light.m, pixels * 0.02);
    // 3000 and 3000: one dot to begin with, about 6000 / 4095 dots a pixel in all.
    PairDots dark = NedPair(3000);
    EXPECT_TRUE(dark.firstAlone);
    EXPECT_NEAR((dark.c + dark.m) / pixels, 6000 / 4095.0, 0.01);
}

// Four planes of eight pixels at 4095 dithered against thresholds of 4095.
std::vector<BYTE> FullLevelDots(bool pairVariant, std::array<BYTE, 4> flags)
{
    std::vector<WORD> full(4 * 8, 4095), top(2 * 16 * 8, 4095);
    std::vector<BYTE> out(4, 0);
    tagCMMInfo r = Record(0, 0);
    r.wWidth = 8, r.wLines = 1, r.wInAlign = r.wOutAlign = 0;
    BYTE f[6] = {flags[0], flags[1], flags[2], flags[3]};
    EXPECT_EQ((pairVariant ? Lib().Vayo3DitherCM : Lib().Vayo3Dither)(1, 0, full.data(), out.data(), &r, 4, top.data(), 8,
                                                                      16, 2, f), 1);
    return out;
}

TEST(ColorHalftone, DitherPairsFollowTheCarries)
{
    Api& a = Lib();
    // Thresholds 2000 everywhere, both planes 1500: no dot, the first plane, no dot, the second.
    std::vector<WORD> thresholds(2 * 16 * 8, 2000), work(2 * 8, 1500);
    std::vector<BYTE> bits(2, 0);
    tagCMMInfo r = Record(0, 0);
    r.wWidth = 8, r.wLines = 1, r.wInAlign = r.wOutAlign = 0;
    BYTE flags[6] = {1, 1};
    ASSERT_EQ(a.Vayo3DitherCM(1, 0, work.data(), bits.data(), &r, 2, thresholds.data(), 8, 16, 2, flags), 1);
    EXPECT_EQ(bits[0] & 0xF0, 0x40);
    EXPECT_EQ(bits[1] & 0xF0, 0x10);
    EXPECT_EQ(flags[1], 0);
    // Outside the pairs, 4095 gets no automatic dot.
    auto out = FullLevelDots(true, {0, 0, 1, 1});
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(ColorHalftone, MatrixRowsFollowThePageRow)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, 0);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    const WORD* t = static_cast<const WORD*>(r.pDither);
    const WORD w = 2432;
    r.wWidth = w, r.wLines = 2, r.wYOrigin = 15;
    // Each pixel just above its threshold in row 15 (first line) and row 0 (second line) of
    // the black matrix; cyan through the first matrix.
    std::vector<WORD> work(WorkLineWords(w) * 4 * 2, 0);
    for (int x = 0; x < w; ++x) {
        work[(0 * 4 + 3) * WorkLineWords(w) + x] = WORD(std::min(4094, t[(16 + 15) * 2432 + x] + 1));
        work[(1 * 4 + 3) * WorkLineWords(w) + x] = WORD(std::min(4094, t[(16 + 0) * 2432 + x] + 1));
        work[(0 * 4 + 0) * WorkLineWords(w) + x] = std::min<WORD>(t[15 * 2432 + x], 4094);  // not above: no dot
    }
    std::vector<BYTE> bits(BitLineBytes(w) * 4 * 2);
    BYTE flags[6] = {1, 0, 0, 1};
    ASSERT_EQ(a.Vayo3Dither(1, 0, work.data(), bits.data(), &r, 4, t, 2432, 16, 2, flags), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
            const WORD v = work[(y * 4 + 3) * WorkLineWords(w) + x];
            const WORD threshold = t[(16 + (y == 0 ? 15 : 0)) * 2432 + x];
            ASSERT_EQ(Dot(bits, r, 3, x, y), threshold < v) << x << " " << y;
            if (y == 0 && work[x] != 0) {
                ASSERT_FALSE(Dot(bits, r, 0, x, 0)) << x;
            }
        }
    a.Vayo3Close(&r);

    // 4095 prints even where the threshold is 4095; a plane whose flag is clear stays empty.
    auto out = FullLevelDots(false, {1, 0, 0, 0});
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x00);
}

TEST(ColorHalftone, OutputLayoutsHoldTheSameDots)
{
    Api& a = Lib();
    tagCMMInfo r = Record(1, 0);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    const WORD w = 45, h = 3;
    r.wWidth = w, r.wLines = h;
    auto rgb = RgbBand(w, h, [](int x, int y) { return Photo(x * 7, y * 3); });
    std::vector<WORD> work(WorkLineWords(w) * 6 * h);
    a.Vayo3Execution(rgb.data(), work.data(), &r);
    const size_t line = BitLineBytes(w), bytes = (w + 7) / 8, inter = (6 * bytes + 3) / 4 * 4;
    std::vector<BYTE> planar(6 * h * line), byLine(6 * h * line), interleaved(6 * h * line);
    BYTE flags[6] = {1, 1, 1, 1, 1, 1};
    const WORD* t = static_cast<const WORD*>(r.pDither);
    ASSERT_EQ(a.Vayo3Dither(1, 0, work.data(), planar.data(), &r, 6, t, 2432, 16, 2, flags), 1);
    ASSERT_EQ(a.Vayo3Dither(1, 1, work.data(), byLine.data(), &r, 6, t, 2432, 16, 2, flags), 1);
    ASSERT_EQ(a.Vayo3Dither(1, 2, work.data(), interleaved.data(), &r, 6, t, 2432, 16, 2, flags), 1);
    for (size_t p = 0; p < 6; ++p)
        for (size_t y = 0; y < h; ++y)
            for (size_t i = 0; i < bytes; ++i) {
                const BYTE v = planar[(p * h + y) * line + i];
                ASSERT_EQ(byLine[(y * 6 + p) * line + i], v);
                ASSERT_EQ(interleaved[y * inter + i * 6 + p], v);
            }
    a.Vayo3Close(&r);
}

// The stage clears an interleaved band as that layout holds it: one padded line of all
// planes a row, so a buffer of exactly that size keeps its guard bytes.
TEST(ColorHalftone, InterleavedStageClearsOnlyItsBand)
{
    Api& a = Lib();
    tagCMMInfo r = Record(1, 0);
    r.dwLayout = 2;
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    const WORD w = 45, h = 3;
    r.wWidth = w, r.wLines = h;
    auto rgb = RgbBand(w, h, [](int, int) { return std::tuple {255, 255, 255}; });
    std::vector<WORD> work(WorkLineWords(w) * 6 * h);
    a.Vayo3Execution(rgb.data(), work.data(), &r);
    const size_t inter = (6 * 6 + 3) / 4 * 4;  // 6 bytes a plane line, 6 planes, padded to 4: 36
    std::vector<BYTE> band(h * inter + 16, 0x5A);
    ASSERT_EQ(a.Vayo3Halftone(work.data(), band.data(), &r), 1);
    for (size_t i = 0; i < h * inter; ++i)
        ASSERT_EQ(band[i], 0) << i;
    for (size_t i = h * inter; i < band.size(); ++i)
        ASSERT_EQ(band[i], 0x5A) << i;
    a.Vayo3Close(&r);
}

TEST(ColorHalftone, RefusalsAndWidthLimits)
{
    Api& a = Lib();
    tagCMMInfo d = Record(0, 0), n = Record(0, 1);
    ASSERT_EQ(a.Vayo3Init(&d), 1);
    ASSERT_EQ(a.Vayo3Init(&n), 1);
    std::vector<WORD> work(WorkLineWords(6000) * 4, 2000);
    std::vector<BYTE> bits(BitLineBytes(6000) * 4, 0x33);
    BYTE flags[6] = {1, 1, 1, 1};
    auto dither = [&](DWORD in, DWORD out, DWORD planes) {
        return a.Vayo3Dither(in, out, work.data(), bits.data(), &d, planes, static_cast<const WORD*>(d.pDither), 2432, 16, 2, flags);
    };
    auto ned = [&](DWORD in, DWORD out, DWORD planes) {
        return a.Vayo3Ned(in, out, work.data(), bits.data(), &n, planes, static_cast<const LONG*>(n.pErrTbl),
                          static_cast<LONG*>(n.pErrLine), flags);
    };
    struct Case {
        WORD width, lines;
        DWORD in, out, planes;
        LONG want;
    } cases[] = {{8, 32701, 1, 0, 1, -2}, {8, 1, 1, 0, 32701, -3}, {8, 1, 3, 0, 1, -4}, {8, 1, 1, 3, 1, -5}};
    for (auto c : cases) {
        d.wWidth = n.wWidth = c.width, d.wLines = n.wLines = c.lines;
        EXPECT_EQ(dither(c.in, c.out, c.planes), c.want);
        EXPECT_EQ(ned(c.in, c.out, c.planes), c.want);
    }
    d.wLines = n.wLines = 1;
    d.wWidth = 2433;
    EXPECT_EQ(dither(1, 0, 1), -1);
    n.wWidth = 5197;
    EXPECT_EQ(ned(1, 0, 1), -1);
    for (BYTE b : bits)
        ASSERT_EQ(b, 0x33);
    // The widest bands each halftoner serves.
    d.wWidth = 2432;
    EXPECT_EQ(dither(1, 0, 4), 1);
    n.wWidth = 5196;
    EXPECT_EQ(ned(1, 0, 4), 1);

    // Through the stage call a refused width leaves the cleared band.
    a.Vayo3Close(&n);
    d.wWidth = 2433;
    auto grey = RgbBand(2433, 1, [](int, int) { return std::tuple {90, 90, 90}; });
    std::vector<WORD> w2(WorkLineWords(2433) * 4);
    std::vector<BYTE> b2(BitLineBytes(2433) * 4, 0xFF);
    EXPECT_EQ(a.Vayo3Execution(grey.data(), w2.data(), &d), 1);
    EXPECT_NE(w2[0], 0);
    EXPECT_EQ(a.Vayo3Halftone(w2.data(), b2.data(), &d), 1);
    for (BYTE b : b2)
        ASSERT_EQ(b, 0);
    a.Vayo3Close(&d);
}

// Whether a band of black and white pixels, from clear error lines, gives dots exactly on its
// black pixels in the black plane (the one plane of a monochrome record) and nothing else,
// and leaves the error lines clear. `density` of 256 black: 0 the rows the driver shows the
// library before it makes such bands without it (pixels alone, runs and noise).
bool BlackAlone(Api& a, tagCMMInfo& r, WORD w, WORD lines, WORD y0, uint32_t density, uint32_t seed)
{
    const size_t planes = PlaneCount(r), line = BitLineBytes(w);
    auto band = RgbBand(w, lines, [&](int x, int y) {
        bool black;
        if (density)
            black = ((seed = seed * 1664525u + 1013904223u) >> 24) < density;
        else if (y < 4)
            black = ((x + y / 2) & 1) != 0;
        else if (y < 8)
            black = ((x / 37 + y) & 1) != 0;
        else
            black = ((seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5) >> 9 & 1) != 0;
        const int v = black ? 0 : 255;
        return std::tuple<int, int, int>{v, v, v};
    });
    std::vector<BYTE> black(line * lines, 0);
    for (WORD y = 0; y < lines; ++y)
        for (WORD x = 0; x < w; ++x)
            if (band[y * RgbLineBytes(w) + 3 * x] == 0) black[y * line + x / 8] |= BYTE(0x80 >> (x % 8));
    std::vector<WORD> work(planes * WorkLineWords(w) * (lines + 3));
    std::vector<BYTE> bits(planes * line * lines);
    r.wWidth = w, r.wLines = lines, r.wYOrigin = y0;
    a.Vayo3Execution(band.data(), work.data(), &r);
    a.Vayo3Halftone(work.data(), bits.data(), &r);
    const size_t kPlane = planes == 1 ? 0 : 3, bytes = line * lines;
    bool alone = true;
    for (size_t p = 0; p < planes; ++p)
        for (size_t k = 0; k < bytes; ++k) alone = alone && bits[p * bytes + k] == (p == kPlane ? black[k] : 0);
    LONG* err = static_cast<LONG*>(r.pErrLine);
    for (size_t k = 0; k < planes * kVayo3ErrLineLen; ++k) alone = alone && err[k] == 0;
    std::memset(err, 0, planes * kVayo3ErrLineLen * sizeof(LONG));
    return alone;
}

// What sixteen rows of black and white show of a record (the driver's proof before it makes
// such bands from their pixels) holds for bands of every width and height at any page row:
// every converter and walker the library picks by a band's size treats black and white alike.
// Records of every media set, ink set, matching, gamma, effect and adjustment, and with head
// shading; sparse text and dense noise.
TEST(ColorHalftone, BlackAndWhiteBandsComeOutAsTheProofRowsShow)
{
    Api& a = Lib();
    static signed char shade[6 * 2432];
    for (int i = 0; i < 6 * 2432; ++i) shade[i] = (signed char)((i * 7) % 11 - 3);
    struct Settings {
        DWORD colors;
        WORD mono, set, matching, gamma;
        int effect;  // tint kind, -1 none
        SHORT black;
        bool shaded;
    };
    const Settings settings[] = {
        {1, 0, 0, 1, 2, -1, 0, false}, {0, 0, 0, 1, 2, -1, 0, false}, {1, 1, 0, 1, 2, -1, 0, false},
        {1, 0, 1, 0, 2, -1, 0, false}, {0, 0, 2, 0, 0, -1, 0, false}, {1, 0, 3, 2, 3, -1, 0, false},
        {1, 0, 4, 1, 2, 5, 0, false},  {0, 0, 0, 1, 2, 2, 0, false},  {1, 0, 0, 1, 2, -1, -20, false},
        {1, 0, 0, 1, 2, -1, 0, true},  {0, 0, 1, 0, 2, -1, 0, true},  {1, 1, 2, 1, 2, 5, 0, true},
    };
    int plain = 0;
    for (const Settings& s : settings) {
        tagCMMInfo r = Record(s.colors, 1, s.matching);
        r.wMono = s.mono, r.wTableSet = s.set, r.wGamma = s.gamma, r.wMonoTRC = 3, r.sAdjust[3] = s.black;
        if (s.effect >= 0) r.wEffect = 1, r.wEffectKind = WORD(s.effect);
        if (s.shaded) {
            r.wShade = 1, r.wShadeRowLen = 2432;
            for (WORD& o : r.wShadeOffset) o = 5;
        }
        ASSERT_EQ(s.shaded ? a.Vayo3InitCallVB(&r, shade) : a.Vayo3Init(&r), 1);
        for (WORD w : {1, 17, 1023, 1024, 2268, 5196}) {
            if (s.shaded && w > 2427) continue;
            SCOPED_TRACE(testing::Message() << "set " << s.set << " colours " << s.colors << " mono " << s.mono << " width " << w);
            const bool proof = BlackAlone(a, r, w, 16, 1001, 0, 2463534242u);
            plain += proof;
            for (uint32_t density : {20u, 200u})
                for (WORD lines : {3, 457})
                    EXPECT_EQ(BlackAlone(a, r, w, lines, WORD(lines + density), density, 17u + lines), proof)
                        << lines << " lines of density " << density;
        }
        a.Vayo3Close(&r);
    }
    EXPECT_GT(plain, 0);
}

}  // namespace
