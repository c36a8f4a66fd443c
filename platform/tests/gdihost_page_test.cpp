// Page playback: the same pixels in bands as in one piece (raster mode), and the DDI calls
// and objects a driver receives on its device surface (vector mode).
#include <gtest/gtest.h>

#include <cstring>

#include "eng_draw_control.h"
#include "win/gdihost.h"

using namespace hxt;
using namespace hxt::gdihost;

namespace {

struct Surface {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    Surface(LONG w, LONG hgt)
    {
        LONG stride = LONG(((size_t(w) * 24 + 31) / 32) * 4);
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, hgt}, stride, BMF_24BPP, BMF_TOPDOWN, nullptr));
        so = EngLockSurface(h);
        EngEraseSurface(so, nullptr, 0xFFFFFF);
    }
    ~Surface()
    {
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    const BYTE* Row(LONG y) const { return static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
};

// A page that uses every kind of operation.
Page SamplePage()
{
    Page page;
    page.size = SIZEL{300, 200};
    auto& ops = page.ops;
    ops.push_back(FillRectOp({10, 10, 290, 60}, SolidBrush(Rgb(200, 220, 255))));
    ops.push_back(FillRectOp({20, 20, 140, 90}, HatchBrush(HS_DIAGCROSS, Rgb(0, 0, 160))));
    ops.push_back(FillRectOp({150, 20, 280, 90}, HatchBrush(HS_FDIAGONAL, Rgb(160, 0, 0), 0, true)));
    PageBitmap pat = MakeBitmap(BMF_1BPP, 8, 8);
    for (LONG i = 0; i < 8; ++i)
        SetPixel(pat, i, (i * 3) % 8, 1);
    ops.push_back(FillPathOp(EllipsePath({30, 100, 130, 180}), PatternBrush(pat, Rgb(0, 128, 0), Rgb(255, 255, 200))));
    ops.push_back(FillStrokePathOp(PolygonPath({{160, 110}, {280, 120}, {200, 190}}), SolidBrush(Rgb(255, 200, 0)),
                                   Pen(7, Rgb(0, 0, 0))));
    PagePen dashed = Pen(3, Rgb(255, 0, 0), PenStyle::DashDot);
    dashed.cap = ENDCAP_SQUARE;
    ops.push_back(StrokePathOp(PagePath().MoveTo(5, 195).LineTo(295, 95).BezierTo({250, 10}, {60, 10}, {5, 100}), dashed));
    auto img = std::make_shared<PageBitmap>(MakeBitmap(BMF_8BPP, 4, 4, {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(9, 9, 9)}));
    for (LONG y = 0; y < 4; ++y)
        for (LONG x = 0; x < 4; ++x)
            SetPixel(*img, x, y, ULONG((x + y) % 4));
    ops.push_back(ClipPathOp(EllipsePath({200, 40, 300, 200})));
    ops.push_back(BitmapOp(img, {210, 50, 290, 130}));
    ops.push_back(ClipResetOp());
    ops.push_back(ClipRectsOp({{0, 0, 150, 200}, {0, 150, 300, 160}}));
    ops.push_back(TextOp({40, 150}, u"Bands", "DejaVu Sans", 36, Rgb(0, 0, 0), 150));
    ops.push_back(ClipResetOp());
    auto rgb = std::make_shared<PageBitmap>(MakeBitmap(BMF_24BPP, 3, 2));
    SetPixel(*rgb, 0, 0, 0x0000FF);  // blue, stored blue-green-red
    ops.push_back(BitmapOp(rgb, {0, 190, 3, 192}));
    return page;
}

TEST(GdihostPage, BandsGiveTheSamePixelsAsOnePiece)
{
    const Page page = SamplePage();
    Surface whole(300, 200);
    ASSERT_TRUE(PlayPage(page, whole.so, POINTL{0, 0}));
    // Something of every kind landed.
    EXPECT_NE(std::memcmp(whole.Row(15) + 3 * 15, "\xFF\xFF\xFF", 3), 0);
    EXPECT_EQ(whole.Row(190)[2], 0xFF);  // the 24-bit bitmap's blue pixel, in device order R, G, B
    EXPECT_EQ(whole.Row(190)[0], 0x00);

    for (LONG bandH : {37, 64, 200}) {
        for (LONG top = 0; top < 200; top += bandH) {
            LONG h = std::min<LONG>(bandH, 200 - top);
            Surface band(300, h);
            ASSERT_TRUE(PlayPage(page, band.so, POINTL{0, top}));
            for (LONG y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(band.Row(y), whole.Row(top + y), 300 * 3), 0) << "band " << bandH << " row " << top + y;
        }
    }
    // Vertical bands too.
    for (LONG left = 0; left < 300; left += 70) {
        LONG w = std::min<LONG>(70, 300 - left);
        Surface band(w, 200);
        ASSERT_TRUE(PlayPage(page, band.so, POINTL{left, 0}));
        for (LONG y = 0; y < 200; ++y)
            ASSERT_EQ(std::memcmp(band.Row(y), whole.Row(y) + 3 * left, size_t(w) * 3), 0) << "column " << left << " row " << y;
    }
}

// Text in bands, as vector mode plays it: every band gets exactly the part of each text
// record that falls in it, the boxes of opaque text included, down to bands of one row.
TEST(GdihostPage, TextInBandsGivesTheSamePixelsAsOnePiece)
{
    Page page;
    page.size = SIZEL{240, 160};
    LONG k = 0;
    for (LONG y = 14; y < 170; y += 19)
        for (LONG x = -30; x < 260; x += 70, ++k) {
            PageOp op = TextOp({x, y}, k % 3 ? u"Band" : u"\u00c9g", k % 2 ? "DejaVu Serif" : "DejaVu Sans", 15 + k % 7,
                               Rgb(BYTE(k * 40), 0, BYTE(255 - k * 9)), k % 5 == 0 ? 900 : k % 7 == 0 ? 450 : 0);
            op.opaque = k % 4 == 1;
            op.back = Rgb(255, 240, BYTE(k * 20));
            op.bold = k % 3 == 2;
            if (k % 6 == 3)
                op.advances = {11, 13, 7};
            page.ops.push_back(std::move(op));
        }
    Surface whole(240, 160);
    ASSERT_TRUE(PlayPage(page, whole.so, POINTL{0, 0}));
    for (LONG bandH : {1, 7, 40}) {
        for (LONG top = 0; top < 160; top += bandH) {
            LONG h = std::min<LONG>(bandH, 160 - top);
            Surface band(240, h);
            ASSERT_TRUE(PlayPage(page, band.so, POINTL{0, top}));
            for (LONG y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(band.Row(y), whole.Row(top + y), 240 * 3), 0) << "band " << bandH << " row " << top + y;
        }
    }
    for (LONG left = 0; left < 240; left += 3) {
        Surface band(3, 160);
        ASSERT_TRUE(PlayPage(page, band.so, POINTL{left, 0}));
        for (LONG y = 0; y < 160; ++y)
            ASSERT_EQ(std::memcmp(band.Row(y), whole.Row(y) + 3 * left, 9), 0) << "column " << left << " row " << y;
    }
}

// A fake driver: records what it receives; DrvBitBlt hands every call back.
struct Seen {
    std::vector<std::string> calls;
    RECTL bitBltRect{};
    ROP4 rop4 = 0;
    BYTE clip = 0xFF;
    ULONG realizedHatch = 0xFFFFFFFF;
    ULONG hatchEntries[2] = {};
    std::vector<POINTFIX> strokePoints;
    LINEATTRS line{};
    std::vector<LONG> style;
    ULONG glyphs = 0;
    RECTL stretchDst{}, stretchSrc{};
    ULONG stretchMode = 0;
    std::vector<RECTL> solidRects;  // what the engine broke down and gave back
};
Seen g_seen;

BOOL FakeRealize(BRUSHOBJ* bo, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ* xo, ULONG hatch)
{
    g_seen.realizedHatch = hatch;
    if (xo && (xo->flXlate & XO_TABLE) && xo->cEntries >= 2) {
        g_seen.hatchEntries[0] = xo->pulXlate[0];
        g_seen.hatchEntries[1] = xo->pulXlate[1];
    }
    bo->pvRbrush = BRUSHOBJ_pvAllocRbrush(bo, 16);
    return bo->pvRbrush != nullptr;
}

BOOL FakeBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xo, RECTL* r, POINTL* sp,
                POINTL* mp, BRUSHOBJ* bo, POINTL* bo_origin, ROP4 rop4)
{
    // Solid rectangles are drawn; anything else is handed back to the engine, which breaks it
    // down into solid rectangles again.
    if (bo && bo->iSolidColor != 0xFFFFFFFF && rop4 == 0xF0F0 && !co) {
        g_seen.solidRects.push_back(*r);
        return TRUE;
    }
    g_seen.calls.push_back("DrvBitBlt");
    g_seen.bitBltRect = *r;
    g_seen.rop4 = rop4;
    g_seen.clip = co ? co->iDComplexity : 0xFF;
    if (bo && bo->iSolidColor == 0xFFFFFFFF)
        BRUSHOBJ_pvGetRbrush(bo);
    return EngBitBlt(trg, src, mask, co, xo, r, sp, mp, bo, bo_origin, rop4);
}

BOOL FakeStrokePath(SURFOBJ*, PATHOBJ* po, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS* la, MIX)
{
    g_seen.calls.push_back("DrvStrokePath");
    PATHDATA pd;
    PATHOBJ_vEnumStart(po);
    BOOL more;
    do {
        more = PATHOBJ_bEnum(po, &pd);
        g_seen.strokePoints.insert(g_seen.strokePoints.end(), pd.pptfx, pd.pptfx + pd.count);
    } while (more);
    g_seen.line = *la;
    for (ULONG i = 0; i < la->cstyle; ++i)
        g_seen.style.push_back(LONG(la->pstyle[i].e));
    return TRUE;
}

BOOL FakeTextOut(SURFOBJ*, STROBJ* str, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX)
{
    g_seen.calls.push_back("DrvTextOut");
    g_seen.glyphs = str->cGlyphs;
    return TRUE;
}

BOOL FakeStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL* d, RECTL* s,
                    POINTL*, ULONG mode)
{
    g_seen.calls.push_back("DrvStretchBlt");
    g_seen.stretchDst = *d;
    g_seen.stretchSrc = *s;
    g_seen.stretchMode = mode;
    return TRUE;
}

BOOL FakeFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG)
{
    g_seen.calls.push_back("DrvFillPath");
    return TRUE;
}

template <typename F>
PFN Fn(F f)
{
    return reinterpret_cast<PFN>(f);
}

// Ink beyond the text's background box prints, whole and in bands: a combining mark that does
// not advance (its box has no width), alone and after its letter, and the tall marks above a
// capital, which reach over the font's ascent.
TEST(GdihostPage, MarksThatDoNotAdvanceAndInkAboveTheAscentPrint)
{
    Page page;
    page.size = SIZEL{200, 120};
    page.ops.push_back(TextOp({60, 70}, u"\u0301", "DejaVu Sans", 40, Rgb(0, 0, 0)));
    page.ops.push_back(TextOp({120, 70}, u"\u0418\u0486\u0301", "DejaVu Sans", 40, Rgb(0, 0, 0)));
    Surface whole(200, 120);
    ASSERT_TRUE(PlayPage(page, whole.so, POINTL{0, 0}));
    auto inked = [&](LONG x0, LONG x1) {
        size_t n = 0;
        for (LONG y = 0; y < 120; ++y)
            for (LONG x = x0; x < x1; ++x)
                n += whole.Row(y)[3 * x] < 128;
        return n;
    };
    EXPECT_GT(inked(30, 60), 20u) << "the acute lies left of where it stands";
    EXPECT_GT(inked(110, 160), 200u);
    for (LONG bandH : {5, 23}) {
        for (LONG top = 0; top < 120; top += bandH) {
            const LONG h = std::min<LONG>(bandH, 120 - top);
            Surface band(200, h);
            ASSERT_TRUE(PlayPage(page, band.so, POINTL{0, top}));
            for (LONG y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(band.Row(y), whole.Row(top + y), 200 * 3), 0) << "band " << bandH << " row " << top + y;
        }
    }
}

TEST(GdihostPage, VectorModeCallsTheHookedDriverAndFallsBackToTheEngine)
{
    g_seen = Seen{};
    test::ClearEngDrawLog();
    DRVFN fns[] = {{INDEX_DrvRealizeBrush, Fn(FakeRealize)},   {INDEX_DrvBitBlt, Fn(FakeBitBlt)},
                   {INDEX_DrvStrokePath, Fn(FakeStrokePath)},  {INDEX_DrvTextOut, Fn(FakeTextOut)},
                   {INDEX_DrvStretchBlt, Fn(FakeStretchBlt)},  {INDEX_DrvFillPath, Fn(FakeFillPath)}};
    Driver driver;
    driver.table = DRVENABLEDATA{DDI_DRIVER_VERSION_NT4, ULONG(std::size(fns)), fns};
    Device device;
    device.driver = &driver;
    device.hdev = test::CreateEngineDevice();
    device.info.hpalDefault = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    device.surface = EngCreateDeviceSurface(nullptr, SIZEL{300, 100}, BMF_24BPP);
    // No fill-path hook: fills go to the engine even though the table has the entry.
    ASSERT_TRUE(EngAssociateSurface(device.surface, device.hdev,
                                    HOOK_BITBLT | HOOK_STROKEPATH | HOOK_TEXTOUT | HOOK_STRETCHBLT));

    Page page;
    page.ops.push_back(FillRectOp({10, 90, 50, 120}, HatchBrush(HS_CROSS, Rgb(255, 0, 0), Rgb(0, 0, 255))));
    PagePen pen = Pen(4, 0, PenStyle::Dash);
    pen.join = JOIN_BEVEL;
    pen.cap = ENDCAP_SQUARE;
    page.ops.push_back(StrokePathOp(PagePath().MoveTo(20, 120).LineTo(80, 150), pen));
    page.ops.push_back(FillPathOp(RectPath({0, 100, 10, 110}), SolidBrush(0)));
    page.ops.push_back(TextOp({10, 150}, u"abc", "DejaVu Sans", 20, 0));
    page.ops.push_back(BitmapOp(std::make_shared<PageBitmap>(MakeBitmap(BMF_4BPP, 5, 5)), {100, 100, 110, 120}));
    page.ops.push_back(FillRectOp({0, 0, 10, 10}, SolidBrush(0)));  // above this band: not drawn at all

    // The second band: page rows 100..199.
    ASSERT_TRUE(PlayPageBand(&device, page, POINTL{0, 100}));
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"DrvBitBlt", "DrvStrokePath", "DrvTextOut", "DrvStretchBlt"}));
    // Band coordinates, clipped at the band's top.
    EXPECT_EQ(g_seen.bitBltRect.top, -10);
    EXPECT_EQ(g_seen.bitBltRect.bottom, 20);
    EXPECT_EQ(g_seen.clip, DC_RECT);
    EXPECT_EQ(g_seen.rop4, 0xF0F0u);
    EXPECT_EQ(g_seen.realizedHatch, ULONG(HS_CROSS));
    EXPECT_EQ(g_seen.hatchEntries[0], 0xFF0000u);  // the background, 0x00BBGGRR
    EXPECT_EQ(g_seen.hatchEntries[1], 0x0000FFu);  // the lines
    ASSERT_EQ(g_seen.strokePoints.size(), 2u);
    EXPECT_EQ(g_seen.strokePoints[0].y, LTOFX(20));
    EXPECT_EQ(g_seen.strokePoints[1].x, LTOFX(80));
    EXPECT_EQ(g_seen.line.fl, FLONG(LA_GEOMETRIC | LA_STYLED));
    EXPECT_EQ(g_seen.line.iJoin, ULONG(JOIN_BEVEL));
    EXPECT_EQ(g_seen.line.iEndCap, ULONG(ENDCAP_SQUARE));
    EXPECT_EQ(g_seen.line.elWidth.e, 4.0f);
    EXPECT_EQ(g_seen.style, (std::vector<LONG>{24, 8}));
    EXPECT_EQ(g_seen.glyphs, 3u);
    EXPECT_EQ(g_seen.stretchDst.top, 0);
    EXPECT_EQ(g_seen.stretchDst.bottom, 20);
    EXPECT_EQ(g_seen.stretchSrc.right, 5);
    EXPECT_EQ(g_seen.stretchMode, ULONG(HALFTONE));

    // The hatch the driver handed back and the unhooked fill came back from the engine as solid
    // rectangles: the hatch's lines in the band (rows 100..119 of the page, cut at the
    // band's top) and the fill's square (page rows 100..109).
    ASSERT_FALSE(g_seen.solidRects.empty());
    bool square = false;
    for (const RECTL& rr : g_seen.solidRects) {
        EXPECT_GE(rr.top, 0);
        EXPECT_LE(rr.bottom, 20);
        square = square || (rr.left == 0 && rr.right == 10 && rr.top == 0 && rr.bottom == 10);
    }
    EXPECT_TRUE(square) << "the unhooked fill as one rectangle";
    // The engine got the blit the driver handed back and the unhooked fill.
    auto log = test::EngDrawLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].function, "EngBitBlt");
    EXPECT_EQ(log[0].bounds.top, -10);
    EXPECT_EQ(log[1].function, "EngFillPath");
    EXPECT_EQ(log[1].mix, 0x0D0Du);
    EXPECT_EQ(log[1].mode, FLONG(FP_ALTERNATEMODE));

    EngDeleteSurface(device.surface);
    EngDeletePalette(device.info.hpalDefault);
    test::DestroyEngineDevice(device.hdev);
}

TEST(GdihostPage, BadInputIsRefused)
{
    Page page;
    page.ops.push_back(BitmapOp(nullptr, {0, 0, 1, 1}));
    Surface s(4, 4);
    EXPECT_FALSE(PlayPage(page, s.so, POINTL{0, 0}));
    EXPECT_FALSE(PlayPage(page, nullptr, POINTL{0, 0}));
    // A bitmap whose bits are shorter than its size says is not read.
    auto shortBits = std::make_shared<PageBitmap>(MakeBitmap(BMF_24BPP, 4, 4));
    const_cast<PageBitmap&>(*shortBits).bits.resize(8);
    page.ops = {BitmapOp(shortBits, {0, 0, 4, 4})};
    EXPECT_FALSE(PlayPage(page, s.so, POINTL{0, 0}));
    // Clipped away entirely: nothing drawn, no failure.
    page.ops = {ClipRectsOp({}), FillRectOp({0, 0, 4, 4}, SolidBrush(0))};
    EXPECT_TRUE(PlayPage(page, s.so, POINTL{0, 0}));
    EXPECT_EQ(s.Row(0)[0], 0xFF);
}

// Page points at the ends of the integer range, on bands whose origins lie far from them,
// saturate on their way into fixed point and band coordinates instead of wrapping.
TEST(GdihostPage, FarOutPointsOnAnyBandSaturate)
{
    const LONG lo = INT32_MIN, hi = INT32_MAX;
    Page page;
    page.ops.push_back(StrokePathOp(PagePath().MoveTo(lo, lo).LineTo(hi, hi).LineTo(lo, hi), Pen(0, 0)));
    page.ops.push_back(FillRectOp({lo, lo, hi, hi}, HatchBrush(HS_CROSS, 0)));
    page.ops.push_back(FillRectOp({1, 1, 3, 3}, SolidBrush(0)));
    for (POINTL origin : {POINTL{0, 0}, POINTL{hi, hi}, POINTL{lo, lo}, POINTL{-1000, 2000}}) {
        Surface s(4, 4);
        EXPECT_TRUE(PlayPage(page, s.so, origin)) << origin.x;
    }
    Surface s(4, 4);
    ASSERT_TRUE(PlayPage(page, s.so, POINTL{0, 0}));
    EXPECT_EQ(s.Row(2)[3 * 2], 0x00);  // the page's last fill
}

}  // namespace

namespace {

struct Halftoned {
    ULONG format = 0;
    SIZEL size{};
    std::vector<ULONG> table;
    std::vector<BYTE> firstRow;
    RECTL dst{};
};
Halftoned g_ht;

BOOL HalftoneStretch(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* co, XLATEOBJ* xo, COLORADJUSTMENT* ca,
                     POINTL* org, RECTL* d, RECTL* s, POINTL* mp, ULONG)
{
    return EngStretchBlt(trg, src, mask, co, xo, ca, org, d, s, mp, HALFTONE);
}

BOOL ReceiveCopyBits(SURFOBJ*, SURFOBJ* src, CLIPOBJ*, XLATEOBJ* xo, RECTL* d, POINTL* sp)
{
    g_ht.format = src->iBitmapFormat;
    g_ht.size = src->sizlBitmap;
    g_ht.dst = *d;
    if (xo && (xo->flXlate & XO_TABLE))
        g_ht.table.assign(xo->pulXlate, xo->pulXlate + xo->cEntries);
    const BYTE* row = static_cast<const BYTE*>(src->pvScan0);
    g_ht.firstRow.assign(row, row + (src->sizlBitmap.cx + 1) / 2);
    return sp->x == 0 && sp->y == 0;
}

TEST(GdihostPage, HalftoneStretchesReachTheDriverAsEightColourBits)
{
    g_ht = Halftoned{};
    DRVFN fns[] = {{INDEX_DrvStretchBlt, Fn(HalftoneStretch)}, {INDEX_DrvCopyBits, Fn(ReceiveCopyBits)}};
    Driver driver;
    driver.table = DRVENABLEDATA{DDI_DRIVER_VERSION_NT4, ULONG(std::size(fns)), fns};
    Device device;
    device.driver = &driver;
    device.hdev = test::CreateEngineDevice();
    device.surface = EngCreateDeviceSurface(nullptr, SIZEL{100, 100}, BMF_24BPP);
    ASSERT_TRUE(EngAssociateSurface(device.surface, device.hdev, HOOK_STRETCHBLT));
    auto img = std::make_shared<PageBitmap>(MakeBitmap(BMF_24BPP, 2, 1));
    SetPixel(*img, 0, 0, 0xFF0000);  // red, stored blue-green-red
    SetPixel(*img, 1, 0, 0xFFFFFF);
    Page page;
    page.ops.push_back(BitmapOp(img, {10, 20, 18, 24}));
    ASSERT_TRUE(PlayPageBand(&device, page, POINTL{0, 0}));
    EXPECT_EQ(g_ht.format, ULONG(BMF_4BPP));
    EXPECT_EQ(g_ht.size.cx, 8);
    EXPECT_EQ(g_ht.size.cy, 4);
    EXPECT_EQ(g_ht.dst.left, 10);
    EXPECT_EQ(g_ht.dst.bottom, 24);
    ASSERT_EQ(g_ht.table.size(), 8u);
    for (ULONG i = 0; i < 8; ++i)
        EXPECT_EQ(g_ht.table[i], (i & 1 ? 0x0000FFu : 0) | (i & 2 ? 0x00FF00u : 0) | (i & 4 ? 0xFF0000u : 0));
    EXPECT_EQ(g_ht.firstRow, (std::vector<BYTE>{0x11, 0x11, 0x77, 0x77}));  // red, then white
    EngDeleteSurface(device.surface);
    test::DestroyEngineDevice(device.hdev);
}

}  // namespace

// A clip path intersected with the clip in force keeps only what lies in both; its inside
// follows its fill mode (two squares of one direction overlapping: inside with winding,
// outside with alternate).
TEST(GdihostPage, ClipPathsIntersectAndFollowTheirFillMode)
{
    auto red = [](const Surface& s, LONG x, LONG y) { return std::memcmp(s.Row(y) + 3 * x, "\xFF\x00\x00", 3) == 0; };
    Page page;
    page.size = SIZEL{200, 200};
    page.ops.push_back(ClipRectsOp({{0, 0, 100, 100}}));
    PageOp inCircle = ClipPathOp(EllipsePath({50, 50, 150, 150}));
    inCircle.intersect = true;
    page.ops.push_back(inCircle);
    page.ops.push_back(FillRectOp({0, 0, 200, 200}, SolidBrush(Rgb(255, 0, 0))));
    Surface both(200, 200);
    ASSERT_TRUE(PlayPage(page, both.so, POINTL{0, 0}));
    EXPECT_TRUE(red(both, 80, 80));     // in the rectangle and the circle
    EXPECT_FALSE(red(both, 120, 120));  // in the circle only
    EXPECT_FALSE(red(both, 20, 20));    // in the rectangle only

    for (bool winding : {false, true}) {
        SCOPED_TRACE(winding);
        PagePath squares = RectPath({20, 20, 120, 120});
        for (const PathStep& s : RectPath({60, 60, 160, 160}).steps)
            squares.steps.push_back(s);
        PageOp clip = ClipPathOp(squares);
        clip.winding = winding;
        Page p;
        p.size = SIZEL{200, 200};
        p.ops = {clip, FillRectOp({0, 0, 200, 200}, SolidBrush(Rgb(255, 0, 0)))};
        Surface s(200, 200);
        ASSERT_TRUE(PlayPage(p, s.so, POINTL{0, 0}));
        EXPECT_TRUE(red(s, 40, 40));
        EXPECT_EQ(red(s, 90, 90), winding);  // the overlap
        EXPECT_FALSE(red(s, 180, 180));
    }
}
