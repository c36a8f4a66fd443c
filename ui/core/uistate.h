// The state of one open of the interface (a set of sheets, or one device-mode call without
// sheets), on a private heap of its own.
#pragma once

#include "common/devmode.h"
#include "common/printerdata.h"
#include "custompaper.h"
#include "presets.h"
#include "win/cpsui.h"
#include "win/types.h"

constexpr DWORD kUiHeapInitial = 8192;

// A picture button of the utility page: the image it showed before, its two bitmaps and the
// pressed state last shown.
struct UTILITYBUTTON {
    HANDLE previous;
    HBITMAP normal, pressed;
    DWORD pressedState;
};
constexpr int kUtilityButtons = 11;

struct UISTATE {
    UISTATE* self;
    HWND sheetWindow;
    BOOL mayChange;
    HANDLE printer;
    HANDLE heap;
    PFNCOMPROPSHEET sheetService;
    HANDLE sheetHandle;
    LPWSTR printerName, driverName, portName;  // one heap block
    LPWSTR helpFile;
    PRINTERPROPERTIES properties;
    DRIVERDEVMODE devMode;
    LONG_PTR pageResults[4];  // sheets: their pages; the preset editor: its four pages
    BOOL extendedMode;
    PRESETLIST* presets;
    UISTATE* selfAgain;
    // The preset editor's own fields.
    AUTOPALETTEITEM editEntry;
    AUTOPALETTEITEM originalEntry;
    PRESETLIST* editPresets;
    AUTOPALETTEITEM* editEntries;
    BOOL hostedEdit;
    BOOL entryStored;
    // The sheets' fields: the option tree handed to the sheet, the paper list and the custom
    // paper dialog's record.
    COMPROPSHEETUI* sheet;
    WORD paperCount;
    WCHAR (*paperNames)[64];
    WORD* paperIds;
    WORD* paperZero;
    CUSTOMPAPERDLG customPaper;
    // The preset list's drag.
    DWORD dragging;
    HIMAGELIST dragImage;
    WORD dragFrom, dragFromAgain;
    LONG dragHotspot[2];
    DWORD dropAllowed;
    // The utility page and the head-shading fetch.
    UTILITYBUTTON utilityButtons[kUtilityButtons];
    WCHAR hsHost[64];
    BOOL hsNetwork;
    BOOL hsSuccess;
    HWND hsCancel;
};

// The registry value that turns the hidden extended mode on, and the text it must hold.
constexpr char16_t kExtendedModeValue[] = u"ZGP Mmdkc Kgjblvv";
constexpr char16_t kExtendedModeText[] = u"CDZ Bzegc";

// A new state for the printer with the input device mode merged over its own; none when the
// heap, the record or the printer's PRINTER_INFO_2 cannot be had.
UISTATE* CreateUiState(HANDLE printer, const DEVMODEW* input);
// Saves a loaded preset list that this open changed and destroys the heap. FALSE when the
// list changed and saving it failed (the list is freed either way).
BOOL DestroyUiState(UISTATE* state);
// True when both self pointers point to the record.
bool ValidUiState(const UISTATE* state);

// The driver's help file, else the driver folder's "hxt_ntui.hlp", on the heap; none when both fail.
LPWSTR GetHelpFilePath(HANDLE printer, HANDLE heap);
// CommonPropertySheetUIW of compstui.dll, loaded for this call; -1 when it is missing.
LONG CallCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, LPDWORD result);
