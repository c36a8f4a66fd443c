// The document property sheet: the preset page and the "Mise en page" option tree over the
// open's working device mode, and the device-mode calls without sheets.
#pragma once

#include "uistate.h"
#include "win/cpsui.h"
#include "win/winddiui.h"

// Item codes of the document tree (each item's UserData).
enum DOCUMENTITEM : WORD {
    DI_PAPER_HEADER = 21, DI_COPIES = 22, DI_PAPER = 23, DI_ORIENTATION = 24, DI_ROTATE = 25, DI_ZOOM = 26,
    DI_ZOOM_PERCENT = 27, DI_CUTTER = 28, DI_CUT_INTERVAL = 29, DI_OVERLAY = 31, DI_OVERLAY_LOGIC = 32,
    DI_EXTENSION = 33, DI_RASTER = 34,
};

constexpr LONG kDevModeBytes = sizeof(DRIVERDEVMODE);  // 3284

WORD FillDocumentTree(UISTATE* state, OPTITEM* items, OPTTYPE* types, WORD* typeCount);
// The items' choices into the working device mode.
void ApplyDocumentItems(UISTATE* state, OPTITEM* items, WORD count);
// Enabling and icons of the items after the device mode changed; TRUE when an item of the
// codes 22 to 32 was visited.
BOOL RefreshDocumentItems(UISTATE* state, OPTITEM* items, WORD count);

extern "C" {
LONG DocumentTreeCallback(PCPSUICBPARAM param);
LONG EditCustomPaper(PCPSUICBPARAM param);
LONG DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
LONG DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW out, PDEVMODEW in, DWORD mode);
LONG DrvAdvancedDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW out, PDEVMODEW in);
}
