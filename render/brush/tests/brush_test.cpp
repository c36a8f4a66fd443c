// Brushes, pens, colours, raster operations and the halftone path as the commands they send.
#include <gtest/gtest.h>

#include <algorithm>

#include "draw_fixture.h"
#include "memory_control.h"
#include "render/brush/brush.h"

namespace eng = hxt::eng;
using Strings = std::vector<std::string>;

namespace {

constexpr ULONG kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

TEST(Rops, TablesMapTheSixteenPatternDestinationCodes)
{
    const ULONG rop3s[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                             0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    for (LONG i = 0; i < 16; ++i) {
        EXPECT_EQ(Rop3ToRop2(rop3s[i]), i + 1) << rop3s[i];
        EXPECT_EQ(MixToRop4(MIX(i + 1) << 8 | MIX(i + 1)), ROP4(rop3s[i]) << 8 | rop3s[i]);
    }
    for (ULONG rop3 : {0xCCu, 0x66u, 0x01u, 0xB8u})
        EXPECT_EQ(Rop3ToRop2(rop3), -1) << rop3;
    EXPECT_EQ(MixToRop4(0x0D0D), 0xF0F0u);
    EXPECT_EQ(MixToRop4(0x0B0D), 0xAAF0u);
    EXPECT_TRUE(IsPatternUse_Rop3(0xF0));
    EXPECT_FALSE(IsPatternUse_Rop3(0xCC));
    EXPECT_FALSE(IsPatternUse_Rop3(0x55));
    EXPECT_TRUE(IsSourceUse_Rop3(0xCC));
    EXPECT_FALSE(IsSourceUse_Rop3(0xF0));
}

class Brushes : public DrawTest {
protected:
    void TearDown() override
    {
        for (BRUSHOBJ* b : brushes_)
            eng::FreeBrush(b);
        for (XLATEOBJ* x : xlates_)
            eng::FreeXlate(x);
        for (HSURF s : patterns_)
            EngDeleteSurface(s);
        DrawTest::TearDown();
    }
    BRUSHOBJ* Solid(ULONG color) { return brushes_.emplace_back(eng::MakeSolidBrush(color)); }
    // A pattern brush over a bitmap of the given format and rows, realized by the driver.
    BRUSHOBJ* Pattern(ULONG format, LONG w, LONG h, const std::vector<BYTE>& bits, std::vector<ULONG> palette,
                      ULONG hatch = HS_DDI_MAX + 1, FLONG flags = BMF_TOPDOWN)
    {
        const LONG bpp = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8 : 24;
        const LONG stride = (w * bpp + 31) / 32 * 4;
        bits_.push_back(bits);
        bits_.back().resize(size_t(stride * h));
        HSURF s = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, stride, format, flags, bits_.back().data()));
        patterns_.push_back(s);
        SURFOBJ* so = EngLockSurface(s);
        eng::PaletteDesc src = palette.empty() ? eng::BgrPalette() : eng::IndexedPalette(palette);
        XLATEOBJ* x = xlates_.emplace_back(eng::MakeXlate(src, eng::RgbPalette()));
        BRUSHOBJ* b = brushes_.emplace_back(eng::MakePatternBrush(so, x, hatch, this->so(), DrvRealizeBrush));
        EngUnlockSurface(so);
        return b;
    }
    BRUSHOBJ* Hatch(ULONG hatch, ULONG line, ULONG back)
    {
        HSURF s = eng::MakeHatchSurface(hatch);
        patterns_.push_back(s);
        SURFOBJ* hs = EngLockSurface(s);
        XLATEOBJ* x = xlates_.emplace_back(eng::MakeXlate(eng::IndexedPalette({back, line}), eng::RgbPalette()));
        BRUSHOBJ* b = brushes_.emplace_back(eng::MakePatternBrush(hs, x, hatch, so(), DrvRealizeBrush));
        EngUnlockSurface(hs);
        return b;
    }

    std::vector<BRUSHOBJ*> brushes_;
    std::vector<XLATEOBJ*> xlates_;
    std::vector<HSURF> patterns_;
    std::vector<std::vector<BYTE>> bits_;
};

TEST_F(Brushes, ColoursAreCachedAndGreyLevelsAreInkLevels)
{
    EXPECT_EQ(Sent([&] {
                  HXL_textcolor(pdev(), 64, 64, 64);
                  HXL_textcolor(pdev(), 64, 64, 64);
                  HXL_textcolor(pdev(), 1, 2, 3);
                  HXL_bkcolor(pdev(), 1, 2, 3);
                  HXL_bkcolor(pdev(), 1, 2, 3);
              }),
              (Strings{"setgray(191)", "setrgbcolor(1 2 3)", "setrgbbackcolor(1 2 3)"}));
    // A monochrome job: every colour becomes the ink level of its luminance.
    Reset();
    pdev()->hxl.grey = 2;
    EXPECT_EQ(Sent([&] {
                  HXL_textcolor(pdev(), 255, 0, 0);
                  HXL_bkcolor(pdev(), 0, 0, 255);
              }),
              (Strings{"setgray(179)", "setbackgray(228)"}));
}

TEST_F(Brushes, HatchesMapToHxlCodesAndTurnWithThePage)
{
    const DWORD unrotated[6] = {0, 1, 3, 2, 4, 5}, turned[6] = {1, 0, 2, 3, 4, 5};
    for (LONG rotation : {0, 90, 180, 270})
        for (ULONG h = 0; h < HS_DDI_MAX; ++h) {
            Reset();
            pdev()->rotation = rotation;
            BRUSHOBJ* b = Hatch(h, kRed, kWhite);
            const DWORD code = (rotation % 180) ? turned[h] : unrotated[h];
            EXPECT_EQ(Sent([&] { EXPECT_TRUE(HXL_brush(pdev(), b, nullptr, 0xF0F0, FALSE)); }),
                      (Strings{"setrgbcolor(255 0 0)", "setbackcolormode(0)", "setbackgray(0)",
                               "sethatchpattern(" + std::to_string(code) + ")", "setfillstyle(1)"}))
                << rotation << " " << h;
        }
    pdev()->rotation = 0;
    Reset();
    // A transparent background leaves out the back colour; the swap flag exchanges colours.
    BRUSHOBJ* b = Hatch(HS_CROSS, kRed, kBlue);
    EXPECT_EQ(Sent([&] { HXL_brush(pdev(), b, nullptr, 0xAAF0, TRUE); }),
              (Strings{"setrgbcolor(0 0 255)", "setbackcolormode(1)", "sethatchpattern(4)", "setfillstyle(1)"}));
}

TEST_F(Brushes, MonochromePatternBecomesAFillMaskOfFourByFourDots)
{
    // Rows alternate 0xAA and 0x55; a 1-bit source bit becomes 4 x 4 mask bits.
    BRUSHOBJ* b = Pattern(BMF_1BPP, 8, 8, {0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0,
                                           0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0},
                          {kRed, kWhite});
    auto job = Commands(true, [&] { EXPECT_TRUE(HXL_brush(pdev(), b, nullptr, 0xF0F0, FALSE)); });
    EXPECT_EQ(Describe(job), (Strings{"setrgbcolor(255 0 0)", "setbackcolormode(0)", "setbackgray(0)",
                                      "setfillmask(32 32)", "setfillstyle(2)"}));
    const auto mask = job.Find("setfillmask")[0]->Data();
    ASSERT_EQ(mask.size(), 128u);
    for (size_t row = 0; row < 32; ++row)
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(mask[row * 4 + i], (row / 4) % 2 ? 0x0F : 0xF0) << row << " " << i;
    // A brush origin of (1, 1) moves the phase by one source pixel in each direction.
    Reset();
    const POINTL origin{1, 1};
    job = Commands(true, [&] { HXL_brush(pdev(), b, &origin, 0xF0F0, FALSE); });
    EXPECT_EQ(job.Find("setfillmask")[0]->Data()[0], 0xF0);
}

TEST_F(Brushes, ColourPatternUsesEightByEightPixelsFromThePhase)
{
    // A 16 x 16 8-bit pattern: the pixel at (x, y) holds index (x + y) % 4.
    std::vector<BYTE> bits(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            bits[size_t(y * 16 + x)] = BYTE((x + y) % 4);
    const std::vector<ULONG> palette{0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
    BRUSHOBJ* b = Pattern(BMF_8BPP, 16, 16, bits, palette);
    const POINTL origin{2, 0};
    auto job = Commands(false, [&] { EXPECT_TRUE(HXL_brush(pdev(), b, &origin, 0xF0F0, FALSE)); });
    EXPECT_EQ(Describe(job), (Strings{"setfillpattern(32 32 8 3)", "setfillstyle(3)"}));
    const auto data = job.Find("setfillpattern")[0]->Data();
    ASSERT_EQ(data.size(), 32u * 32 * 3);
    // Device dot (dx, dy) shows source pixel ((2 + dx / 4) % 16, dy / 4).
    for (size_t dy : {0u, 5u, 31u})
        for (size_t dx : {0u, 3u, 4u, 17u, 31u}) {
            const ULONG c = palette[(2 + dx / 4 + dy / 4) % 4];
            const BYTE* p = &data[(dy * 32 + dx) * 3];
            EXPECT_EQ(p[0], BYTE(c)) << dx << "," << dy;
            EXPECT_EQ(p[1], BYTE(c >> 8));
            EXPECT_EQ(p[2], BYTE(c >> 16));
        }
}

TEST_F(Brushes, TrueColourPatternsSendRedGreenBlue)
{
    // Device-independent 24-bit pixels are stored blue, green, red; a bottom-up bitmap's first
    // stored row is its lowest.
    for (ULONG format : {ULONG(BMF_24BPP), ULONG(BMF_32BPP)}) {
        Reset();
        const size_t px = format == BMF_24BPP ? 3 : 4;
        std::vector<BYTE> bits(px * 2 * 2 + 8);
        const size_t stride = (2 * px + 3) / 4 * 4;
        bits[0] = 0x11, bits[1] = 0x22, bits[2] = 0x33;           // stored row 0 = bottom
        bits[stride] = 0x44, bits[stride + 1] = 0x55, bits[stride + 2] = 0x66;  // top row
        BRUSHOBJ* b = Pattern(format, 2, 2, bits, {}, HS_DDI_MAX + 1, 0);
        auto job = Commands(true, [&] { HXL_brush(pdev(), b, nullptr, 0xF0F0, FALSE); });
        ASSERT_EQ(job.Find("setfillpattern").size(), 1u);
        const auto data = job.Find("setfillpattern")[0]->Data();
        ASSERT_EQ(data.size(), 8u * 8 * 3);
        EXPECT_EQ((std::vector<BYTE>(data.begin(), data.begin() + 3)), (std::vector<BYTE>{0x66, 0x55, 0x44}));
        const size_t bottom = 4 * 8 * 3;
        EXPECT_EQ((std::vector<BYTE>(data.begin() + bottom, data.begin() + bottom + 3)),
                  (std::vector<BYTE>{0x33, 0x22, 0x11}));
    }
}

TEST_F(Brushes, PatternPixelsBeyondThePaletteArePaintedBlack)
{
    // A 4-bit pattern whose pixels index entry 15 of a two-entry palette.
    BRUSHOBJ* b = Pattern(BMF_4BPP, 2, 1, {0xF1}, {kRed, kWhite});
    auto job = Commands(true, [&] { EXPECT_TRUE(HXL_brush(pdev(), b, nullptr, 0xF0F0, FALSE)); });
    const auto data = job.Find("setfillpattern")[0]->Data();
    ASSERT_EQ(data.size(), 8u * 4 * 3);
    EXPECT_EQ((std::vector<BYTE>(data.begin(), data.begin() + 3)), (std::vector<BYTE>{0, 0, 0}));
    EXPECT_EQ((std::vector<BYTE>(data.begin() + 12, data.begin() + 15)), (std::vector<BYTE>{0xFF, 0xFF, 0xFF}));
}

// Bottom-up patterns are read from their last memory row upwards, the phase added to the
// memory row: an 8 x 8 pattern at origin y = 2 sends memory rows 1 0 7 6 5 4 3 2.
TEST_F(Brushes, BottomUpPatternRowsFollowTheMemoryRows)
{
    const int want[8] = {1, 0, 7, 6, 5, 4, 3, 2};
    // Colour: memory row m is all palette index m.
    std::vector<BYTE> bits(8 * 8);
    for (int m = 0; m < 8; ++m)
        std::fill_n(&bits[size_t(m) * 8], 8, BYTE(m));
    std::vector<ULONG> palette;
    for (ULONG m = 0; m < 8; ++m)
        palette.push_back(0x10 * (m + 1));  // red byte 0x10 .. 0x80
    BRUSHOBJ* colour = Pattern(BMF_8BPP, 8, 8, bits, palette, HS_DDI_MAX + 1, 0);
    const POINTL origin{0, 2};
    auto job = Commands(true, [&] { EXPECT_TRUE(HXL_brush(pdev(), colour, &origin, 0xF0F0, FALSE)); });
    auto data = job.Find("setfillpattern")[0]->Data();
    ASSERT_EQ(data.size(), 32u * 32 * 3);
    for (size_t dy = 0; dy < 32; ++dy)
        EXPECT_EQ(data[dy * 32 * 3], BYTE(0x10 * (want[dy / 4] + 1))) << "dot row " << dy;

    // Mask: memory row m has only column m set.
    std::vector<BYTE> mono(8 * 4);
    for (int m = 0; m < 8; ++m)
        mono[size_t(m) * 4] = BYTE(0x80 >> m);
    BRUSHOBJ* mask = Pattern(BMF_1BPP, 8, 8, mono, {kRed, kWhite}, HS_DDI_MAX + 1, 0);
    Reset();
    job = Commands(true, [&] { EXPECT_TRUE(HXL_brush(pdev(), mask, &origin, 0xF0F0, FALSE)); });
    data = job.Find("setfillmask")[0]->Data();
    ASSERT_EQ(data.size(), 128u);
    for (size_t dy = 0; dy < 32; ++dy) {
        // Column m covers dots 4m .. 4m + 3: half a byte.
        const int m = want[dy / 4];
        std::vector<BYTE> row(4, 0);
        row[size_t(m / 2)] = m % 2 ? 0x0F : 0xF0;
        EXPECT_EQ(std::vector<BYTE>(data.begin() + dy * 4, data.begin() + dy * 4 + 4), row) << "dot row " << dy;
    }
}

// Without room for the colour pattern's buffer the brush fails and nothing is sent: the old
// fill must not stand in for it.
TEST_F(Brushes, ColourPatternWithoutMemoryFails)
{
    BRUSHOBJ* b = Pattern(BMF_8BPP, 2, 2, {0, 1, 0, 0, 1, 0, 0, 0}, {kRed, kWhite});
    auto job = Commands(true, [&] {
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(HXL_brush(pdev(), b, nullptr, 0xF0F0, FALSE));
    });
    EXPECT_TRUE(job.Find("setfillpattern").empty());
    EXPECT_TRUE(job.Find("setfillstyle").empty());
}

TEST_F(Brushes, RealizationRefusesAnInvalidRecord)
{
    SURFOBJ bad{};
    BRUSHOBJ b{0xFFFFFFFF, nullptr, 0};
    SetLastError(0);
    EXPECT_FALSE(DrvRealizeBrush(&b, &bad, so(), nullptr, nullptr, HS_DDI_MAX + 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A solid brush needs no realization; one that cannot be realized fails HXL_brush.
    BRUSHOBJ unknown{0xFFFFFFFF, nullptr, 0};
    EXPECT_FALSE(HXL_brush(pdev(), &unknown, nullptr, 0xF0F0, FALSE));
}

struct PenCase {
    ULONG join, cap;
    FLOATL miter;
    Strings sent;
};

TEST_F(Brushes, GeometricPensSetJoinCapMiterAndScaledWidth)
{
    const PenCase cases[] = {
        {JOIN_ROUND, ENDCAP_ROUND, 10, {"setlinestyle(0)", "setlinejoin(1)", "setlinecap(1)", "setmiterlimit(1000)"}},
        {JOIN_BEVEL, ENDCAP_SQUARE, 0.5f, {"setlinestyle(0)", "setlinejoin(2)", "setlinecap(2)", "setmiterlimit(100)"}},
        {JOIN_MITER, ENDCAP_BUTT, 4, {"setlinestyle(0)", "setlinejoin(0)", "setlinecap(0)", "setmiterlimit(400)"}},
    };
    BRUSHOBJ* red = Solid(kRed);
    XFORMOBJ* scale = eng::MakeXform(XFORML{2, 0, 0, 4, 0, 0});
    XFORMOBJ* general = eng::MakeXform(XFORML{1, 1, 1, 1, 5, 0});
    for (const PenCase& c : cases) {
        Reset();
        LINEATTRS la{};
        la.fl = LA_GEOMETRIC;
        la.iJoin = c.join;
        la.iEndCap = c.cap;
        la.eMiterLimit = c.miter;
        la.elWidth.e = 10;
        Strings want = c.sent;
        want.insert(want.end(), {"setlinewidth(30)", "setrgbcolor(255 0 0)"});
        EXPECT_EQ(Sent([&] { EXPECT_EQ(HXL_pen(pdev(), &la, red, scale), 1); }), want);
        EXPECT_EQ(Sent([&] { HXL_pen(pdev(), &la, red, general); }), Strings{"setlinewidth(20)"});
        EXPECT_EQ(Sent([&] { HXL_pen(pdev(), &la, red, nullptr); }), Strings{"setlinewidth(10)"});
    }
    eng::FreeXform(scale);
    eng::FreeXform(general);
}

TEST_F(Brushes, CosmeticPensSetStyleByDashCount)
{
    BRUSHOBJ* colour = Solid(0x804020);
    FLOAT_LONG dashes[9] = {};
    const std::pair<ULONG, int> styles[] = {{0, 0}, {2, 1}, {4, 3}, {6, 4}, {8, 2}, {3, 0}};
    for (auto [count, style] : styles) {
        Reset();
        LINEATTRS la{};
        la.fl = count ? LA_STYLED : 0;
        la.cstyle = count;
        la.pstyle = count ? dashes : nullptr;
        la.elWidth.l = 1;
        EXPECT_EQ(Sent([&] { EXPECT_EQ(HXL_pen(pdev(), &la, colour, nullptr), 1); }),
                  (Strings{"setlinestyle(" + std::to_string(style) + ")", "setlinewidth(1)", "setrgbcolor(32 64 128)"}));
    }
    // The alternate flag halves the colour.
    Reset();
    LINEATTRS alt{};
    alt.fl = LA_ALTERNATE;
    alt.elWidth.l = 1;
    EXPECT_EQ(Sent([&] { HXL_pen(pdev(), &alt, colour, nullptr); }),
              (Strings{"setlinestyle(0)", "setlinewidth(1)", "setrgbcolor(16 32 64)"}));
}

TEST_F(Brushes, StyledGeometricAndPatternPensAreLeftToTheEngine)
{
    StyledPen styled(3);
    LINEATTRS plain{};
    plain.elWidth.l = 1;
    BRUSHOBJ* hatch = Hatch(HS_CROSS, kRed, kWhite);
    EXPECT_TRUE(Sent([&] {
                    EXPECT_EQ(HXL_pen(pdev(), &styled.la, Solid(kRed), nullptr), -1);
                    EXPECT_EQ(HXL_pen(pdev(), &plain, hatch, nullptr), -1);
                }).empty());
}

class Blits : public Brushes {
protected:
    BOOL Blt(BRUSHOBJ* brush, ROP4 rop4, CLIPOBJ* clip = nullptr, RECTL rect = {0, 0, 200, 200})
    {
        POINTL origin{0, 0};
        return DrvBitBlt(so(), nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, &origin, rop4);
    }
    CLIPOBJ* Clip(std::vector<RECTL> region, RECTL draw = {0, 0, 200, 200})
    {
        return clips_.emplace_back(eng::MakeClip(region, RECTL{0, 0, 1000, 1000}, draw));
    }
    void TearDown() override
    {
        for (CLIPOBJ* c : clips_)
            eng::FreeClip(c);
        Brushes::TearDown();
    }
    std::vector<CLIPOBJ*> clips_;
};

TEST_F(Blits, PatternCopyUnderARectangleClipIsOneFilledRectangle)
{
    for (bool binary : {false, true}) {
        Reset();
        BRUSHOBJ* red = Solid(kRed);
        CLIPOBJ* clip = Clip({{10, 10, 100, 100}});
        EXPECT_EQ(Sent(binary, [&] { EXPECT_TRUE(Blt(red, 0xF0F0, clip)); }),
                  (Strings{"setclip(10 10 100 100)", "setrop2(13)", "setrgbcolor(255 0 0)", "setfillstyle(0)",
                           "newpath()", "rectangle(0 0 200 200)", "fill()"}));
    }
    // Other pattern ROPs take their ROP2 code.
    EXPECT_EQ(Sent([&] { Blt(Solid(kRed), 0x0A0A); })[0], "resetclip()");
    EXPECT_EQ(Sent([&] { Blt(Solid(kRed), 0xF5F5); })[0], "setrop2(14)");
}

TEST_F(Blits, RopsWithoutBrushOrSourceArePaintedByTheirRop2)
{
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(Blt(nullptr, 0x0000)); }),
              (Strings{"setrop2(1)", "setgray(255)", "setfillstyle(0)", "newpath()", "rectangle(0 0 200 200)", "fill()"}));
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(Blt(nullptr, 0xFFFF)); }),
              (Strings{"setrop2(16)", "newpath()", "rectangle(0 0 200 200)", "fill()"}));
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(Blt(nullptr, 0x5555)); })[0], "setrop2(6)");
    EXPECT_TRUE(Sent([&] { EXPECT_TRUE(Blt(nullptr, 0xAAAA)); }).empty());
    EXPECT_TRUE(hxt::test::EngDrawLog().empty());
}

TEST_F(Blits, MasksAndMissingBrushesGoToTheEngine)
{
    EXPECT_TRUE(Sent([&] {
                    EXPECT_TRUE(Blt(Solid(kRed), 0xAAF0));  // a mask: the rop4's bytes differ
                    EXPECT_TRUE(Blt(nullptr, 0xF0F0));      // a pattern ROP without a brush
                }).empty());
    const auto log = hxt::test::EngDrawLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, "EngBitBlt");
    EXPECT_EQ(log[0].rop4, 0xAAF0u);
    EXPECT_EQ(log[1].rop4, 0xF0F0u);
    // A source ROP without a source is refused.
    SetLastError(0);
    EXPECT_FALSE(Blt(nullptr, 0xCCCC));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Blits, ComplexClipWithoutItsPathFallsBackPerRectangleOrNotAtAll)
{
    const std::vector<RECTL> region{{0, 0, 50, 50}, {100, 100, 150, 150}};
    // Colour job: the clip copy cannot be had, so the fill goes once per clip rectangle.
    CLIPOBJ* clip = Clip(region);
    Strings sent;
    {
        hxt::test::ScopedAllocationFailure fail(1);
        sent = Sent([&] { EXPECT_TRUE(Blt(Solid(kRed), 0xF0F0, clip)); });
    }
    EXPECT_EQ(sent, (Strings{"setrop2(13)", "setrgbcolor(255 0 0)", "setfillstyle(0)", "newpath()",
                             "rectangle(0 0 50 50)", "fill()", "newpath()", "rectangle(100 100 150 150)", "fill()"}));
    // Monochrome job, a clip that yields no path: nothing is written, the blit is refused.
    pdev()->devmode.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    CLIPOBJ foreign{};
    foreign.iDComplexity = DC_COMPLEX;
    EXPECT_TRUE(Sent([&] { EXPECT_FALSE(Blt(Solid(kRed), 0xF0F0, &foreign)); }).empty());
}

TEST_F(Blits, ClipRectanglesComeInBatches)
{
    // 60 separate rectangles: more than one batch of the enumeration.
    std::vector<RECTL> region;
    for (LONG i = 0; i < 60; ++i)
        region.push_back(RECTL{i * 10, 0, i * 10 + 5, 5});
    CLIPOBJ* clip = Clip(region, RECTL{0, 0, 1000, 1000});
    auto rects = [&](const Strings& sent) { return std::count(sent.begin(), sent.end(), "fill()"); };
    Strings sent;
    {
        hxt::test::ScopedAllocationFailure fail(1);
        sent = Sent([&] { EXPECT_TRUE(Blt(Solid(kRed), 0xF0F0, clip, RECTL{0, 0, 1000, 1000})); });
    }
    EXPECT_EQ(rects(sent), 60);
    EXPECT_EQ(sent[sent.size() - 2], "rectangle(590 0 595 5)");
    // A copy-pen fill on a monochrome job takes the two XOR passes instead.
    Reset();
    pdev()->devmode.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    {
        hxt::test::ScopedAllocationFailure fail(1);
        sent = Sent([&] { EXPECT_TRUE(Blt(Solid(kRed), 0xF0F0, clip, RECTL{0, 0, 1000, 1000})); });
    }
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "setrop2(7)"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "setrop2(1)"), 1);
    EXPECT_EQ(rects(sent), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "eofill()"), 1);
}

TEST_F(Blits, XorCopyLeavesThePatternInsideTheClipPath)
{
    Reset();
    CLIPOBJ* clip = Clip({{0, 0, 50, 50}, {100, 100, 300, 150}});
    const RECTL rect{0, 0, 200, 200};
    EXPECT_EQ(Sent([&] { EXPECT_TRUE(DoPatCopyXOR(pdev(), so(), clip, &rect, Solid(kRed), nullptr, 0xF0F0, FALSE)); }),
              (Strings{"setrgbcolor(255 0 0)", "setfillstyle(0)", "setrop2(7)", "newpath()", "rectangle(0 0 200 200)",
                       "fill()", "setrop2(1)", "setclip(0 0 200 200)", "newpath()", "moveto(0 0)",
                       "polyline(3 50 0 50 50 0 50)", "closepath()", "moveto(100 100)",
                       "polyline(3 300 100 300 150 100 150)", "closepath()", "eofill()", "resetclip()", "setrop2(7)",
                       "newpath()", "rectangle(0 0 200 200)", "fill()"}));
}

class Halftone : public Brushes {};

TEST_F(Halftone, OneBitSourceIsSentAsAnImageInvertedWhenEntryZeroIsWhite)
{
    std::vector<BYTE> bits{0xF0, 0, 0, 0, 0x0F, 0, 0, 0};
    HSURF s = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 2}, 4, BMF_1BPP, BMF_TOPDOWN, bits.data()));
    SURFOBJ* src = EngLockSurface(s);
    ULONG table[2] = {kWhite, 0};
    XLATEOBJ xo{1, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table};
    ASSERT_TRUE(IsHTCompatibleSurfObj(pdev(), src, &xo));
    EXPECT_EQ(ht_.paletteCount, 2u);
    auto job = Commands(true, [&] { EXPECT_TRUE(OutputHTCompatibleBits(pdev(), src, nullptr, 5, 6)); });
    EXPECT_EQ(Describe(job), (Strings{"setrop3(204)", "moveto(5 6)", "image(8 2 1 8 2)"}));
    EXPECT_EQ(job.commands[2].compression, 0);
    ASSERT_EQ(job.commands[2].chunks.size(), 2u);
    EXPECT_EQ(job.commands[2].chunks[0], (std::vector<uint8_t>{0x0F}));
    EXPECT_EQ(job.commands[2].chunks[1], (std::vector<uint8_t>{0xF0}));
    // Colours other than pure black and white are not compatible with a 1-bit source.
    table[1] = kRed;
    EXPECT_FALSE(IsHTCompatibleSurfObj(pdev(), src, &xo));
    EngUnlockSurface(src);
    EngDeleteSurface(s);
}

TEST_F(Halftone, FourBitSourceIsSentAsThreeColourPlanes)
{
    // Eight pixels of codes 0..7 over a palette of the eight pure colours.
    std::vector<BYTE> bits{0x01, 0x23, 0x45, 0x67};
    HSURF s = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{8, 1}, 4, BMF_4BPP, BMF_TOPDOWN, bits.data()));
    SURFOBJ* src = EngLockSurface(s);
    ULONG table[8];
    for (ULONG i = 0; i < 8; ++i)
        table[i] = (i & 1 ? 0xFF : 0) | (i & 2 ? 0xFF00 : 0) | (i & 4 ? 0xFF0000 : 0);
    XLATEOBJ xo{1, XO_TABLE, PAL_INDEXED, PAL_RGB, 8, table};
    ASSERT_TRUE(IsHTCompatibleSurfObj(pdev(), src, &xo));
    auto job = Commands(false, [&] { EXPECT_TRUE(OutputHTCompatibleBits(pdev(), src, nullptr, 0, 0)); });
    ASSERT_EQ(job.Find("colorimage").size(), 1u);
    const auto* image = job.Find("colorimage")[0];
    EXPECT_EQ(Describe(*image), "colorimage(8 1 1 8 1 3)");
    ASSERT_EQ(image->chunks.size(), 1u);
    // Red is bit 0 of the code, green bit 1, blue bit 2; pixel 0 is the most significant bit.
    EXPECT_EQ(image->chunks[0], (std::vector<uint8_t>{0x55, 0x33, 0x0F}));
    // A translation with more entries than the limit is refused.
    xo.cEntries = 9;
    EXPECT_FALSE(IsHTCompatibleSurfObj(pdev(), src, &xo));
    EngUnlockSurface(src);
    EngDeleteSurface(s);
}

// Turned pages get turned rows, placed at the corner that becomes the top left, as the other
// image paths do: a 16 x 3 source on a quarter-turned page is 16 rows of 3 pixels.
TEST_F(Halftone, TurnedPagesTurnTheRows)
{
    std::vector<BYTE> bits{0xFF, 0x00, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0xFF, 0, 0};
    HSURF s = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{16, 3}, 4, BMF_1BPP, BMF_TOPDOWN, bits.data()));
    SURFOBJ* src = EngLockSurface(s);
    ULONG table[2] = {0, kWhite};  // entry 0 black: rows go out as they are
    XLATEOBJ xo{1, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table};
    ASSERT_TRUE(IsHTCompatibleSurfObj(pdev(), src, &xo));
    using Rows = std::vector<std::vector<uint8_t>>;
    const struct { LONG rotation; const char* header; Rows rows; } cases[] = {
        // Row k is source column 15 - k read downwards: columns 15..8 hold (0 0 1), 7..0 (1 0 0).
        {90, "image(3 16 1 3 16)", Rows(8, {0x20})},
        // Row k is source column k read upwards: the same rows for this source.
        {270, "image(3 16 1 3 16)", Rows(8, {0x20})},
        // Rows bottom up, each read right to left.
        {180, "image(16 3 1 16 3)", Rows{{0xFF, 0x00}, {0x00, 0x00}, {0x00, 0xFF}}},
    };
    for (const auto& c : cases) {
        Reset();
        pdev()->rotation = c.rotation;
        Rows want = c.rows;
        if (c.rotation != 180)
            want.insert(want.end(), 8, {0x80});
        // The corner that becomes the top left: right top at 90, right bottom at 180, left
        // bottom at 270; moveto turns it onto the sheet.
        const POINTL corner = c.rotation == 90 ? POINTL{21, 6} : c.rotation == 180 ? POINTL{21, 9} : POINTL{5, 9};
        auto at = Commands(true, [&] { HXL_moveto(pdev(), corner.x, corner.y, nullptr); });
        Reset();
        pdev()->rotation = c.rotation;
        auto job = Commands(true, [&] { EXPECT_TRUE(OutputHTCompatibleBits(pdev(), src, nullptr, 5, 6)); });
        ASSERT_EQ(job.Find("image").size(), 1u) << c.rotation;
        const auto* image = job.Find("image")[0];
        EXPECT_EQ(Describe(*image), c.header) << c.rotation;
        EXPECT_EQ(image->chunks, want) << c.rotation;
        ASSERT_EQ(job.Find("moveto").size(), 1u);
        EXPECT_EQ(Describe(*job.Find("moveto")[0]), Describe(*at.Find("moveto")[0])) << c.rotation;
    }
    EngUnlockSurface(src);
    EngDeleteSurface(s);
}

TEST_F(Halftone, BusyStateRefusesASecondHalftoningBlit)
{
    ht_.flags = 1;
    EXPECT_FALSE(HalftoneBlt(pdev(), so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(hxt::test::EngDrawLog().empty());
}

}  // namespace
