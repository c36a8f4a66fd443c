// The interface's paper rows: built-in label stocks or the paper-data plug-in's papers,
// held in owned containers, and the rows a device mode's user slots give.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "common/paperflags.h"
#include "common/printerdata.h"
#include "optionrow.h"
#include "win/types.h"

struct PAPERROW {
    SHORT id;  // below 0 ends a table
    TEXTFIELD name;
    DWORD flags;
    DWORD reserved;
    TEXTFIELD formName;
    WORD gapDots, pitchDots, offsetDots, sheetType;
    DWORD width, length;  // 0.1 mm
    DWORD widthDots, lengthDots;
    DWORD printableWidth, printableLength;  // 0.1 mm
    DWORD printableWidthDots, printableLengthDots;
    DWORD leftDots, topDots;
    // The paper seen turned.
    DWORD turnedPrintableLength, turnedPrintableWidth;
    DWORD turnedPrintableLengthDots, turnedPrintableWidthDots;
    DWORD turnedOffset1, turnedOffset2;
};

struct PaperTable {
    std::vector<PAPERROW> rows;    // ended by a row of id -1
    std::deque<std::string> texts;  // the texts the rows point at (stable addresses)
};

// The 17 built-in label stocks.
const PaperTable& BuiltinPaperTable();
// The plug-in's papers converted to rows; false (table untouched) when the rows do not fit
// or the plug-in answers more rows than its count.
using GetPaperDataFn = WORD (*)(PAPERITEM* buffer, WORD count);
bool PaperTableFromPlugin(GetPaperDataFn fn, PaperTable& table);

// Position of the first row of the id, 0 when there is none.
int PaperRowOfId(const PaperTable& table, SHORT id);

// The row of a paper id for a device mode: a user-defined row with a slot inside the slot
// table comes from that slot; any other row (a slot of 25 or more included) is taken as fixed.
BOOL GetPaperRow(const PaperTable& table, PAPERROW* out, SHORT id, const DRIVERDEVMODE& dm, std::string* nameStore);
// The row of a user-defined paper built from its slot (nameStore keeps the slot's name).
void SlotToPaperRow(const PaperTable& table, PAPERROW* out, const CUSTOMPAPER& slot, int position,
                    std::string* nameStore);

// A slot filled from a row (the defaults of a user-defined paper).
void PaperRowToSlot(CUSTOMPAPER* slot, const PAPERROW& row);
// dmPaperLength, dmPaperWidth (0.1 mm, swapped for a paper fed turned) and dmFormName from the
// row of dmPaperSize.
void SetPaperFields(const PaperTable& table, DRIVERDEVMODE* dm);
