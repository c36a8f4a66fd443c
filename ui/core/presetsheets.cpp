/*
 * Shows the preset list on two pages and runs the preset editor's property sheet. Both pages keep
 * their UISTATE in DWLP_USER from WM_INITDIALOG on and ignore any message while it does not
 * validate; each fills a list view from the entries up to the end entry of id -1. Dragging an item
 * runs from BeginDrag (mouse capture, scroll timer) through DragMove on WM_MOUSEMOVE to Drop on
 * WM_LBUTTONUP, which moves the preset with MovePreset; WM_DESTROY ends an unfinished drag. The
 * document page copies the chosen preset into the device mode, while the device page edits,
 * deletes, saves and opens presets. The editor is hosted in the common property sheet with three
 * pages, or run stand-alone with four.
 */
#include "presetsheets.h"

#include <cstring>
#include <string>

#include "dialog_helpers.h"
#include "editorpages.h"
#include "pagemap.h"
#include "sheets.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/wingdi.h"

namespace {

using hxt::ui::AnsiToUnicode;
using hxt::ui::HelperModule;
using hxt::ui::ShowMessage;
using hxt::ui::UnicodeToAnsi;

// Document page.
constexpr int kPreview = 10029;
constexpr int kDocumentDescription = 10104;
constexpr int kModify = 10302;
// Device page.
constexpr int kDeviceDescription = 10401;
constexpr int kAllowEdit = 10403;
constexpr int kCustomize = 10404;
constexpr int kDelete = 10405;
constexpr int kSaveAs = 10406;
constexpr int kOpen = 10407;
constexpr int kReadOnlyNote = 10408;  // why the page only shows the presets

constexpr UINT kColumnTitle = 12000;
constexpr UINT kDocumentPageTitle = 13003;
constexpr UINT kModifiedFrom = 1409;
constexpr UINT kFontPoints = 31104, kFontFace = 31105;
constexpr UINT kNoTitle = 30001, kAskOverwrite = 30003, kAskDelete = 30004, kCannotDelete = 30005,
               kReservedDelete = 30006, kReservedSave = 30007;
constexpr DWORD kEditorFlags = 4;

// Pairs of control id and help topic, ended by a zero pair, handed as they are to WinHelpW.
const DWORD kDocumentHelp[] = {kPreview, 1292, kPresetList, 1200, kDocumentDescription, 1201, kModify, 1206, 0, 0};
const DWORD kDeviceHelp[] = {kPresetList, 1200, kDeviceDescription, 1201, kAllowEdit, 1207, kCustomize, 1202,
                             kDelete, 1203, kSaveAs, 1204, kOpen, 1205, 10104, 5401, 1004, DWORD(-1), 0, 0};

// ---- the editor's pages

// Each page's template under the interface's control map, built once.
template <hxt::ui::DialogTemplate (*Make)(const PageMap&)>
const hxt::ui::DialogTemplate& PageTemplate()
{
    // A function-local static: each template is built on its first use and then reused by every
    // sheet.
    static const hxt::ui::DialogTemplate t = Make(kInterfacePages);
    return t;
}

struct EditorPageRow {
    // A zero title leaves the page's caption to the template.
    WORD title;  // 0: the template's caption
    DLGPROC proc;
    const hxt::ui::DialogTemplate& (*dialog)();
};

// The hosted editor's three pages, then the stand-alone sheet's fourth.
const EditorPageRow kEditorPages[] = {
    {12003, NzaQualityDlgProc, PageTemplate<hxt::ui::QualityTemplate>},
    {12004, NzaSEffectDlgProc, PageTemplate<hxt::ui::EffectsTemplate>},
    {12005, NzaConfigDlgProc, PageTemplate<hxt::ui::ColourTemplate>},
    {0, TitleIconDlgProc, PageTemplate<hxt::ui::TitleTemplate>},
};
constexpr size_t kHostedPages = 3;

PROPSHEETPAGEW EditorPage(const EditorPageRow& row, UISTATE* editor)
{
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    // PSP_USETITLE is set only with a title, so a zero title uses the template's caption.
    p.dwFlags = PSP_DLGINDIRECT | (row.title ? PSP_USETITLE : 0);
    p.hInstance = SheetModule();
    p.pResource = row.dialog().Get();
    p.pszTitle = row.title ? MAKEINTRESOURCEW(row.title) : nullptr;
    p.pfnDlgProc = row.proc;
    // Each page gets the editor record, which StartPage-like set-up in the page procedures reads
    // back from lParam.
    p.lParam = reinterpret_cast<LPARAM>(editor);
    return p;
}

// Answers 1 for every call, so page creation always goes ahead.
UINT PageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }

void BlockFromEditor(PRESETEDITBLOCK* block, const UISTATE* e)
{
    block->editEntry = e->editEntry;
    block->originalEntry = e->originalEntry;
    block->presets = e->editPresets;
    block->entries = e->editEntries;
    block->hostedEdit = e->hostedEdit;
    block->entryStored = e->entryStored;
    block->helpFile = e->helpFile;
}

PRESETEDITBLOCK BlockFor(const UISTATE* s, const AUTOPALETTEITEM& entry)
{
    PRESETEDITBLOCK b{};
    b.editEntry = entry;
    b.originalEntry = entry;
    b.presets = s->presets;
    // Without a list the editor gets no entries pointer.
    b.entries = s->presets ? s->presets->entries.data() : nullptr;
    b.helpFile = s->helpFile;
    return b;
}

// ---- the list view of both pages

UISTATE* StateOf(HWND page)
{
    // Before WM_INITDIALOG the window data holds nothing a page set, so a check failure means the
    // message is not the page's yet.
    auto* s = reinterpret_cast<UISTATE*>(GetWindowLongPtrW(page, DWLP_USER));
    return ValidUiState(s) ? s : nullptr;
}

HWND ListOf(HWND page) { return GetDlgItem(page, kPresetList); }

// The stored presets cannot be changed in this open: the user may not change settings, or may
// not write the printer's data. The pages then show them only.
bool PresetsReadOnly(const UISTATE* s) { return !s->mayChange || !s->presets || s->presets->readOnly; }

LONG EntryCount(const UISTATE* s)
{
    // No list gives an empty list view.
    if (!s->presets) return 0;
    LONG n = 0;
    while (size_t(n) < s->presets->entries.size() && s->presets->entries[size_t(n)].id >= 0) ++n;
    return n;
}

std::u16string TitleOf(const AUTOPALETTEITEM& e)
{
    WCHAR title[64] = {};
    AnsiToUnicode(title, 64, e.title);
    return title;
}

LONG Selected(HWND page)
{
    // The first selected item from the top, -1 when none is selected.
    return LONG(SendMessageW(ListOf(page), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void SelectItem(HWND list, LONG index, bool selected)
{
    LVITEMW item{};
    // Selection and focus are set or cleared together.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
}

// Steps 3 and 4 of the set-up: the entries as items, the device mode's preset selected.
void FillPresetItems(HWND page, UISTATE* s)
{
    HWND list = ListOf(page);
    // The items are always rebuilt from scratch, so they follow the entries' current order.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    const LONG n = EntryCount(s);
    for (LONG i = 0; i < n; ++i) {
        std::u16string title = TitleOf(s->presets->entries[size_t(i)]);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = title.data();
        // The image index is the id minus 1100, the order in which SetUpPresetList adds the icons.
        item.iImage = s->presets->entries[size_t(i)].id - kFirstPresetIcon;
        SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    CHAR name[130] = {};
    WCHAR wide[65] = {};
    // The device mode's name is copied into a zeroed buffer one element larger, so the conversion
    // always sees a terminated text.
    std::memcpy(wide, s->devMode.palette.paletteName, sizeof s->devMode.palette.paletteName);
    UnicodeToAnsi(name, sizeof name, wide);
    // An empty name selects nothing; otherwise the first entry whose title matches exactly is
    // selected.
    for (LONG i = 0; i < n && name[0]; ++i)
        if (std::strcmp(s->presets->entries[size_t(i)].title, name) == 0) {
            SelectItem(list, i, true);
            break;
        }
}

void SetUpPresetList(HWND page, UISTATE* s)
{
    HWND list = ListOf(page);
    HIMAGELIST large = ImageList_Create(32, 32, ILC_MASK, 1, 1);
    HIMAGELIST small = ImageList_Create(16, 16, ILC_MASK, 1, 1);
    // One icon per id from 1100 to 1152, added in id order to both lists.
    for (int id = kFirstPresetIcon; id <= kLastPresetIcon; ++id) {
        HICON icon = LoadIconW(HelperModule(), MAKEINTRESOURCEW(id));
        ImageList_AddIcon(large, icon);
        ImageList_AddIcon(small, icon);
        // ImageList_AddIcon copies the icon, so the loaded handle is destroyed at once.
        if (icon) DestroyIcon(icon);
    }
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(large));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(small));
    WCHAR text[64] = {};
    LoadStringW(HelperModule(), kColumnTitle, text, 64);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 100;
    column.pszText = text;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    FillPresetItems(page, s);
}

void EndPresetList(HWND page)
{
    HWND list = ListOf(page);
    // Each image list is detached before it is destroyed, so the list view never holds a destroyed
    // list.
    for (WPARAM kind : {WPARAM(LVSIL_NORMAL), WPARAM(LVSIL_SMALL)})
        if (auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, kind, 0))) {
            SendMessageW(list, LVM_SETIMAGELIST, kind, 0);
            ImageList_Destroy(images);
        }
}

void RefreshPresetList(HWND page, UISTATE* s)
{
    FillPresetItems(page, s);
    UpdateWindow(ListOf(page));
}

void ShowDescription(HWND page, int control, const CHAR* description)
{
    WCHAR text[257] = {};
    // A null description gives an empty text, which clears the control.
    if (description) AnsiToUnicode(text, 257, description);
    SetDlgItemTextW(page, control, text);
}

// ---- drag and drop (both pages)

void BeginDrag(HWND page, UISTATE* s, const NMLISTVIEW* nm)
{
    // A read-only list starts no drag, so its order cannot change.
    if (PresetsReadOnly(s)) return;
    HWND list = ListOf(page);
    POINT corner{};
    HIMAGELIST image =
        reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_CREATEDRAGIMAGE, WPARAM(nm->iItem), LPARAM(&corner)));
    if (!image) return;
    s->dragFrom = s->dragFromAgain = WORD(nm->iItem);
    s->dragImage = image;
    // The hotspot is the cursor's offset inside the drag image, kept so DragMove can place the
    // image under the cursor.
    s->dragHotspot[0] = nm->ptAction.x - corner.x;
    s->dragHotspot[1] = nm->ptAction.y - corner.y;
    ImageList_BeginDrag(image, 0, s->dragHotspot[0], s->dragHotspot[1]);
    POINT start = nm->ptAction;
    ClientToScreen(list, &start);
    ImageList_DragEnter(GetDesktopWindow(), start.x, start.y);
    // Capture goes to the page, so its procedure gets WM_MOUSEMOVE and WM_LBUTTONUP through
    // CommonMessage even outside the list.
    SetCapture(page);
    s->dragging = 1;
    // The timer on the list calls DragScrollTimerProc until Drop or WM_DESTROY kills it.
    SetTimer(list, kDragScrollTimer, kDragScrollPeriod, DragScrollTimerProc);
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void DragMove(HWND page, UISTATE* s, POINT client)
{
    POINT cursor = client;
    ClientToScreen(page, &cursor);
    RECT list{};
    GetWindowRect(ListOf(page), &list);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(s->dragImage, &cx, &cy);
    const RECT image{cursor.x - s->dragHotspot[0], cursor.y - s->dragHotspot[1], cursor.x - s->dragHotspot[0] + cx,
                     cursor.y - s->dragHotspot[1] + cy};
    // With the whole image inside the list the image shows and the drop is allowed; otherwise the
    // image hides and only a cursor inside the list still allows it.
    const bool whole = image.left >= list.left && image.top >= list.top && image.right <= list.right &&
                       image.bottom <= list.bottom;
    if (whole) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        ImageList_DragShowNolock(TRUE);
        s->dropAllowed = 1;
    } else {
        ImageList_DragShowNolock(FALSE);
        const bool in = Inside(list, cursor);
        SetCursor(LoadCursorW(nullptr, in ? IDC_ARROW : IDC_NO));
        s->dropAllowed = in ? 1 : 0;
    }
    // Screen coordinates, because the drag image was entered on the desktop window.
    ImageList_DragMove(cursor.x, cursor.y);
}

void Drop(HWND page, UISTATE* s, POINT client)
{
    HWND list = ListOf(page);
    // The drag ends before any check, so every button release finishes it, allowed or not.
    s->dragging = 0;
    ReleaseCapture();
    ImageList_DragLeave(GetDesktopWindow());
    ImageList_EndDrag();
    ImageList_Destroy(s->dragImage);
    s->dragImage = nullptr;
    KillTimer(list, kDragScrollTimer);
    // A drop outside the list, or with no list, moves nothing.
    if (s->dropAllowed != 1 || !s->presets) return;
    POINT at = client;
    ClientToScreen(page, &at);
    // Page client point to screen, to list client, plus the view's origin: the list view's own
    // item coordinates.
    ScreenToClient(list, &at);
    POINT origin{};
    SendMessageW(list, LVM_GETORIGIN, 0, LPARAM(&origin));
    at.x += origin.x;
    at.y += origin.y;
    // The dragged item is placed at the drop point so that its left and right neighbours tell
    // where it landed.
    SendMessageW(list, LVM_SETITEMPOSITION, s->dragFrom, MAKELPARAM(at.x, at.y));
    const LONG left = LONG(SendMessageW(list, LVM_GETNEXTITEM, s->dragFrom, LVNI_TOLEFT));
    const LONG right = LONG(SendMessageW(list, LVM_GETNEXTITEM, s->dragFrom, LVNI_TORIGHT));
    // Without neighbours the preset goes to the last place; the list view's order is then replaced
    // by the entries' order on refresh.
    const LONG target = DropTarget(left, right, s->dragFrom, EntryCount(s) - 1);
    LONG result = 0;
    MovePreset(s->presets, s->dragFrom, target, &result);
    RefreshPresetList(page, s);
    // The moved preset ends selected and scrolled into view at its new place.
    SelectItem(list, target, true);
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(target), FALSE);
    InvalidateRect(page, nullptr, TRUE);
    UpdateWindow(page);
}

// Messages both pages answer alike; true when handled.
bool CommonMessage(HWND page, UISTATE* s, UINT message, WPARAM wParam, LPARAM lParam, const DWORD* help,
                   INT_PTR* result)
{
    switch (message) {
    case WM_MOUSEMOVE:
        if (!s->dragging) return false;
        DragMove(page, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        *result = TRUE;
        return true;
    case WM_LBUTTONUP:
        if (!s->dragging) return false;
        Drop(page, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        *result = TRUE;
        return true;
    case WM_HELP:
    case WM_CONTEXTMENU: {
        // WM_HELP names its control in HELPINFO; WM_CONTEXTMENU passes the window in wParam.
        HWND target = message == WM_HELP ? static_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle)
                                         : reinterpret_cast<HWND>(wParam);
        WinHelpW(target, s->helpFile, message == WM_HELP ? HELP_WM_HELP : HELP_CONTEXTMENU, ULONG_PTR(help));
        *result = TRUE;
        return true;
    }
    case WM_DESTROY:
        // A page destroyed in the middle of a drag stops the timer and frees the drag image.
        if (s->dragging) {
            s->dragging = 0;
            KillTimer(ListOf(page), kDragScrollTimer);
            ImageList_EndDrag();
            ImageList_Destroy(s->dragImage);
            s->dragImage = nullptr;
        }
        EndPresetList(page);
        *result = FALSE;
        return true;
    default: return false;
    }
}

UISTATE* StartPage(HWND page, LPARAM lParam)
{
    // WM_INITDIALOG's lParam is the page's PROPSHEETPAGEW, whose own lParam carries the record set
    // by EditorPage or AddPage.
    auto* s = reinterpret_cast<UISTATE*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
    if (!ValidUiState(s)) return nullptr;
    // Stored before the set-up, so messages sent during the fill already find the record.
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    SetUpPresetList(page, s);
    return s;
}

// ---- document page

void EnableModify(HWND page, const UISTATE* s)
{
    // Modify is enabled only when the user may change settings and editing presets is allowed (the
    // value 2, as the device page's check box keeps it).
    EnableWindow(GetDlgItem(page, kModify), s->mayChange && s->properties.presetEditAllowed == 2);
}

void DrawPreview(HWND page, UISTATE* s)
{
    HWND picture = GetDlgItem(page, kPreview);
    RECT r{};
    GetClientRect(picture, &r);
    // A memory DC and bitmap compatible with the screen, sized to the picture control's client
    // area.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    HICON icon = LoadIconW(HelperModule(), MAKEINTRESOURCEW(s->devMode.palette.palette.id));
    // Any missing object frees what was made and leaves the previous picture in place.
    if (!dc || !bitmap || !icon) {
        if (icon) DestroyIcon(icon);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        return;  // the picture stays as it was
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const int iconW = GetSystemMetrics(SM_CXICON), iconH = GetSystemMetrics(SM_CYICON);
    // The preset's icon is centred horizontally, 5 pixels below the top.
    DrawIcon(dc, (r.right - iconW) / 2, 5, icon);
    DestroyIcon(icon);

    WCHAR face[32] = {}, points[8] = {};
    LoadStringW(HelperModule(), kFontFace, face, 32);
    LoadStringW(HelperModule(), kFontPoints, points, 8);
    BOOL junk = FALSE;
    const LONG size = hxt::ui::ParseInteger(points, &junk);
    // Points become pixels as size × dpi / 72; example: 9 points at 96 dpi give 12. A text that
    // gives no positive number falls back to 8 points.
    HFONT font = CreateFontW((size > 0 ? size : 8) * dpi / 72, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const std::u16string title = TitleOf(s->devMode.palette.palette);
    // A named preset shows its title below the icon; an unnamed one, edited in the device mode,
    // also gets the modified-from line one text line lower.
    if (s->devMode.palette.paletteName[0]) {
        RECT line{0, iconH + 10, r.right, r.bottom};
        DrawTextW(dc, title.c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else {
        RECT line{0, iconH + 5, r.right, r.bottom};
        DrawTextW(dc, title.c_str(), -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        WCHAR from[64] = {};
        LoadStringW(HelperModule(), kModifiedFrom, from, 64);
        line.top += tm.tmHeight + tm.tmExternalLeading;
        DrawTextW(dc, from, -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    // The finished bitmap goes to the picture control.
    hxt::ui::SetStaticBitmap(page, kPreview, bitmap);
}

void ChooseEntry(HWND page, UISTATE* s, LONG index)
{
    const AUTOPALETTEITEM& e = s->presets->entries[size_t(index)];
    ShowDescription(page, kDocumentDescription, e.description);
    DMEXTRA_PALETTE& p = s->devMode.palette;
    // The name is cleared first so no bytes of a longer earlier name remain.
    std::memset(p.paletteName, 0, sizeof p.paletteName);
    AnsiToUnicode(p.paletteName, 64, e.title);
    p.palette = e;
    // The device mode's colour setting follows the preset's colour mode.
    s->devMode.dmPublic.dmColor = SHORT(e.colorMode);
    EnableModify(page, s);
    DrawPreview(page, s);
}

void ModifyDocumentPreset(HWND page, UISTATE* s)
{
    // A disabled button's command, sent anyway, changes nothing.
    if (!IsWindowEnabled(GetDlgItem(page, kModify))) return;
    PRESETEDITBLOCK block = BlockFor(s, s->devMode.palette.palette);
    // The hosted editor runs on the device mode's current preset; any answer but 1 leaves the
    // device mode as it was.
    if (EditPreset(page, s->printer, s->driverName, &block, kEditorFlags, 0) != 1) return;
    DMEXTRA_PALETTE& p = s->devMode.palette;
    p.palette = block.editEntry;
    s->devMode.dmPublic.dmColor = SHORT(block.editEntry.colorMode);
    const LONG found = s->presets ? FindPreset(s->presets, p.paletteName) : -1;
    // When the edit left the preset identical to the listed one of the same name, the device mode
    // keeps the name and the item stays selected.
    if (found >= 0 && std::memcmp(&s->presets->entries[size_t(found)], &block.editEntry, sizeof block.editEntry) == 0) {
        SelectItem(ListOf(page), found, true);
        return;
    }
    // Otherwise the device mode holds an unnamed preset: the name is cleared, the item deselected,
    // and the preview shows the modified-from line.
    std::memset(p.paletteName, 0, sizeof p.paletteName);
    if (found >= 0) SelectItem(ListOf(page), found, false);
    DrawPreview(page, s);
}

INT_PTR DocumentNotify(HWND page, UISTATE* s, NMHDR* hdr)
{
    if (hdr->idFrom == UINT_PTR(kPresetList)) {
        // Selection changes made while a drag is under way are ignored.
        if (hdr->code == LVN_ITEMCHANGED && !s->dragging) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
            // Only state changes of items that are real entries are handled.
            if (!(nm->uChanged & LVIF_STATE) || nm->iItem < 0 || nm->iItem >= EntryCount(s)) return FALSE;
            const bool now = nm->uNewState & LVIS_SELECTED, before = nm->uOldState & LVIS_SELECTED;
            if (now && !before && !s->mayChange) {
                // Without permission a preset is shown, never applied.
                ShowDescription(page, kDocumentDescription, s->presets->entries[size_t(nm->iItem)].description);
            } else if (now && !before) {
                ChooseEntry(page, s, nm->iItem);
            } else if (!now && before) {
                ShowDescription(page, kDocumentDescription, s->devMode.palette.palette.description);
                EnableModify(page, s);
            }
        } else if (hdr->code == NM_DBLCLK) {
            if (IsWindowEnabled(GetDlgItem(page, kModify))) SendMessageW(page, WM_COMMAND, MAKEWPARAM(kModify, BN_CLICKED), 0);
        } else if (hdr->code == LVN_BEGINDRAG) {
            BeginDrag(page, s, reinterpret_cast<NMLISTVIEW*>(hdr));
        }
        return FALSE;
    }
    if (hdr->code == PSN_APPLY) {
        DMEXTRA_PALETTE& p = s->devMode.palette;
        const LONG at = Selected(page);
        // Without permission the device mode's name is left as it was.
        if (s->mayChange) {
            std::memset(p.paletteName, 0, sizeof p.paletteName);
            // With no valid selection the name stays empty, while the preset settings themselves
            // remain in the device mode.
            if (at >= 0 && at < EntryCount(s)) AnsiToUnicode(p.paletteName, 64, s->presets->entries[size_t(at)].title);
        }
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 1);
        // In a hosted sheet, the common sheet is told this page's result through its service.
        if (s->sheetService) s->sheetService(s->sheetHandle, CPSFUNC_SET_RESULT, s->pageResults[0], CPSUI_OK);
        return FALSE;
    }
    return FALSE;
}

// ---- device page

void UpdateAllowEdit(HWND page, UISTATE* s)
{
    // The check box is kept in the printer's data as the presets are: read-only with them.
    const BOOL editable = PresetsReadOnly(s) ? FALSE : TRUE;
    // The value 2 means checked.
    CheckDlgButton(page, kAllowEdit, s->properties.presetEditAllowed == 2 ? BST_CHECKED : BST_UNCHECKED);
    // Unless the check is enabled (2), the box is forced off, editing is set to not allowed (1)
    // and the box is disabled.
    if (s->properties.presetCheckEnabled != 2) {
        CheckDlgButton(page, kAllowEdit, BST_UNCHECKED);
        s->properties.presetEditAllowed = 1;
        EnableWindow(GetDlgItem(page, kAllowEdit), FALSE);
    } else {
        EnableWindow(GetDlgItem(page, kAllowEdit), editable);
    }
    // Customize, Delete and Open follow the read-only state; Save As stays as the template left
    // it.
    for (int button : {kCustomize, kDelete, kOpen}) EnableWindow(GetDlgItem(page, button), editable);
}

bool SelectedEntry(HWND page, UISTATE* s, AUTOPALETTEITEM* out)
{
    const LONG at = Selected(page);
    // No selection, or one past the entries, gives nothing.
    if (at < 0 || at >= EntryCount(s)) return false;
    *out = s->presets->entries[size_t(at)];
    return true;
}

// Selects the entry of that title alone and scrolls it into view.
void ShowEntry(HWND page, UISTATE* s, const CHAR* title)
{
    HWND list = ListOf(page);
    const LONG n = EntryCount(s);
    for (LONG i = 0; i < n; ++i)
        if (std::strncmp(s->presets->entries[size_t(i)].title, title, sizeof AUTOPALETTEITEM::title) == 0) {
            // Selected items found ahead of the title's item are deselected one by one, stopping
            // at that item.
            for (LONG other = Selected(page); other >= 0 && other != i; other = Selected(page))
                SelectItem(list, other, false);
            SelectItem(list, i, true);
            SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(i), FALSE);
            return;
        }
}

void DeviceCommand(HWND page, UISTATE* s, int id)
{
    // A disabled control's command, sent anyway, changes nothing.
    if (HWND control = GetDlgItem(page, id); control && !IsWindowEnabled(control)) return;
    AUTOPALETTEITEM entry{};
    switch (id) {
    // Toggles between allowed (2) and not allowed (1).
    case kAllowEdit: s->properties.presetEditAllowed = s->properties.presetEditAllowed == 2 ? 1 : 2; break;
    case kCustomize: {
        if (!SelectedEntry(page, s, &entry)) break;
        PRESETEDITBLOCK block = BlockFor(s, entry);
        // Runs the stand-alone editor; the list is rebuilt whatever it answers, since the editor
        // may have stored into the list.
        EditPreset(page, s->printer, s->driverName, &block, kEditorFlags, 1);
        RefreshPresetList(page, s);
        break;
    }
    case kDelete: {
        if (!SelectedEntry(page, s, &entry)) break;
        const std::u16string title = TitleOf(entry);
        if (ShowMessage(page, kAskDelete, title.c_str(), MB_ICONQUESTION | MB_YESNO, s->driverName) != IDYES) break;
        LONG result = 0;
        // A built-in preset is refused as reserved; a missing one as not found.
        DeletePreset(s->presets, entry, &result);
        if (result == PRESET_NOT_FOUND)
            ShowMessage(page, kCannotDelete, title.c_str(), MB_ICONWARNING, s->driverName);
        else if (result == PRESET_RESERVED)
            ShowMessage(page, kReservedDelete, title.c_str(), MB_ICONWARNING, s->driverName);
        else
            RefreshPresetList(page, s);
        break;
    }
    case kSaveAs:
        if (!SelectedEntry(page, s, &entry)) {
            ShowMessage(page, kNoTitle, nullptr, MB_ICONWARNING, s->driverName);
        } else if (WritePresetFile(s->presets, entry, page, s->driverName) == PRESET_RESERVED) {
            ShowMessage(page, kReservedSave, nullptr, MB_ICONWARNING, s->driverName);
        }
        break;
    case kOpen: {
        // A cancelled dialog or unreadable file adds nothing.
        if (ReadPresetFile(s->presets, &entry, page, s->driverName) == PRESET_NO_FILE) break;
        LONG result = 0;
        // Appended; a name clash asks to overwrite, while a full list or a built-in's name leaves
        // the result negative and the list view unchanged.
        AddPreset(s->presets, entry, -1, &result);
        if (result == PRESET_EXISTS) {
            const std::u16string title = TitleOf(entry);
            if (ShowMessage(page, kAskOverwrite, title.c_str(), MB_ICONQUESTION | MB_YESNO, s->driverName) == IDYES)
                ReplacePreset(s->presets, entry, &result);
        }
        // After an add or replace, the list is rebuilt and the opened preset selected and shown.
        if (result >= 0) {
            RefreshPresetList(page, s);
            ShowEntry(page, s, entry.title);
        }
        break;
    }
    default: return;
    }
    // Every handled command ends by setting the check box and buttons again; unknown ids return
    // before it.
    UpdateAllowEdit(page, s);
}

INT_PTR DeviceNotify(HWND page, UISTATE* s, NMHDR* hdr)
{
    if (hdr->idFrom == UINT_PTR(kPresetList)) {
        if (hdr->code == LVN_ITEMCHANGED && !s->dragging) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
            if (!(nm->uChanged & LVIF_STATE) || nm->iItem < 0 || nm->iItem >= EntryCount(s)) return FALSE;
            const bool now = nm->uNewState & LVIS_SELECTED, before = nm->uOldState & LVIS_SELECTED;
            if (now && !before) {
                const AUTOPALETTEITEM& e = s->presets->entries[size_t(nm->iItem)];
                ShowDescription(page, kDeviceDescription, e.description);
                // Selecting a preset makes it the device's preset only when the user may change
                // settings.
                if (s->mayChange) s->properties.devicePreset = e;
            } else if (!now && before) {
                ShowDescription(page, kDeviceDescription, nullptr);
            }
            // The buttons are updated after each selection change.
            UpdateAllowEdit(page, s);
        } else if (hdr->code == NM_DBLCLK) {
            if (IsWindowEnabled(GetDlgItem(page, kCustomize)))
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(kCustomize, BN_CLICKED), 0);
        } else if (hdr->code == LVN_BEGINDRAG) {
            BeginDrag(page, s, reinterpret_cast<NMLISTVIEW*>(hdr));
        }
        return FALSE;
    }
    if (hdr->code == PSN_APPLY) {
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 1);
        if (s->sheetService) s->sheetService(s->sheetHandle, CPSFUNC_SET_RESULT, s->pageResults[1], CPSUI_OK);
    }
    return FALSE;
}

LONG_PTR AddPage(UISTATE* s, int dialog, LPCWSTR title, DLGPROC proc)
{
    // Without a common sheet service no page is added, and 0 is answered.
    if (!ValidUiState(s) || !s->sheetService) return 0;
    PROPSHEETPAGEW p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_USETITLE;
    p.hInstance = SheetModule();
    // These pages come from dialog resources by id, unlike the editor pages built in memory.
    p.pszTemplate = MAKEINTRESOURCEW(dialog);
    p.pszTitle = title;
    p.pfnDlgProc = proc;
    p.lParam = reinterpret_cast<LPARAM>(s);
    return s->sheetService(s->sheetHandle, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&p), 0);
}

}  // namespace

LONG DropTarget(LONG left, LONG right, LONG from, LONG last)
{
    // Example: from 2 with left 4 and right 5 gives 4; from 2 with left 0 and right 1 gives 1; no
    // neighbours gives last.
    if (left >= 0 && (right < 0 || left >= from)) return left;
    if (right >= 0) return right;
    return last;
}

POINT DragScrollStep(const RECT& r, POINT c)
{
    POINT d{0, 0};
    // Within 10 pixels of an edge the view scrolls 16 pixels toward it, horizontally and
    // vertically apart. Example: left 100, cursor x 105 gives -16.
    if (c.x - r.left < 10) d.x = -16;
    else if (r.right - c.x < 10) d.x = 16;
    if (c.y - r.top < 10) d.y = -16;
    else if (r.bottom - c.y < 10) d.y = 16;
    return d;
}

LONG_PTR AddDocumentPresetPage(UISTATE* s)
{
    return AddPage(s, kDocumentPresetDialog, MAKEINTRESOURCEW(kDocumentPageTitle), AutoPaletteDlgProc);
}

LONG_PTR AddDevicePresetPage(UISTATE* s)
{
    // The device page's title is this fixed text; the document page's comes from a string
    // resource.
    static constexpr char16_t kTitle[] = u"Paramètres enregistrés";
    return AddPage(s, kDevicePresetDialog, kTitle, DeviceAutoPaletteDlgProc);
}

int EditPreset(HWND owner, HANDLE printer, LPCWSTR title, PRESETEDITBLOCK* block, DWORD flags, int standAlone)
{
    if (!standAlone) {
        // The hosted editor runs inside the common property sheet, which calls
        // PaletteSheetCallback with this parameter.
        PRESETSHEETPARAM param{sizeof(PRESETSHEETPARAM), printer, title, block, 0, flags};
        DWORD result = 0;
        CallCommonPropertySheet(owner, PaletteSheetCallback, reinterpret_cast<LPARAM>(&param), &result);
        // A positive sheet result gives 1, anything else 2.
        return LONG(result) > 0 ? 1 : 2;
    }
    // The stand-alone editor has a record of its own, destroyed when the sheet closes.
    UISTATE* e = CreateEditorState(printer, block);
    if (!e) return 2;
    e->helpFile = block ? block->helpFile : nullptr;
    std::memset(e->pageResults, 0, sizeof e->pageResults);
    e->hostedEdit = FALSE;
    // The no-change flag clears the permission to change settings.
    e->mayChange = flags & kEditorNoChange ? FALSE : TRUE;
    // Without a sheet service, pages skip reporting their results to a common sheet.
    e->sheetService = nullptr;
    const INT_PTR changed = RunEditorSheet(owner, title, e);
    DestroyEditorState(e);
    return changed > 0 ? 1 : 2;
}

INT_PTR RunEditorSheet(HWND owner, LPCWSTR title, UISTATE* e)
{
    // The original is taken here, so StoreEditedEntry's comparison sees only changes made in this
    // sheet.
    e->originalEntry = e->editEntry;
    PROPSHEETPAGEW pages[std::size(kEditorPages)];
    for (size_t i = 0; i < std::size(kEditorPages); ++i) {
        pages[i] = EditorPage(kEditorPages[i], e);
        // Every page, the title page included, gets the callback.
        pages[i].dwFlags |= PSP_USECALLBACK;
        pages[i].pfnCallback = PageCallback;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    // No Apply Now button: the edits take effect only when the sheet closes.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE | PSH_NOAPPLYNOW;
    h.hwndParent = owner;
    h.hInstance = SheetModule();
    h.pszCaption = title;
    h.nPages = UINT(std::size(kEditorPages));
    h.ppsp = pages;
    return PropertySheetW(&h);
}

extern "C" LONG PaletteSheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam)
{
    if (!info) return -1;
    auto* param = reinterpret_cast<PRESETSHEETPARAM*>(info->lParamInit);
    if (!param) return -1;
    // Only the init reason creates a record; every other reason uses the one stored in UserData.
    UISTATE* e = info->Reason == PROPSHEETUI_REASON_INIT ? CreateEditorState(param->printer, param->block)
                                                         : reinterpret_cast<UISTATE*>(info->UserData);
    if (!ValidUiState(e)) return -1;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        std::memset(e->pageResults, 0, sizeof e->pageResults);
        e->hostedEdit = TRUE;
        e->helpFile = param->block ? param->block->helpFile : nullptr;
        e->mayChange = param->flags & kEditorNoChange ? FALSE : TRUE;
        e->sheetService = info->pfnComPropSheet;
        e->sheetHandle = info->hComPropSheet;
        bool all = true;
        // The three hosted pages are added in order, and the handle the sheet returns is kept for
        // each; the first failure stops the loop.
        for (size_t i = 0; i < kHostedPages && all; ++i) {
            PROPSHEETPAGEW p = EditorPage(kEditorPages[i], e);
            e->pageResults[i] = e->sheetService(e->sheetHandle, CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&p), 0);
            all = e->pageResults[i] != 0;
        }
        if (!all) {
            // A failed add destroys the record and fails the init.
            DestroyEditorState(e);
            return -1;
        }
        info->UserData = reinterpret_cast<ULONG_PTR>(e);
        info->Result = 0;
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        // The sheet's header gets the caller's title.
        return FillSheetHeader(reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam), const_cast<LPWSTR>(param->title));
    case PROPSHEETUI_REASON_DESTROY:
        DestroyEditorState(e);
        info->UserData = 0;
        return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
        if (!r) return -1;
        // Only an OK result copies the editor's record back into the caller's block.
        if (r->Result == CPSUI_OK && param->block) BlockFromEditor(param->block, e);
        info->Result = ULONG_PTR(r->Result);
        return 1;
    }
    default: return -1;
    }
}

extern "C" INT_PTR AutoPaletteDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        UISTATE* s = StartPage(page, lParam);
        if (!s) return FALSE;
        EnableModify(page, s);
        DrawPreview(page, s);
        return TRUE;
    }
    UISTATE* s = StateOf(page);
    if (!s) return FALSE;
    INT_PTR result = FALSE;
    if (CommonMessage(page, s, message, wParam, lParam, kDocumentHelp, &result)) {
        // The document page also removes its preview bitmap from the picture control when
        // destroyed.
        if (message == WM_DESTROY) hxt::ui::SetStaticBitmap(page, kPreview, nullptr);
        return result;
    }
    if (message == WM_NOTIFY) return DocumentNotify(page, s, reinterpret_cast<NMHDR*>(lParam));
    // Only a click on Modify is handled here; every other command falls through.
    if (message == WM_COMMAND && LOWORD(wParam) == kModify && HIWORD(wParam) == BN_CLICKED) {
        ModifyDocumentPreset(page, s);
        return TRUE;
    }
    return FALSE;
}

extern "C" INT_PTR DeviceAutoPaletteDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        UISTATE* s = StartPage(page, lParam);
        if (!s) return FALSE;
        UpdateAllowEdit(page, s);
        // A user who may not change the printer is told why its buttons are off.
        ShowWindow(GetDlgItem(page, kReadOnlyNote), !s->mayChange || (s->presets && s->presets->readOnly) ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    UISTATE* s = StateOf(page);
    if (!s) return FALSE;
    INT_PTR result = FALSE;
    if (CommonMessage(page, s, message, wParam, lParam, kDeviceHelp, &result)) return result;
    if (message == WM_NOTIFY) return DeviceNotify(page, s, reinterpret_cast<NMHDR*>(lParam));
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        DeviceCommand(page, s, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

extern "C" void DragScrollTimerProc(HWND list, UINT, UINT_PTR, DWORD)
{
    RECT r{};
    POINT cursor{};
    // Nothing scrolls when the window or cursor cannot be read, or when the cursor is outside the
    // list.
    if (!GetWindowRect(list, &r) || !GetCursorPos(&cursor) || !Inside(r, cursor)) return;
    const POINT d = DragScrollStep(r, cursor);
    // LVM_SCROLL takes the horizontal step in wParam and the vertical one in lParam; a zero step
    // sends nothing.
    if (d.x || d.y) SendMessageW(list, LVM_SCROLL, WPARAM(d.x), LPARAM(d.y));
}
