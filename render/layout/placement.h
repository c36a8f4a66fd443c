// Page placement of the layout engine as plain functions over LAYOUT and the paper formats:
// the layout mode, where and turned how a logical page lands on its sheet (plain, N-up,
// booklet), which page is due next with which output options, and when a page's output is
// closed. The job schedule keeps the state (outputs made, pages received) and calls these.
#pragma once

#include "render/layout/layout.h"
#include "render/paperformat.h"
#include "win/types.h"

// Layout modes.
enum : LONG {
    LAYOUT_PLAIN = 0,
    LAYOUT_NUP = 1,
    LAYOUT_BOOKLET = 2,
    LAYOUT_OTHER = 3,  // several pages per sheet and a booklet side: nothing is ever due
};

// Output options of a page output.
enum : DWORD {
    OUTOPT_WRITE_NOW = 0x1,
    OUTOPT_KEEP = 0x2,
    OUTOPT_HEADER = 0x4,
    OUTOPT_SHEET_SIDE = 0x8,
    OUTOPT_ASK_KIND0 = 0x10,
    OUTOPT_FORGET_HEADER = 0x20,
    OUTOPT_NEW_PASS = 0x40,
};
constexpr DWORD kInitialPageOptions = 0x1E;

// The calculator's mode from pagesPerSheet and bookletSide.
LONG LayoutMode(const LAYOUT& layout);

// The mode and the whole-job repetitions a job runs with; with collate and collateJob both 1
// the job is repeated copies - 1 times and the layout's copies become 1.
struct LAYOUTPLAN {
    LONG mode;
    LONG repetitions;
    LONG copies;  // layout copies after the choice, at least 1
};
LAYOUTPLAN ChooseLayoutPlan(const LAYOUT& layout);

// The layout with its counts made usable: copies and pagesPerSheet at least 1.
LAYOUT SaneLayout(const LAYOUT& layout);

// Exchanges x and y of the six pairs of a page format and inverts its rotated value.
void RotatePaperFormat(PAPERFORMAT& format);

// The paper seen in view v (0 as fed, 1 turned) as a sheet format; rotated = v.
PAPERFORMAT SheetFormatOfView(const PAPERFORMAT2& paper, LONG view);

// A grid of columns x rows whose cells each hold one page.
struct LAYOUTGRID {
    LONG columns;
    LONG rows;
    SIZEL cell;  // map size of one page, margins taken off
};
// Splits the sheet (view v) into at least n cells.
LAYOUTGRID PageSplit(const LAYOUT& layout, LONG n, const PAPERFORMAT2& paper, LONG view);
// Position of cell (column, row) of a grid on the sheet.
POINTL PageSplitOffset(const LAYOUT& layout, const LAYOUTGRID& grid, LONG column, LONG row,
                       const PAPERFORMAT2& paper, LONG view);

// The size a page's extent e takes inside the map m keeping its proportions.
SIZEL MatchRect(SIZEL extent, SIZEL map);

// Where page `pageNumber` goes: the sheet view and format, its rotation, the page format as
// converted onto the sheet, and its offset there.
struct PAGEPLACEMENT {
    LONG sheetView;
    PAPERFORMAT sheet;
    LONG rotation;  // 0, 90 or 270
    PAPERFORMAT converted;
    POINTL offset;
};
// sheetPage is the page format last given for the current sheet (it picks the sheet view only
// when the paper's feedTurned is -1); page is the format of this page. Returns 1.
LONG VPageLayout(const LAYOUT& layout, const PAPERFORMAT& sheetPage, const PAPERFORMAT& page,
                 const PAPERFORMAT2& paper, LONG pageNumber, PAGEPLACEMENT& out);

// Sheet side of a page: 0 front, 1 back.
LONG GetPageSide(const LAYOUT& layout, LONG pageNumber);

// Whether the page format of this page is kept as the current sheet's format.
bool KeepsSheetFormat(const LAYOUT& layout, LONG pageNumber);

// The output sequence so far: pages received (the highest number), whether all are in, and
// the outputs made.
struct OUTPUTSTATE {
    LONG highest;
    bool allReceived;
    LONG outputs;
};
// The next page due (0 none) and its options. Booklet padding pages count as outputs and
// advance state.outputs.
LONG CalcOutputs(const LAYOUT& layout, OUTPUTSTATE& state, DWORD& options);

// Whether the footer follows the output of page p when it is closed.
bool CloseWritesFooter(const LAYOUT& layout, LONG page, const OUTPUTSTATE& state);
