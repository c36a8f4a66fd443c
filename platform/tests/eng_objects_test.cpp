// The engine's DDI objects as a driver sees them: clips, paths, brushes, translations, fonts
// and strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "eng_draw_control.h"
#include "win/codepage.h"
#include "win/eng.h"
#include "win/wingdi.h"

using namespace hxt;

namespace {

using Key = std::tuple<LONG, LONG, LONG, LONG>;
// Rectangles as tuples, so std::set can order and compare them.
Key KeyOf(const RECTL& r) { return {r.left, r.top, r.right, r.bottom}; }

// The layout CLIPOBJ_bEnum fills: a count followed by rectangles; 4 bytes plus 51 rectangles of 16
// bytes is 820, which the static_assert checks.
struct Enum820 {
    ULONG c;
    RECTL arcl[51];  // the 820-byte buffer a driver enumerates with
};
static_assert(sizeof(Enum820) == 820);

// Needs a CLIPOBJ_cEnumStart first; calls CLIPOBJ_bEnum until it returns FALSE and keeps each
// call's batch, the last one included, since the final call also delivers rectangles.
std::vector<std::vector<RECTL>> Batches(CLIPOBJ* co)
{
    std::vector<std::vector<RECTL>> out;
    Enum820 e{};
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(co, sizeof e, reinterpret_cast<ULONG*>(&e));
        out.emplace_back(e.arcl, e.arcl + e.c);
    } while (more);
    return out;
}

// 60 separate 4 x 4 squares on a 10 x 6 grid.
std::vector<RECTL> Grid()
{
    std::vector<RECTL> rects;
    for (LONG r = 0; r < 6; ++r)
        for (LONG c = 0; c < 10; ++c)
            rects.push_back(RECTL{c * 10, r * 10, c * 10 + 4, r * 10 + 4});
    return rects;
}

TEST(EngClip, ComplexClipEnumeratesInBatchesOfTheBufferSize)
{
    CLIPOBJ* co = eng::MakeClip(Grid(), RECTL{0, 0, 200, 200}, RECTL{0, 0, 100, 60});
    ASSERT_NE(co, nullptr);
    EXPECT_EQ(co->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(co->iFComplexity, FC_COMPLEX);
    EXPECT_EQ(co->iMode, TC_RECTANGLES);
    EXPECT_EQ(co->rclBounds.right, 94);
    EXPECT_EQ(co->rclBounds.bottom, 54);

    // With bAll TRUE the count is all 60 rectangles, which an 820-byte buffer delivers as 51 and
    // then 9.
    EXPECT_EQ(CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 0), 60u);
    auto batches = Batches(co);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 51u);
    EXPECT_EQ(batches[1].size(), 9u);
    std::set<Key> seen, grid;
    for (auto& b : batches)
        for (const RECTL& r : b)
            seen.insert(KeyOf(r));
    for (const RECTL& r : Grid())
        grid.insert(KeyOf(r));
    EXPECT_EQ(seen, grid);

    // A limit smaller than the count, and directions.
    EXPECT_EQ(CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 10), 0xFFFFFFFFu);
    // CD_LEFTUP starts from the bottom right square (left 90, top 50) and ends at the top left
    // one.
    CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_LEFTUP, 0);
    auto up = Batches(co);
    EXPECT_EQ(up[0][0].top, 50);
    EXPECT_EQ(up[0][0].left, 90);
    EXPECT_EQ(up.back().back().top, 0);
    EXPECT_EQ(up.back().back().left, 0);

    // Not all: only what touches the drawing.
    eng::FreeClip(co);
    // With bAll FALSE only rectangles touching the drawing bounds count: 0..15 by 0..5 meets the
    // squares at x 0 and x 10 of row 0, two of them.
    co = eng::MakeClip(Grid(), RECTL{0, 0, 200, 200}, RECTL{0, 0, 15, 5});
    EXPECT_EQ(CLIPOBJ_cEnumStart(co, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0), 2u);
    eng::FreeClip(co);
}

TEST(EngClip, ComplexityFollowsTheRegion)
{
    // Each case gives a region, the drawing bounds, the expected iDComplexity and the rectangle
    // count; overlapping boxes are split into 3 disjoint ones, touching boxes merge into one that
    // covers the drawing, and a region outside the 200 x 200 target enumerates none.
    struct Case {
        std::vector<RECTL> region;
        RECTL draw;
        BYTE complexity;
        size_t rects;
    } cases[] = {
        {{{0, 0, 100, 100}}, {10, 10, 20, 20}, DC_TRIVIAL, 1},
        {{{0, 0, 100, 100}}, {90, 90, 120, 120}, DC_RECT, 1},
        {{{0, 0, 50, 50}, {20, 20, 80, 80}}, {0, 0, 80, 80}, DC_COMPLEX, 3},  // overlap: normalised
        {{{0, 0, 50, 50}, {50, 0, 100, 50}}, {0, 0, 100, 50}, DC_TRIVIAL, 1},  // touching: merged
        {{{500, 500, 600, 600}}, {0, 0, 10, 10}, DC_RECT, 0},                  // outside the target
    };
    for (const Case& c : cases) {
        CLIPOBJ* co = eng::MakeClip(c.region, RECTL{0, 0, 200, 200}, c.draw);
        EXPECT_EQ(co->iDComplexity, c.complexity);
        EXPECT_EQ(CLIPOBJ_cEnumStart(co, TRUE, CT_RECTANGLES, CD_ANY, 0), c.rects);
        eng::FreeClip(co);
    }
}

TEST(EngClip, PathOfAComplexClipHasOneClosedFigurePerRectangle)
{
    // Two separate squares, so the clip's path has one closed four-point figure per square, the
    // second starting at x 20.
    CLIPOBJ* co = eng::MakeClip({{0, 0, 10, 10}, {20, 0, 30, 10}}, RECTL{0, 0, 100, 100}, RECTL{0, 0, 30, 10});
    PATHOBJ* po = CLIPOBJ_ppoGetPath(co);
    ASSERT_NE(po, nullptr);
    PATHOBJ_vEnumStart(po);
    PATHDATA pd;
    std::vector<PATHDATA> records;
    BOOL more;
    // The do-while keeps the record delivered by the final call, which returns FALSE.
    do {
        more = PATHOBJ_bEnum(po, &pd);
        records.push_back(pd);
    } while (more);
    ASSERT_EQ(records.size(), 2u);
    for (const PATHDATA& r : records) {
        EXPECT_EQ(r.flags, FLONG(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
        EXPECT_EQ(r.count, 4u);
    }
    EXPECT_EQ(records[1].pptfx[0].x, LTOFX(20));
    EngDeletePath(po);
    eng::FreeClip(co);
    // Foreign objects are refused.
    CLIPOBJ foreign{};
    EXPECT_EQ(CLIPOBJ_ppoGetPath(&foreign), nullptr);
    EXPECT_EQ(CLIPOBJ_cEnumStart(&foreign, TRUE, CT_RECTANGLES, CD_ANY, 0), 0xFFFFFFFFu);
}

// Whole pixels to a POINTFIX in 28.4 fixed point.
POINTFIX P(LONG x, LONG y) { return POINTFIX{LTOFX(x), LTOFX(y)}; }

TEST(EngPath, FiguresComeAsRecordsAndAFigureMaySpanSeveral)
{
    PATHOBJ* po = EngCreatePath();
    // Figure 1: lines, a curve, a line, closed.
    ASSERT_TRUE(PATHOBJ_bMoveTo(po, P(10, 10)));
    POINTFIX lines[] = {P(50, 10), P(50, 50)};
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, lines, 2));
    POINTFIX curve[] = {P(40, 60), P(20, 60), P(10, 50)};
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(po, curve, 3));
    POINTFIX back[] = {P(10, 30)};
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, back, 1));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(po));
    // Figure 2: a curve right after its start, left open.
    ASSERT_TRUE(PATHOBJ_bMoveTo(po, P(100, 100)));
    POINTFIX curve2[] = {P(110, 90), P(120, 90), P(130, 100), P(140, 110), P(150, 110), P(160, 100)};
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(po, curve2, 6));
    // A Bezier count that is not a multiple of 3 is refused.
    EXPECT_FALSE(PATHOBJ_bPolyBezierTo(po, curve2, 4));

    // Segments: 2 lines, 1 Bezier, 1 line, then 2 Beziers from six points; the refused call adds
    // none.
    EXPECT_EQ(po->cCurves, 2u + 1u + 1u + 2u);
    EXPECT_TRUE(po->fl & PO_BEZIERS);

    // Figure 1 is split into records where lines and curves meet: the start point with two line
    // points (3), the Bezier's three points, then the last line point with end and close flags;
    // figure 2's start and six curve points share one record.
    struct Expect {
        FLONG flags;
        ULONG count;
        POINTFIX first;
    } expect[] = {
        {PD_BEGINSUBPATH, 3, P(10, 10)},
        {PD_BEZIERS, 3, P(40, 60)},
        {PD_ENDSUBPATH | PD_CLOSEFIGURE, 1, P(10, 30)},
        {PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH, 7, P(100, 100)},
    };
    PATHOBJ_vEnumStart(po);
    PATHDATA pd;
    for (size_t i = 0; i < std::size(expect); ++i) {
        BOOL more = PATHOBJ_bEnum(po, &pd);
        // bEnum returns TRUE while more records follow, so only the fourth returns FALSE.
        EXPECT_EQ(more, i + 1 < std::size(expect)) << i;
        EXPECT_EQ(pd.flags, expect[i].flags) << i;
        EXPECT_EQ(pd.count, expect[i].count) << i;
        EXPECT_EQ(pd.pptfx[0].x, expect[i].first.x) << i;
        EXPECT_EQ(pd.pptfx[0].y, expect[i].first.y) << i;
    }
    // Past the end it returns FALSE again with a count of 0.
    EXPECT_FALSE(PATHOBJ_bEnum(po, &pd));
    EXPECT_EQ(pd.count, 0u);

    RECTFX b;
    // Bounds cover every point, Bezier control points included: the right and bottom come from
    // figure 2's (160,100) and (150,110).
    PATHOBJ_vGetBounds(po, &b);
    EXPECT_EQ(b.xLeft, LTOFX(10));
    EXPECT_EQ(b.yTop, LTOFX(10));
    EXPECT_EQ(b.xRight, LTOFX(160));
    EXPECT_EQ(b.yBottom, LTOFX(110));
    EngDeletePath(po);
}

TEST(EngPath, LongPolylinesAreSplitIntoRecordsThatContinueTheFigure)
{
    PATHOBJ* po = EngCreatePath();
    PATHOBJ_bMoveTo(po, P(0, 0));
    std::vector<POINTFIX> pts;
    for (LONG i = 1; i <= 2500; ++i)
        pts.push_back(P(i, i % 7));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(po, pts.data(), ULONG(pts.size())));
    PATHOBJ_vEnumStart(po);
    PATHDATA pd;
    ULONG total = 0, records = 0;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(po, &pd);
        // Only the first record begins the figure and only the last ends it.
        EXPECT_EQ((pd.flags & PD_BEGINSUBPATH) != 0, records == 0);
        EXPECT_EQ((pd.flags & PD_ENDSUBPATH) != 0, !more);
        total += pd.count;
        ++records;
    } while (more);
    EXPECT_GT(records, 1u);
    // The start point plus 2500 line points give 2501 points; each line point is one curve.
    EXPECT_EQ(total, 2501u);
    EXPECT_EQ(po->cCurves, 2500u);
    EngDeletePath(po);
}

// What TestRealize stores in the realization: the hatch, the first two translation entries and the
// pattern's format.
struct Realized {
    ULONG hatch;
    ULONG entries[2];
    ULONG format;
};

// Shared with TestRealize: the number of calls so far and the result it gives; the brush test
// resets both.
int g_realizeCalls = 0;
BOOL g_realizeResult = TRUE;

// The realization callback given to MakePatternBrush: counts each call, fails when told to,
// otherwise allocates its record through BRUSHOBJ_pvAllocRbrush and fills it.
BOOL TestRealize(BRUSHOBJ* bo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch)
{
    ++g_realizeCalls;
    if (!g_realizeResult)
        return FALSE;
    auto* r = static_cast<Realized*>(BRUSHOBJ_pvAllocRbrush(bo, sizeof(Realized)));
    if (!r)
        return FALSE;
    r->hatch = hatch;
    r->format = pattern->iBitmapFormat;
    // Copies at most two entries, and only when the translation has a table, bounded by its entry
    // count.
    for (ULONG i = 0; i < 2 && xlate && (xlate->flXlate & XO_TABLE) && i < xlate->cEntries; ++i)
        r->entries[i] = xlate->pulXlate[i];
    bo->pvRbrush = r;
    return TRUE;
}

TEST(EngBrush, PatternBrushesAreRealizedOnceThroughTheDriver)
{
    g_realizeCalls = 0;
    g_realizeResult = TRUE;
    HSURF hatch = eng::MakeHatchSurface(HS_CROSS);
    SURFOBJ* hs = EngLockSurface(hatch);
    XLATEOBJ* xo = eng::MakeXlate(eng::IndexedPalette({0xFFFFFF, 0x0000FF}), eng::RgbPalette());
    BRUSHOBJ* bo = eng::MakePatternBrush(hs, xo, HS_CROSS, nullptr, TestRealize);
    ASSERT_NE(bo, nullptr);
    // A pattern brush has no solid colour, so iSolidColor is 0xFFFFFFFF.
    EXPECT_EQ(bo->iSolidColor, 0xFFFFFFFFu);
    // Creating the brush does not realize it; the first BRUSHOBJ_pvGetRbrush does.
    EXPECT_EQ(g_realizeCalls, 0);  // lazily
    auto* r = static_cast<Realized*>(BRUSHOBJ_pvGetRbrush(bo));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hatch, ULONG(HS_CROSS));
    EXPECT_EQ(r->format, ULONG(BMF_1BPP));
    EXPECT_EQ(r->entries[0], 0xFFFFFFu);
    EXPECT_EQ(r->entries[1], 0x0000FFu);
    // A second request returns the same record without calling the driver again.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(bo), r);
    EXPECT_EQ(g_realizeCalls, 1);
    eng::FreeBrush(bo);

    // A driver that refuses: no realization, asked once.
    g_realizeResult = FALSE;
    bo = eng::MakePatternBrush(hs, xo, HS_CROSS, nullptr, TestRealize);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(bo), nullptr);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(bo), nullptr);
    // The refusing brush was asked once though queried twice: one call from before plus one.
    EXPECT_EQ(g_realizeCalls, 2);
    eng::FreeBrush(bo);

    // Solid brushes have nothing to realize.
    bo = eng::MakeSolidBrush(0x123456);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(bo), 0x123456u);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(bo), nullptr);
    // Solid brushes never reach the callback, so the count stays 2.
    EXPECT_EQ(g_realizeCalls, 2);
    eng::FreeBrush(bo);
    eng::FreeXlate(xo);
    EngUnlockSurface(hs);
    EngDeleteSurface(hatch);
}

TEST(EngXlate, TranslatesBetweenPaletteKinds)
{
    // Indexed sources carry a table of target indices.
    XLATEOBJ* xo = eng::MakeXlate(eng::IndexedPalette({0x000000, 0xFFFFFF, 0x0000FF}), eng::RgbPalette());
    EXPECT_TRUE(xo->flXlate & XO_TABLE);
    EXPECT_EQ(xo->cEntries, 3u);
    EXPECT_EQ(xo->iSrcType, PAL_INDEXED);
    EXPECT_EQ(xo->iDstType, PAL_RGB);
    EXPECT_EQ(XLATEOBJ_iXlate(xo, 2), 0x0000FFu);
    ULONG pal[4] = {};
    // The source palette's 3 entries fit the 4-slot buffer; the RGB target has no entries, so 0.
    EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_SRCPALETTE, 4, pal), 3u);
    EXPECT_EQ(pal[1], 0xFFFFFFu);
    EXPECT_EQ(XLATEOBJ_cGetPalette(xo, XO_DESTPALETTE, 4, pal), 0u);
    eng::FreeXlate(xo);

    // BGR to RGB swaps the outer bytes; RGB to RGB is trivial; 0x7C00 fills the 5-5-5 red field
    // and 0x001F the blue one, each becoming 0xFF in its byte; light grey is nearest white, index
    // 1.
    struct Case {
        eng::PaletteDesc from, to;
        ULONG in, out;
        FLONG trivial;
    } cases[] = {
        {eng::BgrPalette(), eng::RgbPalette(), 0x112233, 0x332211, 0},  // DIB order to the device's
        {eng::RgbPalette(), eng::RgbPalette(), 0x112233, 0x112233, XO_TRIVIAL},
        {eng::Bitfields555(), eng::RgbPalette(), 0x7C00, 0x0000FF, 0},  // 5-5-5 red
        {eng::Bitfields555(), eng::RgbPalette(), 0x001F, 0xFF0000, 0},  // 5-5-5 blue
        {eng::RgbPalette(), eng::IndexedPalette({0x000000, 0xFFFFFF}), 0xC0C0C0, 1, 0},  // nearest
    };
    for (const Case& c : cases) {
        xo = eng::MakeXlate(c.from, c.to);
        EXPECT_EQ(XLATEOBJ_iXlate(xo, c.in), c.out);
        EXPECT_EQ(xo->flXlate & XO_TRIVIAL, c.trivial);
        eng::FreeXlate(xo);
    }
    // A null translation returns the colour unchanged.
    EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 77), 77u);
}

TEST(EngXform, ComplexityAndApplication)
{
    // A diagonal matrix is a scale: (3,5) becomes (6,20), and the inverse takes it back.
    XFORMOBJ* xo = eng::MakeXform(XFORML{2, 0, 0, 4, 0, 0});
    XFORML m;
    EXPECT_EQ(XFORMOBJ_iGetXform(xo, &m), ULONG(GX_SCALE));
    EXPECT_EQ(m.eM22, 4.0f);
    POINTL in{3, 5}, out{};
    EXPECT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, &out));
    EXPECT_EQ(out.x, 6);
    EXPECT_EQ(out.y, 20);
    EXPECT_TRUE(XFORMOBJ_bApplyXform(xo, XF_INV_LTOL, 1, &out, &in));
    EXPECT_EQ(in.x, 3);
    EXPECT_EQ(in.y, 5);
    eng::FreeXform(xo);
    // Off-diagonal terms make the matrix general.
    xo = eng::MakeXform(XFORML{0, 1, -1, 0, 0, 0});
    EXPECT_EQ(XFORMOBJ_iGetXform(xo, &m), ULONG(GX_GENERAL));
    eng::FreeXform(xo);
    FLOATOBJ f;
    FLOATOBJ_SetFloat(&f, 2.5f);
    // 2.5 times 3 is 7.5, which GetLong is expected to give as 7.
    FLOATOBJ_MulLong(&f, 3);
    EXPECT_EQ(FLOATOBJ_GetLong(&f), 7);
}

// A font file added from memory is found by its family name in any case, maps characters to
// its glyph indices (GetGlyphIndicesW), takes strings of glyph indices, which carry no
// characters, and is gone once removed; bytes that are no font are refused.
TEST(EngFont, PrivateFontsFromMemory)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    // A missing font file reads as no bytes and skips the test.
    if (bytes.empty())
        GTEST_SKIP() << "fonts-dejavu-core is needed";
    DWORD faces = 0;
    HANDLE font = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(faces, 1u);
    bytes.assign(bytes.size(), 0);  // the platform keeps its own copy
    // The face name is found whatever its case.
    EXPECT_TRUE(eng::IsPrivateFace("dejavu sans"));
    char junk[64] = {1, 2, 3};
    // 64 bytes that are no font are refused with a null handle.
    EXPECT_EQ(AddFontMemResourceEx(junk, sizeof junk, nullptr, &faces), nullptr);

    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    // A negative height asks for a 40-pixel character height.
    lf.lfHeight = -40;
    std::u16string name = u"DejaVu Sans";
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    HFONT hf = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, hf);
    WORD indices[2] = {};
    // With GGI_MARK_NONEXISTING_GLYPHS a character the font lacks gets 0xFFFF; both characters are
    // still counted.
    EXPECT_EQ(GetGlyphIndicesW(dc, reinterpret_cast<LPCWSTR>(u"A\u4e2d"), 2, indices, GGI_MARK_NONEXISTING_GLYPHS), 2u);
    EXPECT_EQ(indices[1], 0xFFFF) << "no Chinese in DejaVu Sans";
    SelectObject(dc, old);
    DeleteObject(hf);
    DeleteDC(dc);

    FONTOBJ* fo = eng::MakeFont("DejaVu Sans", 40, 0, false, false);
    ASSERT_NE(fo, nullptr);
    STROBJ* chars = eng::MakeString(fo, u"A", POINTL{0, 50}, true);
    // The trailing true marks the text as glyph indices, so the string has no pwszOrg and the
    // index yields the same glyph handle as the character.
    STROBJ* glyphs = eng::MakeString(fo, std::u16string(1, char16_t(indices[0])), POINTL{0, 50}, true, 32, {}, true);
    ASSERT_NE(chars, nullptr);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_NE(chars->pwszOrg, nullptr);
    EXPECT_EQ(glyphs->pwszOrg, nullptr);
    ASSERT_EQ(glyphs->cGlyphs, 1u);
    EXPECT_EQ(glyphs->pgp[0].hg, chars->pgp[0].hg);
    EXPECT_NE(glyphs->pgp[0].hg, 0u);
    ASSERT_NE(glyphs->pgp[0].pgdf, nullptr);
    EXPECT_GT(glyphs->pgp[0].pgdf->pgb->sizlBitmap.cx, 10);
    eng::FreeString(chars);
    eng::FreeString(glyphs);
    eng::FreeFont(fo);

    EXPECT_TRUE(RemoveFontMemResourceEx(font));
    EXPECT_FALSE(eng::IsPrivateFace("DejaVu Sans"));
    // Clears the error so the check reads only what the second removal sets.
    SetLastError(0);
    EXPECT_FALSE(RemoveFontMemResourceEx(font));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// A font whose hinting program is broken (every glyph's instructions fail) still draws its
// glyphs, unhinted: a damaged font a document embeds prints its text.
TEST(EngFont, BrokenHintingProgramLeavesTheOutlines)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 12)
        GTEST_SKIP() << "fonts-dejavu-core is needed";
    // The font program ('fpgm') made of nothing but function definitions that never end.
    const auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | bytes[at + i];
        return v;
    };
    bool broken = false;
    for (uint32_t i = 0, n = be(4, 2); i < n; ++i) {
        const size_t r = 12 + size_t(i) * 16;
        if (be(r, 4) == 0x6670676Du) {  // 'fpgm'
            // Fills the table's whole length with the opcode.
            std::fill_n(bytes.begin() + be(r + 8, 4), be(r + 12, 4), 0x2C);  // FDEF
            broken = true;
        }
    }
    ASSERT_TRUE(broken) << "DejaVu Sans has a font program";
    DWORD faces = 0;
    HANDLE font = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(font, nullptr);
    // The glyph's bitmap width and height, the font removed whatever is found.
    SIZEL bits{};
    // Nested checks let the font be removed below even when the font or string cannot be made;
    // bits stays 0 by 0 then and the checks fail.
    if (FONTOBJ* fo = eng::MakeFont("DejaVu Sans", 40, 0, false, false)) {
        if (STROBJ* str = eng::MakeString(fo, u"H", POINTL{0, 50}, true)) {
            if (str->cGlyphs == 1 && str->pgp && str->pgp[0].pgdf)
                bits = str->pgp[0].pgdf->pgb->sizlBitmap;
            eng::FreeString(str);
        }
        eng::FreeFont(fo);
    }
    EXPECT_TRUE(RemoveFontMemResourceEx(font));
    EXPECT_GT(bits.cx, 10) << "the glyph has no bits";
    EXPECT_GT(bits.cy, 20);
}

// A private font is drawn in memory contexts as in the printer's: text in a face that only the
// process has ("Zzzzzz Serif", DejaVu Serif under a name fontconfig does not know) has the
// pixels of DejaVu Serif, not those of the fallback face.
TEST(EngFont, PrivateFontIsDrawnInMemoryContexts)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty())
        GTEST_SKIP() << "fonts-dejavu-core is needed";
    // The family's name, in the naming table's Macintosh (bytes) and Windows (UTF-16BE) records.
    const auto utf16be = [](const std::string& a) {
        std::string w;
        for (char c : a)
            w += std::string(1, '\0') + c;
        return w;
    };
    size_t renamed = 0;
    for (bool wide : {false, true}) {
        const std::string from = wide ? utf16be("DejaVu Serif") : "DejaVu Serif";
        const std::string to = wide ? utf16be("Zzzzzz Serif") : "Zzzzzz Serif";
        // Both names have 12 characters, so each replacement keeps every table offset and length
        // in the file; the search resumes one byte on and counts each match.
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++renamed)
            bytes.replace(at, from.size(), to);
    }
    ASSERT_GT(renamed, 0u);
    DWORD faces = 0;
    HANDLE font = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(eng::IsPrivateFace("Zzzzzz Serif"));
    // The text's pixels in a face, on a white memory bitmap.
    auto drawn = [](const std::u16string& name) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 160, 60);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        const RECT all{0, 0, 160, 60};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        LOGFONTW lf{};
        lf.lfHeight = -40;
        std::copy(name.begin(), name.end(), lf.lfFaceName);
        HFONT hf = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = SelectObject(dc, hf);
        SetBkMode(dc, TRANSPARENT);
        ExtTextOutW(dc, 5, 5, 0, nullptr, reinterpret_cast<LPCWSTR>(u"Rag"), 3, nullptr);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 160; ++x)
                pixels.push_back(GetPixel(dc, x, y));
        SelectObject(dc, oldFont);
        DeleteObject(hf);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixels;
    };
    const auto own = drawn(u"Zzzzzz Serif"), serif = drawn(u"DejaVu Serif"), sans = drawn(u"DejaVu Sans");
    EXPECT_TRUE(RemoveFontMemResourceEx(font));
    // The private face must draw some ink at all.
    EXPECT_NE(std::count(own.begin(), own.end(), RGB(255, 255, 255)), std::ptrdiff_t(own.size()));
    // Pixels whose darkness differs by more than a third.
    const auto differ = [](const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += std::abs(int(GetGValue(a[i])) - int(GetGValue(b[i]))) > 85;
        return n;
    };
    EXPECT_GT(differ(serif, sans), 200u) << "the two faces differ";
    EXPECT_LT(differ(own, serif), 20u) << "the private face draws as the font it is";
    EXPECT_GT(differ(own, sans), 200u);
}

// GetGlyphOutlineW gives a glyph's metrics as the engine draws it, by character or by glyph
// index alike; it takes only GGO_METRICS with the identity matrix.
TEST(EngFont, GlyphOutlineMetricsByCharacterAndIndex)
{
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfHeight = -40;
    const std::u16string name = u"DejaVu Sans";
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    HFONT hf = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, hf);
    WORD index = 0;
    ASSERT_EQ(GetGlyphIndicesW(dc, reinterpret_cast<LPCWSTR>(u"H"), 1, &index, GGI_MARK_NONEXISTING_GLYPHS), 1u);
    // MAT2 entries are FIXED values as {fraction, whole}, so {0, 1} is 1.0.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS byChar{}, byIndex{};
    // GGO_METRICS with no buffer returns 0 and fills only the metrics.
    EXPECT_EQ(GetGlyphOutlineW(dc, u'H', GGO_METRICS, &byChar, 0, nullptr, &identity), 0u);
    EXPECT_EQ(GetGlyphOutlineW(dc, index, GGO_METRICS | GGO_GLYPH_INDEX, &byIndex, 0, nullptr, &identity), 0u);
    // DejaVu Sans "H": 1540 units of 2048 wide, 1493 high; at 40 pixels about 30 and 29.
    EXPECT_NEAR(byChar.gmCellIncX, 30, 1);
    // Horizontal text has no vertical advance.
    EXPECT_EQ(byChar.gmCellIncY, 0);
    EXPECT_NEAR(int(byChar.gmBlackBoxY), 29, 2);
    EXPECT_GT(byChar.gmptGlyphOrigin.y, 25);
    EXPECT_EQ(byIndex.gmBlackBoxX, byChar.gmBlackBoxX);
    EXPECT_EQ(byIndex.gmCellIncX, byChar.gmCellIncX);
    const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    // Cleared so each refusal sets ERROR_NOT_SUPPORTED on its own.
    SetLastError(0);
    // A doubling matrix is refused, as is GGO_BITMAP below; only metrics with the identity are
    // served.
    EXPECT_EQ(GetGlyphOutlineW(dc, u'H', GGO_METRICS, &byChar, 0, nullptr, &doubled), GDI_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SetLastError(0);
    EXPECT_EQ(GetGlyphOutlineW(dc, u'H', 1 /* GGO_BITMAP */, &byChar, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    SelectObject(dc, old);
    DeleteObject(hf);
    DeleteDC(dc);
}

TEST(EngFont, MetricsGlyphsAndStringBatches)
{
    FONTOBJ* fo = eng::MakeFont("DejaVu Sans", 40, 0, false, false);
    ASSERT_NE(fo, nullptr) << "fonts-dejavu-core is needed";
    EXPECT_TRUE(fo->flFontType & FO_TYPE_TRUETYPE);
    EXPECT_FALSE(fo->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC));
    IFIMETRICS* ifi = FONTOBJ_pifi(fo);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
    EXPECT_EQ(ifi->jWinCharSet, ANSI_CHARSET);
    // The face name lies dpwszFaceName bytes after the start of the IFIMETRICS.
    auto* face = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
    EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
    XFORML m;
    XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(fo), &m);
    // The font transform maps notional units to pixels: 40 / 2048, about 0.0195, in eM11.
    EXPECT_NEAR(m.eM11 * ifi->fwdUnitsPerEm, 40.0, 0.01);  // notional units to pixels

    // With positions not carried (false) and batches of 3, the string has no pgp and default
    // placement; its 7 glyphs enumerate as 3, 3 and 1.
    STROBJ* str = eng::MakeString(fo, u"Hxt ink", POINTL{100, 200}, false, 3);
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->cGlyphs, 7u);
    EXPECT_EQ(str->pgp, nullptr);
    EXPECT_TRUE(str->flAccel & SO_FLAG_DEFAULT_PLACEMENT);
    STROBJ_vEnumStart(str);
    std::vector<ULONG> sizes;
    std::vector<GLYPHPOS> all;
    ULONG n;
    GLYPHPOS* gp;
    BOOL more;
    do {
        // Each call hands back a batch pointer and count; the engine supplies the positions.
        more = STROBJ_bEnum(str, &n, &gp);
        sizes.push_back(n);
        all.insert(all.end(), gp, gp + n);
    } while (more);
    EXPECT_EQ(sizes, (std::vector<ULONG>{3, 3, 1}));
    EXPECT_EQ(all[0].ptl.x, 100);
    EXPECT_EQ(all[0].ptl.y, 200);
    // Glyphs advance to the right along the baseline y 200.
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_GT(all[i].ptl.x, all[i - 1].ptl.x);
        EXPECT_EQ(all[i].ptl.y, 200);
    }
    // 'H' has ink above the baseline; the space has none.
    const GLYPHBITS* h = all[0].pgdf->pgb;
    EXPECT_GT(h->sizlBitmap.cx, 10);
    // The bitmap's top is over 20 pixels above the baseline.
    EXPECT_LT(h->ptlOrigin.y, -20);
    const GLYPHBITS* space = all[3].pgdf->pgb;
    // Every byte of the space's padded rows is zero.
    for (LONG i = 0; i < (space->sizlBitmap.cx + 7) / 8 * space->sizlBitmap.cy; ++i)
        EXPECT_EQ(space->aj[i], 0);
    EXPECT_LE(str->rclBkGround.left, 100);
    EXPECT_LT(str->rclBkGround.top, 200 - 20);
    EXPECT_GT(str->rclBkGround.bottom, 200);

    PVOID data = nullptr;
    HGLYPH hg = all[0].hg;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, &data), 1u);
    auto* gd = static_cast<GLYPHDATA*>(data);
    EXPECT_EQ(gd->gdf.pgb, h);
    // ptqD.x keeps the advance with 36 fraction bits; shifting them off gives whole pixels, the
    // distance from the first glyph to the second.
    EXPECT_EQ(gd->ptqD.x.QuadPart >> 36, all[1].ptl.x - all[0].ptl.x);
    ASSERT_EQ(FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, &data), 1u);
    PATHOBJ* outline = static_cast<GLYPHDATA*>(data)->gdf.ppo;
    RECTFX b;
    PATHOBJ_vGetBounds(outline, &b);
    // A negative top puts the outline above the baseline.
    EXPECT_LT(b.yTop, -LTOFX(20));  // y runs down from the baseline
    EXPECT_EQ(all[0].pgdf->pgb, h);  // the bitmap record is untouched by the outline request
    eng::FreeString(str);

    // Positions carried in the string; explicit advances clear default placement.
    str = eng::MakeString(fo, u"ab", POINTL{0, 50}, true, 32, {30, 30});
    ASSERT_NE(str->pgp, nullptr);
    EXPECT_FALSE(str->flAccel & SO_FLAG_DEFAULT_PLACEMENT);
    EXPECT_EQ(str->pgp[1].ptl.x, 30);
    STROBJ_vEnumStart(str);
    // A batch size of 32 holds both glyphs, so the first call returns them all and FALSE.
    EXPECT_FALSE(STROBJ_bEnum(str, &n, &gp));
    EXPECT_EQ(n, 2u);
    eng::FreeString(str);
    eng::FreeFont(fo);

    // Bold and italic come from the face's own files where it has them, else are simulated.
    struct Style {
        const char* face;
        FLONG sims;
    } styles[] = {{"DejaVu Sans Mono", 0}, {"DejaVu Math TeX Gyre", FO_SIM_BOLD | FO_SIM_ITALIC}};
    for (const Style& s : styles) {
        fo = eng::MakeFont(s.face, 20, 0, true, true);
        ASSERT_NE(fo, nullptr) << s.face;
        EXPECT_EQ(fo->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC), s.sims) << s.face;
        eng::FreeFont(fo);
    }
    // A size of 0 gives no font.
    EXPECT_EQ(eng::MakeFont("DejaVu Sans", 0, 0, false, false), nullptr);
}

}  // namespace

namespace {

// Font objects of one request share an open face; a face stays open while any font object
// uses it, however many others come and go, and text boxes need no font object.
TEST(EngFont, FacesAreSharedAndKeptWhileUsed)
{
    // Two identical requests give distinct font objects with their own unique values, but the same
    // iFile, the shared face.
    FONTOBJ* a = eng::MakeFont("DejaVu Sans", 33, 0, false, false);
    FONTOBJ* b = eng::MakeFont("DejaVu Sans", 33, 0, false, false);
    ASSERT_NE(a, nullptr) << "fonts-dejavu-core is needed";
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->iUniq, b->iUniq);
    EXPECT_NE(a->iTTUniq, b->iTTUniq);
    EXPECT_EQ(a->iFile, b->iFile);
    eng::FreeFont(b);

    STROBJ* str = eng::MakeString(a, u"Kept", POINTL{0, 40}, true);
    ASSERT_NE(str, nullptr);
    // Copies a glyph's header and its padded rows, so the bits can be compared after other faces
    // come and go.
    auto bitsOf = [](const GLYPHPOS& gp) {
        const GLYPHBITS* gb = gp.pgdf->pgb;
        const BYTE* p = reinterpret_cast<const BYTE*>(gb);
        return std::vector<BYTE>(p, p + offsetof(GLYPHBITS, aj) + size_t(gb->sizlBitmap.cx + 7) / 8 * size_t(gb->sizlBitmap.cy));
    };
    const std::vector<BYTE> before = bitsOf(str->pgp[0]);
    // Far more faces than the cache keeps idle, each opened and released.
    for (LONG em = 10; em < 110; ++em) {
        FONTOBJ* other = eng::MakeFont(em % 2 ? "DejaVu Serif" : "DejaVu Sans", em, 0, em % 3 == 0, false);
        ASSERT_NE(other, nullptr);
        STROBJ* s = eng::MakeString(other, u"Kx", POINTL{0, 0});
        eng::FreeString(s);
        eng::FreeFont(other);
    }
    EXPECT_EQ(bitsOf(str->pgp[0]), before);
    XFORML m;
    XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(a), &m);
    // The surviving font still scales to 33 pixels.
    EXPECT_NEAR(m.eM11 * FONTOBJ_pifi(a)->fwdUnitsPerEm, 33.0, 0.01);
    eng::FreeString(str);
    eng::FreeFont(a);

    // The box of a string, with and without a font object: font and given advances, turned,
    // bold and italic, empty.
    struct Case {
        const char* face;
        LONG em, angle;
        bool bold, italic;
        std::u16string text;
        std::vector<LONG> advances;
    } cases[] = {
        {"DejaVu Sans", 40, 0, false, false, u"Box of text", {}},
        {"DejaVu Serif", 25, 900, true, false, u"Up", {}},
        {"DejaVu Sans", 30, 450, false, true, u"Slant", {12, 30, 5}},
        {"DejaVu Sans Mono", 17, 0, false, false, u"given", {9, 9, 9, 9, 9}},
        {"DejaVu Sans", 20, 0, false, false, u"", {}},
    };
    for (const Case& c : cases) {
        FONTOBJ* fo = eng::MakeFont(c.face, c.em, c.angle, c.bold, c.italic);
        ASSERT_NE(fo, nullptr);
        STROBJ* s = eng::MakeString(fo, c.text, POINTL{123, 456}, false, 32, c.advances);
        RECTL box{};
        ASSERT_TRUE(eng::TextBounds(c.face, c.em, c.angle, c.bold, c.italic, c.text, POINTL{123, 456}, c.advances, &box));
        EXPECT_EQ(std::tie(box.left, box.top, box.right, box.bottom),
                  std::tie(s->rclBkGround.left, s->rclBkGround.top, s->rclBkGround.right, s->rclBkGround.bottom))
            << c.face << " " << c.em;
        eng::FreeString(s);
        eng::FreeFont(fo);
    }
    RECTL box{};
    // A size of 0 fails here too.
    EXPECT_FALSE(eng::TextBounds("DejaVu Sans", 0, 0, false, false, u"x", POINTL{0, 0}, {}, &box));
    EXPECT_EQ(eng::MakeFont("DejaVu Sans", 0, 0, false, false), nullptr);
}

TEST(EngText, CodePagesAndConversions)
{
    USHORT oem = 0, ansi = 0;
    EngGetCurrentCodePage(&oem, &ansi);
    // By default the ANSI code page is 1252 and the OEM one 437.
    EXPECT_EQ(ansi, 1252);
    EXPECT_EQ(oem, 437);
    char16_t text[] = u"caf\u00e9";
    char out[8] = {};
    // The source length is 8 bytes, four characters; in 1252 é is the single byte 0xE9, so 4 bytes
    // result.
    EXPECT_EQ(EngWideCharToMultiByte(1252, reinterpret_cast<LPWSTR>(text), 8, out, sizeof out), 4);
    EXPECT_EQ(BYTE(out[3]), 0xE9);
    // A 2-byte output cannot hold the four bytes, so -1.
    EXPECT_EQ(EngWideCharToMultiByte(1252, reinterpret_cast<LPWSTR>(text), 8, out, 2), -1);  // no room
    char16_t back[4] = {};
    // The output size is in bytes: four characters fill the 8-byte buffer.
    EXPECT_EQ(EngMultiByteToWideChar(1252, reinterpret_cast<LPWSTR>(back), sizeof back, out, 4), 8);
    EXPECT_EQ(back[3], u'\u00e9');

    // Setting the ANSI code page also changes the OEM one to 932; it is set back to 1252 at the
    // end so later tests see the default.
    hxt::SetAnsiCodePage(932);
    EngGetCurrentCodePage(&oem, &ansi);
    EXPECT_EQ(ansi, 932);
    EXPECT_EQ(oem, 932);
    char16_t kana[] = u"\u3042";
    // U+3042 is two bytes in code page 932, 0x82 0xA0.
    EXPECT_EQ(EngWideCharToMultiByte(932, reinterpret_cast<LPWSTR>(kana), 2, out, sizeof out), 2);
    EXPECT_EQ(BYTE(out[0]), 0x82);
    EXPECT_EQ(BYTE(out[1]), 0xA0);
    hxt::SetAnsiCodePage(1252);
}

}  // namespace
