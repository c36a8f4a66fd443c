// Metafile playback onto a memory context: records written out byte by byte here become the
// drawing they record, placed by the picture's frame; unknown records are passed over and
// counted; damaged data is refused or played in part with the reason.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "emf_writer.h"
#include "metafile_control.h"
#include "win/kernel.h"
#include "win/wingdi.h"

namespace {

using Bytes = hxt::test::Bytes;

// The reference device is 100 x 100 pixels of 100 x 100 millimetres, the frame 0..100
// pixels (0..10000 hundredths of a millimetre).
struct Emf : hxt::test::EmfWriter {
    explicit Emf(uint32_t handles = 4) : EmfWriter({0, 0, 10000, 10000}, {100, 100}, {100, 100}, handles) {}
};

class MetafileTest : public testing::Test {
protected:
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;

    void SetUp() override
    {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 200, 200);
        old = SelectObject(dc, bitmap);
        const RECT all{0, 0, 200, 200};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    void TearDown() override
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Plays the bytes into (0, 0)-(200, 200): the reference pixels doubled.
    BOOL Play(const Bytes& bytes)
    {
        HENHMETAFILE m = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        if (!m)
            return FALSE;
        const RECT r{0, 0, 200, 200};
        const BOOL ok = PlayEnhMetaFile(dc, m, &r);
        DeleteEnhMetaFile(m);
        return ok;
    }
    COLORREF At(int x, int y) { return GetPixel(dc, x, y); }
    int Dark(int l, int t, int r, int b)
    {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                n += GetRValue(At(x, y)) < 128;
        return n;
    }
};

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255), kGreen = RGB(0, 255, 0);

TEST_F(MetafileTest, ShapesLandWhereTheFramePlacesThem)
{
    Emf e;
    e.NullPen();
    e.Brush(1, kRed);
    e.Select(1);
    e.Rect(10, 10, 50, 50);  // device 20..100
    e.Brush(2, kBlue);
    e.Select(2);
    e.Polygon16({{60, 60}, {90, 60}, {90, 90}});  // device: the triangle right of x = y in 120..180
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    EXPECT_EQ(At(22, 22), kRed);
    EXPECT_EQ(At(98, 98), kRed);
    EXPECT_EQ(At(104, 60), kWhite);
    EXPECT_EQ(At(170, 130), kBlue);
    EXPECT_EQ(At(130, 170), kWhite);
    const hxt::test::MetafileReport& r = hxt::test::LastMetafileReport();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.played, 7u);
    EXPECT_EQ(r.unknown + r.failed, 0u);
}

// The mapping modes and transforms pstoedit and others write: twips shown at 96 pixels an
// inch, a world transform, a path with curves, clipping and saved states.
TEST_F(MetafileTest, MappingTransformsPathsAndClips)
{
    Emf e;
    e.Rec(17, {8});                // SETMAPMODE MM_ANISOTROPIC
    e.Rec(9, {1440, 1440});        // window extent
    e.Rec(11, {96, 96});           // viewport extent: 15 logical units a reference pixel
    e.NullPen();
    e.Brush(1, kGreen);
    e.Select(1);
    e.Rect(150, 150, 750, 750);    // reference 10..50, device 20..100
    e.Rec(33, {});                 // SAVEDC
    e.Rec(30, {1200, 1200, 1350, 1350});  // INTERSECTCLIPRECT: reference 80..90, device 160..180
    e.Brush(2, kRed);
    e.Select(2);
    e.Rect(900, 900, 1500, 1500);  // reference 60..100: only the clip's part shows
    e.Rec(34, {uint32_t(-1)});     // RESTOREDC: the clip goes
    // A path: a square of curves drawn as straight Beziers, from 900,150 to 1350,600.
    e.Rec(59, {});  // BEGINPATH
    e.Rec(27, {900, 150});
    {
        const size_t at = e.Start(88);  // POLYBEZIERTO16
        for (int i = 0; i < 4; ++i)
            e.U32(0);
        e.U32(6);
        e.I16x2(1100, 150), e.I16x2(1200, 150), e.I16x2(1350, 150);
        e.I16x2(1350, 300), e.I16x2(1350, 450), e.I16x2(1350, 600);
        e.End(at);
    }
    e.Rec(54, {900, 600});  // LINETO
    e.Rec(61, {});          // CLOSEFIGURE
    e.Rec(60, {});          // ENDPATH
    e.Select(1);
    e.Rec(62, {0, 0, 0, 0});  // FILLPATH
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    EXPECT_EQ(At(25, 25), kGreen);
    EXPECT_EQ(At(95, 95), kGreen);
    EXPECT_EQ(At(105, 105), kWhite);
    EXPECT_EQ(At(170, 170), kRed);
    EXPECT_EQ(At(130, 130), kWhite) << "outside the clip";
    EXPECT_EQ(At(190, 190), kWhite) << "outside the clip";
    EXPECT_EQ(At(150, 40), kGreen) << "inside the path (device 120..180 x 20..80)";
    EXPECT_EQ(At(110, 40), kWhite);
    // The context is as before: no clip, no mapping.
    EXPECT_EQ(GetMapMode(dc), MM_TEXT);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 200);
}

// The clip box is the clip in force's bounds, clip paths included: a triangle path within a
// rectangle clip, a path outside it (nothing left), and a path put in the clip's place.
TEST_F(MetafileTest, ClipBoxHoldsTheClipPaths)
{
    auto path = [&](std::initializer_list<POINT> points, int mode) {
        BeginPath(dc);
        const POINT* p = points.begin();
        MoveToEx(dc, p->x, p->y, nullptr);
        PolylineTo(dc, p + 1, DWORD(points.size() - 1));
        CloseFigure(dc);
        EndPath(dc);
        return SelectClipPath(dc, mode);
    };
    IntersectClipRect(dc, 10, 10, 150, 150);
    ASSERT_TRUE(path({{40, 20}, {120, 30}, {60, 170}}, RGN_AND));
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 40);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 120);
    EXPECT_EQ(box.bottom, 150);
    SaveDC(dc);
    ASSERT_TRUE(path({{160, 160}, {190, 160}, {190, 190}}, RGN_AND));
    EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
    EXPECT_EQ(box.right - box.left, 0);
    RestoreDC(dc, -1);
    ASSERT_TRUE(path({{160, 160}, {190, 160}, {190, 190}}, RGN_COPY));
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 160);
    EXPECT_EQ(box.bottom, 190);
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 200);
}

TEST_F(MetafileTest, TextWithAFontInTheFramesUnits)
{
    Emf e;
    e.Font(1, -20);  // 20 reference pixels: 40 device pixels
    e.Select(1);
    e.Rec(22, {24});  // TA_BASELINE
    e.Rec(18, {1});   // TRANSPARENT
    e.TextW(10, 60, u"HH");
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    // Capitals stand on the baseline at device y 120, about 29 pixels tall.
    EXPECT_GT(Dark(20, 95, 80, 120), 200);
    EXPECT_EQ(Dark(0, 0, 200, 85), 0);
    EXPECT_EQ(Dark(0, 124, 200, 200), 0);
}

TEST_F(MetafileTest, TextAtAnyEscapementPlays)
{
    for (int32_t escapement : {900, -900, INT32_MIN, INT32_MAX}) {
        Emf e;
        e.Font(1, -20, escapement);
        e.Select(1);
        e.TextW(50, 50, u"H");
        EXPECT_TRUE(Play(e.Done())) << escapement << ": " << hxt::test::LastMetafileReport().problem;
    }
}

// Coordinates and origins at the ends of the integer range draw (or miss the surface) without
// wrapping, in a played picture's mapping and on plain device pixels; the context stays usable.
TEST_F(MetafileTest, FarOutFiguresAndOriginsDoNotWrap)
{
    const uint32_t lo = uint32_t(INT32_MIN), hi = uint32_t(INT32_MAX);
    Emf e;
    e.Rec(42, {lo, lo, hi, hi});  // ELLIPSE
    e.Rec(43, {hi, lo, lo, hi});  // RECTANGLE
    e.Rec(12, {hi, hi});          // SETVIEWPORTORGEX
    e.Rect(0, 0, 10, 10);
    EXPECT_TRUE(Play(e.Done())) << hxt::test::LastMetafileReport().problem;

    for (int org : {INT32_MAX, INT32_MIN}) {
        SetViewportOrgEx(dc, org, org, nullptr);
        OffsetViewportOrgEx(dc, org, org, nullptr);
        Rectangle(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        Ellipse(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        const RECT far{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        FillRect(dc, &far, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        MoveToEx(dc, INT32_MIN, INT32_MIN, nullptr);
        LineTo(dc, INT32_MAX, INT32_MAX);
        IntersectClipRect(dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
        RECT box;
        GetClipBox(dc, &box);
        GetPixel(dc, INT32_MAX, INT32_MAX);
        SelectClipRgn(dc, nullptr);
    }
    SetViewportOrgEx(dc, 0, 0, nullptr);
    HBRUSH red = CreateSolidBrush(kRed);
    const RECT cell{10, 10, 20, 20};
    FillRect(dc, &cell, red);
    DeleteObject(red);
    EXPECT_EQ(At(15, 15), kRed);
}

TEST_F(MetafileTest, AnImageIsStretchedIntoItsDestination)
{
    Emf e;
    const size_t at = e.Start(81);  // STRETCHDIBITS
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    for (uint32_t v : {50u, 50u, 0u, 0u, 2u, 2u, 80u, 40u, 120u, 16u, 0u, 0x00CC0020u, 50u, 50u})
        e.U32(v);
    for (uint32_t v : {40u, 2u, 2u, 0x00180001u, 0u, 16u, 0u, 0u, 0u, 0u})  // 2 x 2, 24 bits, bottom-up
        e.U32(v);
    // Rows of 6 bytes padded to 8, blue-green-red: the bottom row blue, black; the top row
    // red, green.
    e.U32(0x000000FFu), e.U32(0x00000000u);
    e.U32(0x00FF0000u), e.U32(0x000000FFu);
    e.End(at);
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    // Reference 50..100 is device 100..200: four 50-pixel cells.
    EXPECT_EQ(At(125, 125), kRed);
    EXPECT_EQ(At(175, 125), kGreen);
    EXPECT_EQ(At(125, 175), kBlue);
    EXPECT_EQ(At(175, 175), RGB(0, 0, 0));
    EXPECT_EQ(At(95, 95), kWhite);
}

TEST_F(MetafileTest, UnknownRecordsArePassedOverAndCounted)
{
    Emf e;
    e.Rec(200, {1, 2});
    e.Rec(108, {0, 0, 1, 0, 0, 0});  // SMALLTEXTOUT: known to the format, not drawn here
    e.Rec(200, {});
    e.NullPen();
    e.Brush(1, kRed);
    e.Select(1);
    e.Rect(10, 10, 50, 50);
    const Bytes bytes = e.Done();
    EXPECT_TRUE(Play(bytes));
    const hxt::test::MetafileReport& r = hxt::test::LastMetafileReport();
    EXPECT_EQ(r.unknown, 3u);
    EXPECT_EQ(r.unknownTypes.at(200), 2u);
    EXPECT_EQ(r.unknownTypes.at(108), 1u);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(At(40, 40), kRed);
}

// A STRETCHDIBITS of a picture of w x h pixels at `bits` bits per pixel in `compression`,
// with its colours (0x00RRGGBB) and its bytes, drawn into the reference rectangle.
void Picture(Emf& e, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy, uint32_t w, uint32_t h, uint32_t bits,
             uint32_t compression, std::vector<uint32_t> colours, std::vector<uint8_t> data)
{
    const uint32_t cbBmi = 40 + 4 * uint32_t(colours.size()), size = uint32_t(data.size());
    while (data.size() % 4)
        data.push_back(0);
    const size_t at = e.Start(81);
    for (int i = 0; i < 4; ++i)
        e.U32(0);
    for (uint32_t v : {x, y, 0u, 0u, w, h, 80u, cbBmi, 80 + cbBmi, uint32_t(data.size()), 0u, 0x00CC0020u, cx, cy})
        e.U32(v);
    for (uint32_t v : {40u, w, h, 1 | bits << 16, compression, size, 0u, 0u, uint32_t(colours.size()), 0u})
        e.U32(v);
    for (uint32_t c : colours)
        e.U32(c);
    for (size_t i = 0; i < data.size(); i += 4)
        e.U32(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24);
    e.End(at);
}

// Run-length coded pictures, 4 x 2 pixels each, drawn 25 device pixels a picture pixel.
TEST_F(MetafileTest, RunLengthPicturesAreDecoded)
{
    const uint32_t black = 0, red = 0xFF0000, blue = 0x0000FF;
    Emf e;
    // RLE8: the bottom row a run of 4 reds; the top row blue, black, blue as they are, a red.
    Picture(e, 0, 50, 50, 50, 4, 2, 8, 1, {black, red, blue},
            {4, 1, 0, 0, 0, 3, 2, 0, 2, 0, 1, 1, 0, 1});
    // RLE4: the bottom row a run of red, blue, red, blue; the top row blue, red, black as
    // they are, then a red.
    Picture(e, 50, 50, 50, 50, 4, 2, 4, 2, {black, red, blue}, {4, 0x12, 0, 0, 0, 3, 0x21, 0x00, 1, 0x10, 0, 1});
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    const COLORREF top8[4] = {kBlue, RGB(0, 0, 0), kBlue, kRed}, top4[4] = {kBlue, kRed, RGB(0, 0, 0), kRed},
                   bottom4[4] = {kRed, kBlue, kRed, kBlue};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(At(12 + 25 * i, 112), top8[i]) << i;
        EXPECT_EQ(At(12 + 25 * i, 187), kRed) << i;
        EXPECT_EQ(At(112 + 25 * i, 112), top4[i]) << i;
        EXPECT_EQ(At(112 + 25 * i, 187), bottom4[i]) << i;
    }
}

// ARC, CHORD and PIE: the part of the ellipse from the start ray to the end ray,
// counter-clockwise unless SETARCDIRECTION says otherwise.
TEST_F(MetafileTest, ArcsChordsAndPiesAreDrawn)
{
    Emf e;
    e.NullPen();
    e.Brush(1, kRed);
    e.Select(1);
    e.Rec(47, {10, 10, 50, 50, 50, 30, 30, 10});  // PIE: the upper right quarter, device 20..100
    e.Brush(2, kBlue);
    e.Select(2);
    e.Rec(46, {50, 10, 90, 50, 90, 30, 50, 30});  // CHORD: the upper half, device 100..180
    e.Select(0x80000007);  // BLACK_PEN
    e.Rec(57, {2});        // AD_CLOCKWISE
    e.Rec(45, {10, 55, 50, 95, 50, 75, 10, 75});  // ARC: the lower half, device 20..100 x 110..190
    const Bytes bytes = e.Done();
    ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
    EXPECT_EQ(hxt::test::LastMetafileReport().failed + hxt::test::LastMetafileReport().unknown, 0u);
    EXPECT_EQ(At(80, 40), kRed);
    EXPECT_EQ(At(40, 40), kWhite);
    EXPECT_EQ(At(80, 80), kWhite);
    EXPECT_EQ(At(140, 40), kBlue);
    EXPECT_EQ(At(110, 58), kBlue);
    EXPECT_EQ(At(140, 80), kWhite);
    EXPECT_GT(Dark(55, 183, 65, 195), 0);  // the arc's bottom
    EXPECT_EQ(Dark(55, 104, 65, 116), 0);  // no top
    EXPECT_EQ(At(60, 150), kWhite);        // not filled
}

// Brushes of a picture repeat it from the device's origin, pixel for pixel; a monochrome
// pattern takes the text colour for its 0 bits and the background for its 1 bits, whatever its
// colour table's usage. Hatch values 6 to 11 of the EMF format fill solid.
TEST_F(MetafileTest, PatternBrushesAndSolidHatchesFill)
{
    // The monochrome pattern's colour table as RGB values and as palette indexes: it does
    // not matter.
    for (uint32_t usage : {uint32_t(DIB_RGB_COLORS), uint32_t(DIB_PAL_COLORS)}) {
        SCOPED_TRACE(usage);
        Emf e;
        e.NullPen();
        {
            const size_t at = e.Start(94);  // CREATEDIBPATTERNBRUSHPT, 2 x 2 at 24 bits
            for (uint32_t v : {1u, 0u, 32u, 40u, 72u, 16u, 40u, 2u, 2u, 0x00180001u, 0u, 16u, 0u, 0u, 0u, 0u})
                e.U32(v);
            e.U32(0x000000FFu), e.U32(0x0000FF00u);  // bottom row, blue-green-red: blue, red
            e.U32(0xFFFF0000u), e.U32(0x00000000u);  // top row: red, blue
            e.End(at);
        }
        e.Select(1);
        e.Rect(10, 10, 50, 50);
        e.Rec(24, {0x00FF00});  // SETTEXTCOLOR green
        e.Rec(25, {0xFF0000});  // SETBKCOLOR blue
        {
            const size_t at = e.Start(93);  // CREATEMONOBRUSH, 8 x 2, its colours black and white
            for (uint32_t v : {2u, usage, 32u, 48u, 80u, 8u, 40u, 8u, 2u, 0x00010001u, 0u, 8u, 0u, 0u, 0u, 0u, 0u, 0xFFFFFFu})
                e.U32(v);
            e.U32(0xF0), e.U32(0x0F);  // bottom row, top row
            e.End(at);
        }
        e.Select(2);
        e.Rect(60, 10, 90, 50);
        const uint32_t hatches[3][2] = {{6, 0x0000FF}, {8, 0x0000FF}, {10, 0x0000FF}};
        for (int i = 0; i < 3; ++i) {
            e.Rec(39, {3, 2, hatches[i][1], hatches[i][0]});  // hatched, red
            e.Select(3);
            e.Rect(10 + 30 * i, 60, 30 + 30 * i, 90);
        }
        const Bytes bytes = e.Done();
        ASSERT_TRUE(Play(bytes)) << hxt::test::LastMetafileReport().problem;
        EXPECT_EQ(At(40, 40), kRed);
        EXPECT_EQ(At(41, 40), kBlue);
        EXPECT_EQ(At(40, 41), kBlue);
        EXPECT_EQ(At(41, 41), kRed);
        EXPECT_EQ(At(120, 40), kGreen);
        EXPECT_EQ(At(124, 40), kBlue);
        EXPECT_EQ(At(120, 41), kBlue);
        EXPECT_EQ(At(124, 41), kGreen);
        EXPECT_EQ(At(40, 150), kRed);     // the brush's colour
        EXPECT_EQ(At(100, 150), kGreen);  // the text colour
        EXPECT_EQ(At(160, 150), kBlue);   // the background
    }
}

// A metafile with one red square, damaged in several ways.
struct Damage {
    const char* name;
    void (*harm)(Bytes&);
    bool refused;           // SetEnhMetaFileBits returns no metafile
    bool squareDrawn;       // the part before the damage still plays
    const char* said;       // in the reason
};

constexpr size_t kHeader = 108, kBrush = kHeader, kSelect = kBrush + 24, kRect = kSelect + 12 + 12,
                 kPoly = kRect + 24, kText = kPoly + 40;

void SetU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

const Damage kDamages[] = {
    {"cut inside a record", [](Bytes& b) { b.resize(kPoly + 12); }, false, true, "runs past the end"},
    {"cut between records", [](Bytes& b) { b.resize(kPoly); }, false, true, "without its end record"},
    {"a record size past the end", [](Bytes& b) { SetU32(b, kPoly + 4, 4000); }, false, true, "runs past the end"},
    {"a record size not whole words", [](Bytes& b) { SetU32(b, kPoly + 4, 13); }, false, true,
     "not a whole number of words"},
    {"a zero record size", [](Bytes& b) { SetU32(b, kBrush + 4, 0); }, false, false, "not a whole number"},
    {"the header larger than the data", [](Bytes& b) { SetU32(b, 4, 100000); }, true, false, "header's size"},
    {"no signature", [](Bytes& b) { SetU32(b, 40, 0x12345678); }, true, false, "signature"},
    {"not a header first", [](Bytes& b) { SetU32(b, 0, 43); }, true, false, "not a metafile header"},
    {"too short for a header", [](Bytes& b) { b.resize(40); }, true, false, "too few"},
    {"an object index outside the table", [](Bytes& b) { SetU32(b, kSelect + 8, 99); }, false, false,
     "outside the table"},
    {"a point count past the record", [](Bytes& b) { SetU32(b, kPoly + 24, 1000); }, false, true, "do not fit"},
    {"a text offset past the record", [](Bytes& b) { SetU32(b, kText + 48, 0x7FFFFFF0); }, false, true,
     "run past the record"},
    {"a header among the records", [](Bytes& b) { SetU32(b, kSelect, 1); }, false, false,
     "record 2 (type 1) at offset 132: a header record"},
    {"a restore of 2^31 levels", [](Bytes& b) { SetU32(b, kSelect, 34), SetU32(b, kSelect + 8, 0x80000000u); }, false,
     false, "record 2 (type 34) at offset 132: restores 2147483648 levels of 0 saved"},
    // The brush is passed over; the square takes the context's own white brush.
    {"a hatch the format does not define", [](Bytes& b) { SetU32(b, kBrush + 12, 2), SetU32(b, kBrush + 20, 77); },
     false, false, "record 1 (type 39) at offset 108: hatch 77"},
};

class DamagedMetafile : public MetafileTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedMetafile, IsRefusedOrPlayedInPartWithTheReason)
{
    const Damage& d = GetParam();
    Emf e;
    e.Brush(1, kRed);
    e.Select(1);
    e.NullPen();
    e.Rect(10, 10, 50, 50);
    e.Polygon16({{60, 60}, {90, 60}, {90, 90}});
    e.TextW(10, 90, u"x");
    Bytes bytes = e.Done();
    ASSERT_EQ(bytes.size(), kText + 80 + 20);
    d.harm(bytes);
    HENHMETAFILE m = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
    const std::string refusal = hxt::test::LastMetafileReport().problem;
    if (d.refused) {
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
        EXPECT_NE(refusal.find(d.said), std::string::npos) << refusal;
        return;
    }
    ASSERT_NE(m, nullptr) << refusal;
    const RECT r{0, 0, 200, 200};
    EXPECT_FALSE(PlayEnhMetaFile(dc, m, &r));
    DeleteEnhMetaFile(m);
    const hxt::test::MetafileReport& rep = hxt::test::LastMetafileReport();
    EXPECT_NE(rep.problem.find(d.said), std::string::npos) << rep.problem;
    EXPECT_EQ(At(40, 40) == kRed, d.squareDrawn) << rep.problem;
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedMetafile, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
