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
    e.Rec(45, {0, 0, 10, 10, 0, 0, 10, 10});  // ARC: known to the format, not drawn here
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
    EXPECT_EQ(r.unknownTypes.at(45), 1u);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(At(40, 40), kRed);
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
