// The preset editor's colour-adjustment page: the four ink adjustments with their scroll bars,
// their common offset on a trackbar, the colour-matching method, the input profile and gamma.
// The typed values are checked when the page is left.
#include <string>

#include "dialog_helpers.h"
#include "editorpages.h"

namespace hxt::ui {

namespace {

// Bounds shared by the four ink adjustments and the intensity. FillColour gives both the scroll
// bars and the trackbar this range, Clamp forces stored values into it, and CheckRanges refuses to
// leave the page while an edit holds a value outside it.
constexpr int kLowest = -50, kHighest = 50;
constexpr int kOffset = 4;     // the intensity after the four inks
// A matching code of 3 turns off the input-profile label and list in EnableColour, even when the
// rest of the page is enabled.
constexpr WORD kNoMatching = 3;

// Maps an index to a member: 0 to 3 are the four inks and kOffset is the intensity. k must lie in
// 0..kOffset. A reference comes back, so callers read and write through it, and a const entry
// yields const references.
template <typename Entry>
auto& Field(Entry& entry, int k)
{
    decltype(&entry.adjust1) fields[] = {&entry.adjust1, &entry.adjust2, &entry.adjust3, &entry.adjust4,
                                         &entry.adjustOffset};
    return *fields[k];
}

// The intensity has its own edit id, while the inks index the edits array. Every loop over all
// five adjustments runs k up to and including kOffset.
WORD EditOf(const PageMap& map, int k) { return k == kOffset ? map.colour.offsetEdit : map.colour.edits[k]; }

// The adjustment an edit box or scroll bar belongs to; -1 for none.
int AdjustmentOf(const PageMap& map, int id, bool bar)
{
    // Each of the five adjustments is tried in order, and the first whose bar id (when bar is
    // true) or edit id matches wins.
    for (int k = 0; k <= kOffset; ++k)
        if (id == (bar ? (k == kOffset ? map.colour.offsetBar : map.colour.bars[k]) : EditOf(map, k)))
            return k;
    return -1;
}

// Forces a value into kLowest..kHighest. For example, 73 becomes 50, -60 becomes -50 and 12 stays
// 12.
int Clamp(LONG v) { return v < kLowest ? kLowest : v > kHighest ? kHighest : int(v); }

void ShowNumber(const PageMap& map, HWND page, int id, int value)
{
    // Sixteen characters hold any int in decimal, sign included.
    WCHAR text[16];
    wsprintfW(text, u"%d", value);
    SetPageText(map, page, id, text);
}

// Moves the scroll bar (or the intensity's trackbar) of an adjustment.
void MoveBar(const PageMap& map, HWND page, int k, int value)
{
    if (k == kOffset)
        SendDlgItemMessageW(page, map.colour.offsetBar, TBM_SETPOS, TRUE, value);
    else
        SetScrollPos(GetDlgItem(page, map.colour.bars[k]), SB_CTL, value, TRUE);
}

void EnableColour(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& c = map.colour;
    // With no checkbox on the page (id 0) the adjustments are always enabled. With one, they are
    // enabled only while colorSetting3 is 1, which FillColour shows as the box unchecked.
    BOOL on = !(c.colorSetting && entry.colorSetting3 != 1);
    for (int k = 0; k < 4; ++k)
        for (int id : {c.labels[k], c.edits[k], c.bars[k]})
            EnableWindow(GetDlgItem(page, id), on);
    for (int id : {c.matchingLabel, c.matching, c.gammaLabel, c.gamma, c.offsetLabel, c.offsetEdit, c.offsetBar})
        EnableWindow(GetDlgItem(page, id), on);
    // The profile needs both the page enabled and a matching method other than kNoMatching.
    BOOL profile = on && entry.matching != kNoMatching;
    EnableWindow(GetDlgItem(page, c.profileLabel), profile);
    EnableWindow(GetDlgItem(page, c.profile), profile);
}

void FillColour(const PageMap& map, HWND page, AUTOPALETTEITEM& entry)
{
    const auto& c = map.colour;
    PageTables t = map.host->tables(page);
    for (int k = 0; k < 4; ++k) {
        HWND bar = GetDlgItem(page, c.bars[k]);
        // The range is set before the position so the new position is not clipped to an older
        // range. Only the SetScrollPos call that follows redraws.
        SetScrollRange(bar, SB_CTL, kLowest, kHighest, FALSE);
        SetScrollPos(bar, SB_CTL, Field(entry, k), TRUE);
        // Three characters fit every value in range, "-50" included.
        SendDlgItemMessageW(page, c.edits[k], EM_LIMITTEXT, 3, 0);
        ShowNumber(map, page, c.edits[k], Field(entry, k));
    }
    FillList(map, page, c.matching, *t.matching, OptionRowOfCode(*t.matching, entry.matching), 64);
    FillList(map, page, c.profile, *t.profile, OptionRowOfCode(*t.profile, entry.inputSource), 64);
    FillList(map, page, c.gamma, *t.gamma, OptionRowOfCode(*t.gamma, entry.gamma), 64);
    // The trackbar gets the same range as the scroll bars and a page step of 5, as Scrolled uses
    // for its bars. The selection covers the whole range.
    SendDlgItemMessageW(page, c.offsetBar, TBM_SETRANGE, TRUE, MAKELPARAM(kLowest, kHighest));
    SendDlgItemMessageW(page, c.offsetBar, TBM_SETPAGESIZE, 0, 5);
    SendDlgItemMessageW(page, c.offsetBar, TBM_SETSEL, TRUE, MAKELPARAM(kLowest, kHighest));
    SendDlgItemMessageW(page, c.offsetBar, TBM_SETPOS, TRUE, entry.adjustOffset);
    SendDlgItemMessageW(page, c.offsetEdit, EM_LIMITTEXT, 3, 0);
    ShowNumber(map, page, c.offsetEdit, entry.adjustOffset);
    // colorSetting is nonzero only when the page has the checkbox, which ColourTemplate creates
    // under the same test.
    if (c.colorSetting)
        CheckDlgButton(page, c.colorSetting, entry.colorSetting3 != 1 ? BST_CHECKED : BST_UNCHECKED);
    EnableColour(map, page, entry);
}

void SetIcon(HWND page, int id, HICON icon)
{
    // STM_SETIMAGE hands back the icon it held, and it is destroyed here. Because of this,
    // replacing an icon at WM_INITDIALOG, or clearing it with nullptr at WM_DESTROY, frees the one
    // loaded before.
    if (auto old = reinterpret_cast<HICON>(
            SendDlgItemMessageW(page, id, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon))))
        DestroyIcon(old);
}

// A scroll bar moved: the edit box takes the new value, its change notification stores it.
void Scrolled(const PageMap& map, HWND page, AUTOPALETTEITEM& entry, int k, WPARAM wParam)
{
    // Arrows and page clicks step from the stored value, not from the bar's own position.
    int value = Field(entry, k);
    switch (LOWORD(wParam)) {
    case SB_LINELEFT: value -= 1; break;
    case SB_LINERIGHT: value += 1; break;
    case SB_PAGELEFT: value -= 5; break;
    case SB_PAGERIGHT: value += 5; break;
    case SB_THUMBPOSITION:
    // The thumb position arrives as a 16-bit word, and SHORT keeps it signed. For example, -20
    // arrives as 0xFFEC and comes back as -20.
    case SB_THUMBTRACK: value = SHORT(HIWORD(wParam)); break;
    default: break;
    }
    // For example, with 48 stored, a page-right gives 53, which is clamped to 50.
    value = Clamp(value);
    SetScrollPos(GetDlgItem(page, map.colour.bars[k]), SB_CTL, value, TRUE);
    // The edit is written only when the value differs, so an unchanged value raises no change
    // notification and nothing is stored.
    if (value != Field(entry, k))
        ShowNumber(map, page, map.colour.edits[k], value);
}

void OffsetMoved(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry, UINT code)
{
    // Only steps, drags and the end of a drag are handled. All other trackbar notifications leave
    // the page alone.
    if (code != TB_LINEUP && code != TB_LINEDOWN && code != TB_PAGEUP && code != TB_PAGEDOWN &&
        code != TB_THUMBTRACK && code != TB_ENDTRACK)
        return;
    const auto& c = map.colour;
    int pos = int(SendDlgItemMessageW(page, c.offsetBar, TBM_GETPOS, 0, 0));
    // The position read back is forced into range, and the trackbar is moved to match, before the
    // edit is rewritten.
    if (Clamp(pos) != pos) {
        pos = Clamp(pos);
        SendDlgItemMessageW(page, c.offsetBar, TBM_SETPOS, TRUE, pos);
    }
    // As with the scroll bars, the edit's EN_CHANGE then runs Typed, which stores the value.
    if (pos != entry.adjustOffset)
        ShowNumber(map, page, c.offsetEdit, pos);
}

void Typed(const PageMap& map, HWND page, AUTOPALETTEITEM& entry, int k)
{
    int id = EditOf(map, k);
    std::u16string text = PageText(map, page, id, 15);
    // An emptied edit is left as it is while typing. EN_KILLFOCUS puts the stored value back if it
    // is still empty when the focus leaves.
    if (text.empty())
        return;
    // Text starting with a space or tab is replaced by the stored value. That rewrite raises
    // EN_CHANGE again, this time with plain digits.
    if (text[0] == u' ' || text[0] == u'\t') {
        ShowNumber(map, page, id, Field(entry, k));
        return;
    }
    BOOL junk = FALSE;
    // The text is parsed with 0 decimals. junk reports text that is more than a number.
    LONG number = ParseFixedPoint(text.c_str(), 0, &junk);
    if (junk) {
        ShowNumber(map, page, id, int(number));  // the number alone; its own change stores it
        return;
    }
    // A typed value outside the range is stored clamped, but the edit keeps what was typed. For
    // example, typing 80 stores 50 while the edit still shows 80, and CheckRanges catches it when
    // the page is left.
    int value = Clamp(number);
    if (value != Field(entry, k)) {
        Field(entry, k) = SHORT(value);
        // Only the bar moves here. The edit already holds the text.
        MoveBar(map, page, k, value);
    }
}

// PSN_KILLACTIVE: the first edit box that holds no number in range is reported and keeps the page.
bool CheckRanges(const PageMap& map, HWND page, const PageEdit& e)
{
    // The edits are checked in order: the four inks first, then the intensity.
    for (int k = 0; k <= kOffset; ++k) {
        BOOL number = FALSE;
        // The edit's own text is read, not the stored value, because typing clamps what is stored.
        // An empty or non-numeric edit sets number to FALSE.
        int value = int(GetDlgItemInt(page, EditOf(map, k), &number, TRUE));
        if (!number || value < kLowest || value > kHighest) {
            ShowRangeWarning(page, HelperModule(), e.caption, EditOf(map, k), map.colour.rangeMessage,
                             map.colour.names[k], kLowest, kHighest, 0);
            return false;
        }
    }
    return true;
}

}  // namespace

// The layout is in dialog units, with y moving down one row at a time. With the checkbox, ink rows
// sit at 24, 40, 56 and 72, separators at 88 and 120, the intensity at 96 and the lists at 128,
// 144 and 160. Without the checkbox, every row is 16 higher.
DialogTemplate ColourTemplate(const PageMap& map)
{
    const auto& c = map.colour;
    static const char16_t* const inks[] = {u"&Cyan :", u"&Magenta :", u"&Jaune :", u"&Noir :"};
    DialogTemplate t;
    t.Header(WS_CHILD | DS_CONTROL | DS_SETFONT, 252, 218, u"Réglage des couleurs", 8, u"MS Shell Dlg");
    SHORT y = 8;
    if (c.colorSetting) {
        t.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 8, y, 236, 12, c.colorSetting, kButtonClass,
               u"Impression c&ouleur avec corresp. des couleurs d'image");
        y = 24;
    }
    for (int k = 0; k < 4; ++k, y = SHORT(y + 16)) {
        t.Item(SS_LEFT, 8, SHORT(y + 2), 44, 10, c.labels[k], kStaticClass, inks[k]);
        t.Item(ES_LEFT | WS_BORDER | WS_TABSTOP, 54, y, 26, 12, c.edits[k], kEditClass, u"");
        t.Item(SBS_HORZ | WS_TABSTOP, 86, SHORT(y + 1), 158, 10, c.bars[k], kScrollBarClass, u"");
    }
    t.Item(SS_ETCHEDHORZ, 8, SHORT(y), 236, 2, 1004, kStaticClass, u"");
    y = SHORT(y + 8);
    t.Item(SS_LEFT, 8, SHORT(y + 2), 44, 10, c.offsetLabel, kStaticClass, u"&Intensité :");
    t.Item(ES_LEFT | WS_BORDER | WS_TABSTOP, 54, y, 26, 12, c.offsetEdit, kEditClass, u"");
    t.Item(SS_ICON, 84, SHORT(y - 2), 22, 16, c.lightIcon, kStaticClass, u"");
    // The trackbar is placed between the two icons: the light icon to its left, the dark icon to
    // its right.
    t.NamedItem(TBS_AUTOTICKS | TBS_ENABLESELRANGE | WS_TABSTOP, 106, SHORT(y - 2), 114, 20, c.offsetBar,
                TRACKBAR_CLASSW, u"");
    t.Item(SS_ICON, 222, SHORT(y - 2), 22, 16, c.darkIcon, kStaticClass, u"");
    y = SHORT(y + 24);
    t.Item(SS_ETCHEDHORZ, 8, y, 236, 2, 1005, kStaticClass, u"");
    y = SHORT(y + 8);
    const std::pair<WORD, WORD> lists[] = {{c.matchingLabel, c.matching}, {c.profileLabel, c.profile},
                                           {c.gammaLabel, c.gamma}};
    static const char16_t* const names[] = {u"Méthode de correspond&ance :", u"&Profil :", u"&Gamma :"};
    for (int k = 0; k < 3; ++k, y = SHORT(y + 16)) {
        t.Item(SS_LEFT, 8, SHORT(y + 2), 100, 10, lists[k].first, kStaticClass, names[k]);
        // A drop-down list's height in a template includes its dropped-down part, hence 80 for a
        // 12-unit row.
        t.Item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, y, 134, 80, lists[k].second, kComboBoxClass, u"");
    }
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 170, 198, 74, 14, map.restore, kButtonClass, u"Valeurs par &défaut");
    return t;
}

// Help is answered before the page's entry is looked up, so it works even without one. Every
// message after that needs PageEditOf to succeed.
INT_PTR ColourPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto& c = map.colour;
    if (message == WM_INITDIALOG) {
        // The host is started before PageEditOf is first asked for the entry. The 2 passed here is
        // the same page number later passed to apply.
        map.host->start(page, lParam, 2);
        SetIcon(page, c.lightIcon, LoadIconW(HelperModule(), MAKEINTRESOURCEW(c.lightIconId)));
        SetIcon(page, c.darkIcon, LoadIconW(HelperModule(), MAKEINTRESOURCEW(c.darkIconId)));
        // Without an entry, the controls stay empty.
        if (PageEdit e; PageEditOf(map, page, &e))
            FillColour(map, page, *e.entry);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        SetIcon(page, c.lightIcon, nullptr);
        SetIcon(page, c.darkIcon, nullptr);
        return FALSE;
    }
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return PageHelp(map, page, message, wParam, lParam, ColourHelp(map));
    PageEdit e;
    if (!PageEditOf(map, page, &e))
        return FALSE;
    AUTOPALETTEITEM& entry = *e.entry;
    if (message == WM_HSCROLL) {
        // For control scroll bars and trackbars, lParam is the control's handle. Bars that belong
        // to no adjustment are left unhandled.
        int k = AdjustmentOf(map, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), true);
        if (k < 0)
            return FALSE;
        if (k == kOffset)
            OffsetMoved(map, page, entry, LOWORD(wParam));
        else
            Scrolled(map, page, entry, k, wParam);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        int k = AdjustmentOf(map, id, false);
        LONG value = 0;
        if (id == map.refresh) {
            FillColour(map, page, entry);
        } else if (id == map.restore) {
            // Only the colour fields are copied back from the entry as it was when the editor
            // opened: the checkbox state, the five adjustments, matching, profile and gamma. Then
            // the whole page is refilled.
            const AUTOPALETTEITEM& o = *e.opening;
            entry.colorSetting3 = o.colorSetting3;
            for (int n = 0; n <= kOffset; ++n)
                Field(entry, n) = Field(o, n);
            entry.matching = o.matching;
            entry.inputSource = o.inputSource;
            entry.gamma = o.gamma;
            FillColour(map, page, entry);
        } else if (k >= 0 && code == EN_CHANGE) {
            Typed(map, page, entry, k);
        } else if (k >= 0 && code == EN_KILLFOCUS) {
            if (PageText(map, page, id, 15).empty())
                ShowNumber(map, page, id, Field(entry, k));
        } else if (c.colorSetting && id == c.colorSetting && code == BN_CLICKED) {
            // Checked stores 2 and unchecked stores 1. FillColour reads any value other than 1 as
            // checked.
            entry.colorSetting3 = IsDlgButtonChecked(page, id) == BST_CHECKED ? 2 : 1;
            EnableColour(map, page, entry);
        } else if ((id == c.matching || id == c.profile || id == c.gamma) && code == CBN_SELCHANGE) {
            // If no row is selected, the entry keeps its code. Only a change of matching method
            // can change whether the profile is enabled.
            if (SelectedCode(page, id, &value))
                (id == c.matching ? entry.matching : id == c.profile ? entry.inputSource : entry.gamma) = WORD(value);
            if (id == c.matching)
                EnableColour(map, page, entry);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
        if (code == PSN_KILLACTIVE) {
            // The verdict goes through DWLP_MSGRESULT, so the message itself must return TRUE.
            // PSNRET_INVALID keeps the page open.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, CheckRanges(map, page, e) ? FALSE : PSNRET_INVALID);
            return TRUE;
        }
        if (code == PSN_APPLY)
            return map.host->apply(page, 2);
    }
    return FALSE;
}

}  // namespace hxt::ui
