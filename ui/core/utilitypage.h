// The device sheet's utility page (dialog 21) and the dialogs that set a command's values
// before it is sent: power-save delay (60), cutter positions (61), nozzle alignment (62).
#pragma once

#include "uistate.h"
#include "utility.h"
#include "win/user.h"

constexpr int kUtilityDialog = 21, kPowerSaveDialog = 60, kCutterDialog = 61, kNozzleDialog = 62;

// The parameter of dialogs 60 to 62: the rows being edited (a row copy or a list's working
// copy) and, for dialog 61, the display unit (2 millimetres, 1 inches).
struct UTILITYDLGPARAM {
    LPCWSTR caption;
    LPCWSTR helpFile;
    PJLCOMMAND* rows;
    DWORD unit;
};

namespace hxt::ui {
// WM_HELP and WM_CONTEXTMENU with a dialog's (control, context) pairs ended by (0, 0).
INT_PTR DialogHelp(UINT message, WPARAM wParam, LPARAM lParam, LPCWSTR helpFile, const DWORD* pairs);
}  // namespace hxt::ui

extern "C" {
// The page's parameter is its PROPSHEETPAGEW, whose lParam is the UISTATE.
INT_PTR UtilityDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR SetoffDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CutterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR RegisterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
