// CallAutoPaletteProperty: the preset editor's sheet over one preset of the 16-bit driver.
#include <cstdio>
#include <cstring>

#include "dialog_helpers.h"
#include "editorpages.h"
#include "module_state.h"
#include "presetsheet.h"

namespace {

// Each page's template under this module's control map, built once.
template <hxt::ui::DialogTemplate (*Make)(const PageMap&)>
LPCDLGTEMPLATEW PageTemplate()
{
    // Built on the first call and kept for the process, so the returned pointer stays valid for
    // every later sheet.
    static const hxt::ui::DialogTemplate t = Make(kWin95Pages);
    return t.Get();
}

struct PageOfSheet {
    LPCDLGTEMPLATEW (*indirect)();  // the template in memory; none: the dialog resource
    WORD dialog;
    DLGPROC procedure;
};

// The first three pages use templates built in memory from the module's control map; the last
// loads its dialog resource from the module.
const PageOfSheet kPages[] = {
    {PageTemplate<hxt::ui::QualityTemplate>, 20000, NzaQualityDlgProc},
    {PageTemplate<hxt::ui::EffectsTemplate>, 20001, NzaSEffectDlgProc},
    {PageTemplate<hxt::ui::ColourTemplate>, 20002, NzaConfigDlgProc},
    {nullptr, kSaveDialog, NzaSaveDlgProc},
};

}  // namespace

extern "C" {

// Returns 1 for every notification, which lets each page be created.
UINT NzaPropPageCallback(HWND, UINT, PROPSHEETPAGEA*) { return 1; }

LONG CallAutoPaletteProperty(HWND owner, APALETTE* palette, const APALETTETABLES* tables, AUTOPALETTEITEM* entry)
{
    // Works on a copy: entry is written back only when PropertySheetA returns a positive value, so
    // cancelling or failing leaves the caller's preset as it was. The context and rows live on
    // this stack frame and each page gets their address through lParam, so they are valid only
    // while the modal sheet runs.
    if (!palette || !tables || !entry)
        return 0;
    NZAPAGECONTEXT c{};
    c.tables = tables;
    c.entry = c.opening = *entry;
    // Forces a terminator at the last title byte of both copies, so the caption format below stops
    // inside the array.
    c.entry.title[sizeof c.entry.title - 1] = c.opening.title[sizeof c.opening.title - 1] = 0;
    c.palette = palette;
    c.entries = GetAPalette32(palette);
    DriverRows rows;
    LoadDriverRows(rows, *tables);
    c.rows = &rows;
    hxt::ui::AnsiToUnicode(c.caption, 128, tables->caption);
    hxt::ui::AnsiToUnicode(c.helpFile, 260, tables->helpFile);
    char caption[80];
    // snprintf cuts a long title so that the brackets and title fit in 80 bytes.
    std::snprintf(caption, sizeof caption, "[%s]", c.entry.title);
    PROPSHEETPAGEA pages[sizeof kPages / sizeof kPages[0]] = {};
    for (size_t i = 0; i < sizeof kPages / sizeof kPages[0]; ++i) {
        PROPSHEETPAGEA& p = pages[i];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USECALLBACK | (kPages[i].indirect ? PSP_DLGINDIRECT : 0);
        p.hInstance = hxt::ui9x::Module();
        if (kPages[i].indirect)
            p.pResource = kPages[i].indirect();
        else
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
