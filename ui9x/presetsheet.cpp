// CallAutoPaletteProperty: the preset editor's sheet over one preset of the 16-bit driver.
#include <cstdio>
#include <cstring>

#include "module_state.h"
#include "presetsheet.h"

namespace {

struct PageOfSheet {
    WORD dialog;
    DLGPROC procedure;
};

// The sheet's pages. The quality, special-effects and colour pages are the printer
// interface's; they join this table under the Windows 95 control map.
const PageOfSheet kPages[] = {
    {kSaveDialog, NzaSaveDlgProc},
};

}  // namespace

extern "C" {

UINT NzaPropPageCallback(HWND, UINT, PROPSHEETPAGEA*) { return 1; }

LONG CallAutoPaletteProperty(HWND owner, APALETTE* palette, const APALETTETABLES* tables, AUTOPALETTEITEM* entry)
{
    if (!palette || !tables || !entry)
        return 0;
    NZAPAGECONTEXT c{};
    c.tables = tables;
    c.entry = c.opening = *entry;
    c.entry.title[sizeof c.entry.title - 1] = c.opening.title[sizeof c.opening.title - 1] = 0;
    c.palette = palette;
    c.entries = GetAPalette32(palette);
    char caption[80];
    std::snprintf(caption, sizeof caption, "[%s]", c.entry.title);
    PROPSHEETPAGEA pages[sizeof kPages / sizeof kPages[0]] = {};
    for (size_t i = 0; i < sizeof kPages / sizeof kPages[0]; ++i) {
        PROPSHEETPAGEA& p = pages[i];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USECALLBACK;
        p.hInstance = hxt::ui9x::Module();
        p.pszTemplate = MAKEINTRESOURCEA(kPages[i].dialog);
        p.pfnDlgProc = kPages[i].procedure;
        p.lParam = LPARAM(&c);
        p.pfnCallback = NzaPropPageCallback;
    }
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE | PSH_NOAPPLYNOW;
    h.hwndParent = owner;
    h.hInstance = hxt::ui9x::Module();
    h.pszCaption = caption;
    h.nPages = sizeof kPages / sizeof kPages[0];
    h.ppsp = pages;
    if (PropertySheetA(&h) <= 0)
        return 0;
    *entry = c.entry;
    return 1;
}

}  // extern "C"
