// The saved-settings page "Personnalisation" (dialog 20003): the driver's stored presets in
// a list view; save, delete, save as and open; reordering by drag and drop.
#include <cstring>
#include <string>

#include "module_state.h"
#include "presetsheet.h"

namespace {

// Sent to the icon list in Start with a width of 60, the same width WM_MEASUREITEM reports for
// each owner-drawn icon item.
constexpr UINT kLbSetColumnWidth = 0x0195;  // LB_SETCOLUMNWIDTH
// Id of the sideways-scroll timer. BeginDrag sets it on the list view and Drop kills it with the
// same id on the same window, so the two calls must stay matched.
constexpr UINT_PTR kDragTimer = 1000;

// Pairs of control id and help context id, ended by 0, 0. Help passes the array's address to
// WinHelp for both F1 and the context menu.
const DWORD kHelp[] = {kSavedList, 5400, kSaveTitle, 5401, kIconList, 5402, kSaveDescription, 5403, kSaveButton, 1202,
                       kDeleteButton, 1203, kSaveAsButton, 1204, kOpenButton, 1205, 0, 0};

HWND List(HWND page) { return GetDlgItem(page, kSavedList); }

// A message of this module with the entry's title for %s, under the tables' caption.
int Say(HWND page, const NZAPAGECONTEXT& c, UINT id, const char* title, UINT type = MB_OK | MB_ICONWARNING)
{
    char format[256], text[512];
    LoadStringA(hxt::ui9x::Module(), id, format, sizeof format);
    // A null title becomes an empty string, so the %s in the loaded format still gets an argument.
    wsprintfA(text, format, title ? title : "");
    // Returns the MessageBox answer so that callers can test for IDYES or IDNO.
    return MessageBoxA(page, text, c.tables->caption, type);
}

void SelectIcon(HWND page, SHORT id)
{
    // Searches the items' data, which Start sets to each icon's resource id. If no item matches,
    // the current selection stays as it was.
    const LRESULT n = SendDlgItemMessageA(page, kIconList, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i)
        if (SendDlgItemMessageA(page, kIconList, LB_GETITEMDATA, WPARAM(i), 0) == id) {
            SendDlgItemMessageA(page, kIconList, LB_SETCURSEL, WPARAM(i), 0);
            return;
        }
}

void Select(HWND page, int item)
{
    LVITEMA state{};
    // Both selected and focused are set. LVM_ENSUREVISIBLE with FALSE then scrolls until the whole
    // item shows.
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(List(page), LVM_SETITEMSTATE, WPARAM(item), LPARAM(&state));
    SendMessageA(List(page), LVM_ENSUREVISIBLE, WPARAM(item), FALSE);
}

// One item per entry up to the end marker; the working entry's title selected.
void FillSaved(HWND page, NZAPAGECONTEXT& c)
{
    HWND list = List(page);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // Fetched again on every fill so that c.entries matches the list just built. ShowChosen and
    // Delete index it by list position.
    c.entries = GetAPalette32(c.palette);
    int select = -1;
    // Stops at count or at the first id below zero, whichever comes first. Item position and
    // lParam both equal the entry index, so a list position maps straight to an entry.
    for (int i = 0; i < c.palette->count && c.entries[i].id >= 0; ++i) {
        AUTOPALETTEITEM& e = c.entries[i];
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        item.pszText = e.title;
        // The image index is the id's offset from firstIcon, matching the order in which Start
        // added icons. For example, firstIcon 1100 and id 1102 give image 2.
        item.iImage = e.id - c.tables->firstIcon;
        item.lParam = i;
        SendMessageA(list, LVM_INSERTITEMA, 0, LPARAM(&item));
        // Only the first entry whose title matches the working entry's is selected. The compare is
        // bounded by the field size.
        if (select < 0 && std::strncmp(e.title, c.entry.title, sizeof e.title) == 0)
            select = i;
    }
    if (select >= 0)
        Select(page, select);
    InvalidateRect(list, nullptr, TRUE);
}

void Start(HWND page, NZAPAGECONTEXT& c)
{
    // This page takes slot 3, which Open's refresh loop over slots 0 to 2 leaves out. WM_DESTROY
    // clears the slot again.
    c.pages[3] = page;
    c.dragging = FALSE;
    HWND icons = GetDlgItem(page, kIconList);
    // Column width 60 and item height 90 match what WM_MEASUREITEM reports for the owner-drawn
    // icon list.
    SendMessageA(icons, kLbSetColumnWidth, 60, 0);
    SendMessageA(icons, LB_SETITEMHEIGHT, 0, 90);
    // Sized for every id from firstIcon through lastIcon. If creation fails, c.icons stays null
    // and the ids are still listed, but no images are added.
    c.icons = ImageList_Create(32, 32, ILC_MASK, c.tables->lastIcon - c.tables->firstIcon + 1, 0);
    // The id >= firstIcon test and the break at 0xFFFF stop the WORD counter from wrapping to 0
    // and looping again when lastIcon is 0xFFFF.
    for (WORD id = c.tables->firstIcon; id <= c.tables->lastIcon && id >= c.tables->firstIcon; ++id) {
        // The resource id goes in as the item's value. SelectIcon, Take and DrawIconItem read it
        // back as item data.
        SendMessageA(icons, LB_ADDSTRING, 0, LPARAM(id));
        HICON icon = LoadIconA(hxt::ui9x::Module(), MAKEINTRESOURCEA(id));
        if (c.icons)
            ImageList_AddIcon(c.icons, icon);
        // The image list keeps its own copy of the icon, so the loaded handle is released at once.
        if (icon)
            DestroyIcon(icon);
        if (id == 0xFFFF)
            break;
    }
    SelectIcon(page, c.entry.id);
    // 31 characters plus a terminator fit Take's 32-byte title buffer.
    SendDlgItemMessageA(page, kSaveTitle, EM_LIMITTEXT, 31, 0);
    SendDlgItemMessageA(page, kSaveDescription, EM_LIMITTEXT, 255, 0);
    SetDlgItemTextA(page, kSaveTitle, c.entry.title);
    SetDlgItemTextA(page, kSaveDescription, c.entry.description);
    HWND list = List(page);
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(c.icons));
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 100;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    // Filled only after the image list is attached, so the inserted items' image indexes resolve.
    FillSaved(page, c);
}

// Title, description and icon from the controls into the working entry; false (nothing
// taken) when the title is empty or no icon is chosen.
bool Take(HWND page, NZAPAGECONTEXT& c)
{
    char title[32] = {};
    GetDlgItemTextA(page, kSaveTitle, title, sizeof title);
    // An empty title shows message 10600 and puts focus back in the title box. c.entry is left
    // untouched.
    if (!title[0]) {
        Say(page, c, 10600, nullptr);
        SetFocus(GetDlgItem(page, kSaveTitle));
        return false;
    }
    const LRESULT icon = SendDlgItemMessageA(page, kIconList, LB_GETCURSEL, 0, 0);
    // When no icon is chosen, Take fails without a message.
    if (icon < 0)
        return false;
    // Cleared first so that any bytes of the field beyond the 32 copied stay zero. The copy takes
    // the whole zero-padded buffer.
    std::memset(c.entry.title, 0, sizeof c.entry.title);
    std::memcpy(c.entry.title, title, sizeof title);
    std::memset(c.entry.description, 0, sizeof c.entry.description);
    GetDlgItemTextA(page, kSaveDescription, c.entry.description, sizeof c.entry.description);
    // The chosen icon's resource id becomes the entry's id, the value FillSaved turns into an
    // image index.
    c.entry.id = SHORT(SendDlgItemMessageA(page, kIconList, LB_GETITEMDATA, WPARAM(icon), 0));
    return true;
}

void Save(HWND page, NZAPAGECONTEXT& c)
{
    if (!Take(page, c))
        return;
    LVFINDINFOA find{};
    find.flags = LVFI_STRING;
    find.psz = c.entry.title;
    // The index of a listed item with the same title, or -1 when none exists. For example, saving
    // "Mine" while it is listed at index 3 passes 3 to AddPreset16.
    const LRESULT found = SendMessageA(List(page), LVM_FINDITEMA, WPARAM(-1), LPARAM(&find));
    SHORT result = 0;
    AddPreset16(c.palette, &c.entry, found < 0 ? SHORT(-1) : SHORT(found), &result);
    // A reserved title only warns. An existing one asks with 10602 and is replaced only on Yes.
    // Any other result falls through to the refill.
    if (result == kPresetReserved)
        Say(page, c, 10601, c.entry.title);
    else if (result == kPresetExists &&
             Say(page, c, 10602, c.entry.title, MB_ICONQUESTION | MB_YESNO) == IDYES)
        ReplacePreset16(c.palette, &c.entry, &result);
    // Refills in every case, including when nothing was stored, so the list shows the store as it
    // now is.
    FillSaved(page, c);
}

void Delete(HWND page, NZAPAGECONTEXT& c)
{
    // The first selected item, or -1 when none is selected. The bound against count keeps the
    // c.entries read inside the block.
    const LRESULT at = SendMessageA(List(page), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
    if (at < 0 || at >= c.palette->count)
        return;
    // Copied by value before the prompt and the delete, because DeletePreset16 changes the block
    // c.entries points into.
    const AUTOPALETTEITEM chosen = c.entries[at];
    if (Say(page, c, 10603, chosen.title, MB_ICONQUESTION | MB_YESNO) == IDNO)
        return;
    SHORT result = 0;
    DeletePreset16(c.palette, &chosen, &result);
    // 10605 is shown for a reserved entry and 10604 when the entry is no longer stored. The list
    // is refilled either way.
    if (result == kPresetReserved)
        Say(page, c, 10605, chosen.title);
    else if (result == kPresetNotFound)
        Say(page, c, 10604, chosen.title);
    FillSaved(page, c);
}

void SaveAs(HWND page, NZAPAGECONTEXT& c)
{
    if (!Take(page, c))
        return;
    // Only a reserved title gets a message from this page. Other results, including a cancelled
    // dialog, pass silently.
    if (WritePresetFile16(c.palette, &c.entry, page, c.tables->caption) == kPresetReserved)
        Say(page, c, 10606, c.entry.title);
}

void Open(HWND page, NZAPAGECONTEXT& c)
{
    // The file is read into scratch, so the working entry changes only once the preset has been
    // stored.
    AUTOPALETTEITEM scratch{};
    // A cancelled dialog and an unreadable file both answer kPresetNoFile and end here.
    if (ReadPresetFile16(c.palette, &scratch, page, c.tables->caption) == kPresetNoFile)
        return;
    SHORT result = 0;
    // Added at the end (-1). Any result other than kPresetExists goes straight on to take the
    // entry.
    AddPreset16(c.palette, &scratch, -1, &result);
    if (result == kPresetExists) {
        // Answering No leaves both the store and c.entry as they were.
        if (Say(page, c, 10602, scratch.title, MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        ReplacePreset16(c.palette, &scratch, &result);
    }
    c.entry = scratch;
    FillSaved(page, c);
    // Tells each other open page to reload from the new working entry. Slot 3, this page, is not
    // in the loop.
    for (int i = 0; i < 3; ++i)
        if (c.pages[i])
            PostMessageA(c.pages[i], WM_COMMAND, kRefreshCommand, 0);
}

void ShowChosen(HWND page, NZAPAGECONTEXT& c, const NMLISTVIEW& change)
{
    // Acts only on a change that newly selects an item, never during a drag. The bound keeps the
    // c.entries index inside the block.
    if (c.dragging || change.iItem < 0 || change.iItem >= c.palette->count || !(change.uNewState & LVIS_SELECTED) ||
        (change.uOldState & LVIS_SELECTED))
        return;
    const AUTOPALETTEITEM& e = c.entries[change.iItem];
    SetDlgItemTextA(page, kSaveTitle, e.title);
    SetDlgItemTextA(page, kSaveDescription, e.description);
    // If no icon item carries the entry's id, the previous icon stays selected.
    SelectIcon(page, e.id);
}

void DrawIconItem(const NZAPAGECONTEXT&, const DRAWITEMSTRUCT& d)
{
    // An itemID of -1 means there is no item to draw.
    if (d.itemID == UINT(-1))
        return;
    const bool chosen = d.itemState & ODS_SELECTED;
    FillRect(d.hDC, &d.rcItem, GetSysColorBrush(chosen ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HICON icon = LoadIconA(hxt::ui9x::Module(), MAKEINTRESOURCEA(WORD(d.itemData)));
    if (!icon)
        return;
    // Centres the 32-pixel icon across the item. A 60-pixel-wide item gives x = left + 14, and the
    // top is 2 pixels down.
    const int x = d.rcItem.left + (d.rcItem.right - d.rcItem.left - 32) / 2;
    DrawIcon(d.hDC, x, d.rcItem.top + 2, icon);
    DestroyIcon(icon);
}

// Drag and drop in the list view.
void BeginDrag(HWND page, NZAPAGECONTEXT& c, const NMLISTVIEW& start)
{
    // Drop uses dragFrom for the list-view calls and dragFromAgain for the store move. Both start
    // as the dragged item.
    c.dragFrom = c.dragFromAgain = start.iItem;
    POINT corner{};
    c.dragImage = reinterpret_cast<HIMAGELIST>(
        SendMessageA(List(page), LVM_CREATEDRAGIMAGE, WPARAM(start.iItem), LPARAM(&corner)));
    // The hotspot is the click's offset from the drag image's corner, so the image keeps its place
    // under the cursor.
    c.hotspotX = start.ptAction.x - corner.x;
    c.hotspotY = start.ptAction.y - corner.y;
    ImageList_BeginDrag(c.dragImage, 0, c.hotspotX, c.hotspotY);
    POINT at = start.ptAction;
    ClientToScreen(List(page), &at);
    // The image is drawn over the desktop in screen coordinates. This is why MoveDrag works with
    // GetCursorPos and window rectangles.
    ImageList_DragEnter(GetDesktopWindow(), at.x, at.y);
    // Capture sends WM_MOUSEMOVE and WM_LBUTTONUP to the page even outside the list, and those
    // messages drive MoveDrag and Drop.
    SetCapture(page);
    c.dragging = TRUE;
    // Every 500 ms, DragScrollTimerProc checks whether the cursor is near the list's edges.
    SetTimer(List(page), kDragTimer, 500, DragScrollTimerProc);
}

}  // namespace

// Scrolls the list while a dragged item is held near its left or right edge; only sideways.
void DragScrollTimerProc(HWND list, UINT, UINT_PTR, DWORD)
{
    POINT cursor;
    RECT r;
    GetCursorPos(&cursor);
    GetWindowRect(list, &r);
    // Nothing scrolls once the cursor is outside the list's window rectangle.
    if (cursor.x < r.left || cursor.x >= r.right || cursor.y < r.top || cursor.y >= r.bottom)
        return;
    int dx = 0;
    // Within 10 pixels of an edge the list scrolls 16 pixels that way. For example, a cursor at
    // left + 4 gives dx = -16.
    if (cursor.x - r.left < 10)
        dx = -16;
    else if (r.right - cursor.x < 10)
        dx = 16;
    if (dx)
        SendMessageA(list, LVM_SCROLL, WPARAM(dx), 0);
}

namespace {

void MoveDrag(HWND page, NZAPAGECONTEXT& c)
{
    POINT cursor;
    GetCursorPos(&cursor);
    RECT list;
    GetWindowRect(List(page), &list);
    // Used as 32x32 if the drag image's size cannot be read.
    int cx = 32, cy = 32;
    ImageList_GetIconSize(c.dragImage, &cx, &cy);
    const RECT image{cursor.x - c.hotspotX, cursor.y - c.hotspotY, cursor.x - c.hotspotX + cx,
                     cursor.y - c.hotspotY + cy};
    // The image shows only while it fits wholly inside the list. A drop is allowed when it fits or
    // when the cursor point itself is inside.
    const bool inside = image.left >= list.left && image.top >= list.top && image.right <= list.right &&
                        image.bottom <= list.bottom;
    const bool pointInside = PtInRect(&list, cursor);
    ImageList_DragShowNolock(inside);
    c.dropAllowed = inside || pointInside;
    SetCursor(LoadCursorA(nullptr, c.dropAllowed ? MAKEINTRESOURCEA(32512) : MAKEINTRESOURCEA(32648)));
    ImageList_DragMove(cursor.x, cursor.y);
}

void Drop(HWND page, NZAPAGECONTEXT& c)
{
    HWND list = List(page);
    // The whole drag is torn down before dropAllowed is checked, so a refused drop still releases
    // capture, the image and the timer.
    c.dragging = FALSE;
    ReleaseCapture();
    ImageList_DragLeave(GetDesktopWindow());
    ImageList_EndDrag();
    if (c.dragImage)
        ImageList_Destroy(c.dragImage);
    c.dragImage = nullptr;
    KillTimer(list, kDragTimer);
    if (!c.dropAllowed)
        return;
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(list, &at);
    POINT origin{};
    SendMessageA(list, LVM_GETORIGIN, 0, LPARAM(&origin));
    // The item is placed at the drop point in view coordinates (client point plus origin). Its new
    // neighbours then choose the target.
    SendMessageA(list, LVM_SETITEMPOSITION, WPARAM(c.dragFrom), MAKELPARAM(WORD(at.x + origin.x), WORD(at.y + origin.y)));
    const int left = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(c.dragFrom), LVNI_TOLEFT));
    const int right = int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(c.dragFrom), LVNI_TORIGHT));
    int target;
    // The left neighbour wins when there is no right one or when its index is at or after
    // dragFrom. Otherwise the right neighbour wins, and with neither the target is the list's end.
    // For example, dragFrom 1, left 0 and right 2 give 2.
    if (left >= 0 && (right < 0 || left >= c.dragFrom))
        target = left;
    else if (right >= 0)
        target = right;
    else
        target = c.palette->count - 1;
    SHORT result = 0;
    MovePreset16(c.palette, SHORT(c.dragFromAgain), SHORT(target), &result);
    FillSaved(page, c);
    // A non-negative result is the index selected after the refill. Otherwise nothing is selected.
    if (result >= 0)
        Select(page, result);
    InvalidateRect(page, nullptr, TRUE);
}

INT_PTR Help(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    NZAPAGECONTEXT* c = PageContextOf(page);
    // Without a page context, WinHelp gets a null file name.
    const char* file = c ? c->tables->helpFile : nullptr;
    const auto pairs = reinterpret_cast<ULONG_PTR>(kHelp);
    if (message == WM_HELP)
        WinHelpA(reinterpret_cast<HWND>(reinterpret_cast<HELPINFO*>(lParam)->hItemHandle), file, HELP_WM_HELP, pairs);
    else
        WinHelpA(reinterpret_cast<HWND>(wParam), file, HELP_CONTEXTMENU, pairs);
    // TRUE for both messages, so the dialog handles them no further.
    return TRUE;
}

}  // namespace

extern "C" INT_PTR NzaSaveDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The context comes from the property sheet page's lParam and is kept in DWLP_USER for the
        // page's later messages.
        auto* c = reinterpret_cast<NZAPAGECONTEXT*>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
        SetWindowLongPtrA(page, DWLP_USER, LONG_PTR(c));
        if (c)
            Start(page, *c);
        return TRUE;
    }
    // Handled before the context check, since Help copes with a missing context itself.
    if (message == WM_HELP || message == WM_CONTEXTMENU)
        return Help(page, message, wParam, lParam);
    NZAPAGECONTEXT* c = PageContextOf(page);
    if (!c)
        return FALSE;
    switch (message) {
    // Frees both image lists and clears slot 3. Returning FALSE lets default handling continue.
    case WM_DESTROY:
        if (c->icons)
            ImageList_Destroy(c->icons);
        c->icons = nullptr;
        if (c->dragImage)
            ImageList_Destroy(c->dragImage);
        c->dragImage = nullptr;
        c->pages[3] = nullptr;
        return FALSE;
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (m->CtlID != kIconList)
            return FALSE;
        m->itemWidth = 60;
        m->itemHeight = 90;
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (d->CtlID != kIconList)
            return FALSE;
        DrawIconItem(*c, *d);
        return TRUE;
    }
    // Mouse messages matter only during a drag, when BeginDrag's capture routes them here.
    case WM_MOUSEMOVE:
        if (c->dragging)
            MoveDrag(page, *c);
        return FALSE;
    case WM_LBUTTONUP:
        if (c->dragging)
            Drop(page, *c);
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kSaveButton: Save(page, *c); return TRUE;
        case kDeleteButton: Delete(page, *c); return TRUE;
        case kSaveAsButton: SaveAs(page, *c); return TRUE;
        case kOpenButton: Open(page, *c); return TRUE;
        default: return FALSE;
        }
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lParam);
        if (n->code == PSN_APPLY) {
            // The apply is answered through DWLP_MSGRESULT. The return value of FALSE leaves the
            // rest to the sheet.
            SetWindowLongPtrA(page, DWLP_MSGRESULT, 1);
            return FALSE;
        }
        if (n->idFrom != kSavedList)
            return FALSE;
        if (n->code == LVN_ITEMCHANGED)
            ShowChosen(page, *c, *reinterpret_cast<const NMLISTVIEW*>(lParam));
        else if (n->code == LVN_BEGINDRAG)
            BeginDrag(page, *c, *reinterpret_cast<const NMLISTVIEW*>(lParam));
        return FALSE;
    }
    default:
        return FALSE;
    }
}
