// Mouse and keyboard input, as the display and the scripted user produce it: the window under
// the cursor (or the capture window) gets the mouse, the focus window gets the keys.
#include <algorithm>

#include "user_internal.h"
#include "win/winhook.h"

namespace hxt::user {

namespace {

// Statics without SS_NOTIFY and group boxes let the mouse through to what lies beneath.
bool Transparent(Window* w)
{
    if (SameText(w->cls->name, u"Static"))
        return !(w->style & SS_NOTIFY);
    if (SameText(w->cls->name, u"Button"))
        return (w->style & BS_TYPEMASK) == BS_GROUPBOX;
    return false;
}

Window* Deepest(Window* w, POINT client)
{
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = *it;
        if (!(c->style & WS_VISIBLE) || Transparent(c))
            continue;
        const RECT& r = c->rect;
        if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom) {
            RECT in = FrameInsets(c);
            return Deepest(c, POINT{client.x - r.left - in.left, client.y - r.top - in.top});
        }
    }
    return w;
}

// The places of a top-level window and of its owners, the first owner's first: two windows
// compare as their owners' places do, and an owner lies below every window it owns.
std::vector<uint64_t> PlacePath(const Window* w)
{
    std::vector<uint64_t> path;
    for (int depth = 0; w && depth < 64; ++depth, w = w->owner)
        path.insert(path.begin(), w->z);
    return path;
}

}  // namespace

std::vector<Window*> TopsInOrder()
{
    State& g = G();
    std::vector<Window*> tops;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (auto& [k, w] : g.windows)
            if (!w->dead && !(w->style & WS_CHILD) && (w->style & WS_VISIBLE) && w->cls->name != u"#32769")
                tops.push_back(w.get());
    }
    std::vector<std::pair<std::vector<uint64_t>, Window*>> keyed;
    for (Window* t : tops)
        keyed.emplace_back(PlacePath(t), t);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        tops[i] = keyed[i].second;
    return tops;
}

void RaiseWindow(Window* top)
{
    State& g = G();
    top = TopLevel(top);
    if (!top)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        std::vector<Window*> chain;
        for (Window* w = top; w && chain.size() < 64; w = w->owner)
            chain.insert(chain.begin(), w);
        for (Window* w : chain)
            w->z = ++g.nextZ;
    }
    if (OnDisplay())
        DisplayRestack(TopsInOrder());
}

Window* HitTest(POINT screen, Window* only)
{
    auto holds = [&](const Window* t) {
        return screen.x >= t->rect.left && screen.x < t->rect.right && screen.y >= t->rect.top && screen.y < t->rect.bottom;
    };
    // A point outside the window the display named (the button held since a press there)
    // goes to whichever window lies under it.
    std::vector<Window*> tops = only && holds(only) ? std::vector<Window*>{only} : TopsInOrder();
    for (Window* t : tops) {
        if (holds(t)) {
            RECT in = FrameInsets(t);
            POINT client{screen.x - t->rect.left - in.left, screen.y - t->rect.top - in.top};
            if (client.x < 0 || client.y < 0)
                return t;
            return Deepest(t, client);
        }
    }
    return nullptr;
}

void MouseInput(POINT screen, UINT message, bool now, Window* top)
{
    State& g = G();
    g.cursor = screen;
    TooltipMouse(screen, message);
    Window* target = FromHandle(g.capture);
    if (!target) {
        target = HitTest(screen, top);
        if (!target)
            return;
        // Nothing reaches a window that a modal dialog has disabled, nor a disabled control.
        top = TopLevel(target);
        if (top->style & WS_DISABLED) {
            if (message == WM_LBUTTONDOWN)
                MessageBeep(0);
            return;
        }
        while (target && (target->style & WS_DISABLED) && (target->style & WS_CHILD))
            target = target->parent;
        if (!target)
            return;
        // A press activates its window and brings it up, even the active one where another
        // (shown without activation, or another program's) lies over it.
        if (message == WM_LBUTTONDOWN) {
            if (top->handle != g.active)
                SetActiveWindow(top->handle);
            else
                RaiseWindow(top);
            // The keys follow: a window activated by a press on its frame takes the focus (a
            // dialog gives it back to the control that last had it).
            if (g.focus != top->handle && !IsChild(top->handle, g.focus))
                SetFocus(top->handle);
        }
    }
    // A window whose class takes no double clicks gets the second press as a press.
    if (message == WM_LBUTTONDBLCLK && !now && target->cls && !(target->cls->style & CS_DBLCLKS))
        message = WM_LBUTTONDOWN;
    POINT client = screen;
    ScreenToClient(target->handle, &client);
    WPARAM keys = (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_MOUSEMOVE) ? MK_LBUTTON : 0;
    if (g.keyModifiers & kShiftDown)
        keys |= MK_SHIFT;
    if (g.keyModifiers & kControlDown)
        keys |= MK_CONTROL;
    MSG m{target->handle, message, keys, MAKELPARAM(WORD(client.x), WORD(client.y)), GetTickCount(), screen};
    if (now)
        Deliver(m);
    else
        PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
}

void SetKeyModifiers(UINT modifiers) { G().keyModifiers = modifiers; }

void DisarmDrag(Window* w)
{
    ControlData& c = Ctl(w);
    if (!c.dragArmed)
        return;
    c.dragArmed = false;
    if (GetCapture() == w->handle)
        ReleaseCapture();
}

void KeyInput(UINT vk, char16_t ch, bool now, bool alt)
{
    HWND focus = GetFocus();
    if (!focus) {
        State& g = G();
        focus = g.modalStack.empty() ? GetActiveWindow() : g.modalStack.back();
    }
    if (!focus)
        return;
    // lParam: a repeat count of 1; bit 29 says Alt was held.
    const LPARAM info = alt ? LPARAM(1) | LPARAM(1) << 29 : 1;
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, chr = alt ? WM_SYSCHAR : WM_CHAR, up = alt ? WM_SYSKEYUP : WM_KEYUP;
    MSG seq[3] = {{focus, down, vk, info, 0, {0, 0}}, {focus, chr, ch, info, 0, {0, 0}}, {focus, up, vk, info, 0, {0, 0}}};
    for (MSG& m : seq) {
        if ((m.message == chr && !ch) || (m.message != chr && !vk))
            continue;
        if (!now) {
            PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
            continue;
        }
        if (!IsWindow(focus))
            break;
        Deliver(m);
        // Keys after the first go to wherever the focus now is.
        if (HWND f = GetFocus())
            for (MSG& rest : seq)
                rest.hwnd = f;
    }
}

void Deliver(MSG& m)
{
    State& g = G();
    if (!g.modalStack.empty() && CallMsgFilterW(&m, MSGF_DIALOGBOX))
        return;
    for (auto it = g.modalStack.rbegin(); it != g.modalStack.rend(); ++it)
        if (IsWindow(*it) && IsDialogMessageW(*it, &m))
            return;
    DispatchMessageW(&m);
}

}  // namespace hxt::user

extern "C" SHORT GetKeyState(int key)
{
    const UINT held = hxt::user::G().keyModifiers;
    const UINT bit = key == VK_SHIFT ? hxt::user::kShiftDown : key == VK_CONTROL ? hxt::user::kControlDown
                     : key == VK_MENU                          ? hxt::user::kAltDown
                                                               : 0;
    return (held & bit) ? SHORT(0x8000) : SHORT(0);
}
