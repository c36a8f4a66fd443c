// The preset editor's special-effects page: print speed, colour or monochrome with its ink, the
// image effect, and a picture of the chosen effect.
#include "dialog_helpers.h"
#include "editorpages.h"

namespace hxt::ui {

namespace {

// The trackbar runs from 5 to 10 and printSpeed stores ten times the position, so position 7 is
// stored as 70.
constexpr int kSlowest = 5, kFastest = 10;

HWND Control(HWND page, int id) { return GetDlgItem(page, id); }

// The speed controls are disabled while printSpeedOn is 1, the automatic mode.
void EnableSpeed(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& f = map.effects;
    BOOL on = entry.printSpeedOn != 1;
    for (int id : {f.speed, f.slow, f.fast})
        EnableWindow(Control(page, id), on);
}

void ShowSpeed(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& f = map.effects;
    EnableSpeed(map, page, entry);
    // Integer division, so printSpeed 75 shows at position 7.
    int pos = entry.printSpeed / 10;
    SendDlgItemMessageW(page, f.speed, TBM_SETPOS, TRUE, pos);
    // The highlighted span runs from the slowest position to the current one.
    SendDlgItemMessageW(page, f.speed, TBM_SETSEL, TRUE, MAKELPARAM(kSlowest, pos));
    CheckDlgButton(page, f.autoSpeed, entry.printSpeedOn == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// colorMode 2 is colour: the mono list works only in monochrome, and the effect list needs colour
// with imageEffectOn 2.
void EnableColour(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& f = map.effects;
    bool colour = entry.colorMode == 2;
    EnableWindow(Control(page, f.monoList), !colour);
    EnableWindow(Control(page, f.effectOn), colour);
    EnableWindow(Control(page, f.effect), colour && entry.imageEffectOn == 2);
}

// Monochrome shows the ink's bitmap and colour with an effect shows the effect's bitmap; any other
// case shows the neutral bitmap.
void ShowEffectPicture(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    PageTables t = map.host->tables(page);
    DWORD bitmap = map.effects.neutralBitmap;
    if (entry.colorMode != 2)
        bitmap = (*t.monoColor)[size_t(OptionRowOfCode(*t.monoColor, entry.monoColor))].bitmap;
    else if (entry.imageEffectOn == 2)
        bitmap = (*t.imageEffect)[size_t(OptionRowOfCode(*t.imageEffect, entry.imageEffect))].bitmap;
    ShowPicture(map, page, map.effects.picture, bitmap);
}

void FillEffects(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& f = map.effects;
    PageTables t = map.host->tables(page);
    // The range, a page size of 1 and a tick at each position are set before ShowSpeed places the
    // thumb. This runs on init, refresh and restore.
    SendDlgItemMessageW(page, f.speed, TBM_SETRANGE, TRUE, MAKELPARAM(kSlowest, kFastest));
    SendDlgItemMessageW(page, f.speed, TBM_SETPAGESIZE, 0, 1);
    SendDlgItemMessageW(page, f.speed, TBM_SETTICFREQ, 1, 0);
    ShowSpeed(map, page, entry);
    FillList(map, page, f.effect, *t.imageEffect, OptionRowOfCode(*t.imageEffect, entry.imageEffect), f.listChars);
    FillList(map, page, f.monoList, *t.monoColor, OptionRowOfCode(*t.monoColor, entry.monoColor), f.listChars);
    CheckDlgButton(page, f.colour, entry.colorMode == 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, f.mono, entry.colorMode == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, f.effectOn, entry.imageEffectOn == 2 ? BST_CHECKED : BST_UNCHECKED);
    EnableColour(map, page, entry);
    ShowEffectPicture(map, page, entry);
}

// Only these scroll codes update the speed; others, such as TB_TOP, TB_BOTTOM and
// TB_THUMBPOSITION, are ignored.
bool IsMove(UINT code)
{
    switch (code) {
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_PAGEUP:
    case TB_PAGEDOWN:
    case TB_THUMBTRACK:
    case TB_ENDTRACK: return true;
    default: return false;
    }
}

}  // namespace

DialogTemplate EffectsTemplate(const PageMap& map)
{
    const auto& f = map.effects;
    DialogTemplate t;
    t.Header(WS_CHILD | DS_CONTROL | DS_SETFONT, 252, 218, u"Effets spéciaux", 8, u"MS Shell Dlg");
    t.Item(SS_BITMAP, 150, 8, 96, 48, f.picture, kStaticClass, u"");
    t.Item(BS_GROUPBOX, 8, 4, 136, 62, f.group, kButtonClass, u"Mode d'impression");
    // WS_GROUP starts each tab group. The colour and mono radios form one group, and
    // CheckRadioButton later uses their ids as the range.
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 16, 16, 100, 12, f.autoSpeed, kButtonClass, u"Mode &Auto");
    t.NamedItem(TBS_AUTOTICKS | TBS_ENABLESELRANGE | WS_TABSTOP, 40, 32, 70, 20, f.speed, TRACKBAR_CLASSW, u"");
    t.Item(SS_LEFT, 16, 38, 22, 10, f.slow, kStaticClass, u"Lent");
    t.Item(SS_LEFT, 112, 38, 30, 10, f.fast, kStaticClass, u"Rapide");
    t.Item(SS_ETCHEDHORZ, 8, 74, 236, 2, 1004, kStaticClass, u"");
    t.Item(BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 16, 84, 100, 12, f.colour, kButtonClass, u"En &couleur");
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 32, 100, 70, 12, f.effectOn, kButtonClass, u"&Effet image :");
    t.Item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 98, 134, 80, f.effect, kComboBoxClass, u"");
    t.Item(BS_AUTORADIOBUTTON | WS_TABSTOP, 16, 124, 90, 12, f.mono, kButtonClass, u"M&onochrome :");
    t.Item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 122, 134, 80, f.monoList, kComboBoxClass, u"");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 170, 198, 74, 14, map.restore, kButtonClass, u"Valeurs par &défaut");
    return t;
}

INT_PTR EffectsPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto& f = map.effects;
    if (message == WM_INITDIALOG) {
        // Page index 1 is passed here and again to apply, so the host knows which page this is.
        map.host->start(page, lParam, 1);
        StartPicture(map, page, f.picture);
        if (PageEdit e; PageEditOf(map, page, &e))
            FillEffects(map, page, *e.entry);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        EndPicture(map, page, f.picture);
        return FALSE;
    }
    // Help is served before the editor lookup, so it works even when the page has no editor.
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return PageHelp(map, page, message, wParam, lParam, EffectsHelp(map));
    PageEdit e;
    if (!PageEditOf(map, page, &e))
        return FALSE;
    AUTOPALETTEITEM& entry = *e.entry;
    if (message == WM_HSCROLL) {
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != f.speed || !IsMove(LOWORD(wParam)))
            return FALSE;
        int pos = int(SendDlgItemMessageW(page, f.speed, TBM_GETPOS, 0, 0));
        // A position outside 5..10 is clamped, and the thumb is moved back to match.
        if (pos < kSlowest || pos > kFastest) {
            pos = pos < kSlowest ? kSlowest : kFastest;
            SendDlgItemMessageW(page, f.speed, TBM_SETPOS, TRUE, pos);
        }
        entry.printSpeed = WORD(pos * 10);
        SendDlgItemMessageW(page, f.speed, TBM_SETSEL, TRUE, MAKELPARAM(kSlowest, pos));
        return TRUE;
    }
    if (message == WM_COMMAND) {
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        auto checked = [&](int button) { return IsDlgButtonChecked(page, button) == BST_CHECKED; };
        LONG value = 0;
        if (id == map.refresh) {
            FillEffects(map, page, entry);
        } else if (id == map.restore) {
            // Only the effect fields are restored from the opening entry; the entry's other fields
            // keep their edits.
            const AUTOPALETTEITEM& o = *e.opening;
            entry.printSpeedOn = o.printSpeedOn;
            entry.printSpeed = o.printSpeed;
            entry.colorMode = o.colorMode;
            entry.imageEffectOn = o.imageEffectOn;
            entry.imageEffect = o.imageEffect;
            entry.monoColor = o.monoColor;
            FillEffects(map, page, entry);
        } else if ((id == f.colour || id == f.mono) && code == BN_CLICKED) {
            // The radio state is set explicitly, and colorMode is then read back from it. Speed
            // enabling is refreshed as well.
            CheckRadioButton(page, f.colour, f.mono, id);
            entry.colorMode = checked(f.colour) ? 2 : 1;
            EnableColour(map, page, entry);
            EnableSpeed(map, page, entry);
            ShowEffectPicture(map, page, entry);
        } else if (id == f.effectOn && code == BN_CLICKED) {
            entry.imageEffectOn = checked(f.effectOn) ? 2 : 1;
            EnableColour(map, page, entry);
            ShowEffectPicture(map, page, entry);
        } else if (id == f.autoSpeed && code == BN_CLICKED) {
            // Checked means automatic (1), which disables the speed slider through ShowSpeed.
            entry.printSpeedOn = checked(f.autoSpeed) ? 1 : 2;
            ShowSpeed(map, page, entry);
        } else if ((id == f.effect || id == f.monoList) && code == CBN_SELCHANGE) {
            // With no line selected the code stays unchanged, but the picture is still redrawn.
            if (SelectedCode(page, id, &value))
                (id == f.effect ? entry.imageEffect : entry.monoColor) = WORD(value);
            ShowEffectPicture(map, page, entry);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    // Applying is left to the host, under the same page index given at start.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == PSN_APPLY)
        return map.host->apply(page, 1);
    return FALSE;
}

}  // namespace hxt::ui
