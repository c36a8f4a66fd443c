// The About box: a dialog template built in memory and run modally.
#include <string>

#include "dialog_helpers.h"
#include "dialog_template.h"

namespace hxt::ui {

namespace {

// Loads a string from the helper module into a 256-character buffer; a missing id or a failed load
// gives an empty string rather than a negative length.
std::u16string String(UINT id)
{
    WCHAR buf[256];
    int n = LoadStringW(HelperModule(), id, buf, 256);
    return std::u16string(buf, size_t(n > 0 ? n : 0));
}

}  // namespace

INT_PTR ShowAboutBox(HWND owner, LPCWSTR driverName)
{
    std::u16string name = driverName ? driverName : u"";
    BOOL junk = FALSE;
    // The string is read as the font's point size; text that is not a number, or one outside 1 to
    // 72, falls back to 8 points, so a bad resource cannot leave the template without a usable
    // font.
    LONG points = ParseInteger(String(31104).c_str(), &junk);
    if (points <= 0 || points > 72)
        points = 8;
    WCHAR version[64];
    wsprintfW(version, u"Version %s", String(31101).c_str());
    const std::u16string lines[] = {
        name + u" DRIVER for Windows NT",
        version,
        u"Pilote d'impression pour imprimantes couleur d'étiquettes à 600 ppp.",
        u"Interface d'impression, gestion des palettes et fonds de page.",
        u"Tous droits réservés.",
        u"Toute reproduction ou diffusion non autorisée est interdite.",
    };
    // Vertical positions, in dialog units, of the six text lines; the first sits below the
    // 104-unit bitmap that starts at 4.
    const SHORT rows[] = {118, 134, 150, 160, 170, 184};
    DialogTemplate t;
    t.Header(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 252, 222, String(31103), WORD(points),
             String(31105));
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 200, 50, 14, IDOK, kButtonClass, u"OK");
    // Control 2000 is the picture: AboutDlgProc loads its bitmap in WM_INITDIALOG and deletes it
    // in WM_DESTROY.
    t.Item(SS_BITMAP, 6, 4, 240, 104, 2000, kStaticClass, u"IDB_ABOUT");
    for (int i = 0; i < 6; ++i)
        t.Item(SS_LEFT | SS_NOPREFIX, 6, rows[i], 240, 10, WORD(0xFFFF), kStaticClass, lines[i]);
    return DialogBoxIndirectParamW(HelperModule(), t.Get(), owner, AboutDlgProc, 0);
}

}  // namespace hxt::ui

extern "C" INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        hxt::ui::LoadStaticBitmap(dialog, 2000, MAKEINTRESOURCEW(1000));
        WCHAR caption[256];
        // The caption from the template is set again from the same string, and only when that
        // string loads.
        if (LoadStringW(hxt::ui::HelperModule(), 31103, caption, 256) > 0)
            SetWindowTextW(dialog, caption);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // The bitmap the picture holds goes with the box.
        if (auto bm = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, 2000, STM_SETIMAGE, IMAGE_BITMAP, 0)))
            DeleteObject(bm);
        return FALSE;
    default: return FALSE;
    }
}
