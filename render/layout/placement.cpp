/*
 * Works out where each logical page lands on its physical sheet and which page is due next.
 * VPageLayout picks the sheet view and, for N-up or booklet, splits the sheet into a grid and
 * picks the page's cell. It then turns the page format, scales it into the cell and centres it
 * there. CalcOutputs sends the number of outputs made to the plain, N-up or booklet sequencer,
 * which returns the next page number and its OUTOPT flags. Every public function first passes the
 * layout through SaneLayout, and wide arithmetic runs in 64 bits before Clamp32. Only
 * BookletOutputs writes back to the caller's OUTPUTSTATE.
 */
#include "render/layout/placement.h"

#include <cstdint>

#include "render/numbers.h"

namespace {

// a / b rounded up, b > 0.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// v × num / den rounded up; v itself when den is not positive.
LONG ScaleUp(LONG v, LONG num, LONG den)
{
    if (den <= 0) return v;
    // Example: 118 left dots on an extent of 4724 matched to 2788 give ceil(118 × 2788 / 4724) =
    // 70.
    return Clamp32(CeilDiv(int64_t(v) * num, den));
}

// Any nonzero view picks the turned pair.
SIZEL PairOf(const PAIRPAIR& p, LONG view) { return view ? SIZEL{p.xTurned, p.yTurned} : SIZEL{p.x, p.y}; }

SIZEL LessMargins(const LAYOUT& l, SIZEL s)
{
    return {Clamp32(int64_t(s.cx) - l.marginLeft - l.marginRight), Clamp32(int64_t(s.cy) - l.marginTop - l.marginBottom)};
}

// Base of a map offset: the printable area's corner, or the paper's corner when the page is
// mapped into the whole sheet.
POINTL MapBase(const LAYOUT& l, const PAPERFORMAT2& paper, LONG view)
{
    if (l.usePrintable == 1) return {0, 0};
    SIZEL off = PairOf(paper.offsetDots, view);
    return {Clamp32(-int64_t(off.cx)), Clamp32(-int64_t(off.cy))};
}

// Map size of a plain page in view v.
SIZEL CalcMapSize(const LAYOUT& l, const PAPERFORMAT2& paper, LONG view)
{
    return LessMargins(l, PairOf(l.usePrintable == 1 ? paper.printDots : paper.sizeDots, view));
}

LONG CalcPageRotation(SIZEL map, LONG pageRotated)
{
    // A square map counts as landscape: with an unrotated page a 1000×1000 map gives 270.
    if (map.cx < map.cy) return pageRotated ? 90 : 0;
    return pageRotated ? 0 : 270;
}

// Sheet view: the paper's feed, or, when that is open (-1), the view whose proportions
// suit the page.
LONG CalcSheetOrientation(const LAYOUT& l, const PAPERFORMAT2& paper, const PAPERFORMAT& sheetPage)
{
    if (paper.feedTurned != -1) return paper.feedTurned ? 1 : 0;
    // Falls back to the shape of view 0's map. A portrait map with an unrotated sheetPage keeps
    // view 0, and with a rotated sheetPage it turns to view 1.
    SIZEL m = CalcMapSize(l, paper, 0);
    bool portrait = m.cx < m.cy;
    return (portrait == (sheetPage.rotated != 0)) ? 1 : 0;
}

// Grid extent and gaps of a sheet view.
void GridExtent(const LAYOUT& l, const PAPERFORMAT2& paper, LONG view, SIZEL& e, SIZEL& g)
{
    SIZEL size = PairOf(paper.sizeDots, view);
    if (l.usePrintable == 1) {
        e = PairOf(paper.printDots, view);
        // Each gap is half of what the printable area leaves of the paper, rounded up: 4960 dots
        // of paper with 4724 printable give 118.
        g = {LONG((int64_t(size.cx) - e.cx + 1) / 2), LONG((int64_t(size.cy) - e.cy + 1) / 2)};
    } else {
        e = size;
        g = {0, 0};
    }
}

// Grid cell of page p in an N-up layout.
void NUpCell(const LAYOUT& l, const LAYOUTGRID& grid, LONG page, LONG& column, LONG& row)
{
    const LONG c = grid.columns, r = grid.rows;
    // i is the page's slot on its sheet: with 4 pages per sheet, page 6 takes slot 1.
    const LONG i = (page - 1) % l.pagesPerSheet;
    switch (l.nUpOrder) {
    // Order 0 fills rows left to right and order 1 fills columns top to bottom. On a 2×2 grid slot
    // 2 is column 0, row 1 in order 0 and column 1, row 0 in order 1.
    case 0: column = i % c, row = i / c; break;
    case 1: column = i / r, row = i % r; break;
    // Orders 2 and 3 mirror orders 0 and 1 right to left. A one-column grid is filled bottom to
    // top instead, with slot 0 in row r − 1.
    case 2:
        column = c == 1 ? 0 : c - 1 - (i % c);
        row = c == 1 ? r - 1 - i : i / c;
        break;
    case 3:
        column = c == 1 ? 0 : c - 1 - (i / r);
        row = c == 1 ? r - 1 - i : i % r;
        break;
    default: column = row = 0; break;
    }
}

void BookletCell(const LAYOUT& l, const LAYOUTGRID& grid, LONG page, LONG& column, LONG& row)
{
    const bool odd = page % 2 != 0;
    // bookletSide 0 puts odd pages in the second cell and 1 puts even pages there. The second cell
    // lies to the right on a grid at least as wide as it is tall, otherwise below.
    const bool second = (l.bookletSide == 0 && odd) || (l.bookletSide == 1 && !odd);
    column = row = 0;
    if (!second) return;
    if (grid.columns >= grid.rows)
        column = 1;
    else
        row = 1;
}

// Per-page repeats and cycles of plain and booklet outputs.
void RepeatsAndCycles(const LAYOUT& l, int64_t& r, int64_t& s)
{
    // r is how often each page is output in a row and s how many passes run over all pages. Three
    // copies give r 3, s 1 uncollated and r 1, s 3 collated.
    r = l.copies, s = 1;
    if (l.collate == 1) r = 1, s = l.copies;
}

LONG PlainOutputs(const LAYOUT& l, const OUTPUTSTATE& st, DWORD& opt)
{
    const int64_t n = st.highest, k = st.outputs;
    int64_t r, s;
    RepeatsAndCycles(l, r, s);
    opt = OUTOPT_WRITE_NOW | OUTOPT_HEADER | OUTOPT_SHEET_SIDE | OUTOPT_ASK_KIND0;
    // Each pass over the n pages starts with the header forgotten.
    if (k % n == 0) opt |= OUTOPT_FORGET_HEADER;
    int64_t g;
    if (st.allReceived) {
        if (k >= n * s * r) return 0;
        // Example with n 3: collated copies 2 (r 1, s 2) give 1, 2, 3, 1, 2, 3 with NEW_PASS at k
        // 3; uncollated (r 2) give 1, 1, 2, 2, 3, 3.
        g = (k / r) % n + 1;
        if ((g - 1) % n == 0 && k > 0 && l.collate == 1) opt |= OUTOPT_NEW_PASS;
    } else {
        g = k / r + 1;
    }
    // Reverse order needs the final page count, so nothing is due until all pages are in.
    if (l.forwardOrder == 0) {
        if (!st.allReceived) return 0;
        g = n - g + 1;
    }
    // In duplex SHEET_SIDE marks the front of a sheet, and going forward the odd pages are fronts.
    // Reverse order swaps the pages within each sheet so fronts still come first: n 4 gives 3, 4,
    // 1, 2 and n 5 gives 5 alone, then 3, 4, 1, 2.
    if (l.simplex == 0) {
        const bool odd = g % 2 != 0;
        if (l.forwardOrder != 0) {
            if (odd) {
                opt |= OUTOPT_SHEET_SIDE;
                if (g == 1) opt |= OUTOPT_FORGET_HEADER;
            } else {
                opt &= ~DWORD(OUTOPT_SHEET_SIDE);
            }
        } else if (odd && g == n) {
            opt |= OUTOPT_SHEET_SIDE;
        } else if (odd) {
            g += 1;
            opt &= ~DWORD(OUTOPT_SHEET_SIDE);
        } else {
            g -= 1;
            opt |= OUTOPT_SHEET_SIDE;
            // n − g is 1 only on the front of the first sheet of a reversed run with even n.
            if (n - g == 1) opt |= OUTOPT_FORGET_HEADER;
        }
    }
    return Clamp32(g);
}

LONG NUpOutputs(const LAYOUT& l, const OUTPUTSTATE& st, DWORD& opt)
{
    const int64_t n = st.highest, k = st.outputs, w = l.pagesPerSheet;
    // w pages fill a side and c pages a sheet, both sides counted in duplex. Uncollated, each
    // sheet is output h = copies times in a row, which makes per outputs for the sheet.
    const int64_t c = l.simplex == 0 ? 2 * w : w;
    const int64_t h = l.collate == 1 ? 1 : l.copies;
    const int64_t per = h * c;
    const bool forward = l.forwardOrder != 0;
    opt = OUTOPT_WRITE_NOW | OUTOPT_HEADER;
    if (k % n == 0) opt |= OUTOPT_FORGET_HEADER;
    int64_t m;
    if (st.allReceived) {
        const int64_t total = int64_t(l.copies) * n;
        if (k >= total) return 0;
        // In reverse order o counts from the end. Taken modulo one pass (n × h) and then divided
        // by per, it gives sheet t and the position o within that sheet.
        int64_t o = forward ? k : total - k - 1;
        o %= n * h;
        const int64_t t = o / per, last = (n - 1) / c;
        o %= per;
        const int64_t onLast = (n - 1) % c + 1;  // pages on the last sheet
        // The last sheet may hold fewer pages, so its positions cycle over onLast pages. Example:
        // n 5, c 4 and uncollated copies 2 give 1, 2, 3, 4, 1, 2, 3, 4, 5, 5.
        if (t == last) {
            m = forward ? c * t + (o % onLast) : c * t + (n - 1) % c - (o % onLast);
            m += 1;
        } else if (forward) {
            m = c * t + (o % c) + 1;
        } else {
            // Reverse order on a full sheet counts down from its highest page, c × (t + 1).
            m = c * (t + 1) - (o % c);
            if (t == last - 1 && (n - 1) % c < w && (m - 1) % c == 0) opt |= OUTOPT_FORGET_HEADER;
        }
        if (k % n == 0 && k > 0 && l.collate == 1) opt |= OUTOPT_NEW_PASS;
    } else {
        if (!forward) return 0;
        // Before all pages are in, only forward order proceeds. With h 2 and c 4, k 0..7 give 1..4
        // twice and k 8 gives 5.
        m = c * (k / per) + (k % c) + 1;
    }
    // ASK_KIND0 marks the first page of each side and SHEET_SIDE the first page of each sheet.
    if ((m - 1) % w == 0) opt |= OUTOPT_ASK_KIND0;
    if ((m - 1) % c == 0) opt |= OUTOPT_SHEET_SIDE;
    return Clamp32(m);
}

LONG PaddedCount(const LAYOUT& l, LONG highest)
{
    // A booklet sheet holds 4 pages in duplex and 2 in simplex, so 5 pages pad to 8 or to 6.
    const int64_t d = l.simplex == 0 ? 4 : 2;
    return Clamp32(d * CeilDiv(highest, d));
}

LONG BookletOutputs(const LAYOUT& l, OUTPUTSTATE& st, DWORD& opt)
{
    opt = OUTOPT_WRITE_NOW | OUTOPT_HEADER;
    // Booklet order depends on the final count, so nothing is due before all pages are in.
    if (!st.allReceived) return 0;
    const bool two = l.simplex == 0, forward = l.forwardOrder != 0;
    const int64_t d = two ? 4 : 2, n = st.highest, p = PaddedCount(l, st.highest);
    int64_t r, s;
    RepeatsAndCycles(l, r, s);
    const int64_t total = p * s * r;
    // Outputs whose page lies past n are padding. The loop steps over them, recording each one in
    // st.outputs, and stops at the first real page with st.outputs left at that page's index.
    for (int64_t k = st.outputs; k < total; ++k) {
        opt = OUTOPT_WRITE_NOW | OUTOPT_HEADER;
        const int64_t o = forward ? k : total - k - 1;
        // Outputs pair up as (pair + 1, p − pair), each pair repeated r times in a row: p 8 with r
        // 1 going forward gives 1, 8, 2, 7, 3, 6, 4, 5.
        int64_t pair = (o % (p * r)) / (2 * r);
        // In reverse duplex neighbouring pairs trade places, which keeps each sheet's front before
        // its back.
        if (!forward && two) pair = pair % 2 ? pair - 1 : pair + 1;
        if (two && k % (d / 2) == 0) opt |= OUTOPT_ASK_KIND0;
        int64_t due;
        if (k % 2 == 0) {
            due = pair + 1;
            if (k % d == 0) opt |= OUTOPT_SHEET_SIDE;
        } else {
            due = p - pair;
        }
        // With n 5 and p 8, the due pages 8, 7 and 6 are padding and are skipped.
        if (due > n) {
            st.outputs = Clamp32(k + 1);  // padding counts as an output
            continue;
        }
        if (k % p == 0 && k > 0 && l.collate == 1) opt |= OUTOPT_NEW_PASS | OUTOPT_FORGET_HEADER;
        st.outputs = Clamp32(k);
        return Clamp32(due);
    }
    opt = OUTOPT_WRITE_NOW | OUTOPT_HEADER;
    return 0;
}

}  // namespace

LONG LayoutMode(const LAYOUT& layout)
{
    // bookletSide −1 means no booklet. More than one page per sheet together with a booklet side
    // gives LAYOUT_OTHER.
    const bool booklet = layout.bookletSide != -1;
    if (layout.pagesPerSheet <= 1) return booklet ? LAYOUT_BOOKLET : LAYOUT_PLAIN;
    return booklet ? LAYOUT_OTHER : LAYOUT_NUP;
}

LAYOUT SaneLayout(const LAYOUT& layout)
{
    LAYOUT l = layout;
    if (l.copies < 1) l.copies = 1;
    if (l.pagesPerSheet < 1) l.pagesPerSheet = 1;
    return l;
}

LAYOUTPLAN ChooseLayoutPlan(const LAYOUT& layout)
{
    const LAYOUT l = SaneLayout(layout);
    LAYOUTPLAN plan{LayoutMode(l), 0, l.copies};
    // Example: collated copies 3 with collateJob 1 give repetitions 2 and copies 1, so the job
    // runs once and is then repeated twice.
    if (plan.mode != LAYOUT_OTHER && l.collate == 1 && l.collateJob == 1) {
        plan.repetitions = l.copies - 1;
        plan.copies = 1;
    }
    return plan;
}

void RotatePaperFormat(PAPERFORMAT& f)
{
    auto swap = [](LONG& a, LONG& b) {
        LONG t = a;
        a = b;
        b = t;
    };
    swap(f.sizeX, f.sizeY);
    swap(f.sizeXDots, f.sizeYDots);
    swap(f.printX, f.printY);
    swap(f.printXDots, f.printYDots);
    swap(f.leftDots, f.topDots);
    swap(f.resX, f.resY);
    f.rotated = f.rotated ? 0 : 1;
}

PAPERFORMAT SheetFormatOfView(const PAPERFORMAT2& paper, LONG view)
{
    PAPERFORMAT f{};
    f.sizeX = view ? paper.sizeY : paper.sizeX;
    f.sizeY = view ? paper.sizeX : paper.sizeY;
    SIZEL s = PairOf(paper.sizeDots, view), ps = PairOf(paper.printSize, view), pd = PairOf(paper.printDots, view),
          off = PairOf(paper.offsetDots, view), res = PairOf(paper.res, view);
    f.sizeXDots = s.cx, f.sizeYDots = s.cy;
    f.printX = ps.cx, f.printY = ps.cy;
    f.printXDots = pd.cx, f.printYDots = pd.cy;
    f.leftDots = off.cx, f.topDots = off.cy;
    f.resX = res.cx, f.resY = res.cy;
    f.rotated = view ? 1 : 0;
    return f;
}

LAYOUTGRID PageSplit(const LAYOUT& layout, LONG n, const PAPERFORMAT2& paper, LONG view)
{
    SIZEL e, g;
    GridExtent(layout, paper, view, e, g);
    LAYOUTGRID grid{1, 1, {}};
    // Rows are added first on an extent at least as tall as it is wide, then rows and columns
    // alternate. n 4 goes 1×2 then 2×2, n 3 also ends at 2×2, n 2 at one column and two rows, and
    // n ≤ 1 keeps 1×1.
    bool addRow = e.cy >= e.cx;
    while (int64_t(grid.columns) * grid.rows < n) {
        if (addRow)
            ++grid.rows;
        else
            ++grid.columns;
        addRow = !addRow;
    }
    // Each cell takes an equal share, rounded up, of the extent left after the gaps between cells;
    // the margins then come off every cell.
    SIZEL cell{Clamp32(CeilDiv(int64_t(e.cx) - int64_t(grid.columns - 1) * g.cx, grid.columns)),
               Clamp32(CeilDiv(int64_t(e.cy) - int64_t(grid.rows - 1) * g.cy, grid.rows))};
    grid.cell = LessMargins(layout, cell);
    return grid;
}

POINTL PageSplitOffset(const LAYOUT& layout, const LAYOUTGRID& grid, LONG column, LONG row,
                       const PAPERFORMAT2& paper, LONG view)
{
    SIZEL e, g;
    GridExtent(layout, paper, view, e, g);
    POINTL base = MapBase(layout, paper, view);
    // Worked in 128 bits: any LONG grid, extent and gap, clamped well inside 64 bits.
    auto along = [](int64_t i, int64_t count, int64_t extent, int64_t gap) {
        // Cell i starts at ceil(i × (extent − (count − 1) × gap) / count) + i × gap. With an
        // extent of 4724, a gap of 118 and two columns, column 1 starts at 2303 + 118 = 2421.
        const __int128 a = __int128(i) * (__int128(extent) + __int128(1 - count) * gap);
        const __int128 c = (a >= 0 ? (a + count - 1) / count : -((-a) / count)) + __int128(i) * gap;
        constexpr __int128 most = __int128(1) << 40;
        // Clamping to ±2⁴⁰ keeps the sum with base and margin inside 64 bits before Clamp32.
        return int64_t(c < -most ? -most : c > most ? most : c);
    };
    return {Clamp32(base.x + along(column, grid.columns, e.cx, g.cx) + layout.marginLeft),
            Clamp32(base.y + along(row, grid.rows, e.cy, g.cy) + layout.marginTop)};
}

SIZEL MatchRect(SIZEL e, SIZEL m)
{
    // A non-positive extent gets the whole map.
    if (e.cx <= 0 || e.cy <= 0) return m;
    const int64_t ex = e.cx, ey = e.cy, mx = m.cx, my = m.cy;
    if (ex * my == ey * mx) return m;
    // A relatively taller extent takes the full map height and a width scaled with rounding up:
    // 4724×6780 in 4000×4000 gives 2788×4000.
    if (ey * mx > ex * my) return {Clamp32(CeilDiv(ex * my, ey)), m.cy};
    return {m.cx, Clamp32(CeilDiv(ey * mx, ex))};
}

LONG VPageLayout(const LAYOUT& layout, const PAPERFORMAT& sheetPage, const PAPERFORMAT& page,
                 const PAPERFORMAT2& paper, LONG pageNumber, PAGEPLACEMENT& out)
{
    const LAYOUT l = SaneLayout(layout);
    const LONG mode = LayoutMode(l);
    // Page numbers below 1 are placed as page 1.
    if (pageNumber < 1) pageNumber = 1;

    const LONG v = CalcSheetOrientation(l, paper, sheetPage);
    SIZEL m;
    POINTL o;
    if (mode == LAYOUT_NUP || mode == LAYOUT_BOOKLET) {
        // A booklet sheet is split into two cells.
        const LAYOUTGRID grid = PageSplit(l, mode == LAYOUT_NUP ? l.pagesPerSheet : 2, paper, v);
        LONG column, row;
        if (mode == LAYOUT_NUP)
            NUpCell(l, grid, pageNumber, column, row);
        else
            BookletCell(l, grid, pageNumber, column, row);
        m = grid.cell;
        o = PageSplitOffset(l, grid, column, row, paper, v);
    } else {
        m = CalcMapSize(l, paper, v);
        const POINTL base = MapBase(l, paper, v);
        o = {Clamp32(int64_t(base.x) + l.marginLeft), Clamp32(int64_t(base.y) + l.marginTop)};
    }

    out.sheetView = v;
    out.sheet = SheetFormatOfView(paper, v);
    // The rotation compares the map's shape with the page's rotated flag. A page turned by 90 or
    // 270 has its x and y pairs exchanged so it lines up with the map.
    out.rotation = CalcPageRotation(m, page.rotated);

    PAPERFORMAT p = page;
    if (out.rotation == 90 || out.rotation == 270) RotatePaperFormat(p);
    // printableOnly 1 fits the printable area; otherwise the whole paper is fitted.
    const SIZEL e = l.printableOnly == 1 ? SIZEL{p.printXDots, p.printYDots} : SIZEL{p.sizeXDots, p.sizeYDots};
    const SIZEL s = MatchRect(e, m);

    // Every dot count and resolution is scaled by the per-axis ratio s / e, rounded up.
    PAPERFORMAT c = p;
    c.sizeXDots = ScaleUp(p.sizeXDots, s.cx, e.cx);
    c.sizeYDots = ScaleUp(p.sizeYDots, s.cy, e.cy);
    c.printXDots = ScaleUp(p.printXDots, s.cx, e.cx);
    c.printYDots = ScaleUp(p.printYDots, s.cy, e.cy);
    c.leftDots = ScaleUp(p.leftDots, s.cx, e.cx);
    c.topDots = ScaleUp(p.topDots, s.cy, e.cy);
    c.resX = ScaleUp(p.resX, s.cx, e.cx);
    c.resY = ScaleUp(p.resY, s.cy, e.cy);
    out.converted = c;

    // The fitted size is centred in the map, with the leftover halved and rounded up, and then
    // moved to the map's origin. When the whole paper was fitted, the page's scaled left and top
    // dots are added as well.
    int64_t x = (int64_t(m.cx) - s.cx + 1) / 2 + o.x;
    int64_t y = (int64_t(m.cy) - s.cy + 1) / 2 + o.y;
    if (l.printableOnly == 0) {
        x += c.leftDots;
        y += c.topDots;
    }
    out.offset = {Clamp32(x), Clamp32(y)};
    return 1;
}

LONG GetPageSide(const LAYOUT& layout, LONG pageNumber)
{
    const LAYOUT l = SaneLayout(layout);
    if (l.simplex != 0) return 0;
    switch (LayoutMode(l)) {
    // In N-up the sides alternate every w pages: with 4 per sheet, pages 1–4 go on the front and
    // 5–8 on the back. Plain and booklet pages go on the back when even.
    case LAYOUT_NUP: return ((pageNumber - 1) / l.pagesPerSheet) % 2 ? 1 : 0;
    case LAYOUT_OTHER: return 0;
    default: return pageNumber % 2 == 0 ? 1 : 0;
    }
}

bool KeepsSheetFormat(const LAYOUT& layout, LONG pageNumber)
{
    const LAYOUT l = SaneLayout(layout);
    switch (LayoutMode(l)) {
    case LAYOUT_NUP: {
        // The first page of each N-up sheet (every 2w pages in duplex) and only page 1 of a
        // booklet carry the sheet format. Plain pages each keep their own.
        const int64_t every = int64_t(l.pagesPerSheet) * (l.simplex == 0 ? 2 : 1);
        return (pageNumber - 1) % every == 0;
    }
    case LAYOUT_BOOKLET: return pageNumber == 1;
    default: return true;
    }
}

LONG CalcOutputs(const LAYOUT& layout, OUTPUTSTATE& state, DWORD& options)
{
    const LAYOUT l = SaneLayout(layout);
    options = OUTOPT_WRITE_NOW | OUTOPT_HEADER;
    // No pages received or a negative output count leave nothing due, and LAYOUT_OTHER never has a
    // page due.
    if (state.highest <= 0 || state.outputs < 0) return 0;
    switch (LayoutMode(l)) {
    case LAYOUT_PLAIN: return PlainOutputs(l, state, options);
    case LAYOUT_NUP: return NUpOutputs(l, state, options);
    case LAYOUT_BOOKLET: return BookletOutputs(l, state, options);
    default: return 0;
    }
}

bool CloseWritesFooter(const LAYOUT& layout, LONG p, const OUTPUTSTATE& state)
{
    const LAYOUT l = SaneLayout(layout);
    const LONG n = state.highest;
    switch (LayoutMode(l)) {
    case LAYOUT_PLAIN: return p <= n;
    case LAYOUT_NUP:
        // After all pages are in, N-up pages beyond n get a footer unless they start a side.
        // Otherwise the last received page and the last page of each side get one.
        if (state.allReceived && p > n) return (p - 1) % l.pagesPerSheet != 0;
        if (p == n) return true;
        return p % l.pagesPerSheet == 0;
    case LAYOUT_BOOKLET: {
        if (p > n) return false;
        const int64_t padded = PaddedCount(l, n);
        // A booklet page gets a footer when it lies in the back half of the padded order or its
        // partner page is padding. Example: n 5 padded to 8 gives footers after pages 1, 2, 3 and
        // 5 but not after 4.
        return 2 * int64_t(p) >= padded + 1 || padded + 1 - p > n;
    }
    default: return false;
    }
}
