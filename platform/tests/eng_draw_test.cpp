// The engine drawing on engine bitmaps: fills, strokes, raster operations, stretches,
// palettes, text, and the record of calls on device surfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "eng_draw_control.h"
#include "win/eng.h"

using namespace hxt;

namespace {

// An engine bitmap of any format, erased to a colour index.
struct Bitmap {
    // The handle owns the bitmap and the locked surface object is kept for the Bitmap's whole
    // life; the destructor unlocks it before deleting the handle.
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    Bitmap(LONG w, LONG hgt, ULONG format = BMF_24BPP, ULONG fill = 0xFFFFFF, bool topDown = true)
    {
        // Bits per pixel indexed by the BMF_ format number (BMF_1BPP is 1 through BMF_32BPP at 6,
        // slot 0 unused), so any other format reads past the table.
        static const ULONG bpp[] = {0, 1, 4, 8, 16, 24, 32};
        // Rows are padded to whole 32-bit words: a 40-pixel 24-bit row is 960 bits, (960 + 31) /
        // 32 = 30 words, 120 bytes; an 8-pixel 1-bit row still takes 4 bytes.
        LONG stride = LONG(((size_t(w) * bpp[format] + 31) / 32) * 4);
        // Without BMF_TOPDOWN the bitmap is bottom-up: row 0 sits last in memory and pvScan0 with
        // lDelta still address rows by their number.
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, hgt}, stride, format, topDown ? BMF_TOPDOWN : 0, nullptr));
        so = EngLockSurface(h);
        // A null rectangle erases the whole surface; for 24-bit surfaces the colour index is the
        // pixel value itself.
        EngEraseSurface(so, nullptr, fill);
    }
    ~Bitmap()
    {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    // 24-bit pixels as their value (bytes in memory: low byte first).
    ULONG At(LONG x, LONG y) const
    {
        // Valid only on 24-bit surfaces; ptrdiff_t keeps the row offset signed, so a negative
        // lDelta of a bottom-up surface also works.
        const BYTE* p = static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta + 3 * x;
        return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16;
    }
    void Put(LONG x, LONG y, ULONG v)
    {
        BYTE* p = static_cast<BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta + 3 * x;
        // The mirror of At: the value's low byte goes to the lowest address.
        p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16);
    }
    // Counts every pixel of the surface equal to v, so it too assumes a 24-bit surface.
    size_t Count(ULONG v) const
    {
        size_t n = 0;
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
                n += At(x, y) == v;
        return n;
    }
};

// Pixel values as the RGB palette stores them: red in the low byte, blue in the high byte.
constexpr ULONG kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;

TEST(EngDraw, FilledRectangleHasExactEdgesAndKeepsToItsClip)
{
    Bitmap b(40, 30);
    BRUSHOBJ* red = eng::MakeSolidBrush(kRed);
    // Right and bottom are exclusive: 15 columns (5..19) by 5 rows (7..11), hence the count of 75
    // and white at x 20 and y 12.
    RECTL r{5, 7, 20, 12};
    // The rop4 carries PATCOPY (0xF0) in both its foreground and background bytes, so the blit
    // needs a brush but no source and no mask.
    ASSERT_TRUE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red, nullptr, 0xF0F0));
    EXPECT_EQ(b.At(5, 7), kRed);
    EXPECT_EQ(b.At(19, 11), kRed);
    EXPECT_EQ(b.At(4, 7), kWhite);
    EXPECT_EQ(b.At(20, 11), kWhite);
    EXPECT_EQ(b.At(5, 6), kWhite);
    EXPECT_EQ(b.At(5, 12), kWhite);
    EXPECT_EQ(b.Count(kRed), 15u * 5u);

    // Clipped to two rectangles; the part outside the surface is dropped.
    CLIPOBJ* co = eng::MakeClip({{0, 20, 10, 30}, {30, 20, 50, 30}}, RECTL{0, 0, 40, 30}, RECTL{0, 20, 60, 30});
    RECTL wide{0, 20, 60, 25};
    BRUSHOBJ* blue = eng::MakeSolidBrush(kBlue);
    ASSERT_TRUE(EngBitBlt(b.so, nullptr, nullptr, co, nullptr, &wide, nullptr, nullptr, blue, nullptr, 0xF0F0));
    EXPECT_EQ(b.Count(kBlue), 10u * 5u + 10u * 5u);
    EXPECT_EQ(b.At(15, 22), kWhite);
    eng::FreeClip(co);
    eng::FreeBrush(red);
    eng::FreeBrush(blue);

    // A pattern raster operation without a brush is refused.
    EXPECT_FALSE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xF0F0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(EngDraw, Rop3TableOnKnownPixels)
{
    // The three inputs differ in every byte, so each raster operation gives its own result;
    // results are masked to 24 bits because complements such as ~S set the top byte.
    const ULONG P = 0x00F0F0, S = 0x0FCC0F, D = 0x3355AA;
    struct Case {
        const char* name;
        ULONG rop;
        ULONG expect;
    } cases[] = {
        {"SRCCOPY", 0xCC, S},
        {"SRCPAINT", 0xEE, S | D},
        {"SRCAND", 0x88, S & D},
        {"SRCINVERT", 0x66, S ^ D},
        {"NOTSRCCOPY", 0x33, ~S},
        {"PATCOPY", 0xF0, P},
        {"PATINVERT", 0x5A, P ^ D},
        {"DSTINVERT", 0x55, ~D},
        {"BLACKNESS", 0x00, 0},
        {"WHITENESS", 0xFF, 0xFFFFFF},
        {"PSDPxax (0xB8)", 0xB8, (S & D) | (~S & P)},
        {"DSPDxax (0xE2)", 0xE2, (S & P) | (~S & D)},
        {"MERGEPAINT", 0xBB, ~S | D},
        {"SRCERASE", 0x44, S & ~D},
    };
    Bitmap src(4, 4);
    // Sets the whole source to S after the constructor's white erase.
    EngEraseSurface(src.so, nullptr, S);
    BRUSHOBJ* brush = eng::MakeSolidBrush(P);
    for (const Case& c : cases) {
        Bitmap dst(4, 4, BMF_24BPP, D);
        RECTL r{1, 1, 3, 3};
        POINTL sp{0, 0};
        // Multiplying by 0x101 repeats the ROP3 in both bytes of the rop4 (0xCC becomes 0xCCCC),
        // so foreground and background agree and no mask is read.
        ASSERT_TRUE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &r, &sp, nullptr, brush, nullptr,
                              c.rop * 0x101))
            << c.name;
        EXPECT_EQ(dst.At(1, 1), c.expect & 0xFFFFFF) << c.name;
        EXPECT_EQ(dst.At(2, 2), c.expect & 0xFFFFFF) << c.name;
        // Pixels outside the target rectangle 1..2 keep D, which shows the operation stays inside
        // the exclusive bounds.
        EXPECT_EQ(dst.At(0, 0), D) << c.name;
        EXPECT_EQ(dst.At(3, 3), D) << c.name;
    }
    eng::FreeBrush(brush);
}

TEST(EngDraw, MaskRop4UsesForegroundWhereTheMaskIsSet)
{
    Bitmap dst(8, 1, BMF_24BPP, kWhite);
    Bitmap src(8, 1, BMF_24BPP, kRed);
    Bitmap mask(8, 1, BMF_1BPP, 0);
    // One-bit rows put the leftmost pixel in the high bit: 0xF0 sets pixels 0..3 and clears 4..7.
    static_cast<BYTE*>(mask.so->pvScan0)[0] = 0xF0;  // first four pixels set
    RECTL r{0, 0, 8, 1};
    POINTL sp{0, 0};
    // Foreground SRCCOPY, background leaves the destination.
    ASSERT_TRUE(EngBitBlt(dst.so, src.so, mask.so, nullptr, nullptr, &r, &sp, &sp, nullptr, nullptr, 0xAACC));
    EXPECT_EQ(dst.At(0, 0), kRed);
    EXPECT_EQ(dst.At(3, 0), kRed);
    EXPECT_EQ(dst.At(4, 0), kWhite);
    // Two raster operations without a mask cannot be drawn.
    EXPECT_FALSE(EngBitBlt(dst.so, src.so, nullptr, nullptr, nullptr, &r, &sp, nullptr, nullptr, nullptr, 0xAACC));
}

TEST(EngDraw, PaletteSourcesAreTranslated)
{
    // A bottom-up 1-bit source and an 8-bit one, through their colour tables.
    Bitmap mono(8, 2, BMF_1BPP, 0, false);
    // 0xAA sets pixels 0, 2, 4 and 6 of row 0, which translate through index 1 to green; the odd
    // pixels and all of row 1 use index 0, black.
    static_cast<BYTE*>(mono.so->pvScan0)[0] = 0xAA;  // row 0, stored last
    Bitmap indexed(2, 1, BMF_8BPP, 0);
    // Byte 1 is pixel 1, given index 2 (red through x8); pixel 0 keeps index 0, which maps to
    // 0x111111.
    static_cast<BYTE*>(indexed.so->pvScan0)[1] = 2;
    Bitmap dst(8, 3);
    XLATEOBJ* x1 = eng::MakeXlate(eng::IndexedPalette({0x000000, 0x00FF00}), eng::RgbPalette());
    XLATEOBJ* x8 = eng::MakeXlate(eng::IndexedPalette({0x111111, 0x222222, 0x0000FF}), eng::RgbPalette());
    // The 1-bit source fills rows 0..1 of the target and the 8-bit source row 2, each read from
    // source origin (0,0).
    RECTL r1{0, 0, 8, 2}, r8{0, 2, 2, 3};
    POINTL sp{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so, mono.so, nullptr, x1, &r1, &sp));
    ASSERT_TRUE(EngCopyBits(dst.so, indexed.so, nullptr, x8, &r8, &sp));
    EXPECT_EQ(dst.At(0, 0), 0x00FF00u);
    EXPECT_EQ(dst.At(1, 0), 0x000000u);
    EXPECT_EQ(dst.At(0, 1), 0x000000u);
    EXPECT_EQ(dst.At(0, 2), 0x111111u);
    EXPECT_EQ(dst.At(1, 2), kRed);
    eng::FreeXlate(x1);
    eng::FreeXlate(x8);

    // Copies within one surface read the source before writing.
    Bitmap same(6, 1);
    for (LONG x = 0; x < 6; ++x)
        same.Put(x, 0, ULONG(x));
    RECTL shifted{1, 0, 6, 1};
    // Target x 1..5 reads source x 0..4 of the same row; copying left to right without reading
    // first would spread pixel 0's value across the row instead of giving x - 1.
    ASSERT_TRUE(EngCopyBits(same.so, same.so, nullptr, nullptr, &shifted, &sp));
    for (LONG x = 1; x < 6; ++x)
        EXPECT_EQ(same.At(x, 0), ULONG(x - 1));
}

TEST(EngDraw, StretchedImages)
{
    Bitmap src(2, 2);
    src.Put(0, 0, kRed);
    src.Put(1, 0, kBlue);
    src.Put(0, 1, 0x00FF00);
    src.Put(1, 1, 0);
    Bitmap dst(10, 10);
    RECTL d{1, 1, 9, 9}, s{0, 0, 2, 2};
    // A 2 x 2 source to an 8 x 8 target scales by 4: each source pixel becomes a 4 x 4 block, red
    // at 1..4, blue from x 5, and column 9 lies outside the target.
    ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR));
    EXPECT_EQ(dst.At(1, 1), kRed);
    EXPECT_EQ(dst.At(4, 4), kRed);
    EXPECT_EQ(dst.At(5, 4), kBlue);
    EXPECT_EQ(dst.At(4, 5), 0x00FF00u);
    EXPECT_EQ(dst.At(8, 8), 0u);
    EXPECT_EQ(dst.At(9, 9), kWhite);
    EXPECT_EQ(dst.Count(kRed), 16u);

    // Mirrored: a target rectangle given right to left.
    RECTL m{9, 1, 1, 9};
    ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &m, &s, nullptr, COLORONCOLOR));
    EXPECT_EQ(dst.At(1, 1), kBlue);
    EXPECT_EQ(dst.At(8, 1), kRed);

    // Halftone mode averages what it shrinks: a checkerboard becomes grey.
    Bitmap checker(4, 4);
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x)
            checker.Put(x, y, (x + y) % 2 ? 0 : kWhite);
    // Erased to a colour the result cannot have, so any pixel left unwritten shows.
    Bitmap small(2, 2, BMF_24BPP, 0x123456);
    RECTL sd{0, 0, 2, 2}, ss{0, 0, 4, 4};
    ASSERT_TRUE(EngStretchBlt(small.so, checker.so, nullptr, nullptr, nullptr, nullptr, nullptr, &sd, &ss, nullptr, HALFTONE));
    EXPECT_EQ(small.At(0, 0), 0x808080u);
    EXPECT_EQ(small.At(1, 1), 0x808080u);
}

// Builds an open path with a single segment; LTOFX turns whole pixels into 28.4 fixed point. The
// caller owns the path and frees it with EngDeletePath.
PATHOBJ* Line(LONG x0, LONG y0, LONG x1, LONG y1)
{
    PATHOBJ* po = EngCreatePath();
    PATHOBJ_bMoveTo(po, POINTFIX{LTOFX(x0), LTOFX(y0)});
    POINTFIX p{LTOFX(x1), LTOFX(y1)};
    PATHOBJ_bPolyLineTo(po, &p, 1);
    return po;
}

TEST(EngDraw, WideStrokesCoverTheirWidth)
{
    Bitmap b(100, 100);
    BRUSHOBJ* red = eng::MakeSolidBrush(kRed);
    // A geometric pen 10 wide with butt ends, so the stroke stops exactly at the path's end
    // points.
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_MITER;
    la.iEndCap = ENDCAP_BUTT;
    la.elWidth.e = 10;
    la.eMiterLimit = 10;
    PATHOBJ* po = Line(20, 50, 80, 50);
    // Mix 0x0D0D is R2_COPYPEN for foreground and background; the band covers x 20..79 and y
    // 45..54, 60 x 10 pixels.
    ASSERT_TRUE(EngStrokePath(b.so, po, nullptr, nullptr, red, nullptr, &la, 0x0D0D));
    EXPECT_EQ(b.Count(kRed), 60u * 10u);
    EXPECT_EQ(b.At(20, 45), kRed);
    EXPECT_EQ(b.At(79, 54), kRed);
    EXPECT_EQ(b.At(50, 44), kWhite);
    EXPECT_EQ(b.At(50, 55), kWhite);
    EXPECT_EQ(b.At(19, 50), kWhite);
    EngDeletePath(po);

    // A transform scales a geometric width; round caps reach past the ends.
    Bitmap c(100, 100);
    // The transform scales the pen width only (10 becomes 20, half-width 10); the path points stay
    // in device pixels, since the line still runs through (50,50).
    XFORMOBJ* xo = eng::MakeXform(XFORML{2, 0, 0, 2, 0, 0});
    la.iEndCap = ENDCAP_ROUND;
    po = Line(30, 30, 70, 70);
    ASSERT_TRUE(EngStrokePath(c.so, po, nullptr, xo, red, nullptr, &la, 0x0D0D));
    EXPECT_EQ(c.At(50, 50), kRed);
    // (57,43) lies 14 / √2 ≈ 9.9 pixels from the line y = x, under the half-width of 10; (60,40)
    // lies 20 / √2 ≈ 14.1 away.
    EXPECT_EQ(c.At(57, 43), kRed);    // 9.9 pixels off the line: inside the width of 20
    EXPECT_EQ(c.At(60, 40), kWhite);  // 14 pixels off
    // The round cap is a radius-10 disc about (30,30): (24,24) is 8.5 away, inside, and (20,20) is
    // 14.1 away, outside.
    EXPECT_EQ(c.At(24, 24), kRed);    // the cap
    EXPECT_EQ(c.At(20, 20), kWhite);
    EngDeletePath(po);
    eng::FreeXform(xo);

    // A cosmetic dashed line: every other run of 4 pixels.
    Bitmap d(40, 3);
    // Without LA_GEOMETRIC the pen is cosmetic, one pixel wide; the style array is read as lengths
    // in pixels: 4 on, 4 off.
    LINEATTRS cosmetic{};
    FLOAT_LONG dash[2];
    dash[0].l = 4;
    dash[1].l = 4;
    cosmetic.fl = LA_STYLED;
    cosmetic.cstyle = 2;
    cosmetic.pstyle = dash;
    po = Line(0, 1, 40, 1);
    ASSERT_TRUE(EngStrokePath(d.so, po, nullptr, nullptr, red, nullptr, &cosmetic, 0x0D0D));
    for (LONG x = 0; x < 40; ++x)
        EXPECT_EQ(d.At(x, 1), (x / 4) % 2 ? kWhite : kRed) << x;
    EXPECT_EQ(d.Count(kRed), 20u);
    EngDeletePath(po);
    eng::FreeBrush(red);
}

TEST(EngDraw, PathFillsFollowTheFillModeAndTheMix)
{
    // A five-pointed star: alternate filling leaves the centre, winding fills it.
    PATHOBJ* po = EngCreatePath();
    const double pi = 3.14159265358979;
    for (int i = 0; i < 5; ++i) {
        // Each vertex turns 4π/5 (144°) from the last, starting at the top, so the closed figure
        // crosses itself into a pentagram whose inner pentagon has winding number 2.
        double a = -pi / 2 + i * 4 * pi / 5;
        // FIX_ONE scales the cosine and sine offsets, radius 40 about the centre (50,50), into
        // 28.4 fixed point before rounding.
        POINTFIX p{FIX(LTOFX(50) + std::lround(40 * std::cos(a) * FIX_ONE)), FIX(LTOFX(50) + std::lround(40 * std::sin(a) * FIX_ONE))};
        i == 0 ? PATHOBJ_bMoveTo(po, p) : PATHOBJ_bPolyLineTo(po, &p, 1);
    }
    PATHOBJ_bCloseFigure(po);
    BRUSHOBJ* red = eng::MakeSolidBrush(kRed);
    Bitmap alt(100, 100), wind(100, 100);
    ASSERT_TRUE(EngFillPath(alt.so, po, nullptr, red, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    ASSERT_TRUE(EngFillPath(wind.so, po, nullptr, red, nullptr, 0x0D0D, FP_WINDINGMODE));
    // Even-odd filling leaves the inner pentagon empty, winding fills it, and the top spike
    // (50,15) is covered in both modes.
    EXPECT_EQ(alt.At(50, 52), kWhite);
    EXPECT_EQ(wind.At(50, 52), kRed);
    EXPECT_EQ(alt.At(50, 15), kRed);

    // R2_NOT inverts what the path covers.
    ASSERT_TRUE(EngFillPath(wind.so, po, nullptr, red, nullptr, 0x0606, FP_WINDINGMODE));
    EXPECT_EQ(wind.At(50, 52), 0xFFFF00u);
    EXPECT_EQ(wind.At(2, 2), kWhite);
    EngDeletePath(po);
    eng::FreeBrush(red);
}

TEST(EngDraw, HatchAndPatternBrushesTileFromTheBrushOrigin)
{
    HSURF hatch = eng::MakeHatchSurface(HS_VERTICAL);
    SURFOBJ* hs = EngLockSurface(hatch);
    // The translation maps hatch index 0 to white and index 1 to blue.
    XLATEOBJ* xo = eng::MakeXlate(eng::IndexedPalette({kWhite, kBlue}), eng::RgbPalette());
    BRUSHOBJ* bo = eng::MakePatternBrush(hs, xo, HS_VERTICAL, nullptr, nullptr);
    Bitmap b(16, 4, BMF_24BPP, kRed);
    RECTL r{0, 0, 16, 2};
    POINTL origin{0, 0};
    ASSERT_TRUE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, bo, &origin, 0xF0F0));
    // With brush origin 0 the vertical hatch lines fall at x 4 and 12, every 8 pixels, and
    // everything between is painted white.
    EXPECT_EQ(b.At(4, 0), kBlue);
    EXPECT_EQ(b.At(12, 1), kBlue);
    EXPECT_EQ(b.At(5, 0), kWhite);
    // Transparent background: only the lines are painted; the origin shifts them.
    RECTL r2{0, 2, 16, 4};
    POINTL shifted{1, 0};
    // PATCOPY in the foreground byte and 0xAA (destination kept) in the background: the hatch
    // lines are painted and the background stays red; the brush origin moved by 1 shifts the lines
    // to x 5 and 13.
    ASSERT_TRUE(EngBitBlt(b.so, nullptr, nullptr, nullptr, nullptr, &r2, nullptr, nullptr, bo, &shifted, 0xAAF0));
    EXPECT_EQ(b.At(5, 2), kBlue);
    EXPECT_EQ(b.At(4, 2), kRed);
    // Two lines in each of two rows per blit: 4 blue pixels from the first blit plus 4 from the
    // second.
    EXPECT_EQ(b.Count(kBlue), 4u + 4u);
    eng::FreeBrush(bo);
    eng::FreeXlate(xo);
    EngUnlockSurface(hs);
    EngDeleteSurface(hatch);
}

TEST(EngDraw, TextPaintsGlyphsInsideTheBackgroundBox)
{
    FONTOBJ* fo = eng::MakeFont("DejaVu Sans", 48, 0, false, false);
    ASSERT_NE(fo, nullptr);
    // The arguments give the text, its origin and then the string options; rclBkGround, read
    // below, is the box the string covers.
    STROBJ* str = eng::MakeString(fo, u"HI", POINTL{10, 60}, false, 1);
    Bitmap b(120, 80);
    BRUSHOBJ* black = eng::MakeSolidBrush(0);
    BRUSHOBJ* yellow = eng::MakeSolidBrush(0x00FFFF);
    // The extra rectangles form a list that ends at an all-zero rectangle; the first one draws an
    // underline.
    RECTL under[2] = {{10, 66, 60, 68}, {0, 0, 0, 0}};
    // The opaque rectangle is the string's own background box, filled with yellow, and glyphs and
    // the underline are then drawn with black.
    ASSERT_TRUE(EngTextOut(b.so, str, fo, nullptr, under, &str->rclBkGround, black, yellow, nullptr, 0x0D0D));
    size_t ink = 0;
    for (LONG y = 0; y < 80; ++y)
        for (LONG x = 0; x < 120; ++x) {
            // Every pixel outside the background box must stay white; black pixels are counted
            // everywhere.
            bool inBox = x >= str->rclBkGround.left && x < str->rclBkGround.right && y >= str->rclBkGround.top &&
                         y < str->rclBkGround.bottom;
            if (!inBox) {
                EXPECT_EQ(b.At(x, y), kWhite) << x << "," << y;
            }
            ink += b.At(x, y) == 0;
        }
    EXPECT_GT(ink, 300u);
    EXPECT_EQ(b.At(15, 30), 0u);        // the H's left stem
    EXPECT_EQ(b.At(30, 67), 0u);        // the underline
    EXPECT_EQ(b.At(25, 30), 0x00FFFFu); // between the stems: the opaque box
    eng::FreeString(str);
    eng::FreeFont(fo);
    eng::FreeBrush(black);
    eng::FreeBrush(yellow);
}

// The dots of a string's glyphs, read from the glyph bits themselves, as a w x h mask.
std::vector<bool> GlyphDots(STROBJ* str, FONTOBJ* fo, LONG w, LONG h)
{
    // Replays glyph placement from the glyph bits alone: each bitmap starts at its glyph position
    // plus ptlOrigin, rows are padded to whole bytes with the leftmost pixel in the high bit, and
    // dots outside w x h are dropped.
    std::vector<bool> dots(size_t(w) * size_t(h), false);
    for (ULONG i = 0; i < str->cGlyphs; ++i) {
        GLYPHPOS gp = str->pgp[i];
        PVOID data = nullptr;
        // A glyph whose bits cannot be fetched adds no dots.
        if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &gp.hg, &data) != 1) continue;
        const GLYPHBITS* gb = static_cast<GLYPHDATA*>(data)->gdf.pgb;
        // Bytes per glyph row: a 13-pixel row takes 2.
        const LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8;
        for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) {
                const LONG px = gp.ptl.x + gb->ptlOrigin.x + x, py = gp.ptl.y + gb->ptlOrigin.y + y;
                if (px >= 0 && py >= 0 && px < w && py < h && ((gb->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1))
                    dots[size_t(py) * size_t(w) + size_t(px)] = true;
            }
    }
    return dots;
}

TEST(EngDraw, OverlappingGlyphsPaintTheirDotsOnceWithinTheClip)
{
    // Glyphs closer than their widths overlap; the first starts left of the surface; the clip
    // is two boxes. A copied colour and an inverting mix both touch exactly the dots inside.
    FONTOBJ* fo = eng::MakeFont("DejaVu Sans", 64, 0, true, false);
    ASSERT_NE(fo, nullptr);
    // Advances of 22 are less than the glyph widths at 64 pixels, so neighbours overlap, and the
    // origin x of -6 puts part of the first W left of the surface.
    STROBJ* str = eng::MakeString(fo, u"WAVEW", POINTL{-6, 64}, true, 32, {22, 22, 22, 22});
    ASSERT_NE(str, nullptr);
    const LONG w = 140, h = 80;
    const std::vector<bool> dots = GlyphDots(str, fo, w, h);
    const RECTL boxes[2] = {{0, 0, 45, 80}, {53, 17, 140, 57}};
    // The clip is exactly the two boxes, so any pixel outside both must stay white.
    CLIPOBJ* co = eng::MakeClip({boxes[0], boxes[1]}, RECTL{0, 0, 140, 80}, RECTL{0, 0, 140, 80});
    BRUSHOBJ* red = eng::MakeSolidBrush(kRed);
    struct Case {
        MIX mix;
        ULONG ink;
    } cases[] = {{0x0D0D, kRed}, {0x0707, kWhite ^ kRed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mix);
        Bitmap b(w, h);
        ASSERT_TRUE(EngTextOut(b.so, str, fo, co, nullptr, nullptr, red, nullptr, nullptr, c.mix));
        size_t inside = 0;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                bool clipped = false;
                for (const RECTL& r : boxes)
                    clipped = clipped || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                const bool ink = clipped && dots[size_t(y) * size_t(w) + size_t(x)];
                inside += ink;
                // ASSERT ends the case at the first wrong pixel rather than reporting thousands.
                ASSERT_EQ(b.At(x, y), ink ? c.ink : kWhite) << x << "," << y;
            }
        // Guards against an empty mask that would pass trivially.
        EXPECT_GT(inside, 600u);
    }
    eng::FreeClip(co);
    eng::FreeBrush(red);
    eng::FreeString(str);
    eng::FreeFont(fo);
}

TEST(EngDraw, CallsOnDeviceSurfacesAreRecordedNotDrawn)
{
    // Clears the log first so only the two calls below are in it.
    test::ClearEngDrawLog();
    // A device surface is not drawn on; engine calls on it are recorded for test::EngDrawLog
    // instead.
    HSURF dev = EngCreateDeviceSurface(nullptr, SIZEL{100, 100}, BMF_24BPP);
    SURFOBJ* so = EngLockSurface(dev);
    BRUSHOBJ* red = eng::MakeSolidBrush(kRed);
    RECTL r{1, 2, 3, 4};
    // The call still succeeds on a device surface.
    EXPECT_TRUE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red, nullptr, 0xF0F0));
    PATHOBJ* po = Line(0, 0, 10, 20);
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC | LA_STYLED;
    EXPECT_TRUE(EngStrokePath(so, po, nullptr, nullptr, red, nullptr, &la, 0x0D0D));
    auto log = test::EngDrawLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, "EngBitBlt");
    EXPECT_EQ(log[0].rop4, 0xF0F0u);
    EXPECT_EQ(log[0].color, kRed);
    // The recorded bounds are those of the target rectangle, right 3.
    EXPECT_EQ(log[0].bounds.right, 3);
    EXPECT_EQ(log[1].function, "EngStrokePath");
    EXPECT_EQ(log[1].lineFlags, FLONG(LA_GEOMETRIC | LA_STYLED));
    // The line from (0,0) to (10,20) has its last pixel in row 20, so the exclusive bottom is 21.
    EXPECT_EQ(log[1].bounds.bottom, 21);
    EngDeletePath(po);
    eng::FreeBrush(red);
    EngUnlockSurface(so);
    EngDeleteSurface(dev);
}

}  // namespace
