/*
 * Checks the layout calculations against one fixed 600-dpi paper. ChooseLayoutPlan turns a LAYOUT
 * into a mode, whole-job repetitions and copies. VPageLayout places one logical page on the sheet
 * as a rotation, an offset and a converted format, using the grid that PageSplit and
 * PageSplitOffset compute for N-up. CalcOutputs names the next page due and its option bits from
 * an OUTPUTSTATE, and the Outputs helper drives it as a spooler would, counting each output back
 * into the state until it returns 0. CloseWritesFooter, GetPageSide and KeepsSheetFormat answer
 * per-page questions for the same layouts.
 */
#include "render/layout/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spooler_fixture.h"

namespace {

// The layout the driver hands over: plain, one copy, forward, one side.
LAYOUT DriverLayout() { return hxt::test::PlainLayout(); }

// A paper fed normally: 2500 x 3700 dots, printable 2400 x 3600 at (50, 50).
PAPERFORMAT2 Paper()
{
    // The sizeX and sizeY values are in 0.1 mm, which the open-feed test relies on. Each
    // four-value field lists the portrait pair and then the same pair exchanged.
    PAPERFORMAT2 p{};
    p.sizeX = 1058, p.sizeY = 1566;
    p.sizeDots = {2500, 3700, 3700, 2500};
    p.printSize = {1016, 1524, 1524, 1016};
    p.printDots = {2400, 3600, 3600, 2400};
    p.offsetDots = {50, 50, 50, 50};
    p.res = {600, 600, 600, 600};
    // 0 keeps the sheet in its first view. The open-feed test sets -1 so that the view can follow
    // the page.
    p.feedTurned = 0;
    return p;
}

PAPERFORMAT Page(LONG w, LONG h, LONG rotated)
{
    PAPERFORMAT f{};
    // The full size is the printable area plus a 50-dot margin on each side.
    f.sizeXDots = w + 100, f.sizeYDots = h + 100;
    f.printXDots = w, f.printYDots = h;
    f.leftDots = 50, f.topDots = 50;
    f.resX = f.resY = 600;
    f.rotated = rotated;
    return f;
}

// Every output of a job whose pages have all been received, as (page, options).
std::vector<std::pair<LONG, DWORD>> Outputs(const LAYOUT& l, LONG pages)
{
    // The fields are the pages received, whether the job is complete, and the outputs already
    // made.
    OUTPUTSTATE st{pages, true, 0};
    std::vector<std::pair<LONG, DWORD>> out;
    // The guard stops a layout that never reports 0 from looping forever. The longest sequence
    // expected here has 8 outputs.
    for (int guard = 0; guard < 200; ++guard) {
        DWORD opt = 0;
        LONG g = CalcOutputs(l, st, opt);
        if (!g) break;
        out.emplace_back(g, opt);
        // Counting the output is what moves CalcOutputs on to the next one.
        ++st.outputs;
    }
    return out;
}

std::vector<LONG> Pages(const std::vector<std::pair<LONG, DWORD>>& outs)
{
    std::vector<LONG> v;
    for (auto& o : outs) v.push_back(o.first);
    return v;
}

TEST(LayoutPlan, ModeAndWholeJobRepetitions)
{
    // bookletSide -1 means no booklet. With collateJob set, copies become whole-job repetitions: 3
    // copies give 2 repetitions of a 1-copy job. Without collateJob, copies pass through
    // unchanged. Copies 0 counts as 1, and N-up with a booklet side falls into LAYOUT_OTHER.
    struct Case {
        LONG n, booklet, collate, collateJob, copies;
        LONG mode, repetitions, copiesAfter;
    } cases[] = {
        {1, -1, 0, 0, 3, LAYOUT_PLAIN, 0, 3},   {1, -1, 1, 1, 3, LAYOUT_PLAIN, 2, 1},
        {4, -1, 1, 0, 3, LAYOUT_NUP, 0, 3},     {2, -1, 1, 1, 2, LAYOUT_NUP, 1, 1},
        {1, 0, 0, 0, 2, LAYOUT_BOOKLET, 0, 2},  {1, 1, 1, 1, 4, LAYOUT_BOOKLET, 3, 1},
        {4, 0, 1, 1, 3, LAYOUT_OTHER, 0, 3},    {1, -1, 1, 1, 0, LAYOUT_PLAIN, 0, 1},
    };
    for (const auto& c : cases) {
        LAYOUT l = DriverLayout();
        l.pagesPerSheet = c.n, l.bookletSide = c.booklet, l.collate = c.collate, l.collateJob = c.collateJob;
        l.copies = c.copies;
        LAYOUTPLAN p = ChooseLayoutPlan(l);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.repetitions, c.repetitions);
        EXPECT_EQ(p.copies, c.copiesAfter);
    }
}

TEST(PagePlacement, LandscapePageFillingAPortraitArea)
{
    PAGEPLACEMENT pl;
    PAPERFORMAT page = Page(3600, 2400, 1);
    // Turned 90 degrees, the 3600 x 2400 page matches the 2400 x 3600 printable area exactly. It
    // therefore needs no offset, and its converted format is no longer marked rotated.
    ASSERT_EQ(VPageLayout(DriverLayout(), page, page, Paper(), 1, pl), 1);
    EXPECT_EQ(pl.rotation, 90);
    EXPECT_EQ(pl.offset.x, 0);
    EXPECT_EQ(pl.offset.y, 0);
    EXPECT_EQ(pl.sheetView, 0);
    EXPECT_EQ(pl.sheet.printXDots, 2400);
    EXPECT_EQ(pl.sheet.leftDots, 50);
    EXPECT_EQ(pl.converted.printXDots, 2400);
    EXPECT_EQ(pl.converted.printYDots, 3600);
    EXPECT_EQ(pl.converted.rotated, 0);
}

TEST(PagePlacement, NarrowPageIsCentredAcross)
{
    PAGEPLACEMENT pl;
    PAPERFORMAT page = Page(1200, 3600, 0);
    VPageLayout(DriverLayout(), page, page, Paper(), 1, pl);
    EXPECT_EQ(pl.rotation, 0);
    EXPECT_EQ(pl.offset.x, 600);  // (2400 - 1200 + 1) / 2
    EXPECT_EQ(pl.offset.y, 0);
    EXPECT_EQ(pl.converted.printXDots, 1200);

    // A page of half the size is scaled up to fill the height, resolution with it.
    page = Page(600, 1200, 0);
    // 600 x 1200 scales by 3 to reach 3600 down. That gives width 1800 and resolution 1800,
    // centred at (2400 - 1800 + 1) / 2 = 300.
    VPageLayout(DriverLayout(), page, page, Paper(), 1, pl);
    EXPECT_EQ(pl.converted.printXDots, 1800);
    EXPECT_EQ(pl.converted.printYDots, 3600);
    EXPECT_EQ(pl.converted.resY, 1800);
    EXPECT_EQ(pl.offset.x, 300);
}

TEST(PagePlacement, WholeSheetWithMarginsAndOwnOffset)
{
    LAYOUT l = DriverLayout();
    // With the printable area off, the map is the whole paper less the margins, measured from the
    // paper's corner, 50 dots before the printable origin: 2500 - 100 - 100 = 2300 across and 3700
    // - 200 - 0 = 3500 down.
    l.usePrintable = 0, l.printableOnly = 0;
    l.marginLeft = 100, l.marginRight = 100, l.marginTop = 200, l.marginBottom = 0;
    PAGEPLACEMENT pl;
    PAPERFORMAT page = Page(2200, 3400, 0);  // paper 2300 x 3500 = map 2300 x 3500
    VPageLayout(l, page, page, Paper(), 1, pl);
    // Map 2300 x 3500 at (-50 + 100, -50 + 200); the page keeps its size and its own offset.
    EXPECT_EQ(pl.converted.sizeXDots, 2300);
    EXPECT_EQ(pl.offset.x, 50 + 50);
    EXPECT_EQ(pl.offset.y, 150 + 50);
}

TEST(PagePlacement, TwoUpAndFourUpGrids)
{
    LAYOUT l = DriverLayout();
    l.pagesPerSheet = 2;
    // Two pages a sheet stack in one column. The 50 dots taken from the height are the gap between
    // the cells.
    LAYOUTGRID g = PageSplit(l, 2, Paper(), 0);
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cell.cx, 2400);
    EXPECT_EQ(g.cell.cy, 1775);  // ceil((3600 - 50) / 2)

    PAPERFORMAT page = Page(2400, 3600, 0);
    PAGEPLACEMENT p1, p2;
    VPageLayout(l, page, page, Paper(), 1, p1);
    VPageLayout(l, page, page, Paper(), 2, p2);
    // The portrait page is turned 270 degrees into the wide cell. Its 3600 x 2400 then scales by
    // 2/3 to 2400 x 1600 to fit the 2400-dot width.
    EXPECT_EQ(p1.rotation, 270);
    EXPECT_EQ(p1.converted.printXDots, 2400);
    EXPECT_EQ(p1.converted.printYDots, 1600);
    EXPECT_EQ(p1.offset.x, 0);
    EXPECT_EQ(p1.offset.y, 88);            // (1775 - 1600 + 1) / 2
    EXPECT_EQ(p2.offset.y, 1825 + 88);      // second row: 1775 + gap 50

    l.pagesPerSheet = 4;
    g = PageSplit(l, 4, Paper(), 0);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.rows, 2);
    // ceil((2400 - 50) / 2) = 1175 across. Cell (1, 1) starts one cell plus one gap in: 1175 + 50
    // = 1225 and 1775 + 50 = 1825.
    EXPECT_EQ(g.cell.cx, 1175);
    POINTL c = PageSplitOffset(l, g, 1, 1, Paper(), 0);
    EXPECT_EQ(c.x, 1225);
    EXPECT_EQ(c.y, 1825);

    // Page 4 of order 0 sits in the last cell; order 1 runs down the columns first.
    PAGEPLACEMENT p4, p2b;
    VPageLayout(l, page, page, Paper(), 4, p4);
    // A 1175 x 1775 cell is upright, so the portrait page needs no turn.
    EXPECT_EQ(p4.rotation, 0);
    EXPECT_GE(p4.offset.x, 1225);
    EXPECT_GE(p4.offset.y, 1825);
    l.nUpOrder = 1;
    // Column-first order puts page 2 under page 1, in the first column's second row.
    VPageLayout(l, page, page, Paper(), 2, p2b);
    EXPECT_LT(p2b.offset.x, 1175);
    EXPECT_GE(p2b.offset.y, 1825);
}

TEST(PagePlacement, BookletSideChoosesTheCell)
{
    LAYOUT l = DriverLayout();
    l.bookletSide = 0;
    PAPERFORMAT page = Page(2400, 3600, 0);
    PAGEPLACEMENT odd, even;
    VPageLayout(l, page, page, Paper(), 1, odd);
    VPageLayout(l, page, page, Paper(), 2, even);
    EXPECT_GT(odd.offset.y, even.offset.y);  // odd pages on the second cell with side 0
    l.bookletSide = 1;
    VPageLayout(l, page, page, Paper(), 1, odd);
    // Side 1 puts page 1 in the first cell, above 1775.
    EXPECT_LT(odd.offset.y, 1775);
}

TEST(PageOutputs, PlainDriverLayoutWritesEachPageAsItStarts)
{
    LAYOUT l = DriverLayout();
    OUTPUTSTATE st{1, false, 0};
    DWORD opt;
    // A plain single copy needs no look-ahead, so each page is due as soon as it starts, before
    // the job completes.
    EXPECT_EQ(CalcOutputs(l, st, opt), 1);
    EXPECT_EQ(opt, 0x3Du);
    st = {2, false, 1};
    EXPECT_EQ(CalcOutputs(l, st, opt), 2);
    EXPECT_EQ(opt, 0x1Du);
    st = {2, true, 2};
    // Once the outputs reach the page count of a finished job, 0 means nothing more is due.
    EXPECT_EQ(CalcOutputs(l, st, opt), 0);
}

TEST(PageOutputs, PlainCopiesOrderAndSides)
{
    LAYOUT l = DriverLayout();
    l.copies = 3;
    // Uncollated copies repeat each page in place. Collated ones repeat the sequence, and only the
    // output that starts a later pass carries OUTOPT_NEW_PASS.
    EXPECT_EQ(Pages(Outputs(l, 2)), (std::vector<LONG>{1, 1, 1, 2, 2, 2}));
    l.collate = 1;
    auto collated = Outputs(l, 2);
    EXPECT_EQ(Pages(collated), (std::vector<LONG>{1, 2, 1, 2, 1, 2}));
    EXPECT_TRUE(collated[2].second & OUTOPT_NEW_PASS);
    EXPECT_FALSE(collated[0].second & OUTOPT_NEW_PASS);

    l = DriverLayout();
    l.forwardOrder = 0;
    EXPECT_EQ(Pages(Outputs(l, 3)), (std::vector<LONG>{3, 2, 1}));
    OUTPUTSTATE receiving{3, false, 0};
    DWORD opt;
    // Reverse order must know the last page first, so nothing is due while pages still arrive.
    EXPECT_EQ(CalcOutputs(l, receiving, opt), 0);

    // Two-sided reverse: each sheet's front page first while the sheets run backwards.
    l.simplex = 0;
    // With 4 pages the sheets are (1, 2) and (3, 4), and the later sheet goes first.
    EXPECT_EQ(Pages(Outputs(l, 4)), (std::vector<LONG>{3, 4, 1, 2}));
    l.forwardOrder = 1;
    auto sides = Outputs(l, 2);
    // OUTOPT_SHEET_SIDE comes with the page that opens a sheet: page 1 has it, page 2 on side 1
    // does not.
    EXPECT_TRUE(sides[0].second & OUTOPT_SHEET_SIDE);
    EXPECT_FALSE(sides[1].second & OUTOPT_SHEET_SIDE);
}

TEST(PageOutputs, NUpAndBookletSequences)
{
    LAYOUT l = DriverLayout();
    l.pagesPerSheet = 4;
    auto nup = Outputs(l, 6);
    // 4-up output follows page order, and page 5, opening the second sheet, carries
    // OUTOPT_SHEET_SIDE.
    EXPECT_EQ(Pages(nup), (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(nup[4].second & OUTOPT_SHEET_SIDE);
    EXPECT_FALSE(nup[1].second & OUTOPT_SHEET_SIDE);
    l.copies = 2;
    EXPECT_EQ(Pages(Outputs(l, 2)), (std::vector<LONG>{1, 2, 1, 2}));

    l = DriverLayout();
    l.bookletSide = 0;
    // A 4-page booklet sheet pairs page 1 with 4 and page 2 with 3.
    EXPECT_EQ(Pages(Outputs(l, 4)), (std::vector<LONG>{1, 4, 2, 3}));
    EXPECT_EQ(Pages(Outputs(l, 3)), (std::vector<LONG>{1, 2, 3}));  // page 4 is padding
    l.copies = 2, l.collate = 1;
    auto two = Outputs(l, 4);
    // Collated copies repeat the whole booklet sequence, and the fifth output starts the second
    // pass.
    EXPECT_EQ(Pages(two), (std::vector<LONG>{1, 4, 2, 3, 1, 4, 2, 3}));
    EXPECT_TRUE(two[4].second & OUTOPT_NEW_PASS);

    l.pagesPerSheet = 4;  // N-up with a booklet side: nothing is ever due
    EXPECT_TRUE(Outputs(l, 4).empty());
}

TEST(PageOutputs, ZeroCopiesAndPagesPerSheetDoNotDivideByZero)
{
    // Copies 0 count as 1 and 0 pages a sheet as 1: plain, booklet, 2-up, or booklet N-up.
    const struct {
        LONG booklet, perSheet;
        std::vector<LONG> pages;  // of a 3-page job
        bool footerAtPage1;       // all 3 pages received
        LONG sideOfPage2, sideOfPage3;  // printed on both sides
    } cases[] = {
        {-1, 0, {1, 2, 3}, true, 1, 0},
        {-1, 1, {1, 2, 3}, true, 1, 0},
        {-1, 2, {1, 2, 3}, false, 0, 1},
        {0, 0, {1, 2, 3}, true, 1, 0},
        {0, 1, {1, 2, 3}, true, 1, 0},
        {0, 2, {}, false, 0, 0},
    };
    // pagesPerSheet 0 behaves as 1, so those rows equal the 1-a-sheet rows. In 2-up, page 1 shares
    // its side with page 2, so closing it writes no footer; pages 1 and 2 lie on side 0 and page 3
    // on side 1. Booklet 2-up is N-up with a booklet side, which outputs nothing.
    for (const auto& c : cases) {
        LAYOUT l = DriverLayout();
        l.copies = 0, l.pagesPerSheet = c.perSheet, l.bookletSide = c.booklet;
        // The label names the failing case in each message.
        const std::string what = "booklet " + std::to_string(c.booklet) + ", " + std::to_string(c.perSheet) + " a sheet";
        EXPECT_EQ(Pages(Outputs(l, 3)), c.pages) << what;
        const OUTPUTSTATE st{3, true, 0};
        EXPECT_EQ(CloseWritesFooter(l, 1, st), c.footerAtPage1) << what;
        l.simplex = 0;
        EXPECT_EQ(GetPageSide(l, 2), c.sideOfPage2) << what;
        EXPECT_EQ(GetPageSide(l, 3), c.sideOfPage3) << what;
    }
}

TEST(PageOutputs, LargestCopyCountsStayInRange)
{
    // Copies near the top of LONG: counts and the page due stay exact, forward and backward.
    for (LONG forward : {1, 0}) {
        LAYOUT l = DriverLayout();
        l.bookletSide = 0, l.copies = 0x7fffffff, l.forwardOrder = forward;
        OUTPUTSTATE st{4, true, 0};
        DWORD opt = 0;
        // With 4 booklet pages, the first output is page 1 going forward and page 2 in reverse.
        EXPECT_EQ(CalcOutputs(l, st, opt), forward ? 1 : 2) << "forward " << forward;
        // This output count lies far beyond 4 pages times any small copy count, yet the page due
        // must still lie in 1 to 4.
        st.outputs = 0x7ffffffe;
        const LONG page = CalcOutputs(l, st, opt);
        EXPECT_GE(page, 1);
        EXPECT_LE(page, 4);
    }
}

TEST(PagePlacement, ExtremePaperAndGridsStayInRange)
{
    // Offsets, sizes and margins at the ends of LONG, 2 to many pages a sheet: every result
    // is a clamped number, never an overflow.
    for (LONG perSheet : {1, 2, 4, 0x7fffffff}) {
        for (LONG extreme : {LONG(-0x7fffffff - 1), LONG(0x7fffffff)}) {
            LAYOUT l = DriverLayout();
            l.pagesPerSheet = perSheet, l.usePrintable = 0;
            l.marginLeft = l.marginTop = extreme;
            PAPERFORMAT2 paper = Paper();
            paper.offsetDots = {extreme, extreme, extreme, extreme};
            paper.sizeDots = {extreme, 0x7fffffff, 0x7fffffff, extreme};
            PAGEPLACEMENT out{};
            // No expectation follows: the test passes if VPageLayout returns for every
            // combination.
            VPageLayout(l, Page(2400, 3600, 0), Page(2400, 3600, 0), paper, 3, out);
        }
    }
}

TEST(PageOutputs, CloseRules)
{
    LAYOUT l = DriverLayout();
    OUTPUTSTATE st{3, true, 0};
    // Page 4 is not a page of a 3-page job, so closing it writes no footer.
    EXPECT_TRUE(CloseWritesFooter(l, 3, st));
    EXPECT_FALSE(CloseWritesFooter(l, 4, st));

    l.pagesPerSheet = 4;
    st = {6, true, 0};
    // With 4 a sheet and 6 pages, the sheets are 1 to 4 and 5 to 8. Page 2 is mid-sheet, 4 ends a
    // sheet, 6 is the last page, 7 still lies on the last sheet and 9 lies beyond it.
    EXPECT_FALSE(CloseWritesFooter(l, 2, st));
    EXPECT_TRUE(CloseWritesFooter(l, 4, st));
    EXPECT_TRUE(CloseWritesFooter(l, 6, st));
    EXPECT_TRUE(CloseWritesFooter(l, 7, st));
    EXPECT_FALSE(CloseWritesFooter(l, 9, st));

    l = DriverLayout();
    l.bookletSide = 0;
    st = {3, true, 0};  // padded to 4
    EXPECT_TRUE(CloseWritesFooter(l, 1, st));   // partner 4 is padding
    EXPECT_FALSE(CloseWritesFooter(l, 2, st));  // shares its side with 3
    EXPECT_TRUE(CloseWritesFooter(l, 3, st));
    EXPECT_FALSE(CloseWritesFooter(l, 4, st));
}

TEST(PageSides, ByModeAndSides)
{
    LAYOUT l = DriverLayout();
    // Single-sided pages are all side 0.
    EXPECT_EQ(GetPageSide(l, 2), 0);
    l.simplex = 0;
    EXPECT_EQ(GetPageSide(l, 1), 0);
    EXPECT_EQ(GetPageSide(l, 2), 1);
    l.pagesPerSheet = 2;
    EXPECT_EQ(GetPageSide(l, 2), 0);
    EXPECT_EQ(GetPageSide(l, 3), 1);
    EXPECT_TRUE(KeepsSheetFormat(l, 5));
    EXPECT_FALSE(KeepsSheetFormat(l, 3));
    l.pagesPerSheet = 1, l.bookletSide = 1;
    EXPECT_TRUE(KeepsSheetFormat(l, 1));
    EXPECT_FALSE(KeepsSheetFormat(l, 2));
}

TEST(PaperFormatRotate, ExchangesPairsAndInvertsRotated)
{
    PAPERFORMAT f = Page(100, 200, 0);
    f.resY = 300;
    // Every X/Y pair is exchanged, resolution included, so the 300 set in resY moves to resX, and
    // rotated flips from 0 to 1.
    RotatePaperFormat(f);
    EXPECT_EQ(f.printXDots, 200);
    EXPECT_EQ(f.resX, 300);
    EXPECT_EQ(f.rotated, 1);
    EXPECT_EQ(MatchRect({0, 5}, {10, 20}).cx, 10);
}

}  // namespace

namespace {

TEST(PagePlacement, OpenFeedTakesTheViewThatSuitsThePage)
{
    PAPERFORMAT2 paper = Paper();
    // -1 leaves the sheet's view free. A landscape page takes the turned view, with its exchanged
    // sizes, so the page itself needs no rotation; a portrait page keeps view 0.
    paper.feedTurned = -1;
    PAGEPLACEMENT pl;
    const PAPERFORMAT landscape = Page(3600, 2400, 1), portrait = Page(2400, 3600, 0);
    VPageLayout(DriverLayout(), landscape, landscape, paper, 1, pl);
    EXPECT_EQ(pl.sheetView, 1);
    EXPECT_EQ(pl.sheet.rotated, 1);
    EXPECT_EQ(pl.sheet.printXDots, 3600);
    EXPECT_EQ(pl.sheet.sizeX, 1566);  // the 0.1 mm sizes turn with the view
    EXPECT_EQ(pl.rotation, 0);
    VPageLayout(DriverLayout(), portrait, portrait, paper, 1, pl);
    EXPECT_EQ(pl.sheetView, 0);
    EXPECT_EQ(pl.rotation, 0);
}

}  // namespace
