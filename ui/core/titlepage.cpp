// The preset editor's title page: the preset's title, its icon and its description.
#include <algorithm>

#include "dialog_helpers.h"
#include "editorpages.h"
#include "preseteditor.h"
#include "win/wingdi.h"

namespace hxt::ui {

namespace {

// The description field keeps 255 characters and its terminator: the edit takes no more.
constexpr int kTitleChars = 32, kTitleRead = 64, kDescriptionChars = 255;
// Icon list layout: columns 60 pixels wide, owner-drawn items 90 pixels high, and each icon drawn
// 5 pixels below its item's top.
constexpr int kColumnWidth = 60, kIconItemHeight = 90, kIconTop = 5;

void FillTitle(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& t = map.title;
    WCHAR text[kDescriptionChars + 1];
    // The title uses at most kTitleRead + 1 = 65 characters of the shared buffer. The description
    // reuses the buffer with all 256.
    AnsiToUnicode(text, kTitleRead + 1, entry.title);
    SetPageText(map, page, t.title, text);
    AnsiToUnicode(text, kDescriptionChars + 1, entry.description);
    SetPageText(map, page, t.description, text);
    // The row comes from PresetIconIndex(entry.id). Rows were added one per icon id, from
    // kFirstPresetIcon upward, at WM_INITDIALOG.
    SendDlgItemMessageW(page, t.icons, LB_SETCURSEL, WPARAM(PresetIconIndex(entry.id)), 0);
}

void ReadTitle(const PageMap& map, HWND page, AUTOPALETTEITEM& entry)
{
    const auto& t = map.title;
    std::u16string title = PageText(map, page, t.title, kTitleRead);
    std::u16string description = PageText(map, page, t.description, kDescriptionChars);
    LRESULT row = SendDlgItemMessageW(page, t.icons, LB_GETCURSEL, 0, 0);
    // Each row's item data is its icon id. With no selection, LB_GETCURSEL is negative and
    // kFirstPresetIcon is used.
    LONG icon = row >= 0 ? LONG(SendDlgItemMessageW(page, t.icons, LB_GETITEMDATA, WPARAM(row), 0)) : kFirstPresetIcon;
    // ReadTitleFields stores the two texts and the icon id into the entry.
    ReadTitleFields(entry, title.c_str(), description.c_str(), icon);
}

void DrawIconItem(const DRAWITEMSTRUCT& d)
{
    // The background uses the highlight or window colour depending on selection, and the icon is
    // then centred across the item.
    bool selected = d.itemState & ODS_SELECTED;
    FillRect(d.hDC, &d.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(d.hDC, TRANSPARENT);
    // The icon id is the row's item data. Each paint loads and destroys its own copy, so nothing
    // is held between paints.
    if (HICON icon = LoadIconW(HelperModule(), MAKEINTRESOURCEW(d.itemData))) {
        // Example: an item from 0 to 60 with a 32-pixel icon gives x = (0 + 60 - 32) / 2 = 14.
        int x = (d.rcItem.left + d.rcItem.right - GetSystemMetrics(SM_CXICON)) / 2;
        DrawIcon(d.hDC, x, d.rcItem.top + kIconTop, icon);
        DestroyIcon(icon);
    }
    // The focus rectangle is drawn last so it sits over the fill and the icon.
    if (d.itemState & ODS_FOCUS)
        DrawFocusRect(d.hDC, &d.rcItem);
}

UINT OtherItemHeight(HWND page)
{
    LOGFONTW font{};
    if (auto f = reinterpret_cast<HFONT>(SendMessageW(page, WM_GETFONT, 0, 0)))
        GetObjectW(f, sizeof font, &font);
    // LOGFONT heights may be negative or positive, and only the magnitude is used. Without a font
    // the height stays 0.
    int fontHeight = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    // Example: a height of 16 with 32-pixel icons gives max(12, 16) = 16.
    return UINT(std::max(fontHeight * 3 / 4, GetSystemMetrics(SM_CYICON) / 2));
}

}  // namespace

DialogTemplate TitleTemplate(const PageMap& map)
{
    const auto& t = map.title;
    DialogTemplate d;
    d.Header(WS_CHILD | DS_CONTROL | DS_SETFONT, 252, 218, u"Personnaliser", 8, u"MS Shell Dlg");
    d.Item(SS_LEFT, 8, 10, 40, 10, 0xFFFF, kStaticClass, u"&Titre :");
    d.Item(ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 8, 194, 12, t.title, kEditClass, u"");
    d.Item(SS_ETCHEDHORZ, 8, 26, 236, 2, 1004, kStaticClass, u"");
    d.Item(SS_LEFT, 8, 32, 120, 10, 0xFFFF, kStaticClass, u"Sélect&ion d'icône :");
    // Owner-drawn and multi-column: WM_MEASUREITEM sets the row height and WM_DRAWITEM paints each
    // icon.
    d.Item(LBS_OWNERDRAWFIXED | LBS_MULTICOLUMN | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_HSCROLL | WS_BORDER |
               WS_TABSTOP,
           8, 44, 236, 72, t.icons, kListBoxClass, u"");
    d.Item(SS_LEFT, 8, 122, 120, 10, 0xFFFF, kStaticClass, u"D&escription :");
    d.Item(ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 8, 134,
           236, 58, t.description, kEditClass, u"");
    d.Item(BS_PUSHBUTTON | WS_TABSTOP, 170, 198, 74, 14, map.restore, kButtonClass, u"Valeurs par &défaut");
    return d;
}

INT_PTR TitlePage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto& t = map.title;
    if (message == WM_MEASUREITEM) {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // This is sent while the controls are being created, before WM_INITDIALOG, so it is
        // answered without an edited entry.
        m->itemHeight = m->CtlID == t.icons ? kIconItemHeight : OtherItemHeight(page);
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Draws for other controls, for an empty list (itemID -1) and for other actions are left
        // to default handling.
        if (d->CtlID != t.icons || d->itemID == UINT(-1) ||
            !(d->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)))
            return FALSE;
        DrawIconItem(*d);
        return TRUE;
    }
    if (message == WM_INITDIALOG) {
        // The 3 matches the 3 passed to apply at PSN_APPLY.
        map.host->start(page, lParam, 3);
        // Typing is capped at 32 title characters and 255 description characters.
        SendDlgItemMessageW(page, t.title, EM_LIMITTEXT, kTitleChars, 0);
        SendDlgItemMessageW(page, t.description, EM_LIMITTEXT, kDescriptionChars, 0);
        // Both are stored in the ANSI code page.
        KeepEditToAnsi(page, t.title);
        KeepEditToAnsi(page, t.description);
        SendDlgItemMessageW(page, t.icons, LB_SETCOLUMNWIDTH, kColumnWidth, 0);
        // Without LBS_HASSTRINGS, LB_ADDSTRING stores lParam as the row's item data, so each row
        // holds its icon id.
        for (int id = kFirstPresetIcon; id <= kLastPresetIcon; ++id)
            SendDlgItemMessageW(page, t.icons, LB_ADDSTRING, 0, LPARAM(id));
        if (PageEdit e; PageEditOf(map, page, &e))
            FillTitle(map, page, *e.entry);
        return TRUE;
    }
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return PageHelp(map, page, message, wParam, lParam, TitleHelp(map));
    PageEdit e;
    if (!PageEditOf(map, page, &e))
        return FALSE;
    AUTOPALETTEITEM& entry = *e.entry;
    // Restore copies the id, title and description from the entry as the editor opened it,
    // including the whole arrays.
    if (message == WM_COMMAND && LOWORD(wParam) == map.restore) {
        const AUTOPALETTEITEM& o = *e.opening;
        entry.id = o.id;
        std::copy(std::begin(o.title), std::end(o.title), entry.title);
        std::copy(std::begin(o.description), std::end(o.description), entry.description);
        FillTitle(map, page, entry);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        // Leaving the page and applying both copy the controls into the entry, so later pages and
        // the apply see the edits.
        if (code == PSN_KILLACTIVE || code == PSN_APPLY)
            ReadTitle(map, page, entry);
        if (code == PSN_APPLY)
            return map.host->apply(page, 3);
        // A result of 0 lets the page be activated, left or reset without objection.
        if (code == PSN_SETACTIVE || code == PSN_KILLACTIVE || code == PSN_RESET) {
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace hxt::ui
