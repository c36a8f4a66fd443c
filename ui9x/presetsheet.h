// The preset editor of the 16-bit driver: its sheet over one preset and the saved-settings
// page that manages the stored presets.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "apalette.h"
#include "pagemap.h"
#include "win/commctrl.h"
#include "win/types.h"
#include "win/user.h"

#pragma pack(push, 1)
// An option row of the driver's tables; a negative code ends a table.
struct OPTIONROW16 {
    SHORT code;
    DWORD name;    // string id below 0x10000, else a 16:16 far pointer to ANSI text
    DWORD bitmap;  // bitmap id
    WORD notRead;
};
#pragma pack(pop)
static_assert(sizeof(OPTIONROW16) == 12);
static_assert(offsetof(OPTIONROW16, name) == 2);
static_assert(offsetof(OPTIONROW16, bitmap) == 6);

// The option tables the driver hands in, with the preset icons and its texts. It holds
// pointers and never leaves the process.
struct APALETTETABLES {
    BYTE notRead[8];
    const OPTIONROW16* media;
    const OPTIONROW16* matching;
    const OPTIONROW16* profile;
    const OPTIONROW16* imageEffect;
    const OPTIONROW16* monoColor;
    DWORD stringModule;  // handed to the text lookup, not used by it
    WORD firstIcon, lastIcon;
    LPCSTR caption;   // of every message box
    LPCSTR helpFile;
};

// The driver's tables as the pages show them, with the far names copied.
struct DriverRows {
    std::vector<OPTIONROW> media, matching, profile, imageEffect, monoColor, gamma;
    std::deque<std::string> names;
    PageTables tables;
};
void LoadDriverRows(DriverRows& rows, const APALETTETABLES& tables);

// One call of CallAutoPaletteProperty, on its stack.
struct NZAPAGECONTEXT {
    const APALETTETABLES* tables;
    const DriverRows* rows;
    WCHAR caption[128];   // the tables' caption and help file, for the pages' messages and help
    WCHAR helpFile[260];
    AUTOPALETTEITEM entry;    // the working entry
    AUTOPALETTEITEM opening;  // as it was when the sheet opened
    APALETTE* palette;
    AUTOPALETTEITEM* entries;
    HWND pages[4];  // quality, effects, colour, saved settings
    HBITMAP pictures[2];
    // Drag state of the saved-settings page.
    BOOL dragging;
    LONG hotspotX, hotspotY;
    int dragFrom, dragFromAgain;
    HIMAGELIST dragImage;
    BOOL dropAllowed;
    HIMAGELIST icons;  // the list view's
};

// The page context a page of the sheet keeps in its user data; none before its start.
inline NZAPAGECONTEXT* PageContextOf(HWND page)
{
    return reinterpret_cast<NZAPAGECONTEXT*>(GetWindowLongPtrA(page, DWLP_USER));
}

// Dialog and control ids of the saved-settings page.
enum : WORD {
    kSaveDialog = 20003,
    kSavedList = 20061,
    kSaveTitle = 11404,
    kIconList = 20065,
    kSaveDescription = 20066,
    kSaveButton = 20067,
    kDeleteButton = 20068,
    kSaveAsButton = 20069,
    kOpenButton = 20070,
    kRefreshCommand = 11600,
};

// Timer procedure of the drag scroll: the list scrolls sideways near its edges.
void DragScrollTimerProc(HWND list, UINT message, UINT_PTR id, DWORD time);

extern "C" {
// 1 when the user closed the sheet with OK (the entry holds the edited preset), else 0.
LONG CallAutoPaletteProperty(HWND owner, APALETTE* palette, const APALETTETABLES* tables, AUTOPALETTEITEM* entry);
INT_PTR NzaSaveDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
UINT NzaPropPageCallback(HWND window, UINT message, PROPSHEETPAGEA* page);
}
