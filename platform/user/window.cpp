// Windows and classes: creation and destruction, parents and owners, texts, rectangles,
// properties, focus, capture and the default window procedure.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"
#include "win/codepage.h"

namespace hxt::user {

namespace {

// Height of the caption strip. With kBorder it gives a captioned top-level window a top inset of 3
// + 22 = 25.
constexpr int kCaption = 22;
// Frame width on each side of a captioned top-level window, used by FrameInsets.
constexpr int kBorder = 3;

// Folds only ASCII A to Z by adding 32, so 'A' (65) becomes 'a' (97). All other characters,
// including non-ASCII letters, compare as they are.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Gives each thread its own small id. The id is taken from a shared atomic counter starting at 1
// on the thread's first call, then cached in a thread_local so later calls on that thread return
// the same value.
DWORD ThreadKey()
{
    static thread_local DWORD key = [] {
        static std::atomic<DWORD> next{1};
        return next++;
    }();
    return key;
}

}  // namespace

// This id is stored in Window::thread at creation. It comes from ThreadKey's counter and is
// separate from the GetCurrentThreadId value kept in threadId.
DWORD CurrentThread() { return ThreadKey(); }

State& G()
{
    static State* state = new State;  // lives as long as the process; windows may outlive statics
    return *state;
}

// Case-insensitive equality used for class names. Lengths must match first, then each pair is
// compared after Lower, so "Button" equals "BUTTON" but not "Button ".
bool SameText(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A null pointer yields an empty string, so the A entry points can pass optional names straight
// through.
std::u16string Wide(LPCSTR text) { return text ? hxt::CodePageToUtf16(text) : std::u16string(); }
std::string Ansi(const std::u16string& text) { return hxt::Utf16ToCodePage(text); }

// Turns a name-or-id into a string key. Null gives empty, an integer id such as 42 gives "#42",
// and any other pointer is copied as text. The property functions key on this, so an id and its
// "#n" spelling find the same property.
std::u16string ResourceText(LPCWSTR nameOrId)
{
    if (!nameOrId)
        return {};
    if (IS_INTRESOURCE(nameOrId))
        return u"#" + hxt::Utf8ToUtf16(std::to_string(reinterpret_cast<uintptr_t>(nameOrId)));
    return nameOrId;
}

// Looks the handle up in the window table under the lock. Null returns null without taking the
// lock, and a record flagged dead counts as missing.
Window* FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    auto it = g.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == g.windows.end() || it->second->dead ? nullptr : it->second.get();
}

// Same lookup as FromHandle, but it also records the invalid-handle error. It is used where a bad
// handle means failure; FromHandle is used where a missing window is a normal case.
Window* Check(HWND hwnd)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return w;
}

// Climbs parent links only while the window has WS_CHILD, so an owned popup stops at itself rather
// than at its owner. Null in gives null out.
Window* TopLevel(Window* w)
{
    while (w && w->parent && (w->style & WS_CHILD))
        w = w->parent;
    return w;
}

// Control data is created on first use and owned by the window through the unique_ptr, so windows
// never used as controls carry none.
ControlData& Ctl(Window* w)
{
    if (!w->ctl)
        w->ctl = std::make_unique<ControlData>();
    return *w->ctl;
}

// RegisterSystemClasses runs first so built-in classes are present. A name match with the same
// instance, or a system class, is returned at once. Otherwise the last name match under any other
// instance is returned, or null if nothing matches.
ClassRec* FindClass(const std::u16string& name, HINSTANCE instance)
{
    RegisterSystemClasses();
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    ClassRec* any = nullptr;
    for (auto& c : g.classes)
        if (SameText(c->name, name)) {
            if (c->instance == instance || c->system)
                return c.get();
            any = c.get();
        }
    return any;
}

// Frame thickness on each side, used to map between window and client coordinates. Children get 2
// with a client edge, 1 with a border, else 0. Top-level windows with the full caption get 3 on
// the sides and bottom and 25 on top; other framed ones get 1.
RECT FrameInsets(Window* w)
{
    RECT r{0, 0, 0, 0};
    if (w->style & WS_CHILD) {
        int b = (w->exStyle & WS_EX_CLIENTEDGE) ? 2 : (w->style & WS_BORDER) ? 1 : 0;
        return RECT{b, b, b, b};
    }
    // Both caption bits must be set. A window with only one of them falls to the thin-frame test
    // below.
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        r = RECT{kBorder, kBorder + kCaption, kBorder, kBorder};
    } else if (w->style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) {
        r = RECT{1, 1, 1, 1};
    }
    return r;
}

// The client area is the window size less the insets, clamped at zero. Example: a 400×300
// captioned top-level window gives 400-3-3 = 394 by 300-25-3 = 272.
RECT ClientRectOf(Window* w)
{
    RECT in = FrameInsets(w);
    LONG width = w->rect.right - w->rect.left - in.left - in.right;
    LONG height = w->rect.bottom - w->rect.top - in.top - in.bottom;
    return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

// Walks up the child chain to the top-level window. At each level it adds that window's insets,
// and for each child it also adds the child's position in its parent's client area. Example: a
// bordered child at (10,20) in a captioned top-level window gives (1+10+3, 1+20+25) = (14, 46).
POINT ClientOriginInTop(Window* w)
{
    POINT p{0, 0};
    for (Window* x = w; x; x = (x->style & WS_CHILD) ? x->parent : nullptr) {
        RECT in = FrameInsets(x);
        p.x += in.left;
        p.y += in.top;
        if (!(x->style & WS_CHILD) || !x->parent)
            break;
        p.x += x->rect.left;
        p.y += x->rect.top;
    }
    return p;
}

// Adds the top-level window's rect origin, since top-level rects are held in screen coordinates.
// GetWindowRect, ClientToScreen and ScreenToClient all rely on this.
static POINT ClientOriginOnScreen(Window* w)
{
    Window* top = TopLevel(w);
    POINT p = ClientOriginInTop(w);
    p.x += top->rect.left;
    p.y += top->rect.top;
    return p;
}

// Dirtiness is tracked per top-level window: a change anywhere in a child chain flags only its
// root.
void Invalidate(Window* w)
{
    if (Window* top = TopLevel(w))
        top->dirty = true;
}

// Walks parent links whatever the style, taking the first font set by WM_SETFONT, and falls back
// to the stock GUI font.
HFONT FontOf(Window* w)
{
    for (Window* x = w; x; x = x->parent)
        if (x->font)
            return x->font;
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The control id goes in the low word and the notification code in the high word, both cut to 16
// bits. A control without a parent sends nothing.
void NotifyCommand(Window* control, UINT code)
{
    if (!control->parent)
        return;
    SendMessageW(control->parent->handle, WM_COMMAND, MAKEWPARAM(WORD(control->id), WORD(code)),
                 LPARAM(control->handle));
}

// Fills the sender fields of the caller's header before sending WM_NOTIFY, and returns the
// parent's reply. Without a parent it returns 0 and leaves the header untouched.
LRESULT NotifyParent(Window* control, UINT code, NMHDR* hdr)
{
    if (!control->parent)
        return 0;
    hdr->hwndFrom = control->handle;
    hdr->idFrom = UINT_PTR(control->id);
    hdr->code = code;
    return SendMessageW(control->parent->handle, WM_NOTIFY, WPARAM(control->id), LPARAM(hdr));
}

// Dead records are freed only when sendDepth is zero. While a send is in progress they stay in the
// graveyard, so pointers taken before the destruction still refer to live memory.
void FreeDeadWindows()
{
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    if (g.sendDepth == 0)
        g.graveyard.clear();
}

// 1280×1024 is the value kept if DisplayScreenSize leaves the size unchanged.
RECT ScreenRect()
{
    SIZE size{1280, 1024};
    DisplayScreenSize(&size);
    return RECT{0, 0, size.cx, size.cy};
}

// Clamps the top-left corner against the right and bottom edges, then against the left and top, so
// a box larger than the screen lands at the top-left. On a 1280-wide screen, x 1200 with width 400
// becomes 880; width 1500 gives max(0, -220) = 0.
void KeepOnScreen(LONG& x, LONG& y, LONG width, LONG height)
{
    const RECT screen = ScreenRect();
    x = std::max(screen.left, std::min(x, screen.right - width));
    y = std::max(screen.top, std::min(y, screen.bottom - height));
}

// Repositions through SetWindowPos, so WM_MOVE follows. Nothing happens when the window already
// fits.
void MoveOntoScreen(Window* top)
{
    LONG x = top->rect.left, y = top->rect.top;
    KeepOnScreen(x, y, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top);
    if (x != top->rect.left || y != top->rect.top)
        SetWindowPos(top->handle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace hxt::user

using namespace hxt::user;

namespace {

// Each call advances nextHandle by 4, so successive windows get distinct handles. CreateWindowExW
// calls this while holding the state lock.
HWND NewHandle()
{
    State& g = G();
    g.nextHandle += 4;
    return reinterpret_cast<HWND>(g.nextHandle);
}

// Rejects a second non-system class with the same name and instance. Otherwise it appends and
// returns 0xC000 plus the new count, so the first record gets 0xC001, which ClassName maps back to
// index 0.
ATOM AddClass(std::unique_ptr<ClassRec> rec)
{
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    for (auto& c : g.classes)
        if (SameText(c->name, rec->name) && c->instance == rec->instance && !c->system) {
            SetLastError(1410);  // ERROR_CLASS_ALREADY_EXISTS
            return 0;
        }
    g.classes.push_back(std::move(rec));
    return ATOM(0xC000 + g.classes.size());
}

// The class name of a template or CreateWindow call: a string or a small atom.
std::u16string ClassName(LPCWSTR name)
{
    if (!name)
        return {};
    // Integer names are either the fixed small atoms of the built-in classes or an atom from
    // AddClass, which is turned back into a record index.
    if (IS_INTRESOURCE(name)) {
        switch (reinterpret_cast<uintptr_t>(name)) {
        case 0x80: return u"Button";
        case 0x81: return u"Edit";
        case 0x82: return u"Static";
        case 0x83: return u"ListBox";
        case 0x84: return u"ScrollBar";
        case 0x85: return u"ComboBox";
        case 0x8002: return u"#32770";
        default: {
            State& g = G();
            std::lock_guard<std::recursive_mutex> hold(g.lock);
            // Atom 0xC001 is index 0. Smaller values wrap around as unsigned and fail the size
            // check, giving an empty name.
            size_t index = reinterpret_cast<uintptr_t>(name) - 0xC001;
            return index < g.classes.size() ? g.classes[index]->name : std::u16string();
        }
        }
    }
    return name;
}

// Tears down in this order: timers, focus and capture, WM_DESTROY, owned popups, children,
// WM_NCDESTROY, display cleanup, then unlinking and moving the record to the graveyard. Windows
// already dead are skipped, which also stops nested destroys from repeating work.
void DestroyTree(Window* w)
{
    if (!w || w->dead)
        return;
    State& g = G();
    HWND h = w->handle;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        g.timers.erase(std::remove_if(g.timers.begin(), g.timers.end(), [h](const Timer& t) { return t.window == h; }),
                       g.timers.end());
    }
    // Focus and capture are cleared directly, with no WM_KILLFOCUS or WM_CAPTURECHANGED sent.
    if (g.focus == h || IsChild(h, g.focus))
        g.focus = nullptr;
    if (g.capture == h)
        g.capture = nullptr;
    // The window gets WM_DESTROY before its owned windows and children get theirs. WM_NCDESTROY
    // reaches it only after they are all gone.
    SendMessageW(h, WM_DESTROY, 0, 0);
    // Owned popups go with their owner.
    std::vector<Window*> owned;
    {
        // Owned windows are collected first because each DestroyTree call changes g.windows, which
        // must not happen while it is being walked.
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (auto& [k, x] : g.windows)
            if (x->owner == w && !x->dead)
                owned.push_back(x.get());
    }
    for (Window* o : owned)
        DestroyTree(o);
    // Copied because each child's DestroyTree removes it from this vector.
    std::vector<Window*> kids = w->children;
    for (Window* c : kids)
        DestroyTree(c);
    SendMessageW(h, WM_NCDESTROY, 0, 0);
    WithdrawWindow(w);
    DisplayHide(w);
    DropBacking(h);
    // From here the lock is held to the end, so marking dead, unlinking and moving to the
    // graveyard happen together.
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    w->dead = true;
    if (g.active == h)
        g.active = nullptr;
    if (w->parent) {
        auto& siblings = w->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
        Invalidate(w->parent);
    }
    auto it = g.windows.find(reinterpret_cast<uintptr_t>(h));
    if (it != g.windows.end()) {
        // The record is moved, not deleted; FreeDeadWindows frees it later.
        g.graveyard.push_back(std::move(it->second));
        g.windows.erase(it);
    }
}

// Treats the index as a byte offset into the extra window bytes and returns null unless a whole
// LONG_PTR fits. With 16 bytes and an 8-byte LONG_PTR, offsets 0 to 8 work and 9 fails.
LONG_PTR* DialogSlot(Window* w, int index)
{
    if (index < 0 || size_t(index) + sizeof(LONG_PTR) > w->extra.size())
        return nullptr;
    return reinterpret_cast<LONG_PTR*>(w->extra.data() + index);
}

}  // namespace

extern "C" {

// Requires a name, a procedure and 0 to 4096 extra bytes. It then copies into a new record only
// the fields GetClassInfoW and CreateWindowExW use; class extra bytes and the cursor are not kept.
ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisterSystemClasses();
    auto rec = std::make_unique<ClassRec>();
    rec->name = ClassName(wc->lpszClassName);
    rec->proc = wc->lpfnWndProc;
    rec->style = wc->style;
    rec->wndExtra = wc->cbWndExtra;
    rec->instance = wc->hInstance;
    rec->background = wc->hbrBackground;
    rec->icon = wc->hIcon;
    return AddClass(std::move(rec));
}

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc || !wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : Wide(wc->lpszClassName);
    WNDCLASSW w{wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                wc->hbrBackground, nullptr, name.c_str()};
    // The local name buffer lives until RegisterClassW returns, and that call copies it into the
    // record.
    return RegisterClassW(&w);
}

// Only a non-system class with this name and instance can be removed, and only while no live
// window uses it. The record stays in the vector, so atoms of later classes still map to the right
// index in ClassName.
BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance)
{
    State& g = G();
    std::u16string n = ClassName(name);
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    for (auto it = g.classes.begin(); it != g.classes.end(); ++it)
        if (!(*it)->system && SameText((*it)->name, n) && (*it)->instance == instance) {
            for (auto& [k, w] : g.windows)
                if (w->cls == it->get() && !w->dead) {
                    SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
                    return FALSE;
                }
            // Records of destroyed windows may still point at the class: keep it, renamed.
            (*it)->name = u"";
            return TRUE;
        }
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance)
{
    std::u16string n = Wide(name);
    return UnregisterClassW(n.c_str(), instance);
}

// Fills only the fields held in the record; class extra bytes, cursor and menu come back as zero.
// The caller's own name pointer is returned as the class name.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, WNDCLASSW* wc)
{
    ClassRec* c = FindClass(ClassName(name), instance);
    if (!c || !wc) {
        SetLastError(1411);
        return FALSE;
    }
    *wc = WNDCLASSW{c->style, c->proc, 0, c->wndExtra, c->instance, c->icon, nullptr, c->background, nullptr, name};
    return TRUE;
}

// Copies at most size-1 characters, always terminates, and returns the count copied rather than
// the full length.
int GetClassNameW(HWND window, LPWSTR buffer, int size)
{
    Window* w = Check(window);
    if (!w || !buffer || size <= 0)
        return 0;
    int n = std::min<int>(int(w->cls->name.size()), size - 1);
    std::copy_n(w->cls->name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

// Builds the record under the lock and links it into the table and its parent's children. It then
// sends WM_NCCREATE and WM_CREATE; FALSE from the first, -1 from the second, or the window
// vanishing during either makes it return null. Only after both succeed is the window published
// and, if visible and top-level, shown.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    ClassRec* cls = FindClass(ClassName(className), instance);
    if (!cls) {
        SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    Window* parentW = nullptr;
    // HWND_MESSAGE is accepted but yields no parent, so such a window is an unowned top-level one
    // here.
    if (parent && parent != HWND_MESSAGE) {
        parentW = Check(parent);
        if (!parentW)
            return nullptr;
    }
    if ((style & WS_CHILD) && !parentW) {
        SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    State& g = G();
    auto rec = std::make_unique<Window>();
    Window* w = rec.get();
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        w->handle = NewHandle();
        w->cls = cls;
        w->proc = cls->proc;
        w->style = style;
        w->exStyle = exStyle;
        w->instance = instance;
        w->thread = CurrentThread();
        w->threadId = GetCurrentThreadId();
        w->extra.assign(size_t(std::max(cls->wndExtra, 0)), 0);
        if (style & WS_CHILD) {
            w->parent = parentW;
            // For children the menu argument carries the control id.
            w->id = LONG_PTR(reinterpret_cast<uintptr_t>(menu));
        } else {
            // A child passed as parent makes its top-level ancestor the owner, so an owner is
            // never a child window.
            w->owner = parentW ? TopLevel(parentW) : nullptr;
            w->z = ++g.nextZ;  // a new window lies above those before it
        }
        // CW_USEDEFAULT in x puts the window at (80,80) and ignores y. In width it gives 400×300
        // and ignores height.
        if (x == CW_USEDEFAULT)
            x = y = 80;
        if (width == CW_USEDEFAULT)
            width = 400, height = 300;
        // Negative sizes are clamped to zero.
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        if (name)
            w->text = name;
        g.windows[reinterpret_cast<uintptr_t>(w->handle)] = std::move(rec);
        if (w->parent)
            w->parent->children.push_back(w);
    }
    std::u16string clsName = cls->name;
    // Both create messages get a pointer to this stack structure, valid only during the sends.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, LONG(style), name, clsName.c_str(), exStyle};
    HWND h = w->handle;
    // The FromHandle check catches a window its own procedure destroyed during the message. In
    // that case DestroyWindow is not called a second time.
    if (!SendMessageW(h, WM_NCCREATE, 0, LPARAM(&cs)) || !FromHandle(h)) {
        if (FromHandle(h))
            DestroyWindow(h);
        SetLastError(1400);
        return nullptr;
    }
    if (SendMessageW(h, WM_CREATE, 0, LPARAM(&cs)) == -1 || !FromHandle(h)) {
        if (FromHandle(h))
            DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Invalidate(w);
    PublishWindow(w);
    if ((style & WS_VISIBLE) && !(style & WS_CHILD))
        DisplayShow(w);
    return h;
}

// Integer class names pass through unconverted as atoms. A null window name stays null rather than
// becoming empty.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR name, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    std::u16string c = IS_INTRESOURCE(className) ? std::u16string() : Wide(className);
    std::u16string n = Wide(name);
    LPCWSTR cls = IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className) : c.c_str();
    return CreateWindowExW(exStyle, cls, name ? n.c_str() : nullptr, style, x, y, width, height, parent, menu, instance,
                           param);
}

BOOL DestroyWindow(HWND window)
{
    Window* w = Check(window);
    if (!w)
        return FALSE;
    DestroyTree(w);
    return TRUE;
}

BOOL IsWindow(HWND window) { return FromHandle(window) ? TRUE : FALSE; }

// The window counts as visible only if it and every parent up the child chain has WS_VISIBLE. The
// final lookup returns FALSE for an invalid handle, which the loop alone would not.
BOOL IsWindowVisible(HWND window)
{
    for (Window* w = FromHandle(window); w; w = (w->style & WS_CHILD) ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE))
            return FALSE;
    return FromHandle(window) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window)
{
    Window* w = FromHandle(window);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns whether the window was disabled before, and sends nothing when the state already
// matches. Disabling moves focus off the window and its descendants before WM_ENABLE is sent.
BOOL EnableWindow(HWND window, BOOL enable)
{
    Window* w = Check(window);
    if (!w)
        return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // Example: enable TRUE on an enabled window gives true == !FALSE, so it returns FALSE at once.
    if (bool(enable) == !wasDisabled)
        return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable && (G().focus == window || IsChild(window, G().focus)))
        SetFocus(nullptr);
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    Invalidate(w);
    return wasDisabled;
}

// Only SW_HIDE and SW_MINIMIZE hide; every other command shows, and there is no separate minimised
// or maximised state. WM_SHOWWINDOW is sent only on a change. Top-level windows are also shown and
// raised on the display, or hidden there.
BOOL ShowWindow(HWND window, int how)
{
    Window* w = Check(window);
    if (!w)
        return FALSE;
    BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = how != SW_HIDE && how != SW_MINIMIZE;
    if (show == bool(was))
        return was;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    Invalidate(w);
    if (!(w->style & WS_CHILD)) {
        if (show) {
            DisplayShow(w);
            RaiseWindow(w);
        } else {
            DisplayHide(w);
        }
    }
    return was;
}

// Only checks the handle; no paint message is sent from here.
BOOL UpdateWindow(HWND window) { return Check(window) ? TRUE : FALSE; }

// The rectangle and erase flag are ignored and the whole top-level window is marked dirty. A null
// handle marks every window.
BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    if (!window) {
        State& g = G();
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (auto& [k, w] : g.windows)
            w->dirty = true;
        return TRUE;
    }
    Window* w = Check(window);
    if (!w)
        return FALSE;
    Invalidate(w);
    return TRUE;
}

// Children report their parent and top-level windows their owner.
HWND GetParent(HWND window)
{
    Window* w = Check(window);
    if (!w)
        return nullptr;
    if (w->style & WS_CHILD)
        return w->parent ? w->parent->handle : nullptr;
    return w->owner ? w->owner->handle : nullptr;
}

// Moves the child between children lists and returns the previous parent. Style, owner and rect
// are left as they are.
HWND SetParent(HWND child, HWND parent)
{
    Window* c = Check(child);
    Window* p = parent ? Check(parent) : nullptr;
    if (!c || (parent && !p))
        return nullptr;
    HWND old = c->parent ? c->parent->handle : nullptr;
    if (c->parent) {
        auto& s = c->parent->children;
        s.erase(std::remove(s.begin(), s.end(), c), s.end());
    }
    c->parent = p;
    if (p)
        p->children.push_back(c);
    Invalidate(c);
    return old;
}

// Sibling lists exist only for children and follow the parent's children vector. For a top-level
// window FIRST and LAST return the window itself, and NEXT and PREV return null.
HWND GetWindow(HWND window, UINT relation)
{
    Window* w = Check(window);
    if (!w)
        return nullptr;
    // Returns a copy of the parent's list.
    auto siblings = [&]() -> std::vector<Window*> {
        if (w->parent && (w->style & WS_CHILD))
            return w->parent->children;
        return {};
    };
    switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front()->handle;
    case GW_OWNER: return w->owner ? w->owner->handle : nullptr;
    case GW_HWNDFIRST: {
        auto s = siblings();
        return s.empty() ? window : s.front()->handle;
    }
    case GW_HWNDLAST: {
        auto s = siblings();
        return s.empty() ? window : s.back()->handle;
    }
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        auto s = siblings();
        auto it = std::find(s.begin(), s.end(), w);
        if (it == s.end())
            return nullptr;
        if (relation == GW_HWNDNEXT)
            return ++it == s.end() ? nullptr : (*it)->handle;
        return it == s.begin() ? nullptr : (*--it)->handle;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

// Created once, on the first call, with the built-in "#32769" class at the full screen size.
HWND GetDesktopWindow()
{
    static HWND desktop = [] {
        RegisterSystemClasses();
        const RECT screen = ScreenRect();
        return CreateWindowExW(0, u"#32769", u"", WS_VISIBLE, 0, 0, screen.right, screen.bottom, nullptr, nullptr, nullptr,
                               nullptr);
    }();
    return desktop;
}

// Climbs only through WS_CHILD links, so an owned popup is not a child of its owner. It is TRUE
// for any deeper descendant, and FALSE when either handle is invalid or both name the same window.
BOOL IsChild(HWND parent, HWND window)
{
    Window* p = FromHandle(parent);
    for (Window* w = FromHandle(window); w && p; w = (w->style & WS_CHILD) ? w->parent : nullptr)
        if (w->parent == p && (w->style & WS_CHILD))
            return TRUE;
    return FALSE;
}

// Searches live top-level windows here by case-insensitive class and exact, case-sensitive title;
// a null argument matches anything. If nothing matches, FindSharedWindow is asked with the same
// filters. The first match in the table's iteration order wins.
HWND FindWindowW(LPCWSTR className, LPCWSTR name)
{
    std::u16string c = className ? ClassName(className) : std::u16string();
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    for (auto& [k, w] : g.windows) {
        if (w->dead || (w->style & WS_CHILD))
            continue;
        if (className && !SameText(w->cls->name, c))
            continue;
        if (name && w->text != name)
            continue;
        return w->handle;
    }
    std::u16string n = name ? std::u16string(name) : std::u16string();
    return FindSharedWindow(className ? &c : nullptr, name ? &n : nullptr);
}

HWND FindWindowA(LPCSTR className, LPCSTR name)
{
    std::u16string c = Wide(className), n = Wide(name);
    return FindWindowW(className ? c.c_str() : nullptr, name ? n.c_str() : nullptr);
}

// Collects every descendant depth-first before any callback, so windows the callback creates or
// destroys do not disturb the walk. Entries destroyed meanwhile are skipped, and a FALSE from the
// callback stops it.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param)
{
    Window* p = Check(parent);
    if (!p || !proc)
        return FALSE;
    std::vector<HWND> all;
    std::function<void(Window*)> walk = [&](Window* w) {
        for (Window* c : w->children) {
            all.push_back(c->handle);
            walk(c);
        }
    };
    walk(p);
    for (HWND h : all)
        if (FromHandle(h) && !proc(h, param))
            break;
    return TRUE;
}

// Named indices map to record fields; any other index is a byte offset into the extra bytes via
// DialogSlot. Styles pass through LONG, so they are sign-extended where LONG_PTR is wider.
LONG_PTR GetWindowLongPtrW(HWND window, int index)
{
    Window* w = Check(window);
    if (!w)
        return 0;
    switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(reinterpret_cast<uintptr_t>(w->proc));
    case GWLP_HINSTANCE: return LONG_PTR(reinterpret_cast<uintptr_t>(w->instance));
    case GWLP_HWNDPARENT: return LONG_PTR(reinterpret_cast<uintptr_t>(GetParent(window)));
    case GWLP_ID: return w->id;
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default:
        if (LONG_PTR* slot = DialogSlot(w, index))
            return *slot;
        SetLastError(1413);  // ERROR_INVALID_INDEX
        return 0;
    }
}

// The old value is read through the getter, so the return matches GetWindowLongPtrW. A style
// change marks the window dirty; an extended-style change does not.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    Window* w = Check(window);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongPtrW(window, index);
    switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_ID: w->id = value; break;
    case GWL_STYLE: w->style = DWORD(value); Invalidate(w); break;
    case GWL_EXSTYLE: w->exStyle = DWORD(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    default:
        if (LONG_PTR* slot = DialogSlot(w, index)) {
            *slot = value;
            break;
        }
        SetLastError(1413);
        return 0;
    }
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) { return GetWindowLongPtrW(window, index); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) { return SetWindowLongPtrW(window, index, value); }
// The 32-bit forms truncate the pointer-sized value.
LONG GetWindowLongW(HWND window, int index) { return LONG(GetWindowLongPtrW(window, index)); }
LONG SetWindowLongW(HWND window, int index, LONG value) { return LONG(SetWindowLongPtrW(window, index, value)); }

// The buffer is cleared first so it is terminated even on failure. The text comes from WM_GETTEXT,
// so a window procedure can supply its own.
int GetWindowTextW(HWND window, LPWSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!Check(window))
        return 0;
    return int(SendMessageW(window, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

// Reads the full UTF-16 text sized by WM_GETTEXTLENGTH and trims it at its first null. It then
// converts to the code page and copies at most size-1 bytes, terminated, returning a byte count.
int GetWindowTextA(HWND window, LPSTR buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int n = GetWindowTextLengthW(window);
    std::u16string w(size_t(n) + 1, u'\0');
    GetWindowTextW(window, w.data(), n + 1);
    w.resize(std::char_traits<char16_t>::length(w.c_str()));
    std::string a = Ansi(w);
    size_t count = std::min(a.size(), size_t(size - 1));
    std::memcpy(buffer, a.data(), count);
    buffer[count] = 0;
    return int(count);
}

int GetWindowTextLengthW(HWND window)
{
    if (!Check(window))
        return 0;
    return int(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Text goes through WM_SETTEXT so a procedure may handle it; null sets the empty string. The
// window is republished only if the procedure reports success and the window survived the message.
BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    Window* w = Check(window);
    if (!w)
        return FALSE;
    BOOL set = SendMessageW(window, WM_SETTEXT, 0, LPARAM(text ? text : u"")) ? TRUE : FALSE;
    if (set && FromHandle(window))
        PublishWindow(w);
    return set;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    std::u16string w = Wide(text);
    return SetWindowTextW(window, w.c_str());
}

// A child's rect is relative to its parent's client area, so the parent's client origin on screen
// is added. Top-level rects are used as they are.
BOOL GetWindowRect(HWND window, RECT* rect)
{
    Window* w = Check(window);
    if (!w || !rect)
        return FALSE;
    POINT o{w->rect.left, w->rect.top};
    if ((w->style & WS_CHILD) && w->parent) {
        POINT p = ClientOriginOnScreen(w->parent);
        o.x += p.x;
        o.y += p.y;
    }
    *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    Window* w = Check(window);
    if (!w || !rect)
        return FALSE;
    *rect = ClientRectOf(w);
    return TRUE;
}

// The repaint flag is ignored.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reorders among siblings if asked, then applies position and size, shows or hides, and sends
// WM_MOVE and WM_SIZE only for values that changed. Coordinates are relative to the parent's
// client area for children and to the screen for top-level windows.
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags)
{
    Window* w = Check(window);
    if (!w)
        return FALSE;
    // A sibling to go after: the control then comes next to it in the order of the dialog's
    // keys and lies below it (HWND_TOP and the like keep the order).
    Window* before = flags & SWP_NOZORDER ? nullptr : FromHandle(after);
    // Reorders only between children of one parent; handles such as HWND_TOP fail FromHandle and
    // leave the order alone. Example: with children A B C, putting C after A gives A C B.
    if (before && before != w && before->parent == w->parent && w->parent) {
        auto& s = w->parent->children;
        s.erase(std::find(s.begin(), s.end(), w));
        s.insert(std::find(s.begin(), s.end(), before) + 1, w);
        Invalidate(w->parent);
    }
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        // Moving keeps the size. Rect 10,10,110,60 moved to 50,20 becomes 50,20,150,70.
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(width, 0);
        r.bottom = r.top + std::max(height, 0);
    }
    // Compared against the old rect before it is overwritten.
    bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    w->rect = r;
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    if (moved)
        SendMessageW(window, WM_MOVE, 0, MAKELPARAM(WORD(r.left), WORD(r.top)));
    if (sized) {
        RECT c = ClientRectOf(w);
        // WM_SIZE carries the client size, not the outer size.
        SendMessageW(window, WM_SIZE, 0, MAKELPARAM(WORD(c.right), WORD(c.bottom)));
    }
    Invalidate(w);
    if (!(w->style & WS_CHILD) && (w->style & WS_VISIBLE))
        DisplayShow(w);
    return TRUE;
}

// Adds the window's client origin on screen. ScreenToClient subtracts the same offset, so the two
// undo each other.
BOOL ClientToScreen(HWND window, POINT* point)
{
    Window* w = Check(window);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    Window* w = Check(window);
    if (!w || !point)
        return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null handle stands for screen coordinates. The difference between the two client origins is
// added to each point and also returned as two packed 16-bit words.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{0, 0}, b{0, 0};
    if (from)
        ClientToScreen(from, &a);
    if (to)
        ClientToScreen(to, &b);
    for (UINT i = 0; i < count && points; ++i) {
        points[i].x += a.x - b.x;
        points[i].y += a.y - b.y;
    }
    return int(MAKELONG(WORD(a.x - b.x), WORD(a.y - b.y)));
}

HWND WindowFromPoint(POINT point)
{
    Window* w = HitTest(point);
    return w ? w->handle : nullptr;
}

// The point is in the parent's client coordinates. Children are tested from last to first, so the
// later one in the order wins where they overlap, and hidden or disabled children are not skipped.
// Otherwise the parent is returned inside its client area and null outside.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    Window* p = Check(parent);
    if (!p)
        return nullptr;
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        const RECT& r = (*it)->rect;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return (*it)->handle;
    }
    RECT c = ClientRectOf(p);
    return point.x >= 0 && point.y >= 0 && point.x < c.right && point.y < c.bottom ? parent : nullptr;
}

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data)
{
    Window* w = Check(window);
    if (!w || !name)
        return FALSE;
    // Setting a name again replaces its value.
    w->props[ResourceText(name)] = data;
    return TRUE;
}

HANDLE GetPropW(HWND window, LPCWSTR name)
{
    Window* w = FromHandle(window);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(ResourceText(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND window, LPCWSTR name)
{
    Window* w = FromHandle(window);
    if (!w || !name)
        return nullptr;
    auto it = w->props.find(ResourceText(name));
    if (it == w->props.end())
        return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

HWND SetFocus(HWND window)
{
    State& g = G();
    Window* w = window ? Check(window) : nullptr;
    if (window && !w)
        return nullptr;
    HWND old = g.focus;
    if (old == window)
        return old;
    g.focus = window;
    // The old window may have been destroyed since it took focus.
    if (old && FromHandle(old))
        SendMessageW(old, WM_KILLFOCUS, WPARAM(window), 0);
    if (window && g.focus == window) {
        Window* top = TopLevel(w);
        // A dialog's top-level window remembers its last focused control.
        if (top && top->dialog)
            top->lastFocus = window;
        SendMessageW(window, WM_SETFOCUS, WPARAM(old), 0);
        Invalidate(w);
    }
    if (old)
        if (Window* o = FromHandle(old))
            Invalidate(o);
    return old;
}

HWND GetFocus() { return FromHandle(G().focus) ? G().focus : nullptr; }

// An invalid handle releases the capture. The losing window gets WM_CAPTURECHANGED with the new
// holder in lParam, unless it is also the new holder.
HWND SetCapture(HWND window)
{
    State& g = G();
    HWND old = g.capture;
    g.capture = Check(window) ? window : nullptr;
    if (old && old != g.capture && FromHandle(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, LPARAM(window));
    return old;
}

// Always returns TRUE, even when nothing held the capture.
BOOL ReleaseCapture()
{
    State& g = G();
    HWND old = g.capture;
    g.capture = nullptr;
    if (old && FromHandle(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return FromHandle(G().capture) ? G().capture : nullptr; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = G().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    G().cursor = POINT{x, y};
    return TRUE;
}

// Keeps one process-wide cursor and returns the one it replaces.
HCURSOR SetCursor(HCURSOR cursor)
{
    static HCURSOR current = nullptr;
    std::swap(current, cursor);
    return cursor;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    // System cursors are tokens: their id is the handle.
    return reinterpret_cast<HCURSOR>(const_cast<WCHAR*>(name));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    // Only integer ids are handled in the A form; a named cursor gives null.
    return IS_INTRESOURCE(name) ? LoadCursorW(instance, reinterpret_cast<LPCWSTR>(name)) : nullptr;
}

HWND GetActiveWindow() { return FromHandle(G().active) ? G().active : nullptr; }

// Activation always goes to the top-level window, which is also raised. No activation messages are
// sent.
HWND SetActiveWindow(HWND window)
{
    Window* w = Check(window);
    if (!w)
        return nullptr;
    HWND old = G().active;
    G().active = TopLevel(w)->handle;
    RaiseWindow(TopLevel(w));
    return old;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }
// Succeeds for any valid window, even when SetActiveWindow returns null because nothing was active
// before.
BOOL SetForegroundWindow(HWND window) { return SetActiveWindow(window) || IsWindow(window); }

// Default handling for messages a procedure passes on: text and font storage, closing, background
// erase, control colours, and routing of help and context menus. Unlisted messages return 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(window);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        Invalidate(w);
        // Text changes on top-level windows are also pushed to the display.
        if (!(w->style & WS_CHILD))
            DisplayShow(w);
        return TRUE;
    case WM_GETTEXT: {
        if (!lParam || wParam == 0)
            return 0;
        // wParam is the buffer size in characters, including the terminator. Size 5 with text
        // "Hello" copies "Hell" and returns 4.
        size_t n = std::min(w->text.size(), size_t(wParam) - 1);
        std::copy_n(w->text.begin(), n, reinterpret_cast<LPWSTR>(lParam));
        reinterpret_cast<LPWSTR>(lParam)[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wParam);
        Invalidate(w);
        return 0;
    case WM_GETFONT: return LRESULT(reinterpret_cast<uintptr_t>(w->font));
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_ERASEBKGND: {
        // Fills the client rect with the class brush and returns 1. Without a brush it returns 0,
        // so the background counts as not erased.
        HBRUSH b = w->cls->background;
        if (!b)
            return 0;
        RECT r = ClientRectOf(w);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
        // Static, button, dialog and message-box colours use the button face. Edit and list box
        // use the window colour below. Each returns the matching system brush.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        return LRESULT(GetSysColorBrush(COLOR_WINDOW));
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Passed up to the parent, as the real window manager does.
        if ((w->style & WS_CHILD) && w->parent)
            return SendMessageW(w->parent->handle, message, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
        // F1 becomes WM_HELP on the same window, carrying the control id and the stored cursor
        // position. From a child it then climbs to the parent through the case above.
        if (wParam == VK_F1) {
            HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, int(w->id), window, 0, G().cursor};
            SendMessageW(window, WM_HELP, 0, LPARAM(&hi));
        }
        return 0;
    case WM_RBUTTONUP: {
        // A right-button release becomes WM_CONTEXTMENU in screen coordinates, packed into 16 bits
        // each, with the window as wParam.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(window, &p);
        SendMessageW(window, WM_CONTEXTMENU, WPARAM(window), MAKELPARAM(WORD(p.x), WORD(p.y)));
        return 0;
    }
    case WM_SETCURSOR: return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_POWERBROADCAST: return TRUE;
    case WM_DEVICECHANGE: return TRUE;
    default: return 0;
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null procedure yields 0 instead of a call.
    return proc ? proc(window, message, wParam, lParam) : 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    Window* w = Check(window);
    if (!w || !paint)
        return nullptr;
    std::memset(paint, 0, sizeof *paint);
    // Uses the window's own paint context when set, else a fresh one from GetDC. The update area
    // is always the whole client rectangle, and erase is never requested.
    paint->hdc = w->paintDc ? w->paintDc : GetDC(window);
    paint->rcPaint = ClientRectOf(w);
    paint->fErase = FALSE;
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    Window* w = FromHandle(window);
    // Releases only a context that BeginPaint took from GetDC; the window's own paint context is
    // left alone.
    if (w && paint && paint->hdc != w->paintDc)
        ReleaseDC(window, paint->hdc);
    return TRUE;
}

// Unknown contexts return 0. A screen info context with a null window is deleted. A window context
// is freed unless some window holds it as its paint context, in which case 1 is returned and it is
// kept. Any other kind returns 0.
int ReleaseDC(HWND window, HDC dc)
{
    hxt::gdi::DC* p = hxt::gdi::DcOf(dc);
    if (!p)
        return 0;
    // The screen's context, from GetDC(NULL).
    if (!window && p->kind == hxt::gdi::DC::Info)
        return DeleteDC(dc) ? 1 : 0;
    if (p->kind != hxt::gdi::DC::Window)
        return 0;
    // Paint contexts belong to the painting; others are freed here.
    State& g = G();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    for (auto& [k, w] : g.windows)
        if (w->paintDc == dc)
            return 1;
    hxt::gdi::FreeDC(dc);
    return 1;
}

}  // extern "C"
