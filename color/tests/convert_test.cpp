// The conversion stage: ink amounts along ramps, special pixels, adjustments, shading,
// density limits and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "vayo3_api.h"

namespace {

using namespace vayo3test;

Api& Lib() { return UserLibrary(); }

struct Setting {
    DWORD colors;
    WORD mono, matching, icm, halftone, set;
};

std::string Name(const Setting& s)
{
    return "colors " + std::to_string(s.colors) + " mono " + std::to_string(s.mono) + " matching " +
           std::to_string(s.matching) + " icm " + std::to_string(s.icm) + " halftone " + std::to_string(s.halftone) +
           " set " + std::to_string(s.set);
}

const Setting kSettings[] = {
    {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 2, 0, 0, 2}, {0, 0, 0, 1, 1, 3}, {1, 0, 0, 0, 0, 4},
    {1, 0, 1, 0, 2, 0}, {1, 0, 2, 0, 1, 1}, {1, 0, 1, 1, 0, 2}, {0, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0},
};

// Converts one line of pixels and returns the work band.
std::vector<WORD> ConvertLine(tagCMMInfo& r, std::vector<BYTE> rgb, WORD width)
{
    r.wWidth = width;
    r.wLines = 1;
    std::vector<WORD> work(WorkLineWords(width) * PlaneCount(r));
    EXPECT_EQ(Lib().Vayo3Execution(rgb.data(), work.data(), &r), 1);
    return work;
}

// Ink totals of each pixel along a ramp from white to a colour: dark plus light ink.
std::vector<std::vector<int>> Ramp(tagCMMInfo& r, int cr, int cg, int cb)
{
    const WORD w = 256;
    auto rgb = RgbBand(w, 1, [&](int x, int) {
        auto mix = [&](int c) { return 255 - (255 - c) * x / 255; };
        return std::tuple {mix(cr), mix(cg), mix(cb)};
    });
    auto work = ConvertLine(r, rgb, w);
    // Cyan, magenta, yellow, black, then the total. With six inks a colour is what its dark
    // and its light ink print together, their dots falling independently: the light ink
    // absorbs 105 of 255 of its channel.
    std::vector<std::vector<int>> inks(PlaneCount(r) >= 4 ? 5 : 1, std::vector<int>(w));
    for (int x = 0; x < w; ++x) {
        for (size_t p = 0; p < std::min<size_t>(PlaneCount(r), 4); ++p)
            inks[p][x] = Sample(work, r, p, x, 0);
        for (size_t p = 4; p < PlaneCount(r); ++p) {
            const double dark = inks[p - 4][x] / 4095.0, light = Sample(work, r, p, x, 0) / 4095.0;
            inks[p - 4][x] = int(std::lround(4095 * (1 - (1 - dark) * (1 - light * 105 / 255))));
        }
        for (size_t p = 0; inks.size() > 1 && p < 4; ++p)
            inks[4][x] += inks[p][x];
    }
    return inks;
}

TEST(ColorConvert, InkRisesWithDarknessOnGreyPrimaryAndSecondaryRamps)
{
    // Grey: black and the total of the four inks (under-colour addition hands grey over to
    // black).
    const std::tuple<int, int, int, std::vector<int>> ramps[] = {
        {0, 0, 0, {3, 4}},         {0, 255, 255, {0}},  {255, 0, 255, {1}},  {255, 255, 0, {2}},
        {255, 0, 0, {1, 2}},       {0, 255, 0, {0, 2}}, {0, 0, 255, {0, 1}},
    };
    for (const Setting& s : kSettings) {
        tagCMMInfo r = Record(s.colors, s.halftone, s.matching);
        r.wMono = s.mono, r.wICM = s.icm, r.wTableSet = s.set;
        ASSERT_EQ(Lib().Vayo3Init(&r), 1);
        for (const auto& [cr, cg, cb, rising] : ramps) {
            auto inks = Ramp(r, cr, cg, cb);
            // Monochrome: the one plane rises on every ramp.
            const std::vector<int> planes = inks.size() == 1 ? std::vector<int> {0} : rising;
            for (int p : planes) {
                EXPECT_EQ(inks[p][0], 0) << Name(s) << " ramp " << cr << cg << cb;
                // Pure black prints black alone, so the total is checked short of it.
                const int end = p == 4 ? 255 : 256;
                for (int x = 1; x < end; ++x) {
                    // Already matched input reads the under-colour curves by its own grey, past
                    // the darkest grey masking reaches (3603), where the colour inks give way
                    // to black alone: there the total falls as cyan does.
                    if (s.icm && p == 4 && inks[0][x] < inks[0][x - 1])
                        continue;
                    ASSERT_GE(inks[p][x], inks[p][x - 1]) << Name(s) << " ramp " << cr << "," << cg << "," << cb
                                                          << " plane " << p << " x " << x;
                }
                EXPECT_GT(inks[p][255], 200) << Name(s) << " plane " << p;
            }
        }
        Lib().Vayo3Close(&r);
    }
}

TEST(ColorConvert, WhiteGivesNothingAndBlackFullBlack)
{
    for (const Setting& s : kSettings) {
        for (DWORD density : {0u, 1000u}) {
            tagCMMInfo r = Record(s.colors, s.halftone, s.matching);
            r.wMono = s.mono, r.wICM = s.icm, r.wTableSet = s.set, r.dwMaxDensity = density;
            ASSERT_EQ(Lib().Vayo3Init(&r), 1);
            const WORD w = 77, h = 6;
            r.wWidth = w, r.wLines = h;
            for (int level : {255, 0}) {
                auto rgb = RgbBand(w, h, [&](int, int) { return std::tuple {level, level, level}; });
                std::vector<WORD> work(WorkLineWords(w) * PlaneCount(r) * h, 0x5555);
                std::vector<BYTE> bits(BitLineBytes(w) * PlaneCount(r) * h, 0x5A);
                ASSERT_EQ(Lib().Vayo3Execution(rgb.data(), work.data(), &r), 1);
                ASSERT_EQ(Lib().Vayo3Halftone(work.data(), bits.data(), &r), 1);
                const size_t black = PlaneCount(r) == 1 ? 0 : 3;
                for (size_t p = 0; p < PlaneCount(r); ++p)
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const bool full = level == 0 && p == black;
                            ASSERT_EQ(Sample(work, r, p, x, y), full ? 4095 : 0) << Name(s) << " plane " << p;
                            ASSERT_EQ(Dot(bits, r, p, x, y), full) << Name(s) << " level " << level << " plane " << p;
                        }
            }
            Lib().Vayo3Close(&r);
        }
    }
}

TEST(ColorConvert, InputFormsGiveTheSameAmounts)
{
    for (const Setting& s : kSettings) {
        tagCMMInfo r = Record(s.colors, s.halftone, s.matching);
        r.wMono = s.mono, r.wICM = s.icm, r.wPhotoLift = 0;
        ASSERT_EQ(Lib().Vayo3Init(&r), 1);
        r.wPhotoLift = 0;
        const WORD w = 33, h = 3;
        r.wWidth = w, r.wLines = h;
        auto px = [](int x, int y) { return std::tuple {(x * 37 + y) & 255, (x * 11) & 255, (255 - x * 5) & 255}; };
        auto rgb = RgbBand(w, h, px);
        std::vector<BYTE> rgbx(RgbLineBytes(w, 4) * h), sen(3 * RgbLineBytes(w, 1) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto [cr, cg, cb] = px(x, y);
                BYTE* q = &rgbx[y * RgbLineBytes(w, 4) + 4 * x];
                q[0] = BYTE(cr), q[1] = BYTE(cg), q[2] = BYTE(cb), q[3] = 0x77;
                sen[(3 * y + 0) * RgbLineBytes(w, 1) + x] = BYTE(cr);
                sen[(3 * y + 1) * RgbLineBytes(w, 1) + x] = BYTE(cg);
                sen[(3 * y + 2) * RgbLineBytes(w, 1) + x] = BYTE(cb);
            }
        const size_t n = WorkLineWords(w) * PlaneCount(r) * h;
        std::vector<WORD> a(n), b(n), c(n);
        Lib().Vayo3Execution(rgb.data(), a.data(), &r);
        Lib().Vayo3Exec32(rgbx.data(), b.data(), &r);
        Lib().Vayo3ExecSen(sen.data(), c.data(), &r);
        EXPECT_EQ(a, b) << Name(s);
        EXPECT_EQ(a, c) << Name(s);
        Lib().Vayo3Close(&r);
    }
}

TEST(ColorConvert, OneLargeBandEqualsItsLines)
{
    for (const Setting& s : kSettings) {
        tagCMMInfo r = Record(s.colors, s.halftone, s.matching);
        r.wMono = s.mono, r.wICM = s.icm, r.wTableSet = s.set;
        ASSERT_EQ(Lib().Vayo3Init(&r), 1);
        const WORD w = 320, h = 64;
        auto px = [](int x, int y) { return std::tuple {(x * 7 + y) & 255, (x + y * 13) & 255, (x * y) & 255}; };
        auto band = RgbBand(w, h, px);
        const size_t planes = PlaneCount(r), line = WorkLineWords(w) * planes;
        std::vector<WORD> whole(line * h), lines(line * h);
        r.wWidth = w, r.wLines = h;
        ASSERT_EQ(Lib().Vayo3Execution(band.data(), whole.data(), &r), 1);
        r.wLines = 1;
        for (WORD y = 0; y < h; ++y) {
            auto one = RgbBand(w, 1, [&](int x, int) { return px(x, y); });
            ASSERT_EQ(Lib().Vayo3Execution(one.data(), lines.data() + y * line, &r), 1);
        }
        EXPECT_EQ(whole, lines) << Name(s);
        Lib().Vayo3Close(&r);
    }
}

// A record with hand-made tables: straight gamma, masking whose grey term gives each of
// cyan, magenta and yellow the given amount, under-colour addition `uca` for cyan, straight
// tone curves.
struct HandRecord {
    std::vector<WORD> gamma = std::vector<WORD>(4096), ucabg = std::vector<WORD>(4 * 4096), trc = std::vector<WORD>(6 * 4096);
    std::vector<SHORT> mask = std::vector<SHORT>(4 * 7 * 4096);
    tagCMMInfo r = Record(0, 0);
    HandRecord(SHORT cyanGrey, WORD uca)
    {
        for (int i = 0; i < 4096; ++i) {
            gamma[i] = WORD(4095 - i);
            for (int row = 0; row < 3; ++row)
                mask[(row * 7 + 6) * 4096 + i] = cyanGrey;
            ucabg[i] = uca;
            for (int p = 0; p < 6; ++p)
                trc[p * 4096 + i] = WORD(i);
        }
        r.pGamma = gamma.data(), r.pMask = mask.data(), r.pUCABG = ucabg.data(), r.pTRC = trc.data();
        r.dwMaxDensity = 4095;
    }
    // One plane's amounts of a line of grey pixels.
    std::vector<WORD> Plane(WORD width, size_t plane)
    {
        r.wWidth = width, r.wLines = 1;
        auto rgb = RgbBand(width, 1, [&](int, int) { return std::tuple {128, 128, 128}; });
        std::vector<WORD> work(WorkLineWords(width) * 4, 0xEEEE);
        BYTE flags[6] = {};
        EXPECT_EQ(Lib().Vayo3Fast4Colors(rgb.data(), work.data(), 3, 4, &r, flags), 1);
        std::vector<WORD> amounts(width);
        for (int x = 0; x < width; ++x)
            amounts[x] = Sample(work, r, plane, x, 0);
        return amounts;
    }
    std::vector<WORD> Cyan(WORD width) { return Plane(width, 0); }
};

TEST(ColorConvert, AdjustmentScalesPositiveAndNegativeSums)
{
    HandRecord plus(1000, 0);
    plus.r.sAdjust[0] = 50;
    EXPECT_EQ(plus.Cyan(4)[0], 1500);
    HandRecord minus(-400, 1000);
    minus.r.sAdjust[0] = 50;
    EXPECT_EQ(minus.Cyan(4)[0], 800);  // 1000 + (-400 x 50 %)
    HandRecord none(1000, 0);
    EXPECT_EQ(none.Cyan(4)[0], 1000);
    HandRecord limited(1000, 0);
    limited.r.dwMaxDensity = 2048;
    EXPECT_EQ(limited.Cyan(4)[0], 1000 * 2048 / 4095);
}

TEST(ColorConvert, ShadingShiftsEachColumnAndStaysInsideItsRow)
{
    const WORD rowLen = 40, width = 32;
    std::vector<signed char> shade(4 * rowLen, 0);  // the four rows of a four-ink record, nothing more
    shade[0 * rowLen + 4 + 0] = -100;
    shade[0 * rowLen + 4 + 1] = 100;
    shade[0 * rowLen + 4 + 2] = 10;
    shade[0 * rowLen + 4 + 3] = -128;
    HandRecord h(1000, 0);
    h.r.wShade = 1, h.r.wShadeRowLen = rowLen, h.r.pShade = shade.data();
    h.r.wShadeOffset[0] = 4;
    h.r.wShadeOffset[3] = 30;  // 30 + 32 runs past the row: the tail gets no correction
    auto cyan = h.Cyan(width);
    EXPECT_EQ(cyan[0], 0);
    EXPECT_EQ(cyan[1], 2000);
    EXPECT_EQ(cyan[2], 1100);
    EXPECT_EQ(cyan[3], 0);
    for (int x = 4; x < width; ++x)
        EXPECT_EQ(cyan[x], 1000);
    // Each ink reads its own row from its own offset.
    shade[1 * rowLen + 7] = 50;
    shade[2 * rowLen + 0] = -50;
    h.r.wShadeOffset[1] = 5, h.r.wShadeOffset[2] = 0;
    auto magenta = h.Plane(width, 1), yellow = h.Plane(width, 2);
    EXPECT_EQ(magenta[2], 1500);
    EXPECT_EQ(magenta[0], 1000);
    EXPECT_EQ(yellow[0], 500);
    EXPECT_EQ(yellow[1], 1000);
    HandRecord big(3000, 0);
    big.r.wShade = 1, big.r.wShadeRowLen = rowLen, big.r.pShade = shade.data(), big.r.wShadeOffset[0] = 4;
    EXPECT_EQ(big.Cyan(4)[1], 4095);
}

TEST(ColorConvert, RefusalsWriteNothing)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, 0);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    std::vector<BYTE> rgb(16 * 3, 100);
    std::vector<WORD> work(64, 0x1234);
    BYTE flags[6] = {};
    struct Case {
        WORD width, lines, monoTrc;
        LONG want;
    } cases[] = {{32701, 1, 0, -1}, {4, 32701, 0, -2}, {4, 1, 4, -3}, {4, 1, 9, -3}};
    for (auto c : cases) {
        r.wWidth = c.width, r.wLines = c.lines, r.wMonoTRC = c.monoTrc;
        if (c.monoTrc == 0) {
            EXPECT_EQ(a.Vayo3Fast4Colors(rgb.data(), work.data(), 3, 4, &r, flags), c.want);
        }
        EXPECT_EQ(a.Vayo3FastMonoColor(rgb.data(), work.data(), 3, 1, &r, flags), c.want);
        for (WORD v : work)
            ASSERT_EQ(v, 0x1234);
    }
    // The stage call refuses quietly: result 1, work band untouched.
    r.wWidth = 32701, r.wLines = 1, r.wMonoTRC = 0;
    EXPECT_EQ(a.Vayo3Execution(rgb.data(), work.data(), &r), 1);
    for (WORD v : work)
        ASSERT_EQ(v, 0x1234);
    // A converter asked for fewer planes than it writes, or without its tables, refuses too.
    r.wWidth = 4, r.wLines = 1;
    EXPECT_EQ(a.Vayo3Fast6Colors(rgb.data(), work.data(), 3, 6, &r, flags), 0);
    EXPECT_EQ(a.Vayo3Fast4Colors(rgb.data(), work.data(), 3, 1, &r, flags), 0);
    a.Vayo3Close(&r);
    EXPECT_EQ(a.Vayo3Fast4Colors(rgb.data(), work.data(), 3, 4, &r, flags), 0);
    for (WORD v : work)
        ASSERT_EQ(v, 0x1234);
}

TEST(ColorConvert, FlagsMarkOnlyInkedPlanes)
{
    Api& a = Lib();
    tagCMMInfo r = Record(0, 0, 2);
    ASSERT_EQ(a.Vayo3Init(&r), 1);
    r.wWidth = 8, r.wLines = 1;
    // Pure cyan without matching: cyan only.
    auto rgb = RgbBand(8, 1, [](int x, int) { return x < 4 ? std::tuple {255, 255, 255} : std::tuple {0, 255, 255}; });
    std::vector<WORD> work(WorkLineWords(8) * 4);
    BYTE flags[6] = {0, 0, 0, 0, 0, 1};
    ASSERT_EQ(a.Vayo3Fast4ColorsNone(rgb.data(), work.data(), 3, 4, &r, flags), 1);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 0);
    EXPECT_EQ(flags[5], 1);  // never cleared by a converter
    a.Vayo3Close(&r);
}

}  // namespace
