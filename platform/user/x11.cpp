// Top-level windows shown on an X11 display (cairo on Xlib) when a program asks for it; the
// display's mouse and keys become the same input the scripted user gives.
//
// Input idle, for another client that sends input and must know it was taken (as Windows'
// WaitForInputIdle): a CARDINAL it sets as "_HXT_INPUT_MARK" on one of the windows comes back
// as "_HXT_INPUT_IDLE" on that window once the program has handled every event before it,
// drawn, and waits for input again.
//
// Keys become characters through the display's input method (Xutf8LookupString), so any
// character a key gives arrives whole; without one, Latin-1 keys and the Unicode keysyms do.
//
// The clipboard is the selection CLIPBOARD, owned by an unmapped window of the program's own
// while it holds text this program put there; other clients get it as UTF8_STRING, STRING
// (Latin-1) or TEXT, and TARGETS names those. Another client's text is read through
// XConvertSelection into a property of that window, within kClipboardWaitMs; a transfer in
// pieces (INCR) is not read.
// The platform's headers come first: Xlib's macros (Status, None, Bool) would rename their fields.
#include "user_control.h"
#include "user_internal.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

#include "win/codepage.h"

namespace hxt::user {

namespace {

struct Shown {
    ::Window xwin = 0;
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    bool mapped = false;  // the server has mapped it (MapNotify)
    long markSeen = -1, markAnswered = -1;  // the input-idle mark
    XIC ic = nullptr;  // the input method's context for its keys; null without one
};

constexpr int kClipboardWaitMs = 2000;

struct DisplayState {
    Display* display = nullptr;
    Time lastPress = 0;  // the last press of the left button, for double clicks
    int lastPressX = -100, lastPressY = -100;
    Atom deleteWindow = 0;
    Atom inputMark = 0, inputIdle = 0;
    XIM im = nullptr;
    // The clipboard.
    ::Window clipWindow = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, text = 0, incr = 0, clipProperty = 0;
    std::map<HWND, Shown> shown;
};

DisplayState& D()
{
    static auto* d = new DisplayState;
    return *d;
}

HWND Owner(::Window xwin)
{
    for (auto& [h, s] : D().shown)
        if (s.xwin == xwin)
            return h;
    return nullptr;
}

UINT VirtualKey(KeySym sym)
{
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete: return VK_DELETE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_space: return VK_SPACE;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_KP_Delete: return VK_DELETE;
    default: break;
    }
    if (sym >= XK_F1 && sym <= XK_F12)
        return UINT(VK_F1 + (sym - XK_F1));
    if (sym >= XK_a && sym <= XK_z)
        return UINT('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z)
        return UINT('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9)
        return UINT('0' + (sym - XK_0));
    return 0;
}

// The modifier keys held, from the state an X event carries.
UINT Modifiers(unsigned int state)
{
    return ((state & ShiftMask) ? kShiftDown : 0) | ((state & ControlMask) ? kControlDown : 0) |
           ((state & Mod1Mask) ? kAltDown : 0);
}

// A second press of the left button soon after the first and close to it is a double click.
UINT PressMessage(DisplayState& d, const XButtonEvent& b)
{
    constexpr Time kDoubleClickMs = 500;
    constexpr int kDoubleClickPixels = 4;
    const bool twice = b.time - d.lastPress <= kDoubleClickMs && std::abs(b.x_root - d.lastPressX) <= kDoubleClickPixels &&
                       std::abs(b.y_root - d.lastPressY) <= kDoubleClickPixels;
    // A third press starts again.
    d.lastPress = twice ? 0 : b.time;
    d.lastPressX = twice ? -100 : b.x_root;
    d.lastPressY = twice ? -100 : b.y_root;
    return twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
}

// Errors the server reports. Xlib's own handler would end the program on any of them (a window
// another client destroyed, a picture of a window that is not all on the screen); this one
// notes the error and the program goes on. A call whose result depends on a request brackets
// it with TrapErrors and TrappedError: the requests before it are done first, and the error of
// its own requests (0 for none) is what it answers.
int g_lastError = 0;
int NoteError(Display*, XErrorEvent* e)
{
    g_lastError = e->error_code;
    return 0;
}

void TrapErrors(Display* display)
{
    XSync(display, False);
    g_lastError = 0;
}

int TrappedError(Display* display)
{
    XSync(display, False);
    const int error = g_lastError;
    g_lastError = 0;
    return error;
}

// Gives the clipboard's text to another client that asks for it (or says it has none). The
// asker may be gone by then, or name a window that never was: the answer is then lost, and
// this program goes on.
void AnswerSelectionRequest(DisplayState& d, const XSelectionRequestEvent& r)
{
    TrapErrors(d.display);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    const Atom property = r.property != None ? r.property : r.target;  // an old client names none
    std::u16string text;
    if (r.selection == d.clipboard && OwnClipboardText(&text)) {
        // What fits in one request: a transfer in pieces is not offered.
        const long room = (XExtendedMaxRequestSize(d.display) ? XExtendedMaxRequestSize(d.display)
                                                               : XMaxRequestSize(d.display)) * 4 - 256;
        if (r.target == d.targets) {
            Atom offered[] = {d.targets, d.utf8, XA_STRING, d.text};
            XChangeProperty(d.display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(offered), 4);
            reply.property = property;
        } else if (r.target == d.utf8 || r.target == d.text || r.target == XA_STRING) {
            std::string bytes;
            if (r.target == XA_STRING) {
                for (char16_t ch : text)
                    bytes += ch <= 0xFF ? char(ch) : '?';
            } else {
                bytes = hxt::Utf16ToUtf8(text);
            }
            if (long(bytes.size()) <= room) {
                XChangeProperty(d.display, r.requestor, property, r.target == XA_STRING ? XA_STRING : d.utf8, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                reply.property = property;
            }
        }
    }
    XSendEvent(d.display, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    TrappedError(d.display);
}

// Handles one event; true when it was the person's input (a key, a button, a move).
bool Handle(XEvent& ev)
{
    DisplayState& d = D();
    if (ev.type == MappingNotify) {
        // Another client changed the keys' symbols (as xdotool does to type any character).
        XRefreshKeyboardMapping(&ev.xmapping);
        return false;
    }
    if (ev.xany.window == d.clipWindow && d.clipWindow) {
        if (ev.type == SelectionRequest)
            AnswerSelectionRequest(d, ev.xselectionrequest);
        else if (ev.type == SelectionClear && ev.xselectionclear.selection == d.clipboard)
            ClipboardTakenByDisplay();
        return false;
    }
    HWND h = Owner(ev.xany.window);
    Window* top = FromHandle(h);
    if (!top)
        return false;
    auto screen = [&](int x, int y) { return POINT{top->rect.left + x, top->rect.top + y}; };
    switch (ev.type) {
    case MapNotify:
        if (auto it = d.shown.find(h); it != d.shown.end())
            it->second.mapped = true;
        top->dirty = true;
        break;
    case Expose: top->dirty = true; break;
    case PropertyNotify:
        if (ev.xproperty.atom == d.inputMark && ev.xproperty.state == PropertyNewValue)
            if (auto it = d.shown.find(h); it != d.shown.end()) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d.display, ev.xproperty.window, d.inputMark, 0, 1, False, XA_CARDINAL, &type,
                                       &format, &count, &after, &data) == Success &&
                    data && format == 32 && count == 1)
                    it->second.markSeen = *reinterpret_cast<long*>(data);
                if (data)
                    XFree(data);
            }
        break;
    case ButtonPress:
        SetKeyModifiers(Modifiers(ev.xbutton.state));
        if (ev.xbutton.button == 1)
            MouseInput(screen(ev.xbutton.x, ev.xbutton.y), PressMessage(d, ev.xbutton), false, top);
        else if (ev.xbutton.button == 3)
            MouseInput(screen(ev.xbutton.x, ev.xbutton.y), WM_RBUTTONDOWN, false, top);
        return true;
    case ButtonRelease:
        SetKeyModifiers(Modifiers(ev.xbutton.state));
        if (ev.xbutton.button == 1)
            MouseInput(screen(ev.xbutton.x, ev.xbutton.y), WM_LBUTTONUP, false, top);
        else if (ev.xbutton.button == 3)
            MouseInput(screen(ev.xbutton.x, ev.xbutton.y), WM_RBUTTONUP, false, top);
        return true;
    case MotionNotify:
        SetKeyModifiers(Modifiers(ev.xmotion.state));
        MouseInput(screen(ev.xmotion.x, ev.xmotion.y), WM_MOUSEMOVE, false, top);
        return true;
    case KeyPress: {
        char buf[32] = {};
        KeySym sym = 0;
        std::u16string chars;
        auto it = d.shown.find(h);
        if (it != d.shown.end() && it->second.ic) {
            Status status = 0;
            const int n = Xutf8LookupString(it->second.ic, &ev.xkey, buf, sizeof buf - 1, &sym, &status);
            if ((status == XLookupChars || status == XLookupBoth) && n > 0)
                chars = hxt::Utf8ToUtf16(std::string(buf, size_t(n)));
            if (status != XLookupKeySym && status != XLookupBoth)
                sym = XLookupKeysym(&ev.xkey, 0);
        } else {
            const int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
            if (n == 1)
                chars.assign(1, char16_t(static_cast<unsigned char>(buf[0])));
            if (sym >= 0x01000100 && sym <= 0x0110FFFF) {
                const char32_t u = char32_t(sym - 0x01000000);
                chars = u <= 0xFFFF ? std::u16string(1, char16_t(u))
                                    : std::u16string{char16_t(0xD800 + ((u - 0x10000) >> 10)),
                                                     char16_t(0xDC00 + ((u - 0x10000) & 0x3FF))};
            }
        }
        const UINT held = Modifiers(ev.xkey.state);
        SetKeyModifiers(held);
        UINT vk = VirtualKey(sym);
        // Control characters are no text (Ctrl and a letter is the letter's key); Backspace is.
        if (chars.size() == 1 && (chars[0] < 0x20 || chars[0] == 0x7F))
            chars.clear();
        if (sym == XK_BackSpace)
            chars.assign(1, u'\b');
        // With Alt held a key is a system key: its character names a mnemonic.
        const bool alt = (held & kAltDown) && !(held & kControlDown);
        if (vk || !chars.empty())
            KeyInput(vk, chars.empty() ? 0 : chars[0], false, alt);
        for (size_t i = 1; i < chars.size(); ++i)
            KeyInput(0, chars[i], false, alt);
        return true;
    }
    case KeyRelease: {
        // The state an event carries is that before it: a modifier let go is held no more.
        UINT held = Modifiers(ev.xkey.state);
        switch (XLookupKeysym(&ev.xkey, 0)) {
        case XK_Shift_L:
        case XK_Shift_R: held &= ~kShiftDown; break;
        case XK_Control_L:
        case XK_Control_R: held &= ~kControlDown; break;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: held &= ~kAltDown; break;
        default: break;
        }
        SetKeyModifiers(held);
        return true;
    }
    case ClientMessage:
        if (Atom(ev.xclient.data.l[0]) == d.deleteWindow)
            PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    default: break;
    }
    return false;
}

}  // namespace

bool ShowOnDisplay(bool on)
{
    DisplayState& d = D();
    if (!on) {
        for (auto& [h, s] : std::map<HWND, Shown>(d.shown))
            if (Window* w = FromHandle(h))
                DisplayHide(w);
        if (d.im)
            XCloseIM(d.im);
        d.im = nullptr;
        if (d.display)
            XCloseDisplay(d.display);  // the clipboard's window and its ownership go with it
        d.display = nullptr;
        d.clipWindow = 0;
        return true;
    }
    if (d.display)
        return true;
    d.display = XOpenDisplay(nullptr);
    if (!d.display)
        return false;
    XSetErrorHandler(NoteError);
    d.deleteWindow = XInternAtom(d.display, "WM_DELETE_WINDOW", False);
    d.inputMark = XInternAtom(d.display, "_HXT_INPUT_MARK", False);
    d.inputIdle = XInternAtom(d.display, "_HXT_INPUT_IDLE", False);
    d.clipboard = XInternAtom(d.display, "CLIPBOARD", False);
    d.utf8 = XInternAtom(d.display, "UTF8_STRING", False);
    d.targets = XInternAtom(d.display, "TARGETS", False);
    d.text = XInternAtom(d.display, "TEXT", False);
    d.incr = XInternAtom(d.display, "INCR", False);
    d.clipProperty = XInternAtom(d.display, "_HXT_CLIPBOARD", False);
    d.clipWindow = XCreateSimpleWindow(d.display, DefaultRootWindow(d.display), -10, -10, 1, 1, 0, 0, 0);
    // The input method of the locale's own (no server needed); keys go without one if it fails.
    XSetLocaleModifiers("@im=none");
    d.im = XOpenIM(d.display, nullptr, nullptr, nullptr);
    // Text this program put on the clipboard before the display came is on the display's now.
    if (std::u16string held; OwnClipboardText(&held))
        XSetSelectionOwner(d.display, d.clipboard, d.clipWindow, CurrentTime);
    // Windows already on the screen appear now.
    std::vector<Window*> tops;
    {
        State& g = G();
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (auto& [k, w] : g.windows)
            if (!w->dead && !(w->style & WS_CHILD) && (w->style & WS_VISIBLE) && w->cls->name != u"#32769")
                tops.push_back(w.get());
    }
    for (Window* w : tops)
        DisplayShow(w);
    return true;
}

bool OnDisplay() { return D().display != nullptr; }

bool DisplayScreenSize(SIZE* size)
{
    DisplayState& d = D();
    if (!d.display)
        return false;
    const int screen = DefaultScreen(d.display);
    *size = SIZE{DisplayWidth(d.display, screen), DisplayHeight(d.display, screen)};
    return size->cx > 0 && size->cy > 0;
}

int DisplayFd() { return D().display ? ConnectionNumber(D().display) : -1; }

bool DisplayEventsQueued() { return D().display && XPending(D().display) > 0; }

void DisplayIdle()
{
    DisplayState& d = D();
    if (!d.display)
        return;
    bool any = false;
    for (auto& [h, s] : d.shown)
        if (s.markSeen != s.markAnswered) {
            long value = s.markSeen;
            XChangeProperty(d.display, s.xwin, d.inputIdle, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&value), 1);
            s.markAnswered = s.markSeen;
            any = true;
        }
    if (any)
        XFlush(d.display);
}

void DisplayShow(Window* top)
{
    DisplayState& d = D();
    if (!d.display || !top || (top->style & WS_CHILD) || !(top->style & WS_VISIBLE) || top->cls->name == u"#32769")
        return;
    int width = top->rect.right - top->rect.left;
    int height = top->rect.bottom - top->rect.top;
    if (width <= 0 || height <= 0) {
        DisplayHide(top);  // a window of no size is never seen; X has no such window
        return;
    }
    auto it = d.shown.find(top->handle);
    if (it == d.shown.end()) {
        int screen = DefaultScreen(d.display);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = (top->style & WS_POPUP) && !(top->style & WS_CAPTION) ? True : False;
        attrs.background_pixel = WhitePixel(d.display, screen);
        attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                           KeyReleaseMask | StructureNotifyMask | PropertyChangeMask;
        ::Window xwin = XCreateWindow(d.display, RootWindow(d.display, screen), top->rect.left, top->rect.top,
                                      unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
        XSetWMProtocols(d.display, xwin, &d.deleteWindow, 1);
        XSizeHints hints{};
        hints.flags = PPosition | PSize;
        hints.x = top->rect.left;
        hints.y = top->rect.top;
        hints.width = width;
        hints.height = height;
        XSetWMNormalHints(d.display, xwin, &hints);
        XMapRaised(d.display, xwin);
        Shown s;
        s.xwin = xwin;
        if (d.im)
            s.ic = XCreateIC(d.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xwin,
                             XNFocusWindow, xwin, nullptr);
        s.surface = cairo_xlib_surface_create(d.display, xwin, DefaultVisual(d.display, screen), width, height);
        s.width = width;
        s.height = height;
        it = d.shown.emplace(top->handle, s).first;
    } else if (it->second.width != width || it->second.height != height) {
        XMoveResizeWindow(d.display, it->second.xwin, top->rect.left, top->rect.top, unsigned(width), unsigned(height));
        cairo_xlib_surface_set_size(it->second.surface, width, height);
        it->second.width = width;
        it->second.height = height;
    }
    std::string title = Ansi(top->text);
    XStoreName(d.display, it->second.xwin, title.c_str());
    top->dirty = true;
    XFlush(d.display);
}

void DisplayHide(Window* top)
{
    DisplayState& d = D();
    if (!d.display || !top)
        return;
    auto it = d.shown.find(top->handle);
    if (it == d.shown.end())
        return;
    cairo_surface_destroy(it->second.surface);
    if (it->second.ic)
        XDestroyIC(it->second.ic);
    XDestroyWindow(d.display, it->second.xwin);
    d.shown.erase(it);
    XFlush(d.display);
}

void DisplayRestack(const std::vector<Window*>& topFirst)
{
    DisplayState& d = D();
    if (!d.display)
        return;
    std::vector<::Window> order;
    for (Window* w : topFirst)
        if (auto it = d.shown.find(w->handle); it != d.shown.end())
            order.push_back(it->second.xwin);
    if (order.empty())
        return;
    XRaiseWindow(d.display, order.front());
    XRestackWindows(d.display, order.data(), int(order.size()));
    XFlush(d.display);
}

void DisplayRefresh()
{
    DisplayState& d = D();
    if (!d.display)
        return;
    bool any = false;
    for (auto& [h, s] : d.shown) {
        Window* w = FromHandle(h);
        if (!w || !w->dirty)
            continue;
        cairo_surface_t* picture = RenderTop(w);
        cairo_t* cr = cairo_create(s.surface);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s.surface);
        cairo_surface_destroy(picture);
        any = true;
    }
    if (any)
        XFlush(d.display);
}

bool DisplayClaimClipboard()
{
    DisplayState& d = D();
    if (!d.display)
        return true;
    XSetSelectionOwner(d.display, d.clipboard, d.clipWindow, CurrentTime);
    const bool ours = XGetSelectionOwner(d.display, d.clipboard) == d.clipWindow;
    XFlush(d.display);
    return ours;
}

int DisplayClipboardText(std::u16string* text, bool probeOnly)
{
    DisplayState& d = D();
    if (!d.display)
        return 0;
    const ::Window owner = XGetSelectionOwner(d.display, d.clipboard);
    if (owner == None || owner == d.clipWindow)
        return 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
    // Asks for one target and waits for the owner's answer; the property's bytes and type.
    auto convert = [&](Atom target, std::string* bytes, Atom* type) -> int {
        XDeleteProperty(d.display, d.clipWindow, d.clipProperty);
        XConvertSelection(d.display, d.clipboard, target, d.clipProperty, d.clipWindow, CurrentTime);
        XFlush(d.display);
        XEvent ev;
        for (;;) {
            if (XCheckTypedWindowEvent(d.display, d.clipWindow, SelectionNotify, &ev) &&
                ev.xselection.selection == d.clipboard && ev.xselection.target == target)
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            pollfd p{ConnectionNumber(d.display), POLLIN, 0};
            poll(&p, 1, int(std::min<long long>(left.count(), 50)));
        }
        if (ev.xselection.property == None)
            return 0;  // the owner has nothing of that kind
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int got = XGetWindowProperty(d.display, d.clipWindow, d.clipProperty, 0, 0x1000000, True, AnyPropertyType,
                                           &actual, &format, &count, &after, &data);
        if (got != Success || actual == d.incr || after) {
            if (data)
                XFree(data);
            XDeleteProperty(d.display, d.clipWindow, d.clipProperty);
            return -1;
        }
        *type = actual;
        const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
        if (data)
            bytes->assign(reinterpret_cast<const char*>(data), count * unit);
        if (data)
            XFree(data);
        return 1;
    };
    std::string bytes;
    Atom type = 0;
    if (probeOnly) {
        const int got = convert(d.targets, &bytes, &type);
        if (got <= 0 || type != XA_ATOM)
            return got;
        const auto* atoms = reinterpret_cast<const long*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / sizeof(long); ++i)
            if (Atom(atoms[i]) == d.utf8 || Atom(atoms[i]) == XA_STRING || Atom(atoms[i]) == d.text)
                return 1;
        return 0;
    }
    int got = convert(d.utf8, &bytes, &type);
    if (got == 0)
        got = convert(XA_STRING, &bytes, &type);
    if (got <= 0)
        return got;
    if (type == XA_STRING) {
        std::u16string latin;
        for (char ch : bytes)
            latin += char16_t(static_cast<unsigned char>(ch));
        *text = latin;
    } else {
        *text = hxt::Utf8ToUtf16(bytes);
    }
    return 1;
}

bool DisplayPump(int timeoutMs)
{
    DisplayState& d = D();
    if (!d.display)
        return false;
    if (!XPending(d.display) && timeoutMs > 0) {
        pollfd p{ConnectionNumber(d.display), POLLIN, 0};
        poll(&p, 1, timeoutMs);
    }
    bool handled = false;
    // One piece of input at a time: its messages are handled, with the keys held as they were
    // for it, before the next event is read.
    while (XPending(d.display)) {
        XEvent ev;
        XNextEvent(d.display, &ev);
        handled = true;
        if (XFilterEvent(&ev, None))
            continue;  // a key the input method keeps (a compose sequence under way)
        if (Handle(ev))
            break;
    }
    DisplayRefresh();
    return handled;
}

}  // namespace hxt::user

namespace hxt::user::test {

unsigned long DisplayWindow(HWND top)
{
    auto it = D().shown.find(top);
    return it == D().shown.end() || !it->second.mapped ? 0 : it->second.xwin;
}

bool SaveDisplayPicture(HWND top, const std::string& path)
{
    DisplayState& d = D();
    auto it = d.shown.find(top);
    if (!d.display || it == d.shown.end())
        return false;
    // The server gives the pixels of what is on the screen only: the part of the window that
    // lies on it (a window larger than the screen runs past its edges).
    TrapErrors(d.display);
    const int screen = DefaultScreen(d.display);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    const bool placed = XTranslateCoordinates(d.display, it->second.xwin, RootWindow(d.display, screen), 0, 0, &rootX,
                                              &rootY, &child) != 0;
    if (TrappedError(d.display) || !placed)
        return false;
    const int left = std::max(rootX, 0), upper = std::max(rootY, 0);
    const int right = std::min(rootX + it->second.width, DisplayWidth(d.display, screen));
    const int bottom = std::min(rootY + it->second.height, DisplayHeight(d.display, screen));
    if (right <= left || bottom <= upper)
        return false;
    const int width = right - left, height = bottom - upper;
    TrapErrors(d.display);
    XImage* image = XGetImage(d.display, it->second.xwin, left - rootX, upper - rootY, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (TrappedError(d.display) || !image) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long v = XGetPixel(image, x, y);
            uint32_t r = uint32_t((v & image->red_mask) * 255 / std::max<unsigned long>(image->red_mask, 1));
            uint32_t g = uint32_t((v & image->green_mask) * 255 / std::max<unsigned long>(image->green_mask, 1));
            uint32_t b = uint32_t((v & image->blue_mask) * 255 / std::max<unsigned long>(image->blue_mask, 1));
            px[y * stride + x] = r << 16 | g << 8 | b;
        }
    cairo_surface_mark_dirty(s);
    XDestroyImage(image);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace hxt::user::test
