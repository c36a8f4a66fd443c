/*
 * Holds the paper table that the renderer looks rows up in, and turns those rows into page
 * formats. The table starts as the built-in BasePaperData. The first InitCustomDefault or
 * InitCustomDefaultFrom call can replace it, once, with rows converted from the printer's stored
 * paper data; ReleasePaperTable frees that copy and points back at the built-in rows. GetPaper and
 * GetPaperData look rows up: they copy a row, or build it from a device-mode paper slot when the
 * row is user-defined. ModifyPaperData clamps a row to kPaperLimits, and GetPaperFormat and
 * GetPaperFormat2 read its normal and turned views out.
 */
#include "render/setup/papertable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "render/setup/printerdata_eng.h"
#include "win/eng.h"

namespace {

// Set on every row CustomRow and FixedRow build, including the -1 end row that ConvertPaperTable
// appends; rows from ConvertPaperData keep 0 here because of its memset.
constexpr WORD kBuiltInReserved = 1000;
constexpr DWORD kLabelStockFlags = PRF_ALWAYS | PRF_USER_DEFINED | PRF_LABEL_STOCK | PRF_INCH_UNIT;
// The two feed flags ORed into the rows below; GetPaperFormat and ModifyPaperData read
// PRF_FEED_TURNED to decide which view is the fed one.
constexpr DWORD N = PRF_FEED_AS_IS;
constexpr DWORD T = PRF_FEED_TURNED;

// Every size in the row is zero, so a PRF_USER_DEFINED row gets its sizes from the device-mode
// slot in GetPaperData. The small number ORed into the flags lands in the PRF_SLOT_MASK bits that
// GetPaperData reads as the slot index. With id -1 and flags 0 the row is the end marker that
// GetPaper stops on.
constexpr PAPERENTRY CustomRow(SHORT id, DWORD flags)
{
    PAPERENTRY r{};
    r.paperId = id;
    r.paperFlags = flags;
    r.paperReserved = kBuiltInReserved;
    return r;
}

// A fixed row: its turned view is the normal printable area with x and y exchanged.
constexpr PAPERENTRY FixedRow(SHORT id, DWORD feed, SHORT sheetType, LONG sx, LONG sy, LONG sxd, LONG syd, LONG px,
                              LONG py, LONG pxd, LONG pyd, LONG left, LONG top, SHORT media)
{
    PAPERENTRY r{};
    r.paperId = id;
    r.paperFlags = PRF_ALWAYS | feed;
    r.paperReserved = kBuiltInReserved;
    r.mediaWidthDots = media;
    r.sheetType = sheetType;
    r.sizeX = sx, r.sizeY = sy, r.sizeXDots = sxd, r.sizeYDots = syd;
    r.printX = px, r.printY = py, r.printXDots = pxd, r.printYDots = pyd;
    r.leftDots = left, r.topDots = top;
    r.printXTurned = py, r.printYTurned = px, r.printXDotsTurned = pyd, r.printYDotsTurned = pxd;
    r.leftDotsTurned = top, r.topDotsTurned = left;
    return r;
}

}  // namespace

// Indexed [0] when a row has PRF_LABEL_STOCK, else [1]; each pair is (across, along) in dots.
// ModifyPaperData clamps to these, and GetPaperData raises unknown-id rows to minSize.cx.
const PAPERLIMITS kPaperLimits[2] = {
    {{1176, 894}, {2564, 23529}, {235, 235}, {2400, 16471}},
    {{1176, 1152}, {2823, 7058}, {235, 235}, {2400, 6988}},
};

// Ids 257 to 262 appear twice, first as label-stock rows and later as plain user-defined rows.
// GetPaper returns the first match, so the later duplicates are never reached by id. In each fixed
// row the media width equals the across size: sizeXDots for as-is feed, sizeYDots for turned (row
// 307: 2150).
const PAPERENTRY BasePaperData[] = {
    CustomRow(257, kLabelStockFlags | T | 0),   CustomRow(258, kLabelStockFlags | T | 1),
    CustomRow(259, kLabelStockFlags | T | 2),   CustomRow(260, kLabelStockFlags | N | 3),
    CustomRow(261, kLabelStockFlags | N | 4),   CustomRow(262, kLabelStockFlags | N | 5),
    CustomRow(263, kLabelStockFlags | T | 6),   CustomRow(264, kLabelStockFlags | T | 7),
    CustomRow(265, kLabelStockFlags | T | 8),   CustomRow(266, kLabelStockFlags | N | 9),
    CustomRow(267, kLabelStockFlags | N | 10),  CustomRow(268, kLabelStockFlags | T | 11),
    CustomRow(269, kLabelStockFlags | T | 12),  CustomRow(270, kLabelStockFlags | T | 13),
    CustomRow(271, kLabelStockFlags | N | 14),  CustomRow(272, kLabelStockFlags | N | 15),
    CustomRow(273, kLabelStockFlags | N | 16),
    FixedRow(43, N, 4, 1000, 1480, 2362, 3496, 960, 1450, 2268, 3426, 47, 35, 2362),
    FixedRow(307, T, 4, 550, 910, 1299, 2150, 520, 870, 1229, 2056, 35, 47, 2150),
    FixedRow(308, N, 5, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35, 2835),
    FixedRow(309, N, 5, 1200, 2350, 2835, 5551, 1020, 2320, 2409, 5481, 213, 35, 2835),
    FixedRow(31, N, 5, 1140, 1620, 2693, 3827, 1020, 1590, 2409, 3757, 213, 35, 2693),
    FixedRow(311, N, 5, 1050, 2350, 2480, 5551, 1010, 2320, 2386, 5481, 47, 35, 2480),
    CustomRow(257, PRF_ALWAYS | PRF_USER_DEFINED | N | 0), CustomRow(258, PRF_ALWAYS | PRF_USER_DEFINED | N | 1),
    CustomRow(259, PRF_ALWAYS | PRF_USER_DEFINED | N | 2), CustomRow(260, PRF_ALWAYS | PRF_USER_DEFINED | N | 3),
    CustomRow(261, PRF_ALWAYS | PRF_USER_DEFINED | N | 4), CustomRow(262, PRF_ALWAYS | PRF_USER_DEFINED | N | 5),
    CustomRow(-1, 0),
};

namespace {

// The table in use and its one-time load.
const PAPERENTRY* gPaperData = BasePaperData;
// Owns the engine allocation LoadTable fills; it is non-null only while gPaperData points at it.
PAPERENTRY* lpCustomBuf = nullptr;
// ReleasePaperTable does not reset this flag, so after a release a later InitCustomDefault call
// leaves the built-in table in place.
std::once_flag gPaperOnce;

// Values of a paper row are 16-bit quantities on the wire: out-of-range input saturates.
LONG Cut16(int64_t v)
{
    // For example 40000 becomes 32767 and -40000 becomes -32768.
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return LONG(v);
}

// Callers pass INT32_MIN as lo where only an upper bound applies.
LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : v > hi ? hi : v; }

// Replaces the table only when the stored paper data is read and the allocation succeeds; on
// either failure gPaperData stays on the built-in rows. The vector from ConvertPaperTable already
// ends with the -1 row, so the copy keeps the terminator GetPaper relies on, even when there are
// no items.
void LoadTable(const PrinterDataGetter& get)
{
    std::vector<BYTE> bytes;
    if (!ReadDataPair(get, PDI_PAPERDATA, bytes)) return;
    const std::vector<PAPERENTRY> table = ConvertPaperTable(PaperItemsFromBytes(bytes));
    const size_t size = table.size() * sizeof(PAPERENTRY);
    auto* buf = static_cast<PAPERENTRY*>(EngAllocMem(0, ULONG(size), MakePoolTag("Dpsm")));
    if (!buf) return;
    std::memcpy(buf, table.data(), size);
    lpCustomBuf = buf;
    // Both pointers are set only after the copy completes.
    gPaperData = lpCustomBuf;
}

}  // namespace

const PAPERENTRY* CurrentPaperData() { return gPaperData; }

void InitCustomDefaultFrom(const PrinterDataGetter& get)
{
    // Later calls return without reading get, even when the first load failed and left the
    // built-in table.
    std::call_once(gPaperOnce, [&] { LoadTable(get); });
}

void ReleasePaperTable()
{
    // gPaperData returns to the built-in rows before the buffer is freed, so it never points at
    // freed memory.
    gPaperData = BasePaperData;
    EngFreeMem(lpCustomBuf);
    lpCustomBuf = nullptr;
}

void InitCustomDefault(HANDLE printer) { InitCustomDefaultFrom(EngPrinterDataGetter(printer)); }

std::vector<PAPERENTRY> ConvertPaperTable(const std::vector<PAPERITEM>& items)
{
    std::vector<PAPERENTRY> table;
    DWORD slots = 0;
    for (const PAPERITEM& item : items) {
        PAPERENTRY row;
        ConvertPaperData(&row, item);
        // Only user-defined rows take a slot number, counted in table order: the first such row
        // gets 0, the next 1, and so on, keeping only the bits in PRF_SLOT_MASK.
        if (row.paperFlags & PRF_USER_DEFINED) row.paperFlags |= (slots++ & PRF_SLOT_MASK);
        table.push_back(row);
    }
    table.push_back(CustomRow(-1, 0));
    return table;
}

LONG GetPaper(LONG paperId)
{
    // Scans up to the first negative id and returns the first matching index. An unknown id also
    // returns 0, so callers compare the row's id to tell a miss from a match in row 0, as
    // GetPaperData does.
    for (LONG i = 0; gPaperData[i].paperId >= 0; ++i)
        if (gPaperData[i].paperId == paperId) return i;
    return 0;
}

int GetPaperData(PAPERENTRY* row, LONG paperId, const DRIVERDEVMODE* dm)
{
    const PAPERENTRY& found = gPaperData[GetPaper(paperId)];
    const DWORD slot = found.paperFlags & PRF_SLOT_MASK;
    // The slot is used only when dm is given and the slot is below kCustomPaperSlots. Otherwise
    // the table row is copied as it stands, which for a CustomRow means zero sizes.
    if ((found.paperFlags & PRF_USER_DEFINED) && dm && slot < DWORD(kCustomPaperSlots)) {
        GetCustomPaperFormat(row, dm->main.customPaper[slot]);
        // GetCustomPaperFormat leaves paperId at zero and sets its flags without a slot, so the
        // table's id and slot are put back here.
        row->paperId = found.paperId;
        row->paperFlags |= slot;
    } else {
        *row = found;
    }
    // An id the table does not know takes the first row, whose slot may be empty: the paper
    // is then at least as wide as the printer takes, and so is the media it reports.
    if (found.paperId != paperId) {
        // With the built-in table and no dm, row 0 is the label-stock, turned CustomRow 257 with
        // zero sizes, so its sizeYDots and mediaWidthDots both become kPaperLimits[0].minSize.cx,
        // 1176.
        const LONG least = kPaperLimits[(row->paperFlags & PRF_LABEL_STOCK) ? 0 : 1].minSize.cx;
        LONG& across = (row->paperFlags & PRF_FEED_TURNED) ? row->sizeYDots : row->sizeXDots;
        across = std::max(across, least);
        row->mediaWidthDots = SHORT(std::max<LONG>(row->mediaWidthDots, least));
    }
    return 1;
}

int GetCustomPaperFormat(PAPERENTRY* row, const CUSTOMPAPER& s)
{
    std::memset(row, 0, sizeof *row);
    row->paperFlags = PRF_ALWAYS | PRF_USER_DEFINED | PRF_INCH_UNIT;
    int64_t x, y, px, py, ox, oy;
    // A slot wider than it is long is fed turned: its length becomes x and its width y, and the
    // margins turn with it, so top and bottom cut x and left and right cut y. Equal sides count as
    // fed as is.
    if (s.length < s.width) {
        row->paperFlags |= PRF_FEED_TURNED;
        x = s.length, y = s.width;
        px = x - s.marginTop - s.marginBottom;
        py = y - s.marginLeft - s.marginRight;
        ox = s.marginTop, oy = s.marginRight;
    } else {
        row->paperFlags |= PRF_FEED_AS_IS;
        x = s.width, y = s.length;
        px = x - s.marginLeft - s.marginRight;
        py = y - s.marginTop - s.marginBottom;
        ox = s.marginLeft, oy = s.marginTop;
    }
    row->sheetType = SHORT(s.sheetType);
    // Sheet types 4 to 6 are plain paper; every other value, including 0, marks label stock.
    if (s.sheetType < 4 || s.sheetType > 6) row->paperFlags |= PRF_LABEL_STOCK;

    const bool inch = s.unit == 1;
    // Inch values are hundredths, at 600 dots per inch; metric values are tenths of a millimetre.
    // Example: a width of 400 in inch units gives 1016 tenths of a millimetre and 2400 dots, and a
    // metric width of 1000 gives 1000 and (600000+127)/254 = 2362 dots.
    auto mm = [&](int64_t v) { return Cut16(inch ? (v * 254 + 50) / 100 : v); };
    auto dots = [&](int64_t v) { return Cut16(inch ? v * 6 : (v * 600 + 127) / 254); };
    row->sizeX = mm(x), row->sizeY = mm(y);
    row->sizeXDots = dots(x), row->sizeYDots = dots(y);
    row->printX = mm(px), row->printY = mm(py);
    row->printXDots = dots(px), row->printYDots = dots(py);
    row->leftDots = dots(ox), row->topDots = dots(oy);
    row->gapDots = SHORT(dots(s.gap));
    row->blankDots = SHORT(dots(s.blank));
    // The media width always adds spacing and blank to the slot's width, whichever way the paper
    // is fed.
    row->mediaWidthDots = SHORT(dots(int64_t(s.spacing) + s.blank + s.width));

    row->printXTurned = row->printY, row->printYTurned = row->printX;
    row->printXDotsTurned = row->printYDots, row->printYDotsTurned = row->printXDots;
    // Measured from the opposite edge: sizeYDots less topDots and printYDots. Example: 3000 - 100
    // - 2800 gives 100.
    row->leftDotsTurned = Cut16(int64_t(row->sizeYDots) - row->topDots - row->printYDots);
    row->topDotsTurned = row->leftDots;
    return 1;
}

// Dot values are taken as stored and only saturated to 16 bits; in inch units the physical sizes
// are scaled by 254/100 with truncation. Label stock here means sheet types 1 to 3, and the turned
// view is a plain exchange of the normal one, offsets included.
void ConvertPaperData(PAPERENTRY* row, const PAPERITEM& item)
{
    std::memset(row, 0, sizeof *row);
    row->paperId = item.id;
    // Feed 2 means turned; any other value means as is.
    row->paperFlags = PRF_ALWAYS | (item.userDefined ? PRF_USER_DEFINED : 0) |
                      (item.feed == 2 ? PRF_FEED_TURNED : PRF_FEED_AS_IS) | (item.unit == 1 ? PRF_INCH_UNIT : 0) |
                      (item.sheetType >= 1 && item.sheetType <= 3 ? PRF_LABEL_STOCK : 0);
    row->sheetType = SHORT(Cut16(item.sheetType));
    row->gapDots = SHORT(Cut16(item.gapDots));
    row->mediaWidthDots = SHORT(Cut16(item.pitchDots));
    row->blankDots = SHORT(Cut16(item.offsetDots));
    auto mm = [&](DWORD v) { return Cut16(item.unit == 1 ? int64_t(v) * 254 / 100 : int64_t(v)); };
    auto take = [](DWORD v) { return Cut16(int64_t(v)); };
    row->sizeX = mm(item.width), row->sizeY = mm(item.length);
    row->printX = mm(item.printableWidth), row->printY = mm(item.printableLength);
    row->sizeXDots = take(item.widthDots), row->sizeYDots = take(item.lengthDots);
    row->printXDots = take(item.printableWidthDots), row->printYDots = take(item.printableLengthDots);
    row->leftDots = take(item.leftDots), row->topDots = take(item.topDots);
    row->printXTurned = row->printY, row->printYTurned = row->printX;
    row->printXDotsTurned = row->printYDots, row->printYDotsTurned = row->printXDots;
    row->leftDotsTurned = row->topDots, row->topDotsTurned = row->leftDots;
}

// Clamps the sizes and print area of the view the paper is fed in, then copies the print area into
// the other view so the two stay exchanges of each other. The across size has only an upper bound.
// Sheet types 1 to 6 then take their media width from the across width, and the left offset and
// the blank are pulled in to fit the engine's right edge.
void ModifyPaperData(PAPERENTRY* r)
{
    const bool label = (r->paperFlags & PRF_LABEL_STOCK) != 0;
    const PAPERLIMITS& lim = kPaperLimits[label ? 0 : 1];
    const bool turned = (r->paperFlags & PRF_FEED_TURNED) != 0;

    LONG width;  // across the head
    if (!turned) {
        r->sizeXDots = Clamp(r->sizeXDots, INT32_MIN, lim.maxSize.cx);
        r->sizeYDots = Clamp(r->sizeYDots, lim.minSize.cy, lim.maxSize.cy);
        r->printXDots = Clamp(r->printXDots, lim.minPrint.cx, lim.maxPrint.cx);
        r->printYDots = Clamp(r->printYDots, lim.minPrint.cy, lim.maxPrint.cy);
        r->printXDotsTurned = r->printYDots;
        r->printYDotsTurned = r->printXDots;
        width = r->sizeXDots;
    } else {
        r->sizeXDots = Clamp(r->sizeXDots, lim.minSize.cy, lim.maxSize.cy);
        // Fed turned, x runs along the feed, so sizeXDots takes the along limits and sizeYDots the
        // across bound.
        r->sizeYDots = Clamp(r->sizeYDots, INT32_MIN, lim.maxSize.cx);
        r->printXDotsTurned = Clamp(r->printXDotsTurned, lim.minPrint.cx, lim.maxPrint.cx);
        r->printYDotsTurned = Clamp(r->printYDotsTurned, lim.minPrint.cy, lim.maxPrint.cy);
        r->printXDots = r->printYDotsTurned;
        r->printYDots = r->printXDotsTurned;
        width = r->sizeYDots;
    }

    // Type 1 always uses the label limits. Example: media 0 with an across width of 3000 gives
    // 3000, clamped to 2564.
    if (r->sheetType == 1) {
        LONG media = r->mediaWidthDots > width ? r->mediaWidthDots : width;
        r->mediaWidthDots = SHORT(Clamp(media, kPaperLimits[0].minSize.cx, kPaperLimits[0].maxSize.cx));
    } else if (r->sheetType >= 2 && r->sheetType <= 6) {
        // Types 2 to 6 drop any blank and take at least lim.minSize.cx as media width: a 1000-dot
        // plain sheet gets 1176.
        r->blankDots = 0;
        r->mediaWidthDots = SHORT(Cut16(width > lim.minSize.cx ? width : lim.minSize.cx));
    }

    // The printable area must end at right: the engine's left space plus the widest printable
    // width, less the blank. Example: plain media of 2400 dots with blank 0 gives 47 + 2400 =
    // 2447.
    const int64_t right = int64_t(get_eng_lspace(r->mediaWidthDots, label)) + lim.maxPrint.cx - r->blankDots;
    const int64_t p = turned ? r->printXDotsTurned : r->printXDots;
    LONG& l = turned ? r->leftDotsTurned : r->leftDots;
    // The offset is pulled in to right - p, but not below 0, and the other view's matching offset
    // follows: topDotsTurned directly, or topDots measured from the far edge. Example: p 2400, l
    // 100 and right 2447 give l 47.
    if (p + l > right) {
        l = LONG(right - p > 0 ? right - p : 0);
        if (!turned)
            r->topDotsTurned = l;
        else
            r->topDots = Cut16(int64_t(r->sizeYDots) - p - l);
    }
    // When p alone passes right, the blank shrinks by the overflow, but not below 0. Example:
    // media 2400, blank 100, p 2400 give right 2347 and l 0, so the blank becomes 2347 + 100 -
    // 2400 = 47.
    if (right - p - l < 0) {
        const int64_t blank = right + r->blankDots - p - l;
        r->blankDots = SHORT(Cut16(blank > 0 ? blank : 0));
    }
}

int GetPaperFormat(PAPERFORMAT* f, const PAPERENTRY& r, LONG orientation)
{
    const bool feedTurned = (r.paperFlags & PRF_FEED_TURNED) != 0;
    // As-is feed with orientation 2 yields the turned view, and turned feed yields it for any
    // orientation except 2.
    const bool turned = feedTurned ? orientation != 2 : orientation == 2;
    f->sizeX = r.sizeX, f->sizeY = r.sizeY;
    f->sizeXDots = r.sizeXDots, f->sizeYDots = r.sizeYDots;
    if (turned) {
        f->printX = r.printXTurned, f->printY = r.printYTurned;
        f->printXDots = r.printXDotsTurned, f->printYDots = r.printYDotsTurned;
        f->leftDots = r.leftDotsTurned, f->topDots = r.topDotsTurned;
    } else {
        f->printX = r.printX, f->printY = r.printY;
        f->printXDots = r.printXDots, f->printYDots = r.printYDots;
        f->leftDots = r.leftDots, f->topDots = r.topDots;
    }
    // The fixed 600 matches the dots per inch that GetCustomPaperFormat converts with.
    f->resX = f->resY = 600;
    f->rotated = 0;
    // In the turned view the sizes swap as well, and rotated tells the caller so.
    if (turned) {
        f->sizeX = r.sizeY, f->sizeY = r.sizeX;
        f->sizeXDots = r.sizeYDots, f->sizeYDots = r.sizeXDots;
        f->rotated = 1;
    }
    return 1;
}

int GetPaperFormat2(PAPERFORMAT2* f, const PAPERENTRY& r)
{
    f->sizeX = r.sizeX, f->sizeY = r.sizeY;
    // Each group of four holds the normal view and then the turned one; sizeDots repeats the sizes
    // exchanged for the turned half, and feedTurned tells which view the paper is fed in.
    f->sizeDots = {r.sizeXDots, r.sizeYDots, r.sizeYDots, r.sizeXDots};
    f->printSize = {r.printX, r.printY, r.printXTurned, r.printYTurned};
    f->printDots = {r.printXDots, r.printYDots, r.printXDotsTurned, r.printYDotsTurned};
    f->offsetDots = {r.leftDots, r.topDots, r.leftDotsTurned, r.topDotsTurned};
    f->res = {600, 600, 600, 600};
    f->feedTurned = (r.paperFlags & PRF_FEED_TURNED) ? 1 : 0;
    return 1;
}

void RotatePoint(POINTL* pt)
{
    LONG t = pt->x;
    pt->x = pt->y;
    pt->y = t;
}

// Label media always gets 82 dots; other media gets 47 up to 2658 dots wide and 211 beyond, so
// ModifyPaperData's right edge moves with the media width.
LONG get_eng_lspace(LONG widthDots, bool label)
{
    if (label) return 82;
    return widthDots <= 2658 ? 47 : 211;
}

// Row 0 for short papers, row 2 for the rest; row 1 is carried but not chosen.
LONG GetRegiIndex(LONG lengthDots) { return lengthDots < 600 ? 0 : 2; }
