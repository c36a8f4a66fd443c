// The About box: a dialog template built in memory and run modally.
#include <string>
#include <vector>

#include "dialog_helpers.h"

namespace hxt::ui {

namespace {

struct Template {
    std::vector<BYTE> bytes;
    void Word(uint32_t w)
    {
        bytes.push_back(BYTE(w));
        bytes.push_back(BYTE(w >> 8));
    }
    void Dword(uint32_t d)
    {
        Word(d & 0xFFFF);
        Word(d >> 16);
    }
    void Text(const std::u16string& s)
    {
        for (char16_t c : s)
            Word(c);
        Word(0);
    }
    void Align()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void Item(DWORD style, SHORT x, SHORT y, SHORT cx, SHORT cy, WORD id, WORD cls, const std::u16string& text)
    {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x)), Word(WORD(y)), Word(WORD(cx)), Word(WORD(cy));
        Word(id);
        Word(0xFFFF);
        Word(cls);
        Text(text);
        Word(0);
    }
};

constexpr WORD kButton = 0x80, kStatic = 0x82;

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
    const SHORT rows[] = {118, 134, 150, 160, 170, 184};
    Template t;
    t.Dword(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    t.Dword(0);
    t.Word(2 + 6);  // the button, the picture and the text lines
    t.Word(0), t.Word(0), t.Word(252), t.Word(222);
    t.Word(0);  // no menu
    t.Word(0);  // the dialog class
    t.Text(String(31103));
    t.Word(WORD(points));
    t.Text(String(31105));
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 200, 50, 14, IDOK, kButton, u"OK");
    t.Item(SS_BITMAP, 6, 4, 240, 104, 2000, kStatic, u"IDB_ABOUT");
    for (int i = 0; i < 6; ++i)
        t.Item(SS_LEFT | SS_NOPREFIX, 6, rows[i], 240, 10, WORD(0xFFFF), kStatic, lines[i]);
    return DialogBoxIndirectParamW(HelperModule(), reinterpret_cast<LPCDLGTEMPLATEW>(t.bytes.data()), owner,
                                   AboutDlgProc, 0);
}

}  // namespace hxt::ui

extern "C" INT_PTR AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        hxt::ui::LoadStaticBitmap(dialog, 2000, MAKEINTRESOURCEW(1000));
        WCHAR caption[256];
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
