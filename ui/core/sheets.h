// What the document and device sheets share: the sheet descriptor of one option tree, built
// from rows of item templates, the paper list of the open, and the page set's header and end.
#pragma once

#include "uistate.h"
#include "win/cpsui.h"

// A tree filler: without buffers it counts the items (its result) and the option types
// (*typeCount); with them it fills both, taking option parameters from the state's heap.
// 0 when it cannot.
using TREEFILLER = WORD (*)(UISTATE* state, OPTITEM* items, OPTTYPE* types, WORD* typeCount);

constexpr WORD kTreeRowEnd = 0xDEAD;    // ends a row's (text, icon) pairs
constexpr WORD kPaperOptions = 0xFFFF;  // option count: one option per paper of the paper list
constexpr int kTreeRowPairs = 4;

// One item template: name (string id), level, DMPubID, item code (the item's UserData), help
// index, option count, option type, then (text id, icon id) pairs ended by kTreeRowEnd.
struct TREEROW {
    WORD name;
    BYTE level;
    BYTE dmPubId;
    WORD code;
    WORD help;
    WORD optionCount;  // 0 for a header
    BYTE type;
    BYTE flags;        // TRF_*
    WORD pairs[kTreeRowPairs * 2 + 1];
};
constexpr BYTE TRF_EXPANDED = 0x01;        // a header shown open
constexpr BYTE TRF_COLLAPSED = 0x02;       // an item shown closed
constexpr BYTE TRF_EXTENDED_ONLY = 0x04;   // only in the hidden extended mode
constexpr BYTE TRF_NO_GROUPBOX_NAME = 0x08;

// The rows' items and option types (the extended-only ones when the state's extended mode is
// on). Without buffers: the counts.
WORD FillTreeRows(UISTATE* state, const TREEROW* rows, size_t rowCount, OPTITEM* items, OPTTYPE* types,
                  WORD* typeCount);

// The descriptor of one option tree (page kind: CPSUI_PDLGPAGE_PRINTERPROP or
// CPSUI_PDLGPAGE_TREEVIEWONLY); builds the paper list and loads the preset list first. None
// when memory runs out or the filler fails.
COMPROPSHEETUI* BuildSheetDescriptor(UISTATE* state, PDLGPAGE kind, TREEFILLER filler);

// The module whose resources the sheets name: the interface's own, else the program's (the
// interface's code linked into a program).
HINSTANCE SheetModule();

// The item of a code in the state's tree; none when it has none.
OPTITEM* TreeItem(UISTATE* state, WORD code);

// The page set's header: no Apply button, the title as the sheet's caption, the sheet's icon.
// -1 without a header to fill.
LONG FillSheetHeader(PROPSHEETUI_INFO_HEADER* header, LPWSTR title);

// DestroyUiState; when the preset list could not be saved the user is told (message
// kPresetsNotSaved, the driver name as caption) and the result is FALSE.
constexpr UINT kPresetsNotSaved = 30011;
BOOL ReleaseUiState(UISTATE* state);

// The page set's end: the open's state is released and the page set holds none; -1 when the
// preset list could not be saved.
LONG DestroySheet(PPROPSHEETUI_INFO info, UISTATE* state);
