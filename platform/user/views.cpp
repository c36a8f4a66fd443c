// Tab controls, tree views and list views.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"
#include "win/codepage.h"

namespace hxt::user {

void DrawImageListItem(HIMAGELIST list, int index, cairo_t* cr, int x, int y);
SIZE ImageListSize(HIMAGELIST list);
HIMAGELIST ImageListOfSurface(cairo_surface_t* surface);

namespace {

constexpr int kTabHeight = 22;

// Copies at most size - 1 characters and always writes a terminator, so the caller's buffer of
// size characters is never overrun; a null buffer or a non-positive size writes nothing. For
// example, with size 5 and the text "Hello world", n is 4, "Hell" is copied and out[4] becomes 0.
void CopyText(const std::u16string& text, LPWSTR out, int size)
{
    if (!out || size <= 0)
        return;
    size_t n = std::min(text.size(), size_t(size - 1));
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
}

// Lays out the tab strip from left to right starting at x = 2. Each tab is as wide as its text
// with the prefix marks stripped, plus 16, and runs from y = 2 to the strip bottom. For example,
// texts measuring 30 and 40 pixels give {2,2,48,22} and {48,2,104,22}. The result is rebuilt on
// every call, so it always matches the current items and font.
std::vector<RECT> TabRects(Window* w)
{
    ControlData& c = Ctl(w);
    LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    std::vector<RECT> out;
    int x = 2;
    for (const Item& it : c.items) {
        int width = hxt::gdi::TextSize(font, draw::StripPrefix(it.text, nullptr)).cx + 16;
        out.push_back(RECT{x, 2, x + width, kTabHeight});
        x += width;
    }
    return out;
}

}  // namespace

// Moves the selection to another tab the way a user choice does: the parent may refuse it through
// TCN_SELCHANGING, and it hears TCN_SELCHANGE afterwards. Returns true only when the selection
// really changed.
bool ChooseTab(Window* w, int index, bool wrap)
{
    ControlData& c = Ctl(w);
    const int n = int(c.items.size());
    if (n == 0)
        return false;
    // With wrap, the index is taken modulo n into the range 0..n-1, even when negative: with n =
    // 3, -1 becomes ((-1 % 3) + 3) % 3 = 2. Without wrap, it is clamped, so -1 becomes 0 and 5
    // becomes 2.
    index = wrap ? ((index % n) + n) % n : std::clamp(index, 0, n - 1);
    if (index == c.cur)
        return false;
    // The handle is kept so the window can be looked up again after the parent's handler runs.
    // That handler may destroy the control, and w must not be touched once it is gone.
    HWND hwnd = w->handle;
    NMHDR hdr{};
    if (NotifyParent(w, TCN_SELCHANGING, &hdr))
        return false;  // the parent keeps the current tab
    if (!FromHandle(hwnd))
        return false;
    // The selection is only changed after the parent has accepted it and the control is known to
    // still exist.
    c.cur = index;
    Invalidate(w);
    NMHDR changed{};
    NotifyParent(w, TCN_SELCHANGE, &changed);
    return true;
}

// Window procedure for tab controls. Items, their texts and the current index live in the
// control's ControlData; messages not handled here go to ControlDefault with a painter for the
// strip and the body frame.
LRESULT TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    int n = int(c.items.size());
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case TCM_GETITEMCOUNT: return n;
    case TCM_INSERTITEMW:
    case TCM_INSERTITEMA: {
        auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item)
            return -1;
        // TCM_INSERTITEMA reuses the wide struct layout and reinterprets pszText as a narrow
        // string, which Wide converts.
        Item it;
        if (item->mask & TCIF_TEXT)
            it.text = message == TCM_INSERTITEMW ? std::u16string(item->pszText ? item->pszText : u"")
                                                 : Wide(reinterpret_cast<LPCSTR>(item->pszText));
        if (item->mask & TCIF_PARAM)
            it.data = ULONG_PTR(item->lParam);
        if (item->mask & TCIF_IMAGE)
            it.image = item->iImage;
        // An out-of-range position appends or prepends instead of failing: wParam 99 with 3 tabs
        // inserts at 3.
        int at = std::clamp(int(wParam), 0, n);
        c.items.insert(c.items.begin() + at, it);
        // The first tab inserted into a control with no selection becomes the selection. An
        // insertion at or before the current tab shifts the index, so the same tab stays selected:
        // with cur = 1, inserting at 0 makes cur 2.
        if (c.cur < 0)
            c.cur = 0;
        else if (at <= c.cur && n > 0)
            ++c.cur;
        Invalidate(w);
        return at;
    }
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (!item || int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        // For TCM_GETITEMW, only the fields named in mask are written, and the text is truncated
        // to cchTextMax by CopyText.
        const Item& it = c.items[wParam];
        if (item->mask & TCIF_TEXT)
            CopyText(it.text, item->pszText, item->cchTextMax);
        if (item->mask & TCIF_PARAM)
            item->lParam = LPARAM(it.data);
        if (item->mask & TCIF_IMAGE)
            item->iImage = it.image;
        return TRUE;
    }
    case TCM_SETITEMW: {
        auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        // For TCM_SETITEMW, a null pszText with TCIF_TEXT clears the text. The image is not
        // updated here.
        Item& it = c.items[wParam];
        if (item->mask & TCIF_TEXT)
            it.text = item->pszText ? item->pszText : u"";
        if (item->mask & TCIF_PARAM)
            it.data = ULONG_PTR(item->lParam);
        Invalidate(w);
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        c.items.erase(c.items.begin() + intptr_t(wParam));
        // After an erase, the selection is pulled back onto the last remaining tab. Deleting the
        // only tab leaves cur at -1.
        if (c.cur >= int(c.items.size()))
            c.cur = int(c.items.size()) - 1;
        Invalidate(w);
        return TRUE;
    case TCM_DELETEALLITEMS: c.items.clear(); c.cur = -1; Invalidate(w); return TRUE;
    case TCM_GETCURSEL: return c.cur;
    case TCM_SETCURSEL: {
        // No notification: only the user's choice sends TCN_SELCHANGING and TCN_SELCHANGE.
        int old = c.cur;
        // The old index is returned, so the caller can restore it. An out-of-range index leaves
        // the selection alone and returns -1.
        if (int(wParam) < 0 || int(wParam) >= n)
            return -1;
        c.cur = int(wParam);
        Invalidate(w);
        return old;
    }
    case TCM_GETITEMRECT: {
        // TCM_GETITEMRECT returns rects in client coordinates, computed fresh from the current
        // texts and font.
        auto rects = TabRects(w);
        if (int(wParam) < 0 || int(wParam) >= n || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = rects[wParam];
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return 0;
        // A nonzero wParam turns a display rect into the window rect that holds it; zero does the
        // reverse. For example, {0,0,200,100} with wParam 0 becomes {4,26,196,96}: a 4-pixel
        // border plus the 22-pixel strip on top.
        if (wParam) {
            r->left -= 4, r->right += 4, r->top -= kTabHeight + 4, r->bottom += 4;
        } else {
            r->left += 4, r->right -= 4, r->top += kTabHeight + 4, r->bottom -= 4;
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        auto rects = TabRects(w);
        // Only a click inside a tab other than the current one changes the selection, and it goes
        // through ChooseTab so the parent is notified and can refuse.
        for (int i = 0; i < n; ++i)
            if (PtInRect(&rects[size_t(i)], p) && i != c.cur) {
                ChooseTab(w, i, false);
                return 0;
            }
        return 0;
    }
    case WM_KEYDOWN:
        // Left and Right go to the tab beside, Home and End to the first and the last.
        switch (wParam) {
        // Arrow keys do not wrap: Left on the first tab clamps to 0, which equals cur, so nothing
        // happens.
        case VK_LEFT: ChooseTab(w, c.cur - 1, false); return 0;
        case VK_RIGHT: ChooseTab(w, c.cur + 1, false); return 0;
        case VK_HOME: ChooseTab(w, 0, false); return 0;
        case VK_END: ChooseTab(w, n - 1, false); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    default:
        // The painter fills the background, frames the body below the strip, then draws each tab
        // over it.
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            draw::Fill(cr, r, GetSysColor(COLOR_BTNFACE));
            RECT body{0, kTabHeight, r.right, r.bottom};
            draw::Frame(cr, body, GetSysColor(COLOR_BTNSHADOW));
            auto rects = TabRects(w);
            LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
            for (int i = 0; i < n; ++i) {
                RECT t = rects[size_t(i)];
                // The selected tab is drawn 2 pixels taller and 1 pixel lower, so it rises above
                // the others and covers the body frame's top line where it meets the body.
                if (i == c.cur)
                    t.top -= 2, t.bottom += 1;
                draw::Fill(cr, t, i == c.cur ? GetSysColor(COLOR_BTNFACE) : RGB(218, 218, 218));
                hxt::gdi::SetColor(cr, GetSysColor(COLOR_BTNSHADOW));
                cairo_set_line_width(cr, 1);
                // The half-pixel offsets put the one-pixel lines on pixel centres, so cairo
                // strokes them sharp. The bottom edge is left open so the tab joins the body.
                cairo_move_to(cr, t.left + 0.5, t.bottom);
                cairo_line_to(cr, t.left + 0.5, t.top + 0.5);
                cairo_line_to(cr, t.right - 0.5, t.top + 0.5);
                cairo_line_to(cr, t.right - 0.5, t.bottom);
                cairo_stroke(cr);
                draw::Text(cr, font, t, c.items[size_t(i)].text, GetSysColor(COLOR_BTNTEXT),
                           DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                // The focus mark appears only on the selected tab, and only while this control
                // holds the keyboard focus.
                if (i == c.cur && G().focus == hwnd)
                    draw::FocusRect(cr, RECT{t.left + 3, t.top + 3, t.right - 3, t.bottom - 3});
            }
        });
    }
}

// ---------------------------------------------------------------------------------------
// Tree views.

namespace {

// kRow is the height of each tree row in pixels. kIndent is the horizontal step per depth level;
// it is also the width of the expand button's click zone.
constexpr int kRow = 18;
constexpr int kIndent = 19;

// A handle is the node's address, but it is only dereferenced after a linear search finds it among
// the nodes the control owns. A stale or foreign handle therefore yields null; each lookup costs
// one pass over all nodes.
TreeNode* NodeOf(ControlData& c, HTREEITEM h)
{
    auto* p = reinterpret_cast<TreeNode*>(h);
    for (auto& n : c.nodes)
        if (n.get() == p)
            return p;
    return nullptr;
}

// Top-level nodes have no parent and are kept in c.roots, so this returns the list that holds n
// and its siblings.
std::vector<TreeNode*>& Siblings(ControlData& c, TreeNode* n) { return n->parent ? n->parent->kids : c.roots; }

// Builds the rows shown, in preorder, each with its depth; it descends only into expanded nodes.
// For example, root A expanded with children B and C, and B collapsed over D, gives A/0, B/1, C/1.
void Visible(ControlData& c, std::vector<std::pair<TreeNode*, int>>& out)
{
    std::function<void(std::vector<TreeNode*>&, int)> walk = [&](std::vector<TreeNode*>& list, int depth) {
        for (TreeNode* n : list) {
            out.push_back({n, depth});
            if (n->state & TVIS_EXPANDED)
                walk(n->kids, depth + 1);
        }
    };
    walk(c.roots, 0);
}

// The rows shown, and the selected one's place among them (-1 when none is).
int ShownRows(ControlData& c, std::vector<std::pair<TreeNode*, int>>& rows)
{
    Visible(c, rows);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == c.selected)
            return int(i);
    return -1;
}

// Scrolls the tree so the node's row is shown whole.
int TreeRowsShown(Window* w) { return std::max(1, int(ClientRectOf(w).bottom) / kRow); }

// The tree shows a scroll bar while its visible rows run past its height.
bool TreeHasBar(Window* w, size_t rows) { return int(rows) > TreeRowsShown(w); }

// Adjusts treeTop, the index of the first shown row, just enough for n's row to fit in the window:
// with 5 rows shown, treeTop 0 and n at row 7, treeTop becomes 3. A node that is not shown, or
// null, leaves only the final clamp, which keeps the top within 0..rows - shown.
void ScrollTreeTo(Window* w, TreeNode* n)
{
    ControlData& c = Ctl(w);
    std::vector<std::pair<TreeNode*, int>> rows;
    Visible(c, rows);
    const int shown = TreeRowsShown(w);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == n) {
            if (int(i) < c.treeTop)
                c.treeTop = int(i);
            else if (int(i) >= c.treeTop + shown)
                c.treeTop = int(i) - shown + 1;
        }
    c.treeTop = std::clamp(c.treeTop, 0, std::max(0, int(rows.size()) - shown));
}

// Fills only the fields named in mask. A zero stateMask reports all state bits. cChildren is 1
// when real children exist, and otherwise the count the caller declared with TVIF_CHILDREN.
void FillItem(TreeNode* n, TVITEMW* item)
{
    item->hItem = reinterpret_cast<HTREEITEM>(n);
    if (item->mask & TVIF_TEXT)
        CopyText(n->text, item->pszText, item->cchTextMax);
    if (item->mask & TVIF_PARAM)
        item->lParam = n->param;
    if (item->mask & TVIF_STATE)
        item->state = n->state & (item->stateMask ? item->stateMask : ~0u);
    if (item->mask & TVIF_IMAGE)
        item->iImage = n->image;
    if (item->mask & TVIF_SELECTEDIMAGE)
        item->iSelectedImage = n->selectedImage;
    if (item->mask & TVIF_CHILDREN)
        item->cChildren = n->kids.empty() ? n->children : 1;
}

// Changes the tree's selection with the TVN_SELCHANGINGW/TVN_SELCHANGEDW pair. A null n clears the
// selection. Returns false when the parent vetoes or the control is destroyed during the first
// notification, and true when nothing needed to change.
bool Select(Window* w, TreeNode* n, UINT action)
{
    ControlData& c = Ctl(w);
    if (c.selected == n)
        return true;
    HWND h = w->handle;
    NMTREEVIEWW nm{};
    nm.action = action;
    nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    if (c.selected)
        FillItem(c.selected, &nm.itemOld);
    if (n)
        FillItem(n, &nm.itemNew);
    if (NotifyParent(w, TVN_SELCHANGINGW, &nm.hdr) || !FromHandle(h))
        return false;
    // The old node's selected bit is cleared before c.selected moves, so at most one node carries
    // TVIS_SELECTED through this path.
    if (c.selected)
        c.selected->state &= ~UINT(TVIS_SELECTED);
    c.selected = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        // Opening every ancestor makes the new node's row part of Visible's output, which
        // ScrollTreeTo needs to find it.
        for (TreeNode* p = n->parent; p; p = p->parent)
            p->state |= TVIS_EXPANDED;
        ScrollTreeTo(w, n);
        // itemNew is filled again so TVN_SELCHANGEDW reports the state after TVIS_SELECTED has
        // been set.
        FillItem(n, &nm.itemNew);
    }
    Invalidate(w);
    NotifyParent(w, TVN_SELCHANGEDW, &nm.hdr);
    return true;
}

// Opens, closes or toggles a node with the TVN_ITEMEXPANDINGW/TVN_ITEMEXPANDEDW pair. TVE_EXPAND
// and TVE_COLLAPSE force a direction; any other value toggles. No notification is sent when the
// state already matches.
void Expand(Window* w, TreeNode* n, UINT how)
{
    bool open = n->state & TVIS_EXPANDED;
    bool want = how == TVE_EXPAND ? true : how == TVE_COLLAPSE ? false : !open;
    if (want == open)
        return;
    HWND h = w->handle;
    NMTREEVIEWW nm{};
    nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    FillItem(n, &nm.itemNew);
    if (NotifyParent(w, TVN_ITEMEXPANDINGW, &nm.hdr) || !FromHandle(h))
        return;
    if (want)
        n->state |= TVIS_EXPANDED;
    else
        n->state &= ~UINT(TVIS_EXPANDED);
    Invalidate(w);
    FillItem(n, &nm.itemNew);
    NotifyParent(w, TVN_ITEMEXPANDEDW, &nm.hdr);
}

// Detaches and destroys n and its whole subtree; the children go first. The children vector is
// copied because each recursive call erases its own entry from n->kids while the loop runs. n must
// stay alive until its children are gone, since Siblings reads n->kids through their parent
// pointer.
void Remove(ControlData& c, TreeNode* n)
{
    for (TreeNode* k : std::vector<TreeNode*>(n->kids))
        Remove(c, k);
    auto& s = Siblings(c, n);
    s.erase(std::remove(s.begin(), s.end(), n), s.end());
    if (c.selected == n)
        c.selected = nullptr;
    // Erasing the owning pointer destroys the node, so this must come after every list that refers
    // to it has dropped it.
    c.nodes.erase(std::remove_if(c.nodes.begin(), c.nodes.end(), [n](auto& p) { return p.get() == n; }), c.nodes.end());
}

}  // namespace

// Window procedure for tree views. Nodes are owned by c.nodes, ordered through c.roots and each
// node's kids, and addressed by HTREEITEM handles that are their addresses. The selection is
// c.selected, and the scroll position is c.treeTop, counted in rows.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case TVM_INSERTITEMW:
    case TVM_INSERTITEMA: {
        auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        if (!ins)
            return 0;
        // A null or TVI_ROOT parent inserts at the top level. Any other handle must name an owned
        // node, otherwise the insertion fails with 0.
        TreeNode* parent = ins->hParent == TVI_ROOT || !ins->hParent ? nullptr : NodeOf(c, ins->hParent);
        if (ins->hParent && ins->hParent != TVI_ROOT && !parent)
            return 0;
        auto node = std::make_unique<TreeNode>();
        const TVITEMW& it = ins->item;
        if ((it.mask & TVIF_TEXT) && it.pszText)
            node->text = message == TVM_INSERTITEMW ? std::u16string(it.pszText) : Wide(reinterpret_cast<LPCSTR>(it.pszText));
        if (it.mask & TVIF_PARAM)
            node->param = it.lParam;
        // TVIS_SELECTED is stripped, so a node only becomes selected through Select, which keeps
        // c.selected in step.
        if (it.mask & TVIF_STATE)
            node->state = it.state & it.stateMask & ~UINT(TVIS_SELECTED);
        if (it.mask & TVIF_IMAGE)
            node->image = it.iImage;
        if (it.mask & TVIF_SELECTEDIMAGE)
            node->selectedImage = it.iSelectedImage;
        if (it.mask & TVIF_CHILDREN)
            node->children = it.cChildren;
        node->parent = parent;
        TreeNode* p = node.get();
        auto& list = parent ? parent->kids : c.roots;
        // TVI_SORT and null are treated like TVI_LAST and append. A sibling handle inserts right
        // after that sibling. A handle not found in the list also appends, because find returns
        // end().
        if (ins->hInsertAfter == TVI_FIRST) {
            list.insert(list.begin(), p);
        } else if (ins->hInsertAfter == TVI_LAST || ins->hInsertAfter == TVI_SORT || !ins->hInsertAfter) {
            list.push_back(p);
        } else {
            auto at = std::find(list.begin(), list.end(), reinterpret_cast<TreeNode*>(ins->hInsertAfter));
            list.insert(at == list.end() ? at : at + 1, p);
        }
        c.nodes.push_back(std::move(node));
        Invalidate(w);
        // The new node's address is its handle. It stays valid until the node is removed, since
        // c.nodes owns it through a unique_ptr.
        return LRESULT(p);
    }
    case TVM_DELETEITEM: {
        // A null or TVI_ROOT handle empties the tree. Clearing c.nodes destroys every node, so
        // roots and the selection are cleared with it.
        if (reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT || !lParam) {
            c.nodes.clear();
            c.roots.clear();
            c.selected = nullptr;
        } else if (TreeNode* n = NodeOf(c, reinterpret_cast<HTREEITEM>(lParam))) {
            Remove(c, n);
        } else {
            return FALSE;
        }
        Invalidate(w);
        return TRUE;
    }
    // Counts every node, collapsed or not.
    case TVM_GETCOUNT: return LRESULT(c.nodes.size());
    case TVM_GETITEMHEIGHT: return kRow;
    case TVM_EXPAND: {
        TreeNode* n = NodeOf(c, reinterpret_cast<HTREEITEM>(lParam));
        if (!n)
            return FALSE;
        // TVM_EXPAND uses only the low two bits of the action. Unlike the mouse and keyboard
        // paths, it changes the state directly and sends no expanding or expanded notifications.
        UINT how = UINT(wParam) & 3;
        if (how == TVE_EXPAND)
            n->state |= TVIS_EXPANDED;
        else if (how == TVE_COLLAPSE)
            n->state &= ~UINT(TVIS_EXPANDED);
        else
            n->state ^= TVIS_EXPANDED;
        Invalidate(w);
        return TRUE;
    }
    case TVM_GETNEXTITEM: {
        TreeNode* n = NodeOf(c, reinterpret_cast<HTREEITEM>(lParam));
        switch (wParam) {
        // Every branch answers with a handle, or 0 when there is no such node. n is null for
        // handles the control does not own.
        case TVGN_ROOT: return c.roots.empty() ? 0 : LRESULT(c.roots.front());
        case TVGN_CARET: return LRESULT(c.selected);
        case TVGN_CHILD:
            if (!lParam || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT)
                return c.roots.empty() ? 0 : LRESULT(c.roots.front());
            return n && !n->kids.empty() ? LRESULT(n->kids.front()) : 0;
        case TVGN_PARENT: return n ? LRESULT(n->parent) : 0;
        case TVGN_NEXT:
        case TVGN_PREVIOUS: {
            if (!n)
                return 0;
            auto& s = Siblings(c, n);
            auto it = std::find(s.begin(), s.end(), n);
            // The last sibling has no next and the first has no previous; both give 0.
            if (wParam == TVGN_NEXT)
                return it + 1 < s.end() ? LRESULT(*(it + 1)) : 0;
            return it > s.begin() ? LRESULT(*(it - 1)) : 0;
        }
        case TVGN_FIRSTVISIBLE: return c.roots.empty() ? 0 : LRESULT(c.roots.front());
        case TVGN_NEXTVISIBLE: {
            std::vector<std::pair<TreeNode*, int>> rows;
            Visible(c, rows);
            // The loop stops before the last row, so asking for the row after the last shown one
            // gives 0.
            for (size_t i = 0; i + 1 < rows.size(); ++i)
                if (rows[i].first == n)
                    return LRESULT(rows[i + 1].first);
            return 0;
        }
        default: return 0;
        }
    }
    case TVM_SELECTITEM: {
        // A zero lParam is allowed and clears the selection under TVGN_CARET. Other wParam codes
        // are accepted with TRUE and change nothing.
        TreeNode* n = lParam ? NodeOf(c, reinterpret_cast<HTREEITEM>(lParam)) : nullptr;
        if (lParam && !n)
            return FALSE;
        if (wParam == TVGN_CARET)
            return Select(w, n, TVC_UNKNOWN) ? TRUE : FALSE;
        return TRUE;
    }
    case TVM_GETITEMW: {
        auto* item = reinterpret_cast<TVITEMW*>(lParam);
        TreeNode* n = item ? NodeOf(c, item->hItem) : nullptr;
        if (!n)
            return FALSE;
        FillItem(n, item);
        return TRUE;
    }
    case TVM_SETITEMW:
    case TVM_SETITEMA: {
        auto* item = reinterpret_cast<const TVITEMW*>(lParam);
        TreeNode* n = item ? NodeOf(c, item->hItem) : nullptr;
        if (!n)
            return FALSE;
        if ((item->mask & TVIF_TEXT) && item->pszText)
            n->text = message == TVM_SETITEMW ? std::u16string(item->pszText) : Wide(reinterpret_cast<LPCSTR>(item->pszText));
        if (item->mask & TVIF_PARAM)
            n->param = item->lParam;
        // Only bits set in stateMask change: with state 0 and stateMask TVIS_BOLD, only the bold
        // bit is cleared.
        if (item->mask & TVIF_STATE)
            n->state = (n->state & ~item->stateMask) | (item->state & item->stateMask);
        if (item->mask & TVIF_IMAGE)
            n->image = item->iImage;
        if (item->mask & TVIF_SELECTEDIMAGE)
            n->selectedImage = item->iSelectedImage;
        if (item->mask & TVIF_CHILDREN)
            n->children = item->cChildren;
        Invalidate(w);
        return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
        TreeNode* n = NodeOf(c, reinterpret_cast<HTREEITEM>(lParam));
        // The ancestors are opened first so the node becomes a shown row that ScrollTreeTo can
        // find. A null node still gets the clamp and repaint but returns FALSE.
        for (TreeNode* p = n ? n->parent : nullptr; p; p = p->parent)
            p->state |= TVIS_EXPANDED;
        ScrollTreeTo(w, n);
        Invalidate(w);
        return n ? TRUE : FALSE;
    }
    case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return FALSE;
        // On input the RECT's first bytes hold the HTREEITEM being asked about. It is read before
        // *r is overwritten.
        TreeNode* n = NodeOf(c, *reinterpret_cast<HTREEITEM*>(lParam));
        std::vector<std::pair<TreeNode*, int>> rows;
        Visible(c, rows);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first == n) {
                RECT cl = ClientRectOf(w);
                // A nonzero wParam asks for the text part only, which starts after the button
                // column. At depth 1 that is x = 4 + 2 * 19 = 42. y is measured from treeTop, so
                // rows scrolled above the top get negative y.
                int x = wParam ? 4 + (rows[i].second + 1) * kIndent : 0;
                const int y = (int(i) - c.treeTop) * kRow;
                *r = RECT{x, y, cl.right, y + kRow};
                return TRUE;
            }
        return FALSE;
    }
    case TVM_SETIMAGELIST: return 0;
    case WM_VSCROLL: {
        std::vector<std::pair<TreeNode*, int>> rows;
        Visible(c, rows);
        // InnerScrollByCode turns the scroll code, the current top, the page size and the row
        // count into the new top row.
        c.treeTop = InnerScrollByCode(LOWORD(wParam), c.treeTop, TreeRowsShown(w), int(rows.size()), HIWORD(wParam));
        Invalidate(w);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The scroll bar scrolls without taking the focus; a row is selected before the focus
        // comes, so the focus selects no other row first.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        std::vector<std::pair<TreeNode*, int>> rows;
        Visible(c, rows);
        // Clicks in the scroll strip only move treeTop, and only while the bar is shown; otherwise
        // the strip area belongs to the rows.
        if (const RECT strip = InnerScrollStrip(ClientRectOf(w)); TreeHasBar(w, rows.size()) && p.x >= strip.left) {
            c.treeTop = InnerScrollTarget(strip, p, c.treeTop, TreeRowsShown(w), int(rows.size()));
            Invalidate(w);
            return 0;
        }
        // The row under the click: y = 40 with treeTop 3 gives 40 / 18 + 3 = 5. Clicks below the
        // last row only take the focus.
        int row = p.y / kRow + c.treeTop;
        if (p.y < 0 || row < 0 || row >= int(rows.size())) {
            SetFocus(hwnd);
            return 0;
        }
        TreeNode* n = rows[size_t(row)].first;
        // The expand button's zone spans one indent starting at 4 + depth * 19. A click there
        // opens or closes the node without selecting it.
        int buttonX = 4 + rows[size_t(row)].second * kIndent;
        if (!n->kids.empty() && p.x >= buttonX && p.x < buttonX + kIndent) {
            Expand(w, n, TVE_TOGGLE);
            SetFocus(hwnd);
            return 0;
        }
        Select(w, n, TVC_BYMOUSE);
        // Select may have let the parent destroy the control, so the window is checked again
        // before the focus moves.
        if (!FromHandle(hwnd))
            return 0;
        SetFocus(hwnd);
        if (message == WM_LBUTTONDBLCLK && FromHandle(hwnd)) {
            NMHDR hdr{};
            // A nonzero reply to NM_DBLCLK stops the double-click from opening or closing the row.
            if (!NotifyParent(w, NM_DBLCLK, &hdr) && !n->kids.empty())
                Expand(w, n, TVE_TOGGLE);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        std::vector<std::pair<TreeNode*, int>> rows;
        // at is -1 when nothing is selected, so Down then picks row 0 and Up does nothing.
        const int at = ShownRows(c, rows);
        if ((wParam == VK_HOME || wParam == VK_END) && !rows.empty())
            Select(w, (wParam == VK_HOME ? rows.front() : rows.back()).first, TVC_BYKEYBOARD);
        else if (wParam == VK_DOWN && at + 1 < int(rows.size()))
            Select(w, rows[size_t(at + 1)].first, TVC_BYKEYBOARD);
        else if (wParam == VK_UP && at > 0)
            Select(w, rows[size_t(at - 1)].first, TVC_BYKEYBOARD);
        else if (wParam == VK_RIGHT && c.selected && !c.selected->kids.empty()) {
            // An open parent goes to its first child; a closed one opens.
            if (c.selected->state & TVIS_EXPANDED)
                Select(w, c.selected->kids.front(), TVC_BYKEYBOARD);
            else
                Expand(w, c.selected, TVE_EXPAND);
        } else if (wParam == VK_LEFT && c.selected) {
            // An open parent closes; anything else goes to its parent.
            if (!c.selected->kids.empty() && (c.selected->state & TVIS_EXPANDED))
                Expand(w, c.selected, TVE_COLLAPSE);
            else if (c.selected->parent)
                Select(w, c.selected->parent, TVC_BYKEYBOARD);
        }
        return 0;
    }
    case WM_SETFOCUS:
        // A tree without a selection selects its first shown row when it takes the focus, so
        // the keys have a row to start from and the focus shows.
        if (!c.selected && !c.roots.empty()) {
            std::vector<std::pair<TreeNode*, int>> rows;
            Visible(c, rows);
            // c.roots being non-empty guarantees at least one visible row, so the clamp range is
            // valid. The row at the scroll top is chosen, which is already on screen.
            const int first = std::clamp(c.treeTop, 0, int(rows.size()) - 1);
            Select(w, rows[size_t(first)].first, TVC_UNKNOWN);
        }
        Invalidate(w);
        return 0;
    case WM_CHAR: {
        // A letter moves to the next shown row that starts with it.
        if (wParam < 0x20)
            return 0;
        std::vector<std::pair<TreeNode*, int>> rows;
        const int at = ShownRows(c, rows);
        // The search starts from the selected row, or from -1 when nothing is selected, and takes
        // the first match that RowStartingWith reports.
        const int next = RowStartingWith(int(rows.size()), at, char16_t(wParam),
                                         [&](int i) { return rows[size_t(i)].first->text; });
        if (next >= 0 && next != at)
            Select(w, rows[size_t(next)].first, TVC_BYKEYBOARD);
        return 0;
    }
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            draw::Fill(cr, r, GetSysColor(COLOR_WINDOW));
            std::vector<std::pair<TreeNode*, int>> rows;
            Visible(c, rows);
            LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
            for (size_t i = 0; i < rows.size(); ++i) {
                TreeNode* n = rows[i].first;
                // Rows are placed relative to treeTop. Rows above it get negative y, and those
                // below the client area are still drawn but fall outside it.
                int y = (int(i) - c.treeTop) * kRow;
                int bx = 4 + rows[i].second * kIndent;
                if (!n->kids.empty()) {
                    // The button is a 9-by-9 box. The horizontal bar is always drawn, and the
                    // vertical one is added while the node is collapsed, turning the minus into a
                    // plus.
                    RECT b{bx + 4, y + 4, bx + 13, y + 13};
                    draw::Fill(cr, b, RGB(255, 255, 255));
                    draw::Frame(cr, b, GetSysColor(COLOR_BTNSHADOW));
                    draw::Fill(cr, RECT{b.left + 2, y + 8, b.right - 2, y + 9}, RGB(0, 0, 0));
                    if (!(n->state & TVIS_EXPANDED))
                        draw::Fill(cr, RECT{bx + 8, b.top + 2, bx + 9, b.bottom - 2}, RGB(0, 0, 0));
                }
                int tx = bx + kIndent;
                LOGFONTW f = font;
                if (n->state & TVIS_BOLD)
                    f.lfWeight = FW_BOLD;
                SIZE s = hxt::gdi::TextSize(f, n->text);
                // The selection fill covers the measured text plus 6 pixels, not the full row
                // width.
                RECT tr{tx, y + 1, tx + s.cx + 6, y + kRow - 1};
                // The selection in the highlight while the tree has the focus, with the focus
                // mark; without the focus in light grey.
                const bool sel = n == c.selected, focused = G().focus == hwnd;
                if (sel)
                    draw::Fill(cr, tr, focused ? GetSysColor(COLOR_HIGHLIGHT) : RGB(210, 210, 210));
                draw::Text(cr, f, RECT{tx + 3, y, r.right, y + kRow}, n->text,
                           sel && focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT),
                           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
                if (sel && focused)
                    draw::FocusRect(cr, tr);
            }
            // The bar is painted last, over any row text that reaches into the strip.
            if (TreeHasBar(w, rows.size()))
                DrawInnerScrollBar(cr, InnerScrollStrip(r), c.treeTop, TreeRowsShown(w), int(rows.size()),
                                   !(w->style & WS_DISABLED));
        });
    }
}

// ---------------------------------------------------------------------------------------
// List views: icon and list modes with item positions, image lists, states and drags.

namespace {

// Each list-view item takes an 80-by-72 cell: the icon in its top 40 pixels and the label below.
constexpr int kCellW = 80, kCellH = 72;

// Places item index on a grid as wide as the client area allows, at least one column. With a
// client width of 250, perRow is 3, so index 4 lands at (80, 72). Positions are in content
// coordinates, before the origin is subtracted.
void DefaultPosition(Window* w, ControlData& c, int index)
{
    RECT cl = ClientRectOf(w);
    int perRow = std::max(1, int(cl.right) / kCellW);
    c.items[size_t(index)].pos = POINT{(index % perRow) * kCellW, (index / perRow) * kCellH};
}

// Converts the item's content position into client coordinates by subtracting the scroll origin,
// then spans one cell.
RECT ItemBounds(ControlData& c, int i)
{
    const POINT& p = c.items[size_t(i)].pos;
    return RECT{p.x - c.origin.x, p.y - c.origin.y, p.x - c.origin.x + kCellW, p.y - c.origin.y + kCellH};
}

// Applies the bits of state selected by mask to item i, with the LVN_ITEMCHANGING/LVN_ITEMCHANGED
// pair. Nothing is sent when the result equals the old state. A nonzero reply to LVN_ITEMCHANGING,
// or the control being destroyed, leaves the state unchanged.
void SetState(Window* w, int i, UINT state, UINT mask)
{
    ControlData& c = Ctl(w);
    Item& it = c.items[size_t(i)];
    UINT old = it.state;
    UINT now = (old & ~mask) | (state & mask);
    if (now == old)
        return;
    HWND h = w->handle;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = now;
    nm.uOldState = old;
    nm.uChanged = LVIF_STATE;
    nm.lParam = LPARAM(it.data);
    if (NotifyParent(w, LVN_ITEMCHANGING, &nm.hdr) || !FromHandle(h))
        return;
    // The item is indexed again rather than through the it reference taken before the
    // notification.
    c.items[size_t(i)].state = now;
    Invalidate(w);
    NotifyParent(w, LVN_ITEMCHANGED, &nm.hdr);
}

// Clears the selected and focused bits on every other item, then sets both on item i, each through
// SetState so the parent hears every change. A negative i only clears. The window and the index
// are checked before each step because a handler may destroy the control or delete items.
void SelectOnly(Window* w, int i)
{
    ControlData& c = Ctl(w);
    HWND h = w->handle;
    for (int k = 0; k < int(c.items.size()) && FromHandle(h); ++k)
        if (k != i && (c.items[size_t(k)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            SetState(w, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (i >= 0 && FromHandle(h) && i < int(c.items.size()))
        SetState(w, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Searches from the last item down, since later items are painted over earlier ones, so where
// cells overlap the one on top wins. The point is in client coordinates.
int HitItem(ControlData& c, POINT p)
{
    for (int i = int(c.items.size()) - 1; i >= 0; --i) {
        RECT r = ItemBounds(c, i);
        if (PtInRect(&r, p))
            return i;
    }
    return -1;
}

// With a direction flag, returns the nearest item by |dx| + |dy| among those on that side and
// within half a cell of the start's row or column. From (0,0), items at (80,0) and (160,0) under
// LVNI_TORIGHT give the one at (80,0). Otherwise returns the first item after start whose state
// has every requested bit. A start of -1 searches from item 0.
int NextItem(ControlData& c, int start, UINT flags)
{
    int n = int(c.items.size());
    if (flags & (LVNI_TOLEFT | LVNI_TORIGHT | LVNI_ABOVE | LVNI_BELOW)) {
        if (start < 0 || start >= n)
            return -1;
        POINT s = c.items[size_t(start)].pos;
        int best = -1;
        long bestDist = 0;
        for (int i = 0; i < n; ++i) {
            if (i == start)
                continue;
            POINT p = c.items[size_t(i)].pos;
            long dx = p.x - s.x, dy = p.y - s.y;
            bool ok = (flags & LVNI_TOLEFT)    ? dx < 0 && std::abs(dy) < kCellH / 2
                      : (flags & LVNI_TORIGHT) ? dx > 0 && std::abs(dy) < kCellH / 2
                      : (flags & LVNI_ABOVE)   ? dy < 0 && std::abs(dx) < kCellW / 2
                                               : dy > 0 && std::abs(dx) < kCellW / 2;
            long dist = std::abs(dx) + std::abs(dy);
            if (ok && (best < 0 || dist < bestDist))
                best = i, bestDist = dist;
        }
        return best;
    }
    for (int i = start + 1; i < n; ++i) {
        UINT st = c.items[size_t(i)].state;
        if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED))
            continue;
        if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED))
            continue;
        return i;
    }
    return -1;
}

// The vertical scroll bar of a list view, in rows of cells: it shows while the items reach
// below the client area (not with LVS_NOSCROLL).
LONG ItemsBottom(const ControlData& c)
{
    // With no items the bottom is 0, so no bar is shown and the view cannot scroll vertically.
    LONG bottom = 0;
    for (const Item& it : c.items)
        bottom = std::max<LONG>(bottom, it.pos.y + kCellH);
    return bottom;
}

bool ListHasBar(Window* w, const ControlData& c)
{
    // The bar appears only when the items reach below the client area and LVS_NOSCROLL is not set.
    return !(w->style & LVS_NOSCROLL) && ItemsBottom(c) > ClientRectOf(w).bottom;
}

int ListRowsShown(Window* w) { return std::max<int>(1, int(ClientRectOf(w).bottom) / kCellH); }
// Rounds up to whole rows of cells: a bottom of 200 gives (200 + 71) / 72 = 3 rows.
int ListRows(const ControlData& c) { return int((ItemsBottom(c) + kCellH - 1) / kCellH); }

// The view's top moves within the items' extent.
void ScrollListTo(Window* w, ControlData& c, LONG top)
{
    // The top is held between 0 and the distance by which the items overhang the client area. When
    // nothing overhangs, that is 0.
    c.origin.y = std::clamp<LONG>(top, 0, std::max<LONG>(0, ItemsBottom(c) - ClientRectOf(w).bottom));
    Invalidate(w);
}

// Scrolls the least that brings the item wholly into view.
void EnsureItemVisible(Window* w, ControlData& c, int i)
{
    RECT cl = ClientRectOf(w);
    // While the bar is shown it covers the right edge, so the width is reduced by kInnerBarWidth
    // before the right edge is tested.
    if (ListHasBar(w, c))
        cl.right -= kInnerBarWidth;
    POINT p = c.items[size_t(i)].pos;
    // The origin moves only as far as needed. With a client height of 200, origin 0 and an item at
    // y = 216, origin.y becomes 216 + 72 - 200 = 88.
    if (p.y < c.origin.y)
        c.origin.y = p.y;
    else if (p.y + kCellH > c.origin.y + cl.bottom)
        c.origin.y = p.y + kCellH - cl.bottom;
    if (p.x < c.origin.x)
        c.origin.x = p.x;
    else if (p.x + kCellW > c.origin.x + cl.right)
        c.origin.x = std::max<LONG>(0, p.x + kCellW - cl.right);
    Invalidate(w);
}

// Shared by the wide and narrow item structs. pszText is cast according to wide, because the
// field's type differs between the two.
template <class ITEM>
void ReadItem(Item& it, const ITEM* item, bool wide)
{
    if ((item->mask & LVIF_TEXT) && item->pszText)
        it.text = wide ? std::u16string(reinterpret_cast<LPCWSTR>(item->pszText)) : Wide(reinterpret_cast<LPCSTR>(item->pszText));
    if (item->mask & LVIF_PARAM)
        it.data = ULONG_PTR(item->lParam);
    if (item->mask & LVIF_IMAGE)
        it.image = item->iImage;
}

}  // namespace

// Window procedure for list views in icon and list modes. Items hold their own positions in
// content coordinates, c.origin is the scroll offset, c.images holds the two image lists, and the
// drag fields carry a pending drag from button-down to mouse-move.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    int n = int(c.items.size());
    bool single = w->style & LVS_SINGLESEL;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LVM_SETIMAGELIST: {
        // Only indexes 0 and 1 exist in c.images; other indexes return 0 and store nothing.
        if (wParam > 1)
            return 0;
        // The previous list is returned to the caller, not destroyed here.
        HIMAGELIST old = c.images[wParam];
        c.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        Invalidate(w);
        return LRESULT(old);
    }
    case LVM_GETIMAGELIST: return wParam <= 1 ? LRESULT(c.images[wParam]) : 0;
    case LVM_GETITEMCOUNT: return n;
    case LVM_INSERTITEMW:
    case LVM_INSERTITEMA: {
        if (!lParam)
            return -1;
        Item it;
        // mask, iItem, state and stateMask sit before pszText and in the same places in LVITEMA
        // and LVITEMW, so reading them through the wide struct works for both messages.
        const auto* iw = reinterpret_cast<const LVITEMW*>(lParam);
        if (message == LVM_INSERTITEMW)
            ReadItem(it, iw, true);
        else
            ReadItem(it, reinterpret_cast<const LVITEMA*>(lParam), false);
        int at = std::clamp(iw->iItem, 0, n);
        c.items.insert(c.items.begin() + at, it);
        // The new item and every later one are placed again on the default grid. Items before it
        // keep their positions, including ones set through LVM_SETITEMPOSITION.
        DefaultPosition(w, c, at);
        for (int k = at + 1; k < int(c.items.size()); ++k)
            DefaultPosition(w, c, k);
        // The initial state goes through SetState after insertion, so the parent hears about it
        // for the item's final index.
        if ((iw->mask & LVIF_STATE) && (iw->state & iw->stateMask))
            SetState(w, at, iw->state, iw->stateMask);
        Invalidate(w);
        return at;
    }
    case LVM_SETITEMW:
    case LVM_SETITEMA: {
        const auto* iw = reinterpret_cast<const LVITEMW*>(lParam);
        if (!iw || iw->iItem < 0 || iw->iItem >= n)
            return FALSE;
        // Only subitem 0 carries data. For other subitems, only the state is applied.
        if (iw->iSubItem == 0) {
            if (message == LVM_SETITEMW)
                ReadItem(c.items[size_t(iw->iItem)], iw, true);
            else
                ReadItem(c.items[size_t(iw->iItem)], reinterpret_cast<const LVITEMA*>(lParam), false);
        }
        if (iw->mask & LVIF_STATE)
            SetState(w, iw->iItem, iw->state, iw->stateMask);
        Invalidate(w);
        return TRUE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMA: {
        auto* iw = reinterpret_cast<LVITEMW*>(lParam);
        if (!iw || iw->iItem < 0 || iw->iItem >= n)
            return FALSE;
        const Item& it = c.items[size_t(iw->iItem)];
        if (iw->mask & LVIF_TEXT) {
            if (message == LVM_GETITEMW) {
                CopyText(iw->iSubItem ? u"" : it.text, iw->pszText, iw->cchTextMax);
            } else if (iw->pszText && iw->cchTextMax > 0) {
                // The narrow copy is truncated in bytes after conversion: with cchTextMax 4,
                // "abcdef" becomes "abc".
                std::string a = Ansi(iw->iSubItem ? u"" : it.text);
                size_t k = std::min(a.size(), size_t(iw->cchTextMax - 1));
                std::memcpy(reinterpret_cast<char*>(iw->pszText), a.data(), k);
                reinterpret_cast<char*>(iw->pszText)[k] = 0;
            }
        }
        if (iw->mask & LVIF_PARAM)
            iw->lParam = LPARAM(it.data);
        if (iw->mask & LVIF_IMAGE)
            iw->iImage = it.image;
        if (iw->mask & LVIF_STATE)
            iw->state = it.state & iw->stateMask;
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* iw = reinterpret_cast<LVITEMW*>(lParam);
        if (!iw || int(wParam) < 0 || int(wParam) >= n)
            return 0;
        CopyText(iw->iSubItem ? u"" : c.items[wParam].text, iw->pszText, iw->cchTextMax);
        // Returns the length of what actually landed in the buffer after truncation, or 0 when
        // there is no buffer.
        return LRESULT(std::char_traits<char16_t>::length(iw->pszText ? iw->pszText : u""));
    }
    case LVM_SETITEMTEXTW: {
        auto* iw = reinterpret_cast<const LVITEMW*>(lParam);
        if (!iw || int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        if (iw->iSubItem == 0)
            c.items[wParam].text = iw->pszText ? iw->pszText : u"";
        Invalidate(w);
        return TRUE;
    }
    case LVM_DELETEITEM: {
        if (int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        // The parent hears LVN_DELETEITEM while the item still exists, so it can read the item's
        // data. If the control is destroyed meanwhile, nothing is erased.
        NMLISTVIEW nm{};
        nm.iItem = int(wParam);
        nm.lParam = LPARAM(c.items[wParam].data);
        NotifyParent(w, LVN_DELETEITEM, &nm.hdr);
        if (!FromHandle(hwnd))
            return TRUE;
        // The remaining items keep their positions; the later ones are not moved up on the grid.
        c.items.erase(c.items.begin() + intptr_t(wParam));
        Invalidate(w);
        return TRUE;
    }
    case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        NotifyParent(w, LVN_DELETEALLITEMS, &nm.hdr);
        // The origin is reset with the items, so a later insertion starts unscrolled.
        if (FromHandle(hwnd))
            c.items.clear(), c.origin = POINT{}, Invalidate(w);
        return TRUE;
    }
    case LVM_SETITEMSTATE: {
        auto* iw = reinterpret_cast<const LVITEMW*>(lParam);
        if (!iw)
            return FALSE;
        // An index of -1 applies the state change to every item, each with its own notifications.
        if (int(intptr_t(wParam)) == -1) {
            for (int k = 0; k < n && FromHandle(hwnd); ++k)
                SetState(w, k, iw->state, iw->stateMask);
            return TRUE;
        }
        if (int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        // In single-selection mode, any other selected item is cleared before this one is
        // selected, so at most one stays selected unless a parent vetoes a change.
        if (single && (iw->state & iw->stateMask & LVIS_SELECTED))
            for (int k = 0; k < n && FromHandle(hwnd); ++k)
                if (k != int(wParam) && (c.items[size_t(k)].state & LVIS_SELECTED))
                    SetState(w, k, 0, LVIS_SELECTED);
        if (FromHandle(hwnd))
            SetState(w, int(wParam), iw->state, iw->stateMask);
        return TRUE;
    }
    // lParam is the mask of state bits wanted; out-of-range indexes give 0.
    case LVM_GETITEMSTATE: return int(wParam) >= 0 && int(wParam) < n ? LRESULT(c.items[wParam].state & UINT(lParam)) : 0;
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(c.items.begin(), c.items.end(), [](const Item& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETNEXTITEM: return NextItem(c, int(intptr_t(wParam)), UINT(lParam));
    case LVM_FINDITEMW:
    case LVM_FINDITEMA: {
        if (!lParam)
            return -1;
        auto* fw = reinterpret_cast<const LVFINDINFOW*>(lParam);
        std::u16string s;
        if (fw->flags & LVFI_STRING)
            s = message == LVM_FINDITEMW ? std::u16string(fw->psz ? fw->psz : u"")
                                         : Wide(reinterpret_cast<const LVFINDINFOA*>(lParam)->psz);
        // The search starts after wParam, so -1 searches from the first item. When both LVFI_PARAM
        // and LVFI_STRING are set, an item must match both. With neither set, the first item after
        // the start matches.
        for (int i = int(intptr_t(wParam)) + 1; i < n; ++i) {
            if ((fw->flags & LVFI_PARAM) && c.items[size_t(i)].data != ULONG_PTR(fw->lParam))
                continue;
            if ((fw->flags & LVFI_STRING) && !SameText(c.items[size_t(i)].text, s))
                continue;
            return i;
        }
        return -1;
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        RECT b = ItemBounds(c, int(wParam));
        // On input r->left selects the part: LVIR_ICON gives the top 40 pixels of the cell,
        // LVIR_LABEL the rest, and any other code the whole cell.
        if (r->left == LVIR_ICON)
            b.bottom = b.top + 40;
        else if (r->left == LVIR_LABEL)
            b.top += 40;
        *r = b;
        return TRUE;
    }
    case LVM_SETITEMPOSITION: {
        if (int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        // x is in the low word and y in the high word, each sign-extended through SHORT, so a high
        // word of 0xFFF6 gives y = -10. The value is stored as given, without adding the origin.
        c.items[wParam].pos = POINT{SHORT(LOWORD(uintptr_t(lParam))), SHORT(HIWORD(uintptr_t(lParam)))};
        Invalidate(w);
        return TRUE;
    }
    case LVM_GETITEMPOSITION: {
        if (int(wParam) < 0 || int(wParam) >= n || !lParam)
            return FALSE;
        POINT p = c.items[wParam].pos;
        *reinterpret_cast<POINT*>(lParam) = POINT{p.x - c.origin.x, p.y - c.origin.y};
        return TRUE;
    }
    case LVM_GETORIGIN:
        if (!lParam)
            return FALSE;
        *reinterpret_cast<POINT*>(lParam) = c.origin;
        return TRUE;
    case LVM_SCROLL: {
        // The view moves within the items' extent.
        LONG maxX = 0, maxY = 0;
        RECT cl = ClientRectOf(w);
        for (const Item& it : c.items)
            maxX = std::max<LONG>(maxX, it.pos.x + kCellW), maxY = std::max<LONG>(maxY, it.pos.y + kCellH);
        c.origin.x = std::clamp<LONG>(c.origin.x + LONG(intptr_t(wParam)), 0, std::max<LONG>(0, maxX - cl.right));
        c.origin.y = std::clamp<LONG>(c.origin.y + LONG(lParam), 0, std::max<LONG>(0, maxY - cl.bottom));
        Invalidate(w);
        return TRUE;
    }
    case LVM_ENSUREVISIBLE:
        if (int(wParam) < 0 || int(wParam) >= n)
            return FALSE;
        EnsureItemVisible(w, c, int(wParam));
        return TRUE;
    case WM_VSCROLL:
        // The pixel origin is rounded down to a row, scrolled in rows, and converted back to
        // pixels, so after any scroll code the top lines up with a row of cells.
        ScrollListTo(w, c, LONG(InnerScrollByCode(LOWORD(wParam), c.origin.y / kCellH, ListRowsShown(w), ListRows(c),
                                                  HIWORD(wParam))) *
                               kCellH);
        return 0;
    case LVM_ARRANGE:
        // Every item is put back on the default grid, discarding custom positions.
        for (int k = 0; k < n; ++k)
            DefaultPosition(w, c, k);
        Invalidate(w);
        return TRUE;
    case LVM_REDRAWITEMS: Invalidate(w); return TRUE;
    case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hit)
            return -1;
        // hit->pt is taken in client coordinates, the same as the item bounds.
        hit->iItem = HitItem(c, hit->pt);
        hit->flags = hit->iItem >= 0 ? LVHT_ONITEM : 0;
        return hit->iItem;
    }
    case LVM_INSERTCOLUMNW: {
        auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
        // Only the width is kept, 100 when no column struct is given. An out-of-range index is
        // clamped to the end.
        c.columns.insert(c.columns.begin() + std::clamp<int>(int(wParam), 0, int(c.columns.size())), col ? col->cx : 100);
        return LRESULT(wParam);
    }
    case LVM_CREATEDRAGIMAGE: {
        if (int(wParam) < 0 || int(wParam) >= n)
            return 0;
        RECT b = ItemBounds(c, int(wParam));
        // The drag image is drawn the same way as an item in the view: the normal-list image
        // centred 2 pixels from the top, and the label from y = 40.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCellW, kCellH);
        cairo_t* cr = cairo_create(s);
        if (HIMAGELIST list = c.images[LVSIL_NORMAL]) {
            SIZE is = ImageListSize(list);
            DrawImageListItem(list, c.items[wParam].image, cr, (kCellW - is.cx) / 2, 2);
        }
        draw::Text(cr, hxt::gdi::FontOrDefault(FontOf(w)), RECT{0, 40, kCellW, kCellH}, c.items[wParam].text,
                   RGB(0, 0, 0), DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        cairo_destroy(cr);
        // When asked through lParam, the item's top-left in client coordinates is returned, so the
        // caller can offset the drag image from the cursor.
        if (lParam)
            *reinterpret_cast<POINT*>(lParam) = POINT{b.left, b.top};
        return LRESULT(ImageListOfSurface(s));
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The focus is taken first, so clicks on the bar or on empty space also focus the view.
        SetFocus(hwnd);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (const RECT strip = InnerScrollStrip(ClientRectOf(w)); ListHasBar(w, c) && p.x >= strip.left) {
            // The current top row is rounded up here, while painting also rounds up, so clicks in
            // the strip use the same thumb position the bar shows.
            const int row = (c.origin.y + kCellH - 1) / kCellH;
            ScrollListTo(w, c, LONG(InnerScrollTarget(strip, p, row, ListRowsShown(w), ListRows(c))) * kCellH);
            return 0;
        }
        int i = HitItem(c, p);
        // A click on empty space gives -1, which clears the selection.
        SelectOnly(w, i);
        if (!FromHandle(hwnd))
            return 0;
        NMHDR hdr{};
        NotifyParent(w, message == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, &hdr);
        // A drag is armed only for a single click on an item. The mouse is captured so moves
        // outside the window still arrive.
        if (FromHandle(hwnd) && i >= 0 && message == WM_LBUTTONDOWN) {
            c.dragArmed = true;
            c.dragItem = i;
            c.dragStart = p;
            SetCapture(hwnd);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!c.dragArmed)
            return 0;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Moves under 4 pixels in both axes are ignored, so a shaky click does not start a drag:
        // (3,3) away stays armed, while (4,0) starts the drag.
        if (std::abs(p.x - c.dragStart.x) < 4 && std::abs(p.y - c.dragStart.y) < 4)
            return 0;
        // The drag is disarmed and the capture released before LVN_BEGINDRAG, so the parent can
        // run its own drag loop and one press starts at most one drag.
        c.dragArmed = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        NMLISTVIEW nm{};
        nm.iItem = c.dragItem;
        nm.ptAction = c.dragStart;
        // dragItem is the index recorded at button-down and is read without a new range check.
        nm.lParam = LPARAM(c.items[size_t(c.dragItem)].data);
        NotifyParent(w, LVN_BEGINDRAG, &nm.hdr);
        return 0;
    }
    case WM_LBUTTONUP:
        DisarmDrag(w);
        return 0;
    case WM_KEYDOWN: {
        // Left and right step through the items; up and down go to the item above or below;
        // the chosen item is scrolled into view.
        int cur = NextItem(c, -1, LVNI_FOCUSED);
        int next = cur;
        // With nothing focused, Right or Down picks item 0. With no items, min(-1, 0) keeps next
        // at -1, so nothing happens.
        if (wParam == VK_RIGHT || (cur < 0 && wParam == VK_DOWN))
            next = std::min(n - 1, cur + 1);
        else if (wParam == VK_LEFT)
            next = std::max(0, cur - 1);
        else if (wParam == VK_DOWN || wParam == VK_UP) {
            // Up and Down move in two dimensions through NextItem. When no item lies in that
            // direction, the focus stays put.
            const int to = NextItem(c, cur, wParam == VK_DOWN ? LVNI_BELOW : LVNI_ABOVE);
            next = to >= 0 ? to : cur;
        } else if (wParam == VK_HOME)
            next = n ? 0 : -1;
        else if (wParam == VK_END)
            next = n - 1;
        if (next != cur && next >= 0) {
            SelectOnly(w, next);
            // SelectOnly's notifications may have destroyed the control or removed items, so both
            // are checked before scrolling.
            if (Window* still = FromHandle(hwnd); still && next < int(Ctl(still).items.size()))
                EnsureItemVisible(still, Ctl(still), next);
        }
        return 0;
    }
    case WM_CHAR: {
        // A letter moves to the item whose label starts with it.
        if (wParam < 0x20)
            return 0;
        const int cur = NextItem(c, -1, LVNI_FOCUSED);
        // The search starts from the focused item, or from -1 when none is focused.
        const int next = RowStartingWith(n, cur, char16_t(wParam), [&](int i) { return c.items[size_t(i)].text; });
        if (next >= 0 && next != cur) {
            SelectOnly(w, next);
            if (Window* still = FromHandle(hwnd); still && next < int(Ctl(still).items.size()))
                EnsureItemVisible(still, Ctl(still), next);
        }
        return 0;
    }
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            draw::Fill(cr, r, GetSysColor(COLOR_WINDOW));
            LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
            for (int i = 0; i < n; ++i) {
                RECT b = ItemBounds(c, i);
                const Item& it = c.items[size_t(i)];
                // Images come only from the normal list, and are centred horizontally 2 pixels
                // below the cell's top.
                if (HIMAGELIST list = c.images[LVSIL_NORMAL]) {
                    SIZE is = ImageListSize(list);
                    DrawImageListItem(list, it.image, cr, b.left + (kCellW - is.cx) / 2, b.top + 2);
                }
                // The label area is the cell below the icon, inset 2 pixels on each side, so it is
                // 76 pixels wide.
                RECT label{b.left + 2, b.top + 40, b.right - 2, b.bottom};
                bool sel = it.state & LVIS_SELECTED;
                if (sel) {
                    SIZE s = hxt::gdi::TextSize(font, it.text);
                    // The highlight hugs the text but never exceeds the label area: a 100-pixel
                    // text in the 76-pixel label gives half = 38, centred on the label.
                    LONG half = std::min<LONG>(s.cx, label.right - label.left) / 2;
                    LONG mid = (label.left + label.right) / 2;
                    draw::Fill(cr, RECT{mid - half - 2, label.top, mid + half + 2, label.top + s.cy + 1},
                               GetSysColor(COLOR_HIGHLIGHT));
                }
                draw::Text(cr, font, label, it.text, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT),
                           DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
                // The focus mark round the focused item's label while the view has the focus
                // (round the first item's while none is focused: where the keys start).
                if (G().focus == hwnd && ((it.state & LVIS_FOCUSED) || (i == 0 && NextItem(c, -1, LVNI_FOCUSED) < 0))) {
                    SIZE s = hxt::gdi::TextSize(font, it.text);
                    LONG half = std::min<LONG>(s.cx, label.right - label.left) / 2;
                    LONG mid = (label.left + label.right) / 2;
                    draw::FocusRect(cr, RECT{mid - half - 2, label.top, mid + half + 2, label.top + s.cy + 1});
                }
            }
            // The thumb position is the origin in rows, rounded up, matching the row used for
            // clicks in the strip.
            if (ListHasBar(w, c))
                DrawInnerScrollBar(cr, InnerScrollStrip(r), (c.origin.y + kCellH - 1) / kCellH, ListRowsShown(w),
                                   ListRows(c), !(w->style & WS_DISABLED));
        });
    }
}

}  // namespace hxt::user
