// The driver's paper table: built-in rows, rows converted from the printer data, rows built
// from the device mode's user paper slots, the device limits and the page and paper formats.
#pragma once

#include <cstddef>
#include <vector>

#include "common/devmode.h"
#include "common/paperflags.h"
#include "common/printerdata.h"
#include "render/paperformat.h"
#include "win/types.h"

struct PAPERENTRY {
    SHORT paperId;  // dmPaperSize value; negative ends the table
    WORD unused1;
    DWORD paperFlags;
    WORD paperReserved;
    SHORT gapDots;
    SHORT mediaWidthDots;
    SHORT blankDots;
    SHORT sheetType;  // 1 label with gap, 2 tag with marker, 3 no top-of-form, 4 normal, 5 envelope, 6 thick
    WORD unused2;
    LONG sizeX, sizeY;  // 0.1 mm, in the paper's own orientation
    LONG sizeXDots, sizeYDots;
    LONG printX, printY;  // 0.1 mm
    LONG printXDots, printYDots;
    LONG leftDots, topDots;
    LONG printXTurned, printYTurned;
    LONG printXDotsTurned, printYDotsTurned;
    LONG leftDotsTurned, topDotsTurned;
};
static_assert(sizeof(PAPERENTRY) == 84);
static_assert(offsetof(PAPERENTRY, sizeX) == 20);
static_assert(offsetof(PAPERENTRY, printXTurned) == 60);

// Device limits in dots (across, along): [0] label paper, [1] other paper.
struct PAPERLIMITS {
    SIZEL minSize, maxSize, minPrint, maxPrint;
};
extern const PAPERLIMITS kPaperLimits[2];

// The built-in table, ended by a row with a negative id.
extern const PAPERENTRY BasePaperData[];
// The table in use: the built-in one until InitCustomDefault replaced it.
const PAPERENTRY* CurrentPaperData();

// Loads the paper table from the printer's "PaperData" once per driver image.
void InitCustomDefault(HANDLE printer);
// The same from an already read printer-data source (the first call wins).
void InitCustomDefaultFrom(const PrinterDataGetter& get);
// Frees the loaded table and returns to the built-in one; for the image's unload only.
void ReleasePaperTable();

// Converts PAPERITEM rows into a table (custom slots numbered in order), ended by id -1.
std::vector<PAPERENTRY> ConvertPaperTable(const std::vector<PAPERITEM>& items);

// Row index of a paper id in the table in use; 0 when none carries it.
LONG GetPaper(LONG paperId);
// The row for a paper id: a copy of the table's row, or built from the device mode's slot.
int GetPaperData(PAPERENTRY* row, LONG paperId, const DRIVERDEVMODE* dm);
// The row of a user paper slot.
int GetCustomPaperFormat(PAPERENTRY* row, const CUSTOMPAPER& slot);
// A printer-data paper row.
void ConvertPaperData(PAPERENTRY* row, const PAPERITEM& item);
// Clamps a row to the device limits.
void ModifyPaperData(PAPERENTRY* row);

// The page format for an orientation; the paper format with both views.
int GetPaperFormat(PAPERFORMAT* format, const PAPERENTRY& row, LONG orientation);
int GetPaperFormat2(PAPERFORMAT2* format, const PAPERENTRY& row);
// Exchanges x and y.
void RotatePoint(POINTL* pt);

// Engine space left of the printable area.
LONG get_eng_lspace(LONG widthDots, bool label);
// Registration row of the head-shading data for a paper length.
LONG GetRegiIndex(LONG lengthDots);
