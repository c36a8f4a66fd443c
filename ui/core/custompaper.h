// The custom paper dialog: one user paper slot of the device mode edited within the printer's
// limits, in millimetres or inches, with a preview of the paper.
#pragma once

#include "common/devmode.h"
#include "win/user.h"

// Dialog templates: label stocks (sheet types 1 to 3) and cards, envelopes, thick paper.
constexpr int kCustomLabelDialog = 51;
constexpr int kCustomSheetDialog = 50;

// The values the dialog edits, in the order of a unit switch.
enum CUSTOMFIELD { CF_GAP, CF_WIDTH, CF_LENGTH, CF_TOP, CF_LEFT, CF_RIGHT, CF_BOTTOM, CF_LEFT_BLANK,
                   CF_RIGHT_BLANK, CF_COUNT };

struct CUSTOMPAPERDLG {
    CUSTOMPAPER slot;     // the copy being edited
    int dialogId;         // kCustomLabelDialog or kCustomSheetDialog
    CUSTOMPAPER initial;  // as the dialog opened, with its unit
    WORD before[CF_COUNT], after[CF_COUNT];  // the size fields around the last unit switch
    WORD beforeUnit, afterUnit;
    BOOL imagesValid;
    LPCWSTR caption;   // the driver name
    LPCWSTR helpFile;
};

struct CUSTOMRANGE {
    LONG minimum, maximum;
};

// The dialog for a slot: label stocks get dialog 51, other sheet types dialog 50. A unit other
// than 1/100 inch is taken as 0.1 mm, as the driver reads it.
void InitCustomPaperDlg(CUSTOMPAPERDLG* dlg, const CUSTOMPAPER& slot, LPCWSTR caption, LPCWSTR helpFile);
// The range a value is kept in while typing, in the slot's unit.
CUSTOMRANGE CustomFieldRange(const CUSTOMPAPERDLG& dlg, CUSTOMFIELD field);
// Switches the slot to the unit (1 = 1/100 inch, 2 = 0.1 mm): an untouched value goes back
// exactly, others are converted and kept in their range.
void SwitchCustomUnit(CUSTOMPAPERDLG* dlg, WORD unit);
WORD& CustomField(CUSTOMPAPER& slot, CUSTOMFIELD field);

// Runs the dialog modally; IDOK when the checks passed (dlg->slot then holds the values).
INT_PTR EditCustomPaperSlot(HWND owner, CUSTOMPAPERDLG* dlg);

extern "C" INT_PTR CustomDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
