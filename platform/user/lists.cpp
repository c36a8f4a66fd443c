// List boxes and combo boxes (simple, drop-down and drop-down list; owner-drawn ones ask their
// parent to measure and draw each item).
#include <cairo.h>

#include <algorithm>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"

namespace hxt::user {

namespace {

// A combo's face is this height plus 4, that is 22 pixels.
constexpr int kComboLineHeight = 18;

// Folds ASCII letters only, so 'q' becomes 'Q'; every other code unit, accented letters included,
// is returned unchanged.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Latin-1's letters too (à to þ without ÷), and the Latin letters after them that the ANSI page
// and the Central European ones hold (ł, œ, š, ž, ÿ ...), for the letter a person types to find
// a row.
char16_t FoldLetter(char16_t c)
{
    // Small letters from 0xE0 up to 0xFE lie 0x20 above their capitals: é at 0xE9 becomes É at
    // 0xC9.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return char16_t(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    // Capital and small alternate in pairs: capitals on even codes up to ķ and from Ŋ to ŷ,
    // on odd codes from Ĺ to ň and from Ź to ž (ı, ĸ and ŉ have no pair of their own).
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return char16_t(c & ~1);
    // In these ranges the small letter has the even code and the capital the odd code below it: ľ
    // at 0x13E becomes Ľ at 0x13D.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return char16_t(c & 1 ? c : c - 1);
    return Fold(c);
}

// Folds with Fold only, so only ASCII letters match regardless of case; an empty prefix matches
// every text.
bool StartsWith(const std::u16string& text, const std::u16string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(text[i]) != Fold(prefix[i]))
            return false;
    return true;
}

// A three-way comparison with ASCII case folded, by code unit: "abc" against "ABD" gives -1
// because C is below D, and a text that is a prefix of the other sorts first, so "ab" before
// "abc".
int Compare(const std::u16string& a, const std::u16string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The item operations shared by list boxes and combo boxes; the message numbers differ.
struct ListOps {
    bool hasStrings;
    bool sorted;
    bool ownerDraw;
};

// An item's text copied out with its ending NUL (without strings: its data); its length.
LRESULT CopyItemText(const Item& item, bool strings, LPARAM out)
{
    // The caller's buffer must hold the text and its NUL; the length returned leaves out the NUL.
    if (!strings) {
        *reinterpret_cast<ULONG_PTR*>(out) = item.data;
        return sizeof(ULONG_PTR);
    }
    std::copy(item.text.begin(), item.text.end(), reinterpret_cast<LPWSTR>(out));
    reinterpret_cast<LPWSTR>(out)[item.text.size()] = 0;
    return LRESULT(item.text.size());
}

LRESULT ItemTextLength(const Item& item, bool strings)
{
    return strings ? LRESULT(item.text.size()) : LRESULT(sizeof(ULONG_PTR));
}

LRESULT Find(const std::vector<Item>& items, WPARAM start, LPARAM lParam, bool exact, bool strings)
{
    int n = int(items.size());
    if (n == 0)
        return -1;
    // The search starts after `start` and wraps round, so `start` itself is checked last: with 5
    // items and start 3 the order is 4, 0, 1, 2, 3; a start of -1 or any out-of-range value
    // searches from the top.
    int from = int(intptr_t(start)) < 0 || int(intptr_t(start)) >= n ? 0 : int(intptr_t(start)) + 1;
    for (int k = 0; k < n; ++k) {
        int i = (from + k) % n;
        if (!strings) {
            // Without strings, an item matches only when its data equals lParam exactly; exact and
            // prefix searches then behave the same.
            if (items[size_t(i)].data == ULONG_PTR(lParam))
                return i;
            continue;
        }
        // A null string is taken as empty, which as a prefix matches the first item searched, and
        // as an exact match only an empty text.
        std::u16string s = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        if (exact ? Compare(items[size_t(i)].text, s) == 0 : StartsWith(items[size_t(i)].text, s))
            return i;
    }
    return -1;
}

// A multi-column list box lays its fixed-height items out top to bottom, column after column,
// from its first visible item; rows is how many fit a column.
bool MultiColumn(Window* w, const ControlData& c) { return (w->style & LBS_MULTICOLUMN) && !c.combo; }

// The width set by LB_SETCOLUMNWIDTH, or else half the client width, never less than 1.
int ColumnWidth(Window* w, const ControlData& c)
{
    return c.columnWidth > 0 ? c.columnWidth : std::max<int>(1, int(ClientRectOf(w).right) / 2);
}

// A multi-column list with WS_HSCROLL keeps its bottom strip for the horizontal bar.
bool KeepsHBarStrip(Window* w, const ControlData& c) { return MultiColumn(w, c) && (w->style & WS_HSCROLL); }

int RowsPerColumn(Window* w, const ControlData& c)
{
    // The fixed item height divides the client height, less the bar's strip where one is kept: 100
    // pixels of 18-pixel items give 5 rows; item height and result are both at least 1, so neither
    // can divide by zero.
    const int height = int(ClientRectOf(w).bottom) - (KeepsHBarStrip(w, c) ? kInnerBarWidth : 0);
    return std::max(1, height / std::max(1, c.itemHeight));
}

// Declared early because HasHBar uses it before its definition.
int ColumnsShown(Window* w, const ControlData& c);
int ColumnCount(Window* w, const ControlData& c)
{
    const int rows = RowsPerColumn(w, c);
    // Rounds up, so 11 items in 5 rows take 3 columns.
    return (int(c.items.size()) + rows - 1) / rows;
}

// The horizontal bar shows while the columns run past the width.
bool HasHBar(Window* w, const ControlData& c) { return KeepsHBarStrip(w, c) && ColumnCount(w, c) > ColumnsShown(w, c); }

RECT ColumnItemRect(Window* w, const ControlData& c, int i)
{
    // Items are placed relative to the first visible one: with 5 rows, top 5 and item 12, k is 7,
    // giving column 1 and row 2; an item before top gets x of minus one column width, left of the
    // view.
    int rows = RowsPerColumn(w, c), k = i - c.top, width = ColumnWidth(w, c), h = std::max(1, c.itemHeight);
    int x = (k >= 0 ? k / rows : -1) * width, y = (k >= 0 ? k % rows : 0) * h;
    return RECT{x, y, x + width, y + h};
}

// A list of one column with a vertical scroll bar (a combo box's drop-down always has one)
// shows it while its items run past its height.
bool HasBar(Window* w, const ControlData& c, bool dropDown)
{
    // The bar shows when there are more items than the rows that fit at the fixed height; a
    // multi-column list never gets it.
    return !MultiColumn(w, c) && (dropDown || (w->style & WS_VSCROLL)) && int(c.items.size()) > RowsPerColumn(w, c);
}

// The first visible item of one column moves until item i is in view.
void ShowRowOf(Window* w, ControlData& c, int i)
{
    // Scrolls as little as possible: with 5 rows and top 0, showing item 7 moves top to 3, so item
    // 7 is the last row.
    const int rows = RowsPerColumn(w, c);
    if (i < c.top)
        c.top = i;
    else if (i >= c.top + rows)
        c.top = i - rows + 1;
}

int ColumnsShown(Window* w, const ControlData& c)
{
    // At least one column counts as shown, even when the client is narrower than a column.
    return std::max(1, int(ClientRectOf(w).right) / ColumnWidth(w, c));
}

// The first visible item moves by whole columns until item i is in view.
void ShowColumnOf(Window* w, ControlData& c, int i)
{
    // Top stays a multiple of rows: with 5 rows, 2 columns shown and top 0, item 12 lies past the
    // last shown item, 9, so top becomes (2 - 2 + 1) * 5 = 5, showing items 5 to 14.
    int rows = RowsPerColumn(w, c);
    int columns = ColumnsShown(w, c);
    if (i < c.top)
        c.top = i / rows * rows;
    else if (i >= c.top + rows * columns)
        c.top = (i / rows - columns + 1) * rows;
}

// Returns the index the item took. A sorted list of strings places it after every equal item, so
// inserting "B" into "a", "b", "b", "c" gives index 3; otherwise -1 or any out-of-range index
// appends.
int Insert(Window* w, ControlData& c, int at, LPARAM lParam, const ListOps& ops, UINT ctlType)
{
    Item it;
    if (ops.hasStrings)
        it.text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
    else
        it.data = ULONG_PTR(lParam);
    if (ops.sorted && ops.hasStrings) {
        at = 0;
        while (at < int(c.items.size()) && Compare(c.items[size_t(at)].text, it.text) <= 0)
            ++at;
    } else if (at < 0 || at > int(c.items.size())) {
        at = int(c.items.size());
    }
    it.height = UINT(c.itemHeight);
    // An owner-drawn item's height comes from the parent's WM_MEASUREITEM answer, starting from
    // the default height; itemData is lParam as given, which for strings is the text's pointer.
    if (ops.ownerDraw && w->parent) {
        MEASUREITEMSTRUCT mi{ctlType, UINT(w->id), UINT(at), UINT(w->rect.right - w->rect.left), UINT(c.itemHeight),
                             ULONG_PTR(lParam)};
        SendMessageW(w->parent->handle, WM_MEASUREITEM, WPARAM(w->id), LPARAM(&mi));
        it.height = mi.itemHeight;
        // Columns are laid out with one fixed height, so the last measured height becomes the
        // height of every row.
        if (MultiColumn(w, c))
            c.itemHeight = int(mi.itemHeight);  // the columns' rows are of one height
    }
    c.items.insert(c.items.begin() + at, it);
    // The current row keeps pointing at the same item when one is inserted at or before it.
    if (c.cur >= at)
        ++c.cur;
    Invalidate(w);
    return at;
}

// Rows are stacked down from area.top until they pass its bottom, each at its own height; a
// multi-column list places them with ColumnItemRect and stops at the first one whose column starts
// past the right edge. Owner-drawn painting gets no cairo context.
void PaintItems(Window* w, HDC dc, cairo_t* cr, ControlData& c, const RECT& area, int first, bool ownerDraw,
                UINT ctlType, bool focused)
{
    LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    int y = area.top;
    bool columns = MultiColumn(w, c);
    for (int i = first; i < int(c.items.size()) && (columns || y < area.bottom); ++i) {
        Item& it = c.items[size_t(i)];
        int h = int(it.height ? it.height : UINT(c.itemHeight));
        RECT r{area.left, y, area.right, y + h};
        if (columns) {
            r = ColumnItemRect(w, c, i);
            if (r.left >= area.right)
                break;
        }
        // Only a real list box with multiple or extended selection uses the per-item flags; a
        // combo's drop-down list highlights only its current row.
        bool sel = (w->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) && SameText(w->cls->name, u"ListBox")
                       ? it.selected
                       : i == c.cur;
        if (ownerDraw) {
            DRAWITEMSTRUCT di{ctlType, UINT(w->id), UINT(i), ODA_DRAWENTIRE,
                              UINT((sel ? ODS_SELECTED : 0) | (focused && i == c.cur ? ODS_FOCUS : 0)), w->handle, dc, r,
                              it.data};
            // An item of a combo's drop-down list is reported to the combo's parent with the
            // combo's id and handle, so the owner sees it as the combo's item.
            HWND notify = w->parent ? w->parent->handle : nullptr;
            Window* target = w;
            if (c.combo)
                if (Window* combo = FromHandle(c.combo)) {
                    notify = combo->parent ? combo->parent->handle : nullptr;
                    di.CtlID = UINT(combo->id);
                    di.hwndItem = combo->handle;
                    target = combo;
                }
            (void)target;
            if (notify)
                SendMessageW(notify, WM_DRAWITEM, di.CtlID, LPARAM(&di));
        } else {
            if (sel)
                draw::Fill(cr, r, GetSysColor(COLOR_HIGHLIGHT));
            RECT t{r.left + 3, r.top, r.right - 2, r.bottom};
            draw::Text(cr, font, t, it.text, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT),
                       DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (focused && i == c.cur)
                draw::FocusRect(cr, r);
        }
        y += h;
    }
}

// Walks the rows' heights down from `top`: with 18-pixel rows, y 40 falls in the third row, top +
// 2; a y above the first row or below the last gives -1.
int ItemAt(ControlData& c, int top, int y)
{
    int pos = 0;
    for (int i = top; i < int(c.items.size()); ++i) {
        int h = int(c.items[size_t(i)].height ? c.items[size_t(i)].height : UINT(c.itemHeight));
        if (y >= pos && y < pos + h)
            return i;
        pos += h;
    }
    return -1;
}

// Declared early because the list procedure closes the drop-down it belongs to.
void CloseDropDown(Window* combo, bool accept);

}  // namespace

// Matches the first character with FoldLetter; empty texts never match, and no rows or no match
// gives -1. Typing 'a' over "Apple", "Avocado", "Banana" with row 0 current gives 1, and typing it
// again gives 0, cycling through the matches.
int RowStartingWith(int count, int cur, char16_t ch, const std::function<std::u16string(int)>& text)
{
    auto starts = [&](int i) {
        const std::u16string t = text(i);
        return !t.empty() && FoldLetter(t[0]) == FoldLetter(ch);
    };
    // From the row after the current one when that one starts with it (the key typed again),
    // else from the top.
    const int from = cur >= 0 && cur < count && starts(cur) ? cur + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const int i = (from + k) % count;
        if (starts(i))
            return i;
    }
    return -1;
}

// Serves standalone list boxes and the drop-down lists of combo boxes; a drop-down list,
// recognised by c.combo, takes its style from its combo, sends no notifications of its own, and
// leaves accepting a row to CloseDropDown.
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    bool dropped = c.combo != nullptr;
    Window* combo = dropped ? FromHandle(c.combo) : nullptr;
    DWORD style = combo ? combo->style : w->style;
    ListOps ops;
    if (combo) {
        ops.ownerDraw = style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
        ops.hasStrings = !ops.ownerDraw || (style & CBS_HASSTRINGS);
        ops.sorted = style & CBS_SORT;
    } else {
        ops.ownerDraw = style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
        ops.hasStrings = !ops.ownerDraw || (style & LBS_HASSTRINGS);
        ops.sorted = style & LBS_SORT;
    }
    bool multi = !combo && (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
    auto notify = [&](UINT code) {
        if (!combo && (w->style & LBS_NOTIFY))
            NotifyCommand(w, code);
    };
    int n = int(c.items.size());
    // The index is read through intptr_t, so WPARAM(-1) counts as -1 and is rejected along with
    // any index at or past the count.
    auto valid = [&](WPARAM i) { return int(intptr_t(i)) >= 0 && int(intptr_t(i)) < n; };
    // A key's move: the row becomes the current one, shown, and the parent told.
    auto moveTo = [&](int next) {
        // A move to -1 (no rows) or to the row already current does nothing and sends nothing.
        if (next == c.cur || next < 0)
            return;
        c.cur = next;
        if (MultiColumn(w, c))
            ShowColumnOf(w, c, next);
        else
            ShowRowOf(w, c, next);
        Invalidate(w);
        if (!combo)
            notify(LBN_SELCHANGE);
    };
    switch (message) {
    case WM_CREATE:
        // The default row height is the font's height plus 2, at least 16.
        c.itemHeight = std::max<int>(16, hxt::gdi::FontHeight(hxt::gdi::FontOrDefault(FontOf(w))) + 2);
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: return Insert(w, c, -1, lParam, ops, ODT_LISTBOX);
    case LB_INSERTSTRING: {
        // An explicit position is kept even in a sorted list.
        ListOps unsorted = ops;
        unsorted.sorted = false;
        return Insert(w, c, int(intptr_t(wParam)), lParam, unsorted, ODT_LISTBOX);
    }
    case LB_DELETESTRING:
        if (!valid(wParam))
            return LB_ERR;
        c.items.erase(c.items.begin() + intptr_t(wParam));
        // Removing the current row leaves no current row; removing one before it moves the index
        // down, and the result is the number of items left.
        if (c.cur == int(wParam))
            c.cur = -1;
        else if (c.cur > int(wParam))
            --c.cur;
        Invalidate(w);
        return LRESULT(c.items.size());
    case LB_RESETCONTENT: c.items.clear(); c.cur = -1; c.top = 0; Invalidate(w); return 0;
    case LB_GETCOUNT: return n;
    case LB_GETCURSEL: return c.cur;
    case LB_SETCURSEL:
        // A list with multiple or extended selection has no single current row to set.
        if (multi)
            return LB_ERR;
        c.cur = valid(wParam) ? int(wParam) : -1;
        if (c.cur >= 0 && MultiColumn(w, c))
            ShowColumnOf(w, c, c.cur);
        else if (c.cur >= 0)
            ShowRowOf(w, c, c.cur);
        Invalidate(w);
        // An out-of-range index clears the current row; only -1 clears it as asked and returns -1
        // as the new current row, any other value returns LB_ERR.
        return c.cur < 0 && int(intptr_t(wParam)) != -1 ? LB_ERR : c.cur;
    case LB_SETSEL:
        if (!multi)
            return LB_ERR;
        // lParam -1 sets or clears every item; any other index must lie within the list.
        if (int(lParam) == -1) {
            for (auto& it : c.items)
                it.selected = wParam != 0;
        } else if (int(lParam) >= 0 && int(lParam) < n) {
            c.items[size_t(lParam)].selected = wParam != 0;
        } else {
            return LB_ERR;
        }
        Invalidate(w);
        return 0;
    case LB_GETSEL:
        if (!valid(wParam))
            return LB_ERR;
        // In a single-selection list an item counts as selected only when it is the current row.
        return multi ? c.items[size_t(wParam)].selected : int(wParam) == c.cur;
    case LB_GETSELCOUNT: {
        if (!multi)
            return LB_ERR;
        return std::count_if(c.items.begin(), c.items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
        if (!multi)
            return LB_ERR;
        int* out = reinterpret_cast<int*>(lParam);
        int k = 0;
        // Writes at most wParam indices, in ascending order, and returns how many it wrote.
        for (int i = 0; i < n && k < int(wParam); ++i)
            if (c.items[size_t(i)].selected)
                out[k++] = i;
        return k;
    }
    case LB_GETTEXT:
        if (!valid(wParam))
            return LB_ERR;
        return CopyItemText(c.items[size_t(wParam)], ops.hasStrings, lParam);
    case LB_GETTEXTLEN:
        if (!valid(wParam))
            return LB_ERR;
        return ItemTextLength(c.items[size_t(wParam)], ops.hasStrings);
    case LB_GETITEMDATA: return valid(wParam) ? LRESULT(c.items[size_t(wParam)].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        c.items[size_t(wParam)].data = ULONG_PTR(lParam);
        return 0;
    case LB_FINDSTRING: return Find(c.items, wParam, lParam, false, ops.hasStrings);
    case LB_FINDSTRINGEXACT: return Find(c.items, wParam, lParam, true, ops.hasStrings);
    case LB_SELECTSTRING: {
        LRESULT i = Find(c.items, wParam, lParam, false, ops.hasStrings);
        if (i >= 0) {
            c.cur = int(i);
            Invalidate(w);
        }
        return i;
    }
    case LB_GETTOPINDEX: return c.top;
    case LB_SETTOPINDEX:
        // Any value is accepted when the list is empty; otherwise it must be a valid index.
        if (!valid(wParam) && n)
            return LB_ERR;
        c.top = int(wParam);
        Invalidate(w);
        return 0;
    case LB_SETITEMHEIGHT:
        // A variable-height list sets one item's height; any other list sets the default and gives
        // every item that height.
        if (style & (LBS_OWNERDRAWVARIABLE)) {
            if (!valid(wParam))
                return LB_ERR;
            c.items[size_t(wParam)].height = UINT(LOWORD(uintptr_t(lParam)));
        } else {
            c.itemHeight = LOWORD(uintptr_t(lParam));
            for (auto& it : c.items)
                it.height = UINT(c.itemHeight);
        }
        Invalidate(w);
        return 0;
    case LB_GETITEMHEIGHT:
        // An item's own height when it has one, otherwise the default; an invalid index also gives
        // the default.
        if (valid(wParam) && c.items[size_t(wParam)].height)
            return LRESULT(c.items[size_t(wParam)].height);
        return c.itemHeight;
    case LB_SETCOLUMNWIDTH: c.columnWidth = int(wParam); Invalidate(w); return 0;
    case LB_GETITEMRECT: {
        if (!valid(wParam) || !lParam)
            return LB_ERR;
        if (MultiColumn(w, c)) {
            *reinterpret_cast<RECT*>(lParam) = ColumnItemRect(w, c, int(wParam));
            return 0;
        }
        // Outside columns the rectangle's top is the sum of the heights from the first visible
        // item down to the one asked for.
        RECT cl = ClientRectOf(w);
        int y = 0;
        for (int i = c.top; i < int(wParam); ++i)
            y += int(c.items[size_t(i)].height ? c.items[size_t(i)].height : UINT(c.itemHeight));
        UINT h = c.items[size_t(wParam)].height ? c.items[size_t(wParam)].height : UINT(c.itemHeight);
        *reinterpret_cast<RECT*>(lParam) = RECT{0, y, cl.right, y + LONG(h)};
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT cl = ClientRectOf(w);
        if (combo) {
            // The drop-down list holds the capture, so a press outside it arrives here and closes
            // it without taking a row.
            if (!PtInRect(&cl, p)) {
                CloseDropDown(combo, false);
                return 0;
            }
        } else {
            SetFocus(hwnd);
        }
        // A press on the vertical bar's strip scrolls and selects nothing.
        if (const RECT strip = InnerScrollStrip(cl); HasBar(w, c, dropped) && p.x >= strip.left) {
            c.top = InnerScrollTarget(strip, p, c.top, RowsPerColumn(w, c), n);
            Invalidate(w);
            return 0;
        }
        if (const RECT strip = InnerHScrollStrip(cl); HasHBar(w, c) && p.y >= strip.top) {
            const int rows = RowsPerColumn(w, c);
            // The bar moves by columns and top becomes a whole number of columns' worth of rows.
            c.top = InnerHScrollTarget(strip, p, c.top / rows, ColumnsShown(w, c), ColumnCount(w, c)) * rows;
            Invalidate(w);
            return 0;
        }
        int i = ItemAt(c, c.top, p.y);
        if (MultiColumn(w, c)) {
            // Columns are hit by cell: with 18-pixel rows, 100-pixel columns, 5 rows and top 0, a
            // press at (150,40) is column 1, row 2, item 7; a row past the last one, a negative x
            // or an index past the end hits nothing.
            int rows = RowsPerColumn(w, c), row = p.y / std::max(1, c.itemHeight);
            i = row < rows && p.x >= 0 ? c.top + p.x / ColumnWidth(w, c) * rows + row : -1;
            if (i >= n)
                i = -1;
        }
        if (i < 0)
            return 0;
        // A press toggles an item's selection in a multi-selection list and also makes it the
        // current row.
        if (multi) {
            c.items[size_t(i)].selected = !c.items[size_t(i)].selected;
            c.cur = i;
        } else {
            c.cur = i;
        }
        Invalidate(w);
        // A press in a drop-down list only moves its highlight; the row is taken on release.
        if (combo)
            return 0;
        notify(LBN_SELCHANGE);
        if (message == WM_LBUTTONDBLCLK)
            notify(LBN_DBLCLK);
        return 0;
    }
    case WM_LBUTTONUP:
        if (combo) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT cl = ClientRectOf(w);
            // A release inside the list, but not on its scroll bar, takes the highlighted row and
            // closes the drop-down.
            const bool onBar = HasBar(w, c, dropped) && p.x >= InnerScrollStrip(cl).left;
            if (PtInRect(&cl, p) && !onBar)
                CloseDropDown(combo, true);
        }
        return 0;
    case WM_VSCROLL:
        c.top = InnerScrollByCode(LOWORD(wParam), c.top, RowsPerColumn(w, c), n, HIWORD(wParam));
        Invalidate(w);
        return 0;
    case WM_HSCROLL:
        if (MultiColumn(w, c)) {
            const int rows = RowsPerColumn(w, c);
            // Columns scroll as units and top is set back in rows.
            c.top = InnerScrollByCode(LOWORD(wParam), c.top / rows, ColumnsShown(w, c), ColumnCount(w, c),
                                      HIWORD(wParam)) *
                    rows;
            Invalidate(w);
        }
        return 0;
    case WM_KEYDOWN: {
        // From no current row, Down and Up both go to row 0; Left and Right move one column's
        // worth of rows, clamped to the list.
        int next = c.cur;
        if (wParam == VK_DOWN)
            next = std::min(n - 1, c.cur + 1);
        else if (wParam == VK_UP)
            next = std::max(0, c.cur - 1);
        else if (wParam == VK_HOME)
            next = 0;
        else if (wParam == VK_END)
            next = n - 1;
        else if (MultiColumn(w, c) && (wParam == VK_LEFT || wParam == VK_RIGHT))
            next = std::clamp(c.cur + (wParam == VK_LEFT ? -1 : 1) * RowsPerColumn(w, c), 0, n - 1);
        else if (combo && wParam == VK_RETURN)
            return CloseDropDown(combo, true), 0;
        else if (combo && wParam == VK_ESCAPE)
            return CloseDropDown(combo, false), 0;
        else
            return DefWindowProcW(hwnd, message, wParam, lParam);
        moveTo(next);
        return 0;
    }
    case WM_CHAR:
        // A letter moves to the row that starts with it (a list of texts only).
        if (ops.hasStrings && wParam >= 0x20 && !multi)
            moveTo(RowStartingWith(n, c.cur, char16_t(wParam), [&](int i) { return c.items[size_t(i)].text; }));
        return 0;
    case WM_SETFOCUS: Invalidate(w); notify(LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Invalidate(w); notify(LBN_KILLFOCUS); return 0;
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC dc, const RECT& cl) {
            // The background comes from the WM_CTLCOLORLISTBOX colours asked of the combo's parent
            // for a drop-down list, or of the list's own parent otherwise.
            draw::ControlColors cc = draw::ColorsFor(combo ? combo : w, WM_CTLCOLORLISTBOX, dc);
            draw::Fill(cr, cl, cc.back);
            // Owner-drawn items are drawn by the parent with GDI calls on the context, after
            // this painting's own drawing has ended.
            if (!ops.ownerDraw)
                PaintItems(w, dc, cr, c, cl, c.top, false, combo ? ODT_COMBOBOX : ODT_LISTBOX, G().focus == hwnd || combo);
            draw::End(cr);
            // cr is cleared once its drawing has ended, so it is not ended a second time; each
            // scroll bar is then drawn on a context of its own.
            cr = nullptr;
            if (ops.ownerDraw)
                PaintItems(w, dc, nullptr, c, cl, c.top, true, combo ? ODT_COMBOBOX : ODT_LISTBOX, G().focus == hwnd || combo);
            if (HasBar(w, c, dropped))
                if (cairo_t* bar = draw::Begin(dc)) {
                    DrawInnerScrollBar(bar, InnerScrollStrip(cl), c.top, RowsPerColumn(w, c), n,
                                       !(w->style & WS_DISABLED));
                    draw::End(bar);
                }
            if (HasHBar(w, c))
                if (cairo_t* bar = draw::Begin(dc)) {
                    DrawInnerHScrollBar(bar, InnerHScrollStrip(cl), c.top / RowsPerColumn(w, c), ColumnsShown(w, c),
                                        ColumnCount(w, c), !(w->style & WS_DISABLED));
                    draw::End(bar);
                }
        });
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// The low two style bits tell simple, drop-down and drop-down-list combos apart.
UINT ComboKind(Window* w) { return w->style & 3; }

// Sets the edit's text directly, not through WM_SETTEXT, to the current item's text, or to empty
// with no current row, and selects all of it.
void SyncEdit(Window* w)
{
    ControlData& c = Ctl(w);
    if (!c.edit)
        return;
    Window* e = FromHandle(c.edit);
    if (!e)
        return;
    // The combo's own edit takes the text without passing on a change notification.
    e->text = c.cur >= 0 && c.cur < int(c.items.size()) ? c.items[size_t(c.cur)].text : u"";
    Ctl(e).selStart = 0;
    Ctl(e).selEnd = int(e->text.size());
    Invalidate(e);
}

// The row that a key moves to from `cur` of `n` rows (`page` rows shown): -1 with no rows,
// kNotAMove for a key that moves nothing.
constexpr int kNotAMove = -2;
// The result is clamped to the rows: with 6 rows, row 3 current and a page of 5, Page Down gives
// 8, clamped to 5; Down from row -1 gives 0.
int KeyedRow(WPARAM key, int cur, int n, int page)
{
    int next;
    switch (key) {
    case VK_UP: next = cur - 1; break;
    case VK_DOWN: next = cur + 1; break;
    case VK_PRIOR: next = cur - page; break;
    case VK_NEXT: next = cur + page; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    default: return kNotAMove;
    }
    return n ? std::clamp(next, 0, n - 1) : -1;
}

void OpenDropDown(Window* w)
{
    ControlData& c = Ctl(w);
    if (c.dropped)
        return;
    // The parent hears CBN_DROPDOWN first and may destroy the combo while handling it, so the
    // combo is looked up again before going on.
    NotifyCommand(w, CBN_DROPDOWN);
    if (!FromHandle(w->handle))
        return;
    RECT wr;
    GetWindowRect(w->handle, &wr);
    int height = 0;
    for (const Item& it : c.items)
        height += int(it.height ? it.height : UINT(c.itemHeight));
    // The list is as tall as all its rows plus 2 for the border, kept between 20 and 300 pixels.
    height = std::clamp(height + 2, 20, 300);
    Window* top = TopLevel(w);
    // The list opens right under the combo, as wide as it, as a popup owned by the combo's
    // top-level window.
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", WS_POPUP | WS_BORDER, wr.left, wr.bottom,
                                 wr.right - wr.left, height, top ? top->handle : nullptr, nullptr, nullptr, nullptr);
    Window* p = FromHandle(popup);
    if (!p)
        return;
    ControlData& pc = Ctl(p);
    pc.combo = w->handle;
    // The list gets a copy of the items; the choice comes back as an index when it closes.
    pc.items = c.items;
    pc.itemHeight = c.itemHeight;
    pc.cur = c.cur;
    if (pc.cur >= 0)
        ShowRowOf(p, pc, pc.cur);
    p->font = FontOf(w);
    c.popup = popup;
    c.dropped = true;
    // The list is shown without taking activation, and takes the capture so that a press outside
    // it reaches it and closes it.
    ShowWindow(popup, SW_SHOWNA);
    SetCapture(popup);
    Invalidate(w);
}

void CloseDropDown(Window* w, bool accept)
{
    ControlData& c = Ctl(w);
    if (!c.dropped)
        return;
    HWND h = w->handle;
    // The highlighted row is read before the list is destroyed.
    int chosen = -1;
    if (Window* p = FromHandle(c.popup))
        chosen = Ctl(p).cur;
    c.dropped = false;
    if (GetCapture() == c.popup)
        ReleaseCapture();
    if (c.popup)
        DestroyWindow(c.popup);
    c.popup = nullptr;
    // Only accepting a different, real row counts as a change.
    bool changed = accept && chosen != c.cur && chosen >= 0;
    if (changed) {
        c.cur = chosen;
        SyncEdit(w);
    }
    Invalidate(w);
    // The parent hears SELENDOK or SELENDCANCEL, then CBN_CLOSEUP, then CBN_SELCHANGE for a
    // change; each later notification first checks that the combo survived the one before.
    NotifyCommand(w, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (Window* still = FromHandle(h))
        NotifyCommand(still, CBN_CLOSEUP);
    if (changed)
        if (Window* still = FromHandle(h))
            NotifyCommand(still, CBN_SELCHANGE);
}

RECT ComboFace(Window* w)
{
    // The face is the client area cut to at most 22 pixels high.
    RECT r = ClientRectOf(w);
    if (ComboKind(w) == CBS_SIMPLE)
        r.bottom = std::min<LONG>(r.bottom, kComboLineHeight + 4);
    else
        r.bottom = std::min<LONG>(r.bottom, kComboLineHeight + 4);
    return r;
}

}  // namespace

// One combo of any kind: its items and current row live in the combo's own data, the drop-down
// list works on a copy, and the edit (every kind but drop-down list) holds the text that is shown.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    ListOps ops;
    ops.ownerDraw = w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
    ops.hasStrings = !ops.ownerDraw || (w->style & CBS_HASSTRINGS);
    ops.sorted = w->style & CBS_SORT;
    int n = int(c.items.size());
    auto valid = [&](WPARAM i) { return int(intptr_t(i)) >= 0 && int(intptr_t(i)) < n; };
    switch (message) {
    case WM_CREATE: {
        c.itemHeight = std::max<int>(16, hxt::gdi::FontHeight(hxt::gdi::FontOrDefault(FontOf(w))) + 2);
        // Every kind but the drop-down list gets a child edit, id 1001, inset 2 pixels and ending
        // 20 pixels short of the face's right edge, where the button is.
        if (ComboKind(w) != CBS_DROPDOWNLIST) {
            RECT f = ComboFace(w);
            c.edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 2, 2, f.right - 22,
                                     f.bottom - 4, hwnd, reinterpret_cast<HMENU>(uintptr_t(1001)), nullptr, nullptr);
        }
        // A combo's window is as high as its face; the list drops below it.
        w->rect.bottom = w->rect.top + kComboLineHeight + 4;
        return 0;
    }
    // While the list is open, every key is wanted, so Return and Escape reach the combo rather
    // than the dialog.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (c.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        if (c.edit)
            SendMessageW(c.edit, WM_SETFONT, wParam, lParam);
        return 0;
    case WM_COMMAND:
        // The edit's changes reach the parent as the combo's own.
        if (reinterpret_cast<HWND>(lParam) == c.edit) {
            if (HIWORD(wParam) == EN_CHANGE)
                NotifyCommand(w, CBN_EDITCHANGE);
            else if (HIWORD(wParam) == EN_UPDATE)
                NotifyCommand(w, CBN_EDITUPDATE);
            else if (HIWORD(wParam) == EN_SETFOCUS)
                NotifyCommand(w, CBN_SETFOCUS);
            else if (HIWORD(wParam) == EN_KILLFOCUS)
                NotifyCommand(w, CBN_KILLFOCUS);
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // The edit's colour requests are forwarded to the combo's parent.
        return w->parent ? SendMessageW(w->parent->handle, message, wParam, lParam) : 0;
    case WM_SETTEXT:
        // With an edit, the text goes to it; without one, the text must match an item exactly to
        // select it, otherwise CB_ERR.
        if (c.edit)
            return SendMessageW(c.edit, WM_SETTEXT, wParam, lParam);
        {
            LRESULT i = Find(c.items, WPARAM(-1), lParam, true, ops.hasStrings);
            if (i < 0)
                return CB_ERR;
            c.cur = int(i);
            Invalidate(w);
            return TRUE;
        }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (c.edit)
            return SendMessageW(c.edit, message, wParam, lParam);
        // Without an edit the text is the current item's, or empty with no current row.
        std::u16string t = c.cur >= 0 && c.cur < n ? c.items[size_t(c.cur)].text : u"";
        if (message == WM_GETTEXTLENGTH)
            return LRESULT(t.size());
        if (!lParam || !wParam)
            return 0;
        // At most wParam - 1 characters are copied, then a NUL: "Banana" into a buffer of 4
        // becomes "Ban" and 3 is returned.
        size_t k = std::min(t.size(), size_t(wParam) - 1);
        std::copy_n(t.begin(), k, reinterpret_cast<LPWSTR>(lParam));
        reinterpret_cast<LPWSTR>(lParam)[k] = 0;
        return LRESULT(k);
    }
    case CB_ADDSTRING: return Insert(w, c, -1, lParam, ops, ODT_COMBOBOX);
    case CB_INSERTSTRING: {
        ListOps unsorted = ops;
        unsorted.sorted = false;
        return Insert(w, c, int(intptr_t(wParam)), lParam, unsorted, ODT_COMBOBOX);
    }
    case CB_DELETESTRING:
        if (!valid(wParam))
            return CB_ERR;
        c.items.erase(c.items.begin() + intptr_t(wParam));
        if (c.cur == int(wParam))
            c.cur = -1;
        else if (c.cur > int(wParam))
            --c.cur;
        Invalidate(w);
        return LRESULT(c.items.size());
    // Clears the edit too; the result is CB_OKAY rather than a count.
    case CB_RESETCONTENT: c.items.clear(); c.cur = -1; SyncEdit(w); Invalidate(w); return CB_OKAY;
    case CB_GETCOUNT: return n;
    case CB_GETCURSEL: return c.cur;
    case CB_SETCURSEL:
        // No notification: only the user's choice sends CBN_SELCHANGE.
        c.cur = valid(wParam) ? int(wParam) : -1;
        SyncEdit(w);
        Invalidate(w);
        return c.cur < 0 ? CB_ERR : c.cur;
    case CB_GETLBTEXT:
        if (!valid(wParam) || !lParam)
            return CB_ERR;
        return CopyItemText(c.items[size_t(wParam)], ops.hasStrings, lParam);
    case CB_GETLBTEXTLEN:
        if (!valid(wParam))
            return CB_ERR;
        return ItemTextLength(c.items[size_t(wParam)], ops.hasStrings);
    case CB_GETITEMDATA: return valid(wParam) ? LRESULT(c.items[size_t(wParam)].data) : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid(wParam))
            return CB_ERR;
        c.items[size_t(wParam)].data = ULONG_PTR(lParam);
        return CB_OKAY;
    case CB_FINDSTRING: return Find(c.items, wParam, lParam, false, ops.hasStrings);
    case CB_FINDSTRINGEXACT: return Find(c.items, wParam, lParam, true, ops.hasStrings);
    case CB_SELECTSTRING: {
        LRESULT i = Find(c.items, wParam, lParam, false, ops.hasStrings);
        if (i >= 0) {
            c.cur = int(i);
            SyncEdit(w);
            Invalidate(w);
        }
        return i;
    }
    case CB_LIMITTEXT:
        if (c.edit)
            SendMessageW(c.edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_SETITEMHEIGHT:
        // wParam -1, the face's own height, is ignored; any other value sets the default height of
        // the list's rows.
        if (int(intptr_t(wParam)) == -1)
            return 0;
        c.itemHeight = int(lParam);
        return 0;
    case CB_GETITEMHEIGHT: return c.itemHeight;
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenDropDown(w);
        else
            CloseDropDown(w, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
        // A press gives focus to the edit where there is one, then toggles the list; a simple
        // combo never opens one.
        SetFocus(c.edit ? c.edit : hwnd);
        if (c.dropped)
            CloseDropDown(w, false);
        else if (ComboKind(w) != CBS_SIMPLE)
            OpenDropDown(w);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+Down and Alt+Up open the list, and close it taking the row it shows.
        if (wParam != VK_DOWN && wParam != VK_UP)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        if (c.dropped)
            CloseDropDown(w, true);
        else if (ComboKind(w) != CBS_SIMPLE)
            OpenDropDown(w);
        return 0;
    case WM_CHAR: {
        // A list without an edit: a letter moves to the row that starts with it.
        if (c.edit || !ops.hasStrings || wParam < 0x20)
            return 0;
        // With the list open a letter only moves its highlight; with it closed, the combo's
        // selection changes and the parent hears CBN_SELCHANGE.
        Window* p = c.dropped ? FromHandle(c.popup) : nullptr;
        const int from = p ? Ctl(p).cur : c.cur;
        const int next = RowStartingWith(n, from, char16_t(wParam), [&](int i) { return c.items[size_t(i)].text; });
        if (next < 0 || next == from)
            return 0;
        if (p) {
            Ctl(p).cur = next;
            ShowRowOf(p, Ctl(p), next);
            Invalidate(p);
            return 0;
        }
        c.cur = next;
        SyncEdit(w);
        Invalidate(w);
        NotifyCommand(w, CBN_SELCHANGE);
        return 0;
    }
    case WM_KEYDOWN: {
        // The open list: the keys move its highlight, Return takes it, Escape closes it; F4
        // opens it, and closes it taking its row.
        Window* p = c.dropped ? FromHandle(c.popup) : nullptr;
        if (p && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            CloseDropDown(w, wParam == VK_RETURN);
            return 0;
        }
        if (wParam == VK_F4) {
            if (p)
                CloseDropDown(w, true);
            else if (ComboKind(w) != CBS_SIMPLE)
                OpenDropDown(w);
            return 0;
        }
        // Page Up and Page Down move by the rows the open list shows; with the list closed they
        // move by one.
        const int page = p ? std::max(1, int(ClientRectOf(p).bottom) / std::max(1, c.itemHeight)) : 1;
        const int next = KeyedRow(wParam, p ? Ctl(p).cur : c.cur, n, page);
        if (next == kNotAMove)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        if (p) {
            ControlData& pc = Ctl(p);
            // As with letters, the open list only moves its highlight, while a closed combo
            // changes its selection and notifies.
            if (next >= 0 && next != pc.cur) {
                pc.cur = next;
                ShowRowOf(p, pc, next);
                Invalidate(p);
            }
        } else if (next >= 0 && next != c.cur) {
            c.cur = next;
            SyncEdit(w);
            Invalidate(w);
            NotifyCommand(w, CBN_SELCHANGE);
        }
        return 0;
    }
    case WM_SETFOCUS:
        // A combo with an edit types in its edit.
        if (c.edit && IsWindow(c.edit)) {
            // Focus passes straight to the edit with all its text selected; the combo then sends
            // no CBN_SETFOCUS of its own, leaving that to the edit's EN_SETFOCUS.
            SetFocus(c.edit);
            SendMessageW(c.edit, EM_SETSEL, 0, -1);
            return 0;
        }
        Invalidate(w);
        NotifyCommand(w, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS: Invalidate(w); NotifyCommand(w, CBN_KILLFOCUS); return 0;
    case WM_DESTROY:
        // The open list is a separate popup, so it is destroyed with the combo.
        if (c.popup)
            DestroyWindow(c.popup), c.popup = nullptr;
        return 0;
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC dc, const RECT&) {
            RECT f = ComboFace(w);
            bool enabled = !(w->style & WS_DISABLED);
            draw::Fill(cr, f, enabled ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
            draw::Sunken(cr, f);
            // The button is 16 pixels wide inside the face's right edge and is drawn pressed while
            // the list is open; the arrow is a triangle 8 pixels wide and 4 high, centred on it.
            RECT button{f.right - 18, f.top + 2, f.right - 2, f.bottom - 2};
            draw::Raised(cr, button, c.dropped);
            hxt::gdi::SetColor(cr, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
            double mx = (button.left + button.right) / 2.0, my = (button.top + button.bottom) / 2.0;
            cairo_move_to(cr, mx - 4, my - 2);
            cairo_line_to(cr, mx + 4, my - 2);
            cairo_line_to(cr, mx, my + 2);
            cairo_close_path(cr);
            cairo_fill(cr);
            if (!c.edit) {
                RECT area{f.left + 2, f.top + 2, button.left - 1, f.bottom - 2};
                bool focused = G().focus == hwnd;
                if (c.cur >= 0 && c.cur < n) {
                    if (ops.ownerDraw) {
                        // An owner-drawn face is handed to the parent as the combo-edit part,
                        // selected and focused while the combo has focus, after the cairo drawing
                        // has ended; no focus rectangle is drawn over it.
                        DRAWITEMSTRUCT di{ODT_COMBOBOX, UINT(w->id), UINT(c.cur), ODA_DRAWENTIRE,
                                          UINT(ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0)), hwnd, dc,
                                          area, c.items[size_t(c.cur)].data};
                        draw::End(cr);
                        cr = nullptr;
                        if (w->parent)
                            SendMessageW(w->parent->handle, WM_DRAWITEM, WPARAM(w->id), LPARAM(&di));
                        return;
                    }
                    if (focused)
                        draw::Fill(cr, area, GetSysColor(COLOR_HIGHLIGHT));
                    RECT t{area.left + 2, area.top, area.right, area.bottom};
                    draw::Text(cr, hxt::gdi::FontOrDefault(FontOf(w)), t, c.items[size_t(c.cur)].text,
                               focused ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                       : enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT),
                               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
                }
                if (focused)
                    draw::FocusRect(cr, area);
            }
        });
    }
}

}  // namespace hxt::user
