// Top-level windows shown on an X11 display (cairo on Xlib) when a program asks for it; the
// display's mouse and keys become the same input the scripted user gives.
//
// Input idle, for another client that sends input and must know it was taken (as Windows'
// WaitForInputIdle): a CARDINAL it sets as "_HXT_INPUT_MARK" on one of the windows comes back
// as "_HXT_INPUT_IDLE" on that window once the program has handled every event before it,
// drawn, and waits for input again.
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

#include <cstdlib>
#include <map>
#include <vector>

namespace hxt::user {

namespace {

struct Shown {
    ::Window xwin = 0;
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    bool mapped = false;  // the server has mapped it (MapNotify)
    long markSeen = -1, markAnswered = -1;  // the input-idle mark
};

struct DisplayState {
    Display* display = nullptr;
    Time lastPress = 0;  // the last press of the left button, for double clicks
    int lastPressX = -100, lastPressY = -100;
    Atom deleteWindow = 0;
    Atom inputMark = 0, inputIdle = 0;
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
    case XK_F1: return VK_F1;
    default: break;
    }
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

// Handles one event; true when it was the person's input (a key, a button, a move).
bool Handle(XEvent& ev)
{
    DisplayState& d = D();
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
        char buf[8] = {};
        KeySym sym = 0;
        int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
        const UINT held = Modifiers(ev.xkey.state);
        SetKeyModifiers(held);
        UINT vk = VirtualKey(sym);
        char16_t ch = 0;
        if (n == 1 && static_cast<unsigned char>(buf[0]) >= 0x20 && buf[0] != 0x7F)
            ch = char16_t(static_cast<unsigned char>(buf[0]));
        else if (sym == XK_BackSpace)
            ch = u'\b';
        // With Alt held a key is a system key: its character names a mnemonic.
        const bool alt = (held & kAltDown) && !(held & kControlDown);
        if (vk || ch)
            KeyInput(vk, ch, false, alt);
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
        if (d.display)
            XCloseDisplay(d.display);
        d.display = nullptr;
        return true;
    }
    if (d.display)
        return true;
    d.display = XOpenDisplay(nullptr);
    if (!d.display)
        return false;
    d.deleteWindow = XInternAtom(d.display, "WM_DELETE_WINDOW", False);
    d.inputMark = XInternAtom(d.display, "_HXT_INPUT_MARK", False);
    d.inputIdle = XInternAtom(d.display, "_HXT_INPUT_IDLE", False);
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
    XSync(d.display, False);
    XImage* image = XGetImage(d.display, it->second.xwin, 0, 0, unsigned(it->second.width), unsigned(it->second.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, it->second.width, it->second.height);
    uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < it->second.height; ++y)
        for (int x = 0; x < it->second.width; ++x) {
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
