// Tooltips: the tools of each tooltip window, and the one tip shown while the pointer rests on
// a tool. The tip is drawn over its top-level window, so it shows in the real window and in
// pictures alike. It appears as soon as the pointer comes onto the tool and goes when the
// pointer leaves it or presses a button.
#include <cairo.h>

#include <algorithm>
#include <map>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"
#include "win/commctrl.h"

namespace hxt::user {

namespace {

struct Tool {
    HWND window;
    std::u16string text;
};

struct Tips {
    std::map<HWND, std::vector<Tool>> tools;  // by tooltip window
    std::map<HWND, bool> active;
    HWND shownTop = nullptr;  // the top-level window the tip shows over
    HWND shownTool = nullptr;
    std::u16string shownText;
    POINT shownAt{};  // screen
};

Tips& T()
{
    static auto* t = new Tips;
    return *t;
}

void Redraw(HWND top)
{
    if (Window* w = FromHandle(top))
        Invalidate(w);
}

void Hide()
{
    HWND top = T().shownTop;
    T().shownTop = T().shownTool = nullptr;
    T().shownText.clear();
    Redraw(top);
}

LRESULT AddTool(HWND tip, HWND tool, const std::u16string& text)
{
    if (!FromHandle(tool))
        return FALSE;
    std::vector<Tool>& tools = T().tools[tip];
    std::erase_if(tools, [tool](const Tool& t) { return t.window == tool; });
    tools.push_back({tool, text});
    return TRUE;
}

void DeleteTool(HWND tip, HWND tool)
{
    std::erase_if(T().tools[tip], [tool](const Tool& t) { return t.window == tool; });
    if (T().shownTool == tool)
        Hide();
}

// The innermost visible window at a point of w's client area, labels and group boxes included
// (they show hints though the mouse's clicks go through them).
Window* Under(Window* w, POINT client)
{
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = *it;
        const RECT& r = c->rect;
        if (!(c->style & WS_VISIBLE) || c->dead || client.x < r.left || client.x >= r.right || client.y < r.top ||
            client.y >= r.bottom)
            continue;
        RECT in = FrameInsets(c);
        return Under(c, POINT{client.x - r.left - in.left, client.y - r.top - in.top});
    }
    return w;
}

}  // namespace

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::recursive_mutex> hold(G().lock);
    switch (message) {
    case WM_CREATE: T().active[hwnd] = true; return 0;
    case TTM_ADDTOOLW: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        if (!ti || !(ti->uFlags & TTF_IDISHWND))
            return FALSE;
        return AddTool(hwnd, reinterpret_cast<HWND>(ti->uId), ti->lpszText ? std::u16string(ti->lpszText) : u"");
    }
    case TTM_ADDTOOLA: {
        const auto* ti = reinterpret_cast<const TTTOOLINFOA*>(lParam);
        if (!ti || !(ti->uFlags & TTF_IDISHWND))
            return FALSE;
        return AddTool(hwnd, reinterpret_cast<HWND>(ti->uId), ti->lpszText ? Wide(ti->lpszText) : u"");
    }
    case TTM_DELTOOLW:
    case TTM_DELTOOLA: {
        // The first fields of both records are the same.
        const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
        if (ti && (ti->uFlags & TTF_IDISHWND))
            DeleteTool(hwnd, reinterpret_cast<HWND>(ti->uId));
        return 0;
    }
    case TTM_GETTOOLCOUNT: return LRESULT(T().tools[hwnd].size());
    case TTM_ACTIVATE:
        T().active[hwnd] = wParam != 0;
        if (!wParam)
            Hide();
        return 0;
    case TTM_POP: Hide(); return 0;
    case WM_DESTROY: {
        for (const Tool& t : T().tools[hwnd])
            if (T().shownTool == t.window)
                Hide();
        T().tools.erase(hwnd);
        T().active.erase(hwnd);
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void TooltipMouse(POINT screen, UINT message)
{
    std::lock_guard<std::recursive_mutex> hold(G().lock);
    if (message != WM_MOUSEMOVE) {
        if (T().shownTool)
            Hide();
        return;
    }
    // The innermost window under the pointer that is a tool, or that lies inside one.
    const Tool* found = nullptr;
    Window* top = nullptr;
    Window* hit = HitTest(screen);
    if (hit) {
        Window* t = TopLevel(hit);
        RECT in = FrameInsets(t);
        hit = Under(t, POINT{screen.x - t->rect.left - in.left, screen.y - t->rect.top - in.top});
    }
    for (Window* w = hit; w && !found; w = (w->style & WS_CHILD) ? w->parent : nullptr) {
        for (auto& [tip, tools] : T().tools) {
            if (!T().active[tip] || !FromHandle(tip))
                continue;
            for (const Tool& t : tools)
                if (t.window == w->handle) {
                    found = &t;
                    top = TopLevel(w);
                }
        }
        if (w->style & WS_DISABLED)
            break;  // a disabled control shows no tip, and hides those of the windows behind it
    }
    Window* tool = found ? FromHandle(found->window) : nullptr;
    if (!tool || (tool->style & WS_DISABLED) || !IsWindowVisible(found->window) || found->text.empty()) {
        if (T().shownTool)
            Hide();
        return;
    }
    if (T().shownTool == found->window)
        return;  // it stays where it came up
    Hide();
    T().shownTop = top->handle;
    T().shownTool = found->window;
    T().shownText = found->text;
    T().shownAt = screen;
    Redraw(top->handle);
}

std::u16string ShownTooltipText()
{
    std::lock_guard<std::recursive_mutex> hold(G().lock);
    return T().shownText;
}

void DrawTooltip(cairo_t* cr, Window* top)
{
    std::lock_guard<std::recursive_mutex> hold(G().lock);
    if (T().shownTop != top->handle || T().shownText.empty() || !FromHandle(T().shownTool))
        return;
    LOGFONTW font = hxt::gdi::DefaultGuiFont();
    SIZE text = hxt::gdi::TextSize(font, T().shownText);
    const LONG width = text.cx + 8, height = hxt::gdi::FontHeight(font) + 4;
    const LONG topWidth = top->rect.right - top->rect.left, topHeight = top->rect.bottom - top->rect.top;
    // Below the pointer, kept inside the window.
    LONG x = std::clamp<LONG>(T().shownAt.x - top->rect.left, 0, std::max<LONG>(0, topWidth - width));
    LONG y = T().shownAt.y - top->rect.top + 20;
    if (y + height > topHeight)
        y = std::max<LONG>(0, T().shownAt.y - top->rect.top - height - 4);
    RECT box{x, y, x + width, y + height};
    draw::Fill(cr, box, RGB(255, 255, 225));
    draw::Frame(cr, box, RGB(0, 0, 0));
    draw::Text(cr, font, RECT{box.left + 4, box.top + 2, box.right - 2, box.bottom - 2}, T().shownText, RGB(0, 0, 0),
               DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace hxt::user
