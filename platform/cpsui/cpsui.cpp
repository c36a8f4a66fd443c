// The common property-sheet host: page sets built by PFNPROPSHEETUI callbacks, added pages,
// and option trees shown as a tree-view page whose selected item is edited below the tree.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpsui_control.h"
#include "win/codepage.h"
#include "win/cpsui.h"

namespace {

using namespace hxt::cpsui::test;

struct PageSet;

// One tree-view page made from a caller's COMPROPSHEETUI. cps is a copy of the caller's structure,
// but its pOptItem still points at the caller's items, so each Sel and each edit-box text the page
// changes is written back into the caller's memory.
struct TreePage {
    COMPROPSHEETUI cps{};
    PageSet* owner = nullptr;
    HWND hwnd = nullptr;
    HWND tree = nullptr;
    int current = -1;  // index of the item being edited
    int shown = -1;    // index of the item whose editors stand below the tree
    // One tree handle per item index. A hidden item keeps a null handle, which RefreshRow skips.
    std::vector<HTREEITEM> nodes;
    // The dialog template made by TreeTemplate; the page's PROPSHEETPAGEW.pResource points into
    // this buffer.
    std::vector<BYTE> tmpl;
    // True while the page itself builds or updates its editors, so the WM_COMMAND and WM_HSCROLL
    // notifications those changes raise are not taken as the user's choices.
    bool filling = false;
    HWND lastEditor = nullptr;  // the editor made last: the next comes after it in the key order
};

// One thing a page set added, and only one kind each time: a plain page (page only), a tree page
// (page and tree), or a child page set (set only).
struct Entry {
    HPROPSHEETPAGE page = nullptr;
    TreePage* tree = nullptr;
    PageSet* set = nullptr;
};

// One PFNPROPSHEETUI callback and the PROPSHEETUI_INFO handed to it on every call. parent links a
// child set to the set that added it, for SET_RESULT.
struct PageSet {
    PFNPROPSHEETUI pfn = nullptr;
    LPARAM lParam = 0;
    PROPSHEETUI_INFO info{};
    PageSet* parent = nullptr;
    std::vector<Entry> entries;
};

// Everything one CommonPropertySheetUIW call made. The sets and tree pages live until that call
// returns and its Host goes out of scope.
struct Host {
    std::vector<std::unique_ptr<PageSet>> sets;
    std::vector<std::unique_ptr<TreePage>> trees;
    HWND owner = nullptr;
};

// The Host of the sheet now open, or null outside any call. Each lookup by handle searches only
// this host.
Host* g_host = nullptr;

LONG_PTR Service(HANDLE set, UINT function, LPARAM lParam1, LPARAM lParam2);

// A handle is a page set only if it is the address of a set in the current host. A tree page, a
// page handle or a set of another host gives null.
PageSet* SetOf(HANDLE h)
{
    if (!g_host)
        return nullptr;
    for (auto& s : g_host->sets)
        if (s.get() == h)
            return s.get();
    return nullptr;
}

// Needs g_host to be set. hComPropSheet is the set's own address, so the handle the callback
// passes back to Service finds this set through SetOf.
PageSet* NewSet(PFNPROPSHEETUI pfn, LPARAM lParam, PageSet* parent)
{
    auto s = std::make_unique<PageSet>();
    s->pfn = pfn;
    s->lParam = lParam;
    s->parent = parent;
    s->info.cbSize = sizeof(PROPSHEETUI_INFO);
    s->info.Version = PROPSHEETUI_INFO_VERSION;
    s->info.Flags = PSUIINFO_UNICODE;
    s->info.hComPropSheet = s.get();
    s->info.pfnComPropSheet = Service;
    s->info.lParamInit = lParam;
    PageSet* p = s.get();
    g_host->sets.push_back(std::move(s));
    return p;
}

// The reason is stored in info before each call, since the callback reads it from there. A set
// without a callback answers -1, which the INIT checks count as failure.
LONG Call(PageSet* s, WORD reason, LPARAM lParam)
{
    s->info.Reason = reason;
    return s->pfn ? s->pfn(&s->info, lParam) : -1;
}

// ---- texts of items: the caller's strings, or the sheet's own standard ones

std::u16string Standard(UINT id)
{
    // Only these ids have texts; any other id gives an empty string.
    switch (id) {
    case 64747: return u"Format du papier";
    case 64753: return u"Portrait";
    case 64754: return u"Paysage";
    default: return u"";
    }
}

// Resolves an item text. Null gives an empty text, and a real pointer gives the caller's string. A
// resource id from 64000 up names one of the sheet's own strings. A lower id is loaded from the
// caller's module, cut to 255 characters, and gives an empty text if it cannot be loaded.
std::u16string TextOf(TreePage* t, LPWSTR text)
{
    if (!text)
        return {};
    if (!IS_INTRESOURCE(text))
        return text;
    UINT id = UINT(reinterpret_cast<uintptr_t>(text));
    if (id >= 64000)
        return Standard(id);
    WCHAR buf[256];
    int n = LoadStringW(t->cps.hInstCaller, id, buf, 256);
    return std::u16string(buf, size_t(std::max(n, 0)));
}

// The bounds come from the second OPTPARAM, IconID and lParam, in either order: IconID 10 and
// lParam 1 give {1, 10}. With fewer than two parameters the range is 0 to 100.
std::pair<LONG, LONG> RangeOf(const OPTTYPE* type)
{
    if (type->Count < 2)
        return {0, 100};
    const OPTPARAM& p = type->pOptParam[1];
    LONG a = LONG(p.IconID), b = LONG(p.lParam);
    return {std::min(a, b), std::max(a, b)};
}

// The unit shown after a value: the caller's text names it in the plural ("Pages"); one (or
// none) of it reads in the singular, as French has it ("1 Page").
std::u16string UnitOf(TreePage* t, const OPTTYPE* type, LONG value)
{
    std::u16string unit = TextOf(t, type->pOptParam[0].pData);
    // Only an s that is not doubled is dropped, and only for a unit of three characters or more:
    // "Pages" at 1 reads "Page", while "Ps" and "Class" stay as they are.
    if ((value == 0 || value == 1 || value == -1) && unit.size() > 2 && unit.back() == u's' &&
        unit[unit.size() - 2] != u's')
        unit.pop_back();
    return unit;
}

// Builds the value shown after an item's name. For choice types, Sel indexes pOptParam, and an
// index outside Count shows nothing. For numbers, the value and its unit are joined: Sel 3 with
// "Pages" shows "3 Pages". An edit box shows the caller's pSel text unless pSel is a resource id.
std::u16string ValueOf(TreePage* t, OPTITEM* item)
{
    const OPTTYPE* type = item->pOptType;
    if (!type)
        return {};
    switch (type->Type) {
    case TVOT_2STATES:
    case TVOT_3STATES:
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX:
        if (item->Sel >= 0 && item->Sel < LONG(type->Count))
            return TextOf(t, type->pOptParam[item->Sel].pData);
        return u"";
    case TVOT_UDARROW:
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
        std::u16string unit = UnitOf(t, type, item->Sel);
        std::u16string v = hxt::Utf8ToUtf16(std::to_string(item->Sel));
        return unit.empty() ? v : v + u" " + unit;
    }
    case TVOT_EDITBOX: return item->pSel && !IS_INTRESOURCE(item->pSel) ? std::u16string(item->pSel) : u"";
    case TVOT_CHKBOX: return item->Sel ? u"Oui" : u"Non";
    default: return u"";
    }
}

// Items without a type, such as headers, and push buttons show their name only. Every other item
// shows "name : value".
std::u16string RowText(TreePage* t, OPTITEM* item)
{
    std::u16string name = TextOf(t, item->pName);
    if (!item->pOptType || item->pOptType->Type == TVOT_PUSHBUTTON)
        return name;
    return name + u" : " + ValueOf(t, item);
}

// Gives null for -1 (no item selected yet) and for any index outside cOptItem.
OPTITEM* ItemAt(TreePage* t, int i) { return i >= 0 && i < t->cps.cOptItem ? &t->cps.pOptItem[i] : nullptr; }

void RefreshRow(TreePage* t, int i)
{
    // Nothing to do before the tree exists, or for an item hidden from it.
    if (!t->tree || i < 0 || size_t(i) >= t->nodes.size() || !t->nodes[size_t(i)])
        return;
    std::u16string text = RowText(t, ItemAt(t, i));
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = t->nodes[size_t(i)];
    tv.pszText = text.data();
    SendMessageW(t->tree, TVM_SETITEMW, 0, LPARAM(&tv));
}

// ---- the editing controls below the tree

constexpr int kEditTop = 150;

// Destroys every editor id and all eight possible radio buttons. The tree and the About button are
// not among them and stay. lastEditor is reset so the next editor goes straight after the tree in
// the Tab order.
void ClearEditors(TreePage* t)
{
    for (int id : {kList, kEdit, kUpDown, kTrackbar, kCheck, kPush, kExtPush, kEditorTitle, kEditorUnit})
        if (HWND c = GetDlgItem(t->hwnd, id))
            DestroyWindow(c);
    for (int k = 0; k < 8; ++k)
        if (HWND c = GetDlgItem(t->hwnd, kChoiceFirst + k))
            DestroyWindow(c);
    t->lastEditor = nullptr;
}

HWND Add(TreePage* t, const char16_t* cls, const std::u16string& text, DWORD style, int x, int y, int w, int h, int id)
{
    // Each control gets DEFAULT_GUI_FONT, the same font CaptionSize measures with.
    HWND c = CreateWindowExW(0, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, w, h, t->hwnd,
                             reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(GetStockObject(DEFAULT_GUI_FONT))), FALSE);
    // The editors follow the tree in the order Tab takes, whenever they are made.
    if (c && t->tree && id != kAbout) {
        // Placing each control after the one made before it puts the dialog's Z order, which is
        // its Tab order, in creation order. The tree itself is made while t->tree is still null,
        // so it is never moved and serves as the first anchor.
        SetWindowPos(c, t->lastEditor ? t->lastEditor : t->tree, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        t->lastEditor = c;
    }
    return c;
}

// The room a caption takes in the page's font ("&" marks left out).
SIZE CaptionSize(TreePage* t, const std::u16string& text)
{
    std::u16string shown;
    // A lone & is dropped, and && is kept as one &: "&Oui && Non" is measured as "Oui & Non". The
    // i increment skips the second & of a pair.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && !(i + 1 < text.size() && text[i + 1] == u'&'))
            continue;
        shown += text[i];
        i += text[i] == u'&';
    }
    SIZE size{0, 0};
    // The page's font is selected while measuring and the previous object is put back before the
    // DC is released.
    HDC dc = GetDC(t->hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32W(dc, shown.c_str(), int(shown.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(t->hwnd, dc);
    return size;
}

// A check box's or radio button's width for its caption: the box, the gap and the text.
int ChoiceWidth(TreePage* t, const std::u16string& text, int room)
{
    // 19 pixels for the box plus 6 spare around the text, capped at the room given: a text 40
    // pixels wide gives 65.
    return std::min(room, 19 + int(CaptionSize(t, text).cx) + 6);
}

// Without the caller's permission to change them, the items are shown but not editable.
bool EditorsDisabled(const TreePage* t, const OPTITEM* item)
{
    // Either the item is disabled, or the caller did not grant CPSUIF_UPDATE_PERMISSION, which
    // disables every item at once.
    return (item->Flags & OPTIF_DISABLED) || !(t->cps.Flags & CPSUIF_UPDATE_PERMISSION);
}

bool ShowsExtPush(const OPTITEM* item)
{
    // The button shows only when its flag is set, it has an EXTPUSH and it is not hidden.
    return (item->Flags & OPTIF_EXT_IS_EXTPUSH) && item->pExtPush && !(item->Flags & OPTIF_EXT_HIDE);
}

std::u16string ExtPushTitle(TreePage* t, const OPTITEM* item)
{
    std::u16string title = TextOf(t, item->pExtPush->pTitle);
    if (!(item->pExtPush->Flags & EPF_NO_DOT_DOT_DOT))
        title += u"...";
    return title;
}

bool ExtPushEnabled(const TreePage* t, const OPTITEM* item)
{
    // Disabled by either flag on the item, or by the page lacking update permission.
    return !(item->Flags & (OPTIF_EXT_DISABLED | OPTIF_DISABLED)) && (t->cps.Flags & CPSUIF_UPDATE_PERMISSION);
}

// Text is set only when it differs, so an edit's caret and selection are not reset by writing the
// same text back. A text of 256 characters or more never compares equal and is always set.
void SetTextIfOther(HWND c, const std::u16string& text)
{
    WCHAR now[256] = {};
    GetWindowTextW(c, now, 256);
    if (text != now)
        SetWindowTextW(c, text.c_str());
}

void FillList(TreePage* t, HWND c, const OPTTYPE* type)
{
    // CB_ADDSTRING gets a temporary string that lives until the end of each statement, long enough
    // for the message.
    SendMessageW(c, CB_RESETCONTENT, 0, 0);
    for (WORD k = 0; k < type->Count; ++k)
        SendMessageW(c, CB_ADDSTRING, 0, LPARAM(TextOf(t, type->pOptParam[k].pData).c_str()));
}

// True when the combo box already holds exactly the option texts, so UpdateEditors can keep it. A
// row too long for the 256-character buffer counts as a difference and makes the list refill.
bool ListHolds(TreePage* t, HWND c, const OPTTYPE* type)
{
    if (SendMessageW(c, CB_GETCOUNT, 0, 0) != LRESULT(type->Count))
        return false;
    for (WORD k = 0; k < type->Count; ++k) {
        WCHAR text[256] = {};
        if (SendMessageW(c, CB_GETLBTEXTLEN, k, 0) >= 256)
            return false;
        SendMessageW(c, CB_GETLBTEXT, k, LPARAM(text));
        if (TextOf(t, type->pOptParam[k].pData) != text)
            return false;
    }
    return true;
}

// Builds the editors of the current item below the tree, starting at kEditTop: an optional title
// row, then the controls for the item's type, then the extended push button. shown is recorded
// first, even with no item, so UpdateEditors can tell whether the standing editors belong to the
// current item.
void FillEditors(TreePage* t)
{
    t->shown = t->current;
    OPTITEM* item = ItemAt(t, t->current);
    if (!item || !item->pOptType)
        return;
    t->filling = true;
    const OPTTYPE* type = item->pOptType;
    const bool disabled = EditorsDisabled(t, item);
    RECT r;
    GetClientRect(t->hwnd, &r);
    int width = r.right - 16;
    int y = kEditTop;
    int bottom = y + 20;  // the top of the editors' last row
    if (!(item->Flags & OPTIF_NO_GROUPBOX_NAME))
        Add(t, u"Static", u"Modifier le paramètre « " + TextOf(t, item->pName) + u" »", SS_LEFT | SS_NOPREFIX, 8, y,
            width, 16, kEditorTitle);
    // The title's row is kept whether or not the title is shown, so the editors start at the same
    // height.
    y += 20;
    switch (type->Type) {
    case TVOT_2STATES:
    case TVOT_3STATES: {
        // Each choice as wide as its text, side by side while they fit, else on the next row.
        int x = 16;
        // At most eight choices get radio buttons, matching the eight ids ClearEditors removes.
        for (WORD k = 0; k < type->Count && k < 8; ++k) {
            const std::u16string text = TextOf(t, type->pOptParam[k].pData);
            const int w = ChoiceWidth(t, text, width - 8);
            // A row wraps when a button that is not first on it would end past width + 8. With
            // width 300 and buttons 100 wide, the third would start at 240 and end at 340 > 308,
            // so it moves to x 16 on the next row.
            if (x > 16 && x + w > width + 8) {
                x = 16;
                bottom += 20;
            }
            // WS_GROUP on the first button keeps the arrow keys within this item's choices.
            HWND b = Add(t, u"Button", text, BS_AUTORADIOBUTTON | WS_TABSTOP | (k == 0 ? WS_GROUP : 0), x, bottom, w, 18,
                         kChoiceFirst + k);
            SendMessageW(b, BM_SETCHECK, item->Sel == k ? BST_CHECKED : BST_UNCHECKED, 0);
            EnableWindow(b, !disabled && !(type->pOptParam[k].Flags & OPTPF_DISABLED));
            x += w + 12;
        }
        break;
    }
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX: {
        HWND c = Add(t, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 16, y, 220, 200, kList);
        FillList(t, c, type);
        SendMessageW(c, CB_SETCURSEL, WPARAM(item->Sel), 0);
        EnableWindow(c, !disabled);
        break;
    }
    case TVOT_UDARROW: {
        auto [lo, hi] = RangeOf(type);
        HWND e = Add(t, u"Edit", hxt::Utf8ToUtf16(std::to_string(item->Sel)), WS_BORDER | WS_TABSTOP | ES_NUMBER, 16, y,
                     80, 20, kEdit);
        // UDS_SETBUDDYINT makes the arrows write their position into the edit as text, which
        // arrives as EN_CHANGE in TreeProc like typing does.
        HWND u = Add(t, u"msctls_updown32", u"", UDS_SETBUDDYINT | UDS_NOTHOUSANDS | UDS_ARROWKEYS, 96, y, 16, 20, kUpDown);
        SendMessageW(u, UDM_SETBUDDY, WPARAM(e), 0);
        SendMessageW(u, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
        SendMessageW(u, UDM_SETPOS32, 0, item->Sel);
        // Room for the unit in the plural, whatever the value shows now.
        const std::u16string plural = TextOf(t, type->pOptParam[0].pData);
        // The label is made as wide as the plural unit, so a value going from 1 to 2 never needs
        // more room.
        Add(t, u"Static", UnitOf(t, type, item->Sel), SS_LEFT, 120, y + 2,
            std::min(width - 112, int(CaptionSize(t, plural).cx) + 4), 16, kEditorUnit);
        EnableWindow(e, !disabled);
        EnableWindow(u, !disabled);
        break;
    }
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
        auto [lo, hi] = RangeOf(type);
        HWND tb = Add(t, u"msctls_trackbar32", u"", TBS_AUTOTICKS | WS_TABSTOP, 16, y, 220, 26, kTrackbar);
        SendMessageW(tb, TBM_SETRANGEMIN, FALSE, lo);
        SendMessageW(tb, TBM_SETRANGEMAX, FALSE, hi);
        SendMessageW(tb, TBM_SETPOS, TRUE, item->Sel);
        EnableWindow(tb, !disabled);
        break;
    }
    case TVOT_EDITBOX: {
        HWND e = Add(t, u"Edit", ValueOf(t, item), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 16, y, 220, 20, kEdit);
        // The second parameter's IconID is the text buffer's size, terminator included. The limit
        // is one less: IconID 32 allows 31 characters, matching the room WM_COMMAND copies.
        if (type->Count >= 2 && type->pOptParam[1].IconID)
            SendMessageW(e, EM_LIMITTEXT, WPARAM(type->pOptParam[1].IconID - 1), 0);
        EnableWindow(e, !disabled);
        break;
    }
    case TVOT_CHKBOX: {
        const std::u16string text = TextOf(t, type->pOptParam[0].pData);
        HWND c = Add(t, u"Button", text, BS_AUTOCHECKBOX | WS_TABSTOP, 16, y, ChoiceWidth(t, text, width - 8), 18, kCheck);
        SendMessageW(c, BM_SETCHECK, item->Sel ? BST_CHECKED : BST_UNCHECKED, 0);
        EnableWindow(c, !disabled);
        break;
    }
    case TVOT_PUSHBUTTON: {
        const std::u16string text = TextOf(t, item->pName) + u"...";
        HWND c = Add(t, u"Button", text, BS_PUSHBUTTON | WS_TABSTOP, 16, y,
                     std::min(width - 8, std::max(180, int(CaptionSize(t, text).cx) + 24)), 24, kPush);
        EnableWindow(c, !disabled);
        break;
    }
    default: break;
    }
    if (ShowsExtPush(item)) {
        // Right-aligned with its right edge at width + 8, below either the first editor row plus
        // 44 or the last row of radio buttons plus 26, whichever is lower.
        HWND b = Add(t, u"Button", ExtPushTitle(t, item), BS_PUSHBUTTON | WS_TABSTOP, width - 172,
                     std::max(y + 44, bottom + 26), 180, 24, kExtPush);
        EnableWindow(b, ExtPushEnabled(t, item));
    }
    t->filling = false;
}

// The editors are made again for the current item; the one the user was typing or choosing in
// keeps the focus.
void ShowEditors(TreePage* t)
{
    // Only the focus on one of this page's value editors is carried over. Focus on a push button,
    // the tree or another window is left as it is.
    HWND focus = GetFocus();
    const int focused = focus && GetParent(focus) == t->hwnd ? GetDlgCtrlID(focus) : 0;
    const bool editor = focused == kList || focused == kEdit || focused == kTrackbar || focused == kCheck ||
                        (focused >= kChoiceFirst && focused < kChoiceFirst + 8);
    ClearEditors(t);
    FillEditors(t);
    // The control made again under the same id gets the focus back, if the new item's type made
    // it.
    if (editor)
        if (HWND again = GetDlgItem(t->hwnd, focused))
            SetFocus(again);
}

// The current item changed under its editors (its value, its options' texts, its enabling):
// the editors that stand are updated in place, so a person typing or spinning in them keeps the
// text, caret, selection and focus. Only another item, or an extended push button come or gone,
// makes them again.
void UpdateEditors(TreePage* t)
{
    // Anything that changes the set of controls makes them again through ShowEditors: no item, no
    // type, another item than the one shown, or the extended button appearing or going.
    OPTITEM* item = ItemAt(t, t->current);
    if (!item || !item->pOptType || t->shown != t->current ||
        ShowsExtPush(item) != (GetDlgItem(t->hwnd, kExtPush) != nullptr)) {
        ShowEditors(t);
        return;
    }
    t->filling = true;
    const OPTTYPE* type = item->pOptType;
    const bool disabled = EditorsDisabled(t, item);
    // Enabling is changed only when it differs, and a missing control is skipped.
    auto enable = [](HWND c, bool on) {
        if (c && bool(IsWindowEnabled(c)) != on)
            EnableWindow(c, on);
    };
    switch (type->Type) {
    case TVOT_2STATES:
    case TVOT_3STATES:
        // Only the radio buttons that stand are updated; their count was fixed when FillEditors
        // made them.
        for (WORD k = 0; k < type->Count && k < 8; ++k)
            if (HWND b = GetDlgItem(t->hwnd, kChoiceFirst + k)) {
                SetTextIfOther(b, TextOf(t, type->pOptParam[k].pData));
                const WPARAM check = item->Sel == k ? BST_CHECKED : BST_UNCHECKED;
                if (WPARAM(SendMessageW(b, BM_GETCHECK, 0, 0)) != check)
                    SendMessageW(b, BM_SETCHECK, check, 0);
                enable(b, !disabled && !(type->pOptParam[k].Flags & OPTPF_DISABLED));
            }
        break;
    case TVOT_LISTBOX:
    case TVOT_COMBOBOX:
        if (HWND c = GetDlgItem(t->hwnd, kList)) {
            if (!ListHolds(t, c, type))
                FillList(t, c, type);
            if (SendMessageW(c, CB_GETCURSEL, 0, 0) != LRESULT(item->Sel))
                SendMessageW(c, CB_SETCURSEL, WPARAM(item->Sel), 0);
            enable(c, !disabled);
        }
        break;
    case TVOT_UDARROW: {
        HWND e = GetDlgItem(t->hwnd, kEdit), u = GetDlgItem(t->hwnd, kUpDown);
        auto [lo, hi] = RangeOf(type);
        if (u)
            SendMessageW(u, UDM_SETRANGE32, WPARAM(lo), LPARAM(hi));
        BOOL ok = FALSE;
        // What the edit says stands while it is the value (a person's typing in progress).
        const LONG typed = LONG(GetDlgItemInt(t->hwnd, kEdit, &ok, TRUE));
        if (e && (!ok || typed != item->Sel)) {
            SetWindowTextW(e, hxt::Utf8ToUtf16(std::to_string(item->Sel)).c_str());
            if (u)
                SendMessageW(u, UDM_SETPOS32, 0, item->Sel);
        }
        enable(e, !disabled);
        enable(u, !disabled);
        if (HWND unit = GetDlgItem(t->hwnd, kEditorUnit))
            SetTextIfOther(unit, UnitOf(t, type, item->Sel));
        break;
    }
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR:
        if (HWND tb = GetDlgItem(t->hwnd, kTrackbar)) {
            if (SendMessageW(tb, TBM_GETPOS, 0, 0) != LRESULT(item->Sel))
                SendMessageW(tb, TBM_SETPOS, TRUE, item->Sel);
            enable(tb, !disabled);
        }
        break;
    case TVOT_EDITBOX:
        if (HWND e = GetDlgItem(t->hwnd, kEdit)) {
            SetTextIfOther(e, ValueOf(t, item));
            enable(e, !disabled);
        }
        break;
    case TVOT_CHKBOX:
        if (HWND c = GetDlgItem(t->hwnd, kCheck)) {
            const WPARAM check = item->Sel ? BST_CHECKED : BST_UNCHECKED;
            if (WPARAM(SendMessageW(c, BM_GETCHECK, 0, 0)) != check)
                SendMessageW(c, BM_SETCHECK, check, 0);
            enable(c, !disabled);
        }
        break;
    // A push button has no value; only its enabling follows the item.
    case TVOT_PUSHBUTTON: enable(GetDlgItem(t->hwnd, kPush), !disabled); break;
    default: break;
    }
    if (HWND b = GetDlgItem(t->hwnd, kExtPush)) {
        SetTextIfOther(b, ExtPushTitle(t, item));
        enable(b, ExtPushEnabled(t, item));
    }
    t->filling = false;
}

// ---- callbacks

void Refresh(TreePage* t, LONG action)
{
    // CPSUICB_ACTION_REINIT_ITEMS redraws every row and clears OPTIF_CHANGED on every item.
    // CPSUICB_ACTION_OPTIF_CHANGED redraws only the flagged rows, and the editors only when the
    // current item is among them. Any other action changes nothing here.
    if (action == CPSUICB_ACTION_REINIT_ITEMS) {
        for (int i = 0; i < t->cps.cOptItem; ++i) {
            t->cps.pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
            RefreshRow(t, i);
        }
        UpdateEditors(t);
    } else if (action == CPSUICB_ACTION_OPTIF_CHANGED) {
        bool current = false;
        for (int i = 0; i < t->cps.cOptItem; ++i)
            if (t->cps.pOptItem[i].Flags & OPTIF_CHANGED) {
                t->cps.pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
                RefreshRow(t, i);
                current |= i == t->current;
            }
        if (current)
            UpdateEditors(t);
    }
}

// What a callback is told of the page and its current item.
CPSUICBPARAM CallbackParam(TreePage* t, WORD reason, OPTITEM* item, LONG oldSel = 0)
{
    // Built fresh for each callback, with the whole item array, the page's flags and the caller's
    // UserData.
    CPSUICBPARAM p{};
    p.cbSize = sizeof p;
    p.Reason = reason;
    p.hDlg = t->hwnd;
    p.pOptItem = t->cps.pOptItem;
    p.cOptItem = t->cps.cOptItem;
    p.Flags = t->cps.Flags;
    p.pCurItem = item;
    p.OldSel = oldSel;
    p.UserData = t->cps.UserData;
    return p;
}

LONG Callback(TreePage* t, WORD reason, OPTITEM* item, LONG oldSel)
{
    // Without a callback the answer is CPSUICB_ACTION_NONE, which Refresh ignores.
    if (!t->cps.pfnCallBack)
        return CPSUICB_ACTION_NONE;
    CPSUICBPARAM p = CallbackParam(t, reason, item, oldSel);
    return t->cps.pfnCallBack(&p);
}

void Changed(TreePage* t, OPTITEM* item, LONG oldSel)
{
    // The index comes from the pointer's distance into cps.pOptItem, so item must point into that
    // array.
    int index = int(item - t->cps.pOptItem);
    RefreshRow(t, index);
    // PSM_CHANGED goes to the sheet, the page's parent, to mark the page as changed.
    if (t->hwnd)
        SendMessageW(GetParent(t->hwnd), PSM_CHANGED, WPARAM(t->hwnd), 0);
    // Only items flagged OPTIF_CALLBACK are reported, and the callback's answer is applied through
    // Refresh.
    if (item->Flags & OPTIF_CALLBACK)
        Refresh(t, Callback(t, CPSUICB_REASON_SEL_CHANGED, item, oldSel));
}

void SetSel(TreePage* t, LONG sel)
{
    OPTITEM* item = ItemAt(t, t->current);
    // A disabled editor's change, sent anyway, changes nothing.
    if (!item || item->Sel == sel || EditorsDisabled(t, item))
        return;
    // An unchanged value returns above, so choosing the radio button already checked raises no
    // callback and no PSM_CHANGED.
    LONG old = item->Sel;
    item->Sel = sel;
    Changed(t, item, old);
}

void ExtPush(TreePage* t)
{
    OPTITEM* item = ItemAt(t, t->current);
    // A disabled button's command, sent anyway, does nothing.
    if (!item || !item->pExtPush || !ExtPushEnabled(t, item))
        return;
    EXTPUSH* e = item->pExtPush;
    // The dialog form wins when it has a DlgProc. The dialog receives a CPSUICBPARAM that stays on
    // this stack for as long as the modal dialog runs, and its result is not applied.
    if ((e->Flags & EPF_PUSH_TYPE_DLGPROC) && e->DlgProc) {
        CPSUICBPARAM p = CallbackParam(t, CPSUICB_REASON_EXTPUSH, item);
        if (e->Flags & EPF_USE_HDLGTEMPLATE)
            DialogBoxIndirectParamW(t->cps.hInstCaller, static_cast<LPCDLGTEMPLATEW>(e->hDlgTemplate), t->hwnd,
                                    e->DlgProc, LPARAM(&p));
        else
            DialogBoxParamW(t->cps.hInstCaller, MAKEINTRESOURCEW(e->DlgTemplateID), t->hwnd, e->DlgProc, LPARAM(&p));
        return;
    }
    if (e->pfnCallBack) {
        CPSUICBPARAM p = CallbackParam(t, CPSUICB_REASON_EXTPUSH, item);
        // The callback form's answer is applied to the page like any other item callback.
        Refresh(t, e->pfnCallBack(&p));
    }
}

void FillTree(TreePage* t)
{
    // The whole tree is rebuilt, and every node handle starts null until its item is inserted.
    SendMessageW(t->tree, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    t->nodes.assign(size_t(t->cps.cOptItem), nullptr);
    // A stack of (Level, handle) for the visible items above. Each item pops every entry of its
    // own level or deeper, so its parent is the nearest visible item above it with a lower level.
    // For levels 0, 1, 1, 2, 0, the third item hangs under the first, the fourth under the third,
    // and the fifth at the root.
    std::vector<std::pair<BYTE, HTREEITEM>> parents;
    int initial = -1;
    for (int i = 0; i < t->cps.cOptItem; ++i) {
        OPTITEM* item = &t->cps.pOptItem[i];
        while (!parents.empty() && parents.back().first >= item->Level)
            parents.pop_back();
        // A hidden item is skipped after the pops and never pushed, so its children attach to the
        // nearest visible item above it.
        if (item->Flags & OPTIF_HIDE)
            continue;
        std::u16string text = RowText(t, item);
        TVINSERTSTRUCTW ins{};
        ins.hParent = parents.empty() ? TVI_ROOT : parents.back().second;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        ins.item.pszText = text.data();
        // The item's index is kept in lParam, which TVN_SELCHANGEDW reads back as the current
        // item.
        ins.item.lParam = i;
        ins.item.stateMask = TVIS_EXPANDED | TVIS_BOLD;
        // Items start expanded unless flagged OPTIF_COLLAPSE. Items without a type, the group
        // headers, are bold.
        ins.item.state = (item->Flags & OPTIF_COLLAPSE ? 0 : TVIS_EXPANDED) | (item->pOptType ? 0 : TVIS_BOLD);
        auto h = reinterpret_cast<HTREEITEM>(SendMessageW(t->tree, TVM_INSERTITEMW, 0, LPARAM(&ins)));
        t->nodes[size_t(i)] = h;
        parents.push_back({item->Level, h});
        // Only the first item flagged OPTIF_INITIAL_TVITEM counts. Selecting it raises
        // TVN_SELCHANGEDW, which builds its editors.
        if ((item->Flags & OPTIF_INITIAL_TVITEM) && initial < 0)
            initial = i;
    }
    if (initial >= 0)
        SendMessageW(t->tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(t->nodes[size_t(initial)]));
}

INT_PTR TreeProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    // DWLP_USER is zero until WM_INITDIALOG stores the page, so earlier messages see a null t,
    // which the handlers check.
    auto* t = reinterpret_cast<TreePage*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // A property page's WM_INITDIALOG carries its PROPSHEETPAGEW, whose lParam is the TreePage
        // Service gave it.
        t = reinterpret_cast<TreePage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        SetWindowLongPtrW(dlg, DWLP_USER, LONG_PTR(t));
        t->hwnd = dlg;
        RECT r;
        GetClientRect(dlg, &r);
        t->tree = Add(t, u"SysTreeView32", u"", WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_SHOWSELALWAYS, 8, 8,
                      r.right - 16, kEditTop - 16, kTree);
        // As high as a whole number of rows: no row shows cut at the bottom.
        RECT inside;
        GetClientRect(t->tree, &inside);
        // The tree is shortened by the remainder of its client height over a row's height. With
        // 118 pixels and rows of 16, it loses 6 pixels and shows exactly 7 rows.
        if (const int row = int(SendMessageW(t->tree, TVM_GETITEMHEIGHT, 0, 0)); row > 0 && inside.bottom % row)
            SetWindowPos(t->tree, nullptr, 0, 0, r.right - 16, kEditTop - 16 - inside.bottom % row,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        FillTree(t);
        // The About button is made only when the caller asks for the about callback. Add leaves it
        // out of the editors' Tab chain.
        if (t->cps.Flags & CPSUIF_ABOUT_CALLBACK)
            Add(t, u"Button", u"À &propos...", BS_PUSHBUTTON | WS_TABSTOP, 8, r.bottom - 30, 100, 24, kAbout);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (!t || !hdr)
            return FALSE;
        if (hdr->idFrom == UINT_PTR(kTree) && hdr->code == TVN_SELCHANGEDW) {
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
            // The current item is the index stored in the tree row's lParam by FillTree.
            t->current = int(nm->itemNew.lParam);
            ShowEditors(t);
            if (OPTITEM* item = ItemAt(t, t->current))
                if (item->Flags & OPTIF_CALLBACK)
                    Refresh(t, Callback(t, CPSUICB_REASON_OPTITEM_SETFOCUS, item, item->Sel));
            return TRUE;
        }
        if (hdr->code == PSN_APPLY) {
            LONG action = Callback(t, CPSUICB_REASON_APPLYNOW, ItemAt(t, t->current), 0);
            // CPSUICB_ACTION_NO_APPLY_EXIT keeps the sheet on this page and reports no result.
            if (action == CPSUICB_ACTION_NO_APPLY_EXIT) {
                SetWindowLongPtrW(dlg, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
                return TRUE;
            }
            Refresh(t, action);
            // The page reports CPSUI_OK under its own TreePage handle to the set that added it,
            // through the same service the callbacks use.
            Service(t->owner, CPSFUNC_SET_RESULT, LPARAM(t), CPSUI_OK);
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        if (hdr->code == PSN_SETACTIVE || hdr->code == PSN_KILLACTIVE) {
            Refresh(t, Callback(t, hdr->code == PSN_SETACTIVE ? CPSUICB_REASON_SETACTIVE : CPSUICB_REASON_KILLACTIVE,
                                ItemAt(t, t->current), 0));
            // A result of 0 lets the page be left or shown.
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND: {
        // Notifications raised while the page fills its own editors are dropped.
        if (!t || t->filling)
            return FALSE;
        int id = LOWORD(wParam), code = HIWORD(wParam);
        OPTITEM* item = ItemAt(t, t->current);
        // About is handled even before any item is current.
        if (id == kAbout && code == BN_CLICKED) {
            Callback(t, CPSUICB_REASON_ABOUT, item, 0);
            return TRUE;
        }
        if (!item)
            return FALSE;
        // The radio button's id minus kChoiceFirst is the chosen option's index.
        if (id >= kChoiceFirst && id < kChoiceFirst + 8 && code == BN_CLICKED)
            SetSel(t, id - kChoiceFirst);
        else if (id == kList && code == CBN_SELCHANGE)
            SetSel(t, LONG(SendDlgItemMessageW(dlg, kList, CB_GETCURSEL, 0, 0)));
        else if (id == kCheck && code == BN_CLICKED)
            SetSel(t, IsDlgButtonChecked(dlg, kCheck) == BST_CHECKED ? 1 : 0);
        else if (id == kEdit && code == EN_CHANGE && item->pOptType && !EditorsDisabled(t, item)) {
            // A value within the range is taken. A value above it puts the box back to the value
            // held. A value below lo, or text that does not parse, is left as typed, so with a
            // range of 10 to 99 a person can pass through "1" on the way to "15".
            if (item->pOptType->Type == TVOT_UDARROW) {
                BOOL ok = FALSE;
                LONG v = LONG(GetDlgItemInt(dlg, kEdit, &ok, TRUE));
                auto [lo, hi] = RangeOf(item->pOptType);
                if (ok && v >= lo && v <= hi)
                    SetSel(t, v);
                else if (ok && v > hi && hi >= 0) {
                    // More than the range holds: the box goes back to the value taken, so it
                    // never shows a number the item does not hold.
                    SetDlgItemInt(dlg, kEdit, UINT(item->Sel), TRUE);
                    // SetDlgItemInt raises EN_CHANGE again, now with the held value, which SetSel
                    // ignores as unchanged.
                    SendDlgItemMessageW(dlg, kEdit, EM_SETSEL, WPARAM(-1), 0);
                }
                if (HWND unit = GetDlgItem(dlg, kEditorUnit))
                    SetTextIfOther(unit, UnitOf(t, item->pOptType, item->Sel));
            } else if (item->pOptType->Type == TVOT_EDITBOX && item->pSel && !IS_INTRESOURCE(item->pSel)) {
                // The box holds IconID characters, or 64 without that parameter, and that many
                // WCHARs, terminator and zero padding included, are copied into the caller's pSel,
                // which must have room for them.
                size_t room = item->pOptType->Count >= 2 && item->pOptType->pOptParam[1].IconID
                                  ? size_t(item->pOptType->pOptParam[1].IconID)
                                  : 64;
                std::vector<WCHAR> buf(room, 0);
                GetDlgItemTextW(dlg, kEdit, buf.data(), int(room));
                std::copy(buf.begin(), buf.end(), item->pSel);
                Changed(t, item, 0);
            }
        } else if (id == kPush && code == BN_CLICKED) {
            // A disabled push button's click, sent anyway, raises no callback.
            if (EditorsDisabled(t, item))
                return TRUE;
            Refresh(t, Callback(t, CPSUICB_REASON_PUSHBUTTON, item, item->Sel));
        } else if (id == kExtPush && code == BN_CLICKED) {
            ExtPush(t);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    case WM_HSCROLL:
        // Positions during a thumb drag are skipped; the value is taken when the drag ends or the
        // keys or clicks move it.
        if (t && !t->filling && reinterpret_cast<HWND>(lParam) == GetDlgItem(dlg, kTrackbar) &&
            LOWORD(wParam) != TB_THUMBTRACK)
            SetSel(t, LONG(SendDlgItemMessageW(dlg, kTrackbar, TBM_GETPOS, 0, 0)));
        return TRUE;
    default: return FALSE;
    }
}

// The tree page's template: an empty child dialog 252 by 218 units that the page fills.
std::vector<BYTE> TreeTemplate(const std::u16string& title)
{
    // Writes a DLGTEMPLATE in little-endian words: style, extended style, no controls, position
    // and size in dialog units, no menu, the default class, the title, then 8-point MS Shell Dlg
    // because of DS_SETFONT.
    std::vector<BYTE> b;
    auto word = [&](uint32_t w) {
        b.push_back(BYTE(w));
        b.push_back(BYTE(w >> 8));
    };
    auto dword = [&](uint32_t d) {
        word(d & 0xFFFF);
        word(d >> 16);
    };
    dword(WS_CHILD | DS_CONTROL | DS_SETFONT);
    dword(0);
    word(0);
    word(0), word(0), word(252), word(218);
    word(0);
    word(0);
    for (char16_t c : title)
        word(c);
    word(0);
    word(8);
    for (char16_t c : std::u16string(u"MS Shell Dlg"))
        word(c);
    word(0);
    return b;
}

// The checks run in order and the first failure is the one returned. An item without a type is
// checked only for its own size.
LONG Validate(const COMPROPSHEETUI* c)
{
    if (!c || c->cbSize != sizeof(COMPROPSHEETUI))
        return ERR_CPSUI_INVALID_PDATA;
    if (!c->hInstCaller)
        return ERR_CPSUI_NULL_HINST;
    if (!c->pCallerName)
        return ERR_CPSUI_NULL_CALLERNAME;
    if (!c->pOptItemName)
        return ERR_CPSUI_NULL_OPTITEMNAME;
    if (!c->pOptItem || c->cOptItem == 0)
        return ERR_CPSUI_NULL_POPTITEM;
    // Values from 1 to 4 are standard page ids rather than pointers. A larger value is read as a
    // DLGPAGE and must describe exactly one standard tree-view page. Null is refused.
    uintptr_t page = reinterpret_cast<uintptr_t>(c->pDlgPage);
    // A caller's page description: one tree page of the sheet's own (other templates are not hosted).
    if (page > 4 && (c->cDlgPage != 1 || c->pDlgPage->cbSize != sizeof(DLGPAGE) ||
                     c->pDlgPage->DlgTemplateID != DP_STD_TREEVIEWPAGE))
        return ERR_CPSUI_INVALID_PDLGPAGE;
    if (page < 1)
        return ERR_CPSUI_INVALID_PDLGPAGE;
    for (WORD i = 0; i < c->cOptItem; ++i) {
        const OPTITEM& it = c->pOptItem[i];
        if (it.cbSize != sizeof(OPTITEM))
            return ERR_CPSUI_INVALID_OPTITEM_CBSIZE;
        if (!it.pOptType)
            continue;
        if (it.pOptType->cbSize != sizeof(OPTTYPE))
            return ERR_CPSUI_INVALID_OPTTYPE_CBSIZE;
        if (it.pOptType->Type > TVOT_CHKBOX)
            return ERR_CPSUI_INVALID_TVOT_TYPE;
        if (it.pOptType->Count == 0 && it.pOptType->Type != TVOT_PUSHBUTTON)
            return ERR_CPSUI_INVALID_OPTTYPE_COUNT;
        if (it.pOptType->Count && !it.pOptType->pOptParam)
            return ERR_CPSUI_NULL_POPTPARAM;
        for (WORD k = 0; k < it.pOptType->Count; ++k)
            if (it.pOptType->pOptParam[k].cbSize != sizeof(OPTPARAM))
                return ERR_CPSUI_INVALID_OPTPARAM_CBSIZE;
        BYTE t = it.pOptType->Type;
        // The fewest parameters each type reads: two for two states, edit boxes and up-down
        // arrows; three for three states, trackbars and scroll bars; one for the rest. Push
        // buttons are exempt and may have none.
        WORD need = t == TVOT_2STATES ? 2 : t == TVOT_3STATES ? 3 : t == TVOT_UDARROW || t == TVOT_EDITBOX ? 2
                    : t == TVOT_TRACKBAR || t == TVOT_SCROLLBAR ? 3 : 1;
        if (t != TVOT_PUSHBUTTON && it.pOptType->Count < need)
            return ERR_CPSUI_INVALID_OPTTYPE_COUNT;
    }
    return 0;
}

int CountPages(PageSet* s)
{
    // Child sets count only through the pages they added.
    int n = 0;
    for (const Entry& e : s->entries)
        n += e.set ? CountPages(e.set) : 1;
    return n;
}

// The set whose entries hold the handle as a page, a tree page or a child set. The root set, added
// by no one, gives null.
PageSet* OwnerOf(HANDLE h)
{
    for (auto& s : g_host->sets)
        for (const Entry& e : s->entries)
            if (e.page == h || e.tree == h || e.set == h)
                return s.get();
    return nullptr;
}

LONG_PTR Service(HANDLE setHandle, UINT function, LPARAM lParam1, LPARAM lParam2)
{
    PageSet* s = SetOf(setHandle);
    // A handle that is not a set of the current host does nothing and answers 0.
    if (!s)
        return 0;
    switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1));
        if (!page)
            return 0;
        s->entries.push_back(Entry{page, nullptr, nullptr});
        return LONG_PTR(page);
    }
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
        auto page = reinterpret_cast<HPROPSHEETPAGE>(lParam1);
        if (!page)
            return 0;
        s->entries.push_back(Entry{page, nullptr, nullptr});
        return LONG_PTR(page);
    }
    case CPSFUNC_ADD_PCOMPROPSHEETUIW: {
        auto* cps = reinterpret_cast<const COMPROPSHEETUI*>(lParam1);
        LONG err = Validate(cps);
        if (err) {
            // The error code is written only when a place for it was given. Success writes 1 there
            // instead.
            if (lParam2)
                *reinterpret_cast<LONG*>(lParam2) = err;
            return 0;
        }
        auto t = std::make_unique<TreePage>();
        t->cps = *cps;
        t->owner = s;
        // The tab is named by the page description's pTabName when one was given, and otherwise by
        // pOptItemName.
        const bool ownPage = reinterpret_cast<uintptr_t>(cps->pDlgPage) > 4 && cps->pDlgPage->pTabName;
        t->tmpl = TreeTemplate(TextOf(t.get(), ownPage ? cps->pDlgPage->pTabName : cps->pOptItemName));
        PROPSHEETPAGEW p{};
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT;
        p.hInstance = cps->hInstCaller;
        p.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(t->tmpl.data());
        p.pfnDlgProc = TreeProc;
        p.lParam = LPARAM(t.get());
        HPROPSHEETPAGE page = CreatePropertySheetPageW(&p);
        // If the page cannot be made, the TreePage and its template are freed here when t goes out
        // of scope.
        if (!page)
            return 0;
        TreePage* tp = t.get();
        g_host->trees.push_back(std::move(t));
        s->entries.push_back(Entry{page, tp, nullptr});
        if (lParam2)
            *reinterpret_cast<LONG*>(lParam2) = 1;
        return LONG_PTR(tp);
    }
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
        auto pfn = reinterpret_cast<PFNPROPSHEETUI>(lParam1);
        if (!pfn)
            return 0;
        PageSet* child = NewSet(pfn, lParam2, s);
        // The child set is listed before its INIT call. If INIT answers 0 or less, the entry is
        // removed and the set is told to destroy itself, while the host keeps owning the set until
        // the call ends.
        s->entries.push_back(Entry{nullptr, nullptr, child});
        if (Call(child, PROPSHEETUI_REASON_INIT, lParam2) <= 0) {
            s->entries.pop_back();
            Call(child, PROPSHEETUI_REASON_DESTROY, 0);
            return 0;
        }
        return LONG_PTR(child);
    }
    case CPSFUNC_GET_PAGECOUNT: return CountPages(s);
    case CPSFUNC_SET_RESULT: {
        // The page set that added the handle learns the result, and passes its own on upward.
        HANDLE h = reinterpret_cast<HANDLE>(lParam1);
        PageSet* owner = OwnerOf(h);
        if (!owner)
            owner = s;
        for (HANDLE from = h; owner; from = owner, owner = owner->parent) {
            // The first call tells the handle's owner the given result. Each later call tells the
            // next set up the Result its child stored. For a tree page in child set C under the
            // root R: C learns (page, result), then R learns (C, C's info.Result). The loop stops
            // after the root, whose parent is null.
            SETRESULT_INFO info{sizeof(SETRESULT_INFO), 0, from, from == h ? LRESULT(lParam2) : LRESULT(SetOf(from)->info.Result)};
            Call(owner, PROPSHEETUI_REASON_SET_RESULT, LPARAM(&info));
        }
        return 1;
    }
    case CPSFUNC_LOAD_CPSUI_STRINGW: {
        auto* buf = reinterpret_cast<LPWSTR>(lParam1);
        // lParam2 carries the buffer's size in its low word and the string id in its high word.
        int size = LOWORD(uintptr_t(lParam2));
        std::u16string text = Standard(HIWORD(uintptr_t(lParam2)));
        if (!buf || size <= 0)
            return 0;
        // At most size - 1 characters are copied, followed by a terminator. With size 5,
        // "Portrait" gives "Port" and the answer 4.
        size_t n = std::min(text.size(), size_t(size - 1));
        std::copy_n(text.begin(), n, buf);
        buf[n] = 0;
        return LONG_PTR(n);
    }
    default: return 0;
    }
}

// Depth first in the order things were added, so a child set's pages sit where the set was added.
void Flatten(PageSet* s, std::vector<HPROPSHEETPAGE>& out)
{
    for (const Entry& e : s->entries) {
        if (e.set)
            Flatten(e.set, out);
        else
            out.push_back(e.page);
    }
}

// Child sets are destroyed before the set that added them. ok is passed as the DESTROY call's
// lParam.
void DestroyAll(PageSet* s, LPARAM ok)
{
    for (const Entry& e : s->entries)
        if (e.set)
            DestroyAll(e.set, ok);
    Call(s, PROPSHEETUI_REASON_DESTROY, ok);
}

}  // namespace

extern "C" {

LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD result)
{
    if (!pfn) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERR_CPSUI_GETLASTERROR;
    }
    // A sheet opened from a page of another (a nested call) has page sets of its own; the
    // outer sheet's come back when it closes.
    Host* outer = g_host;
    Host host;
    host.owner = owner;
    g_host = &host;
    PageSet* root = NewSet(pfn, lParam, nullptr);
    LONG rc;
    // A root whose INIT answers 0 or less is told to destroy itself, and no sheet is shown.
    if (Call(root, PROPSHEETUI_REASON_INIT, lParam) <= 0) {
        Call(root, PROPSHEETUI_REASON_DESTROY, 0);
        g_host = outer;
        return ERR_CPSUI_GETLASTERROR;
    }
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    header.hWndParent = owner;
    // The root callback fills in the sheet's title, flags and module here.
    Call(root, PROPSHEETUI_REASON_GET_INFO_HEADER, LPARAM(&header));
    std::vector<HPROPSHEETPAGE> pages;
    Flatten(root, pages);
    // Even with no pages, the sets are destroyed below and the result is reported.
    if (pages.empty()) {
        rc = ERR_CPSUI_NO_PROPSHEETPAGE;
    } else {
        std::u16string title = header.pTitle ? std::u16string(header.pTitle) : u"";
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = (header.Flags & PSUIHDRF_NOAPPLYNOW ? PSH_NOAPPLYNOW : 0) |
                    (header.Flags & PSUIHDRF_PROPTITLE ? PSH_PROPTITLE : 0);
        h.hwndParent = owner;
        h.hInstance = header.hInst;
        h.pszCaption = title.c_str();
        h.nPages = UINT(pages.size());
        h.phpage = pages.data();
        INT_PTR r = PropertySheetW(&h);
        // -1 gives an error and 0 a cancel. ID_PSREBOOTSYSTEM includes the ID_PSRESTARTWINDOWS
        // bit, so it is tested first. Any other positive value means OK.
        rc = r < 0 ? ERR_CPSUI_GETLASTERROR : r == 0 ? CPSUI_CANCEL : (r & ID_PSREBOOTSYSTEM) == ID_PSREBOOTSYSTEM ? CPSUI_REBOOTSYSTEM
                                                                   : (r & ID_PSRESTARTWINDOWS) ? CPSUI_RESTARTWINDOWS
                                                                                                : CPSUI_OK;
    }
    // The root's Result is whatever its callback stored while handling SET_RESULT.
    if (result)
        *result = DWORD(root->info.Result);
    // Sets are told TRUE only when the sheet ended with CPSUI_OK.
    DestroyAll(root, rc == CPSUI_OK);
    g_host = outer;
    return rc;
}

}  // extern "C"
