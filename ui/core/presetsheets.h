// The preset pages: "Palette automatique" of the document sheet (dialog 10) and "Paramètres
// enregistrés" of the device sheet (dialog 20), the preset editor they open (hosted in the
// common property sheet, or stand-alone), and the list's drag and drop.
#pragma once

#include "preseteditor.h"
#include "uistate.h"
#include "win/cpsui.h"

constexpr int kDocumentPresetDialog = 10;
constexpr int kDevicePresetDialog = 20;
constexpr int kPresetList = 10300;
constexpr int kDragScrollTimer = 1000;
constexpr UINT kDragScrollPeriod = 500;
constexpr DWORD kEditorNoChange = 0x20;  // EditPreset flags: the user may not change settings

// The hosted editor's parameter.
struct PRESETSHEETPARAM {
    WORD size;
    HANDLE printer;
    LPCWSTR title;
    PRESETEDITBLOCK* block;
    DWORD reserved;
    DWORD flags;
};

// Adds the document sheet's preset page (first page result) or the device sheet's saved-settings
// page through the state's sheet service; the page handle, 0 when it could not be added.
LONG_PTR AddDocumentPresetPage(UISTATE* state);
LONG_PTR AddDevicePresetPage(UISTATE* state);

// 1 when the user closed the editor with OK, 2 otherwise (standAlone 0: the hosted editor,
// whose edit comes back into block on OK; standAlone 1: the stand-alone sheet, whose edit
// reaches the preset list).
int EditPreset(HWND owner, HANDLE printer, LPCWSTR title, PRESETEDITBLOCK* block, DWORD flags, int standAlone);
// The stand-alone editor sheet: non-zero when PropertySheetW reports a change.
INT_PTR RunEditorSheet(HWND owner, LPCWSTR title, UISTATE* editor);

// The list position a dragged item lands on, from its neighbours after the move (-1: none).
LONG DropTarget(LONG left, LONG right, LONG from, LONG last);
// The scroll of the drag timer for a cursor inside the list's rectangle.
POINT DragScrollStep(const RECT& list, POINT cursor);

extern "C" {
LONG PaletteSheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam);
INT_PTR AutoPaletteDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DeviceAutoPaletteDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void DragScrollTimerProc(HWND list, UINT message, UINT_PTR id, DWORD time);
}
