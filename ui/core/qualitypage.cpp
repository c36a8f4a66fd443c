// The preset editor's quality page: media, halftone (pattern or error diffusion, with its
// picture) and the head-shading adjustment.
#include "dialog_helpers.h"
#include "editorpages.h"
#include "modeltables.h"

namespace hxt::ui {

namespace {

// The two halftoneMode values this page writes. FillQuality shows pattern only for kPattern, so
// any other stored value shows as error diffusion.
constexpr WORD kPattern = 3, kDiffusion = 257;

void ShowHalftone(const PageMap& map, HWND page, bool pattern)
{
    const auto& q = map.quality;
    // CheckRadioButton checks the chosen button and clears every other button whose ID lies
    // between the two IDs.
    CheckRadioButton(page, q.pattern, q.diffusion, pattern ? q.pattern : q.diffusion);
    ShowPicture(map, page, q.picture, pattern ? q.patternBitmap : q.diffusionBitmap);
}

// The button's previous icon is destroyed; the new one is the button's from now on.
void SetButtonIcon(HWND page, int id, HICON icon)
{
    // BM_SETIMAGE returns the image the button held before. Destroying it leaves each button
    // owning one icon, and passing null frees the last one.
    if (auto old = reinterpret_cast<HICON>(
            SendDlgItemMessageW(page, id, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon))))
        DestroyIcon(old);
}

void FillQuality(const PageMap& map, HWND page, const AUTOPALETTEITEM& entry)
{
    const auto& q = map.quality;
    HICON pattern = LoadIconW(HelperModule(), MAKEINTRESOURCEW(q.patternIcon));
    HICON diffusion = LoadIconW(HelperModule(), MAKEINTRESOURCEW(q.diffusionIcon));
    // Both icons are loaded before either one is set. If either fails, the whole page stays
    // unfilled and whichever icon did load is freed.
    if (!pattern || !diffusion) {
        if (pattern) DestroyIcon(pattern);
        if (diffusion) DestroyIcon(diffusion);
        return;
    }
    // FillQuality also runs on refresh and restore. Each run loads fresh icons, and SetButtonIcon
    // frees the earlier ones.
    SetButtonIcon(page, q.pattern, pattern);
    SetButtonIcon(page, q.diffusion, diffusion);
    ShowHalftone(map, page, entry.halftoneMode == kPattern);
    // The media rows come from the host's tables for this page. The selected row is the one whose
    // code matches the entry's mediaType.
    const std::vector<OPTIONROW>& media = *map.host->tables(page).media;
    FillList(map, page, q.media, media, OptionRowOfCode(media, entry.mediaType), 64);
    // headShadingAdjust 2 means on. The click handler writes only 2 or 1, so any other stored
    // value shows unchecked.
    CheckDlgButton(page, q.shading, entry.headShadingAdjust == 2 ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

DialogTemplate QualityTemplate(const PageMap& map)
{
    const auto& q = map.quality;
    DialogTemplate t;
    // Child-page template in dialog units, using DS_SETFONT with 8-point MS Shell Dlg.
    t.Header(WS_CHILD | DS_CONTROL | DS_SETFONT, 252, 218, u"Qualité", 8, u"MS Shell Dlg");
    t.Item(SS_LEFT, 8, 10, 60, 10, 0xFFFF, kStaticClass, u"&Support :");
    t.Item(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 8, 170, 80, q.media, kComboBoxClass, u"");
    t.Item(BS_GROUPBOX, 8, 30, 236, 140, 0xFFFF, kButtonClass, u"Réglage de la juxtaposition des points");
    t.Item(BS_CHECKBOX | BS_PUSHLIKE | BS_ICON | WS_TABSTOP | WS_GROUP, 30, 46, 36, 30, q.pattern, kButtonClass, u"");
    t.Item(SS_CENTER, 14, 78, 68, 10, 0xFFFF, kStaticClass, u"&Motif");
    t.Item(BS_CHECKBOX | BS_PUSHLIKE | BS_ICON | WS_TABSTOP, 30, 96, 36, 30, q.diffusion, kButtonClass, u"");
    t.Item(SS_CENTER, 14, 128, 68, 10, 0xFFFF, kStaticClass, u"Diff&usion d'erreur");
    // Picture frame that ShowPicture fills with the pattern or diffusion bitmap.
    t.Item(SS_BITMAP, 110, 60, 96, 48, q.picture, kStaticClass, u"");
    t.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 8, 178, 160, 12, q.shading, kButtonClass, u"&Impression estompage de tête");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 170, 198, 74, 14, map.restore, kButtonClass, u"Valeurs par &défaut");
    return t;
}

INT_PTR QualityPage(const PageMap& map, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto& q = map.quality;
    if (message == WM_INITDIALOG) {
        // The 0 here matches the 0 passed to apply at PSN_APPLY. The title page uses 3 for both.
        map.host->start(page, lParam, 0);
        StartPicture(map, page, q.picture);
        // Controls are filled only when the page has an entry being edited. Otherwise they stay
        // empty.
        if (PageEdit e; PageEditOf(map, page, &e))
            FillQuality(map, page, *e.entry);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        EndPicture(map, page, q.picture);
        // Null images detach the icons, so SetButtonIcon destroys the two that FillQuality loaded.
        SetButtonIcon(page, q.pattern, nullptr);
        SetButtonIcon(page, q.diffusion, nullptr);
        return FALSE;
    }
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return PageHelp(map, page, message, wParam, lParam, QualityHelp(map));
    // Every remaining message needs the edited entry. Without one, the message is reported as
    // unhandled.
    PageEdit e;
    if (!PageEditOf(map, page, &e))
        return FALSE;
    AUTOPALETTEITEM& entry = *e.entry;
    if (message == WM_COMMAND) {
        WORD id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == map.refresh) {
            FillQuality(map, page, entry);
        } else if (id == map.restore) {
            // Restore copies back only this page's three fields from the entry as it was when the
            // editor opened, then refills the controls.
            entry.halftoneMode = e.opening->halftoneMode;
            entry.mediaType = e.opening->mediaType;
            entry.headShadingAdjust = e.opening->headShadingAdjust;
            FillQuality(map, page, entry);
        } else if ((id == q.pattern || id == q.diffusion) && code == BN_CLICKED) {
            // The buttons are BS_CHECKBOX, which does not toggle itself, so ShowHalftone sets the
            // check state of both buttons from the mode.
            entry.halftoneMode = id == q.pattern ? kPattern : kDiffusion;
            ShowHalftone(map, page, id == q.pattern);
        } else if (id == q.shading && code == BN_CLICKED) {
            // BS_AUTOCHECKBOX has already toggled when BN_CLICKED arrives, so the state read here
            // is the new one.
            entry.headShadingAdjust = IsDlgButtonChecked(page, q.shading) == BST_CHECKED ? 2 : 1;
        } else if (id == q.media && code == CBN_SELCHANGE) {
            LONG code = 0;
            // mediaType changes only when a row is selected and its code is read. The code is then
            // narrowed to WORD.
            if (SelectedCode(page, q.media, &code))
                entry.mediaType = WORD(code);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    // Apply is left to the host, and the host's result becomes this page's return.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == PSN_APPLY)
        return map.host->apply(page, 0);
    return FALSE;
}

}  // namespace hxt::ui
