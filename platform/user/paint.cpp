// Painting: every top-level window with its children drawn with cairo through the window
// procedures' WM_ERASEBKGND and WM_PAINT, the frames and captions of top-level windows, window
// contexts, and the drawing helpers the controls share.
#include <cairo.h>

#include <algorithm>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"

namespace hxt::user {

namespace {

// Paints windows with cairo: each top-level window is rendered into an offscreen image by walking
// its visible tree, drawing the frame, then sending WM_ERASEBKGND and WM_PAINT with a temporary DC
// held in the window's paintDc, then painting its children at their offsets. The latest image of
// each top-level window is kept in Backings, where GetDC draws onto it and DropBacking discards
// it. ControlDefault lets controls paint through a Painter callback, and the draw helpers give
// fills, frames, 3D edges, focus rectangles, mnemonic text layout and the control colours parents
// choose through WM_CTLCOLOR messages.
std::map<HWND, cairo_surface_t*>& Backings()
{
    static auto* m = new std::map<HWND, cairo_surface_t*>;
    return *m;
}

// Draws the non-client part at ox, oy: for a top-level window the border, caption, title and
// caption boxes, and for a child only a one-pixel or sunken border; zero left inset means no frame
// at all.
void PaintFrame(Window* w, cairo_t* cr, int ox, int oy)
{
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    RECT in = FrameInsets(w);
    if (!(w->style & WS_CHILD)) {
        if (in.left == 0)
            return;
        draw::Fill(cr, RECT{ox, oy, ox + width, oy + height}, GetSysColor(COLOR_ACTIVEBORDER));
        draw::Frame(cr, RECT{ox, oy, ox + width, oy + height}, GetSysColor(COLOR_WINDOWFRAME));
        // A caption is drawn only when the top inset exceeds the border width.
        if (in.top > in.left) {
            RECT cap{ox + in.left, oy + in.left, ox + width - in.right, oy + in.top};
            // The caption shows as active for the active window and for the dialog on top of the
            // modal stack, otherwise in a fixed grey.
            bool active = G().active == w->handle || (!G().modalStack.empty() && G().modalStack.back() == w->handle);
            draw::Fill(cr, cap, active ? GetSysColor(COLOR_ACTIVECAPTION) : RGB(120, 130, 145));
            LOGFONTW f = hxt::gdi::DefaultGuiFont();
            f.lfWeight = FW_BOLD;
            f.lfHeight = -12;
            const bool minimise = (w->style & WS_SYSMENU) && (w->style & WS_MINIMIZEBOX);
            // Room is kept at the right of the title for the close box, 24 pixels, or 44 with the
            // minimise box too.
            RECT textBox{cap.left + 6, cap.top, cap.right - (minimise ? 44 : 24), cap.bottom};
            draw::Text(cr, f, textBox, w->text, GetSysColor(COLOR_CAPTIONTEXT), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            if (minimise) {
                // The minimise box, left of the close box: a bar at its foot.
                RECT m{cap.right - 40, cap.top + 3, cap.right - 24, cap.bottom - 3};
                draw::Raised(cr, m, false);
                draw::Fill(cr, RECT{m.left + 4, m.bottom - 6, m.right - 5, m.bottom - 4}, RGB(0, 0, 0));
            }
            if (w->style & WS_SYSMENU) {
                // The close box.
                RECT x{cap.right - 19, cap.top + 3, cap.right - 3, cap.bottom - 3};
                draw::Raised(cr, x, false);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 1.5);
                cairo_move_to(cr, x.left + 4, x.top + 4);
                cairo_line_to(cr, x.right - 4, x.bottom - 4);
                cairo_move_to(cr, x.right - 4, x.top + 4);
                cairo_line_to(cr, x.left + 4, x.bottom - 4);
                cairo_stroke(cr);
            }
        }
        return;
    }
    if (in.left == 0)
        return;
    RECT r{ox, oy, ox + width, oy + height};
    if (w->exStyle & WS_EX_CLIENTEDGE)
        draw::Sunken(cr, r);
    else
        draw::Frame(cr, r, GetSysColor(COLOR_WINDOWFRAME));
}

}  // namespace

void PaintTree(Window* w, cairo_t* cr, int ox, int oy)
{
    // Hidden and dead windows are skipped together with their whole subtree.
    if (!(w->style & WS_VISIBLE) || w->dead)
        return;
    PaintFrame(w, cr, ox, oy);
    RECT in = FrameInsets(w);
    RECT client = ClientRectOf(w);
    int cx = ox + in.left, cy = oy + in.top;
    cairo_save(cr);
    // Clips to the client area so neither the window's paint nor its children can draw over the
    // frame.
    cairo_rectangle(cr, cx, cy, client.right, client.bottom);
    cairo_clip(cr);
    RECT bounds{cx, cy, cx + client.right, cy + client.bottom};
    HDC dc = hxt::gdi::MakeCairoDC(cr, bounds, w->handle);
    HWND h = w->handle;
    HDC saved = w->paintDc;
    // The DC is left in paintDc while the messages run, and the previous value is put back after,
    // so nested painting finds the right DC.
    w->paintDc = dc;
    SendMessageW(h, WM_ERASEBKGND, WPARAM(dc), 0);
    // Each step checks the handle again because the window can be destroyed by its own erase or
    // paint handling.
    if (FromHandle(h))
        SendMessageW(h, WM_PAINT, 0, 0);
    if (Window* still = FromHandle(h))
        still->paintDc = saved;
    hxt::gdi::FreeDC(dc);
    if (FromHandle(h)) {
        // Children are copied first, since painting may add or remove children; each child is
        // drawn at its rect offset within this client area.
        std::vector<Window*> kids = w->children;
        for (Window* c : kids)
            if (FromHandle(c->handle) && (c->style & WS_CHILD))
                PaintTree(c, cr, cx + c->rect.left, cy + c->rect.top);
    }
    cairo_restore(cr);
}

// Renders a top-level window to a new image on white and stores it as that window's backing; the
// caller gets its own reference and must destroy it.
cairo_surface_t* RenderTop(Window* top)
{
    int width = std::max<LONG>(1, top->rect.right - top->rect.left);
    int height = std::max<LONG>(1, top->rect.bottom - top->rect.top);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    DWORD style = top->style;
    // The window's other style changes made while painting are kept; only the visible bit is
    // restored afterwards, and only if the window still exists.
    top->style |= WS_VISIBLE;  // a picture of a hidden window shows what it would look like
    PaintTree(top, cr, 0, 0);
    if (FromHandle(top->handle))
        top->style = (top->style & ~WS_VISIBLE) | (style & WS_VISIBLE);
    // The tooltip and drag image are drawn over the window tree, after it.
    DrawTooltip(cr, top);
    DrawDragImage(cr, top);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    auto& b = Backings();
    auto it = b.find(top->handle);
    // The backing holds one reference per window; the old image is released before the new one is
    // stored.
    if (it != b.end())
        cairo_surface_destroy(it->second);
    b[top->handle] = cairo_surface_reference(s);
    top->dirty = false;
    return s;
}

// Releases and forgets a top-level window's backing; an unknown handle does nothing.
void DropBacking(HWND top)
{
    auto& b = Backings();
    auto it = b.find(top);
    if (it != b.end()) {
        cairo_surface_destroy(it->second);
        b.erase(it);
    }
}

LRESULT ControlDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const Painter& paint)
{
    Window* w = FromHandle(hwnd);
    switch (message) {
    // Focus changes repaint the control so its focus state is redrawn.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (w)
            Invalidate(w);
        return 0;
    // Returns 1 so the background is treated as erased and left to the painter.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        cairo_t* cr = w ? draw::Begin(dc) : nullptr;
        // The painter gets the client rectangle, whose left and top are 0 as ClientRectOf is used
        // here.
        if (cr)
            paint(cr, dc, ClientRectOf(w));
        draw::End(cr);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

namespace draw {

void Fill(cairo_t* cr, const RECT& r, COLORREF c)
{
    hxt::gdi::SetColor(cr, c);
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr);
}

void Frame(cairo_t* cr, const RECT& r, COLORREF c)
{
    hxt::gdi::SetColor(cr, c);
    cairo_set_line_width(cr, 1);
    // The 0.5 offsets and one-pixel inset put the one-pixel line on pixel centres inside r.
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left - 1, r.bottom - r.top - 1);
    cairo_stroke(cr);
}

// Draws the top and left sides in one colour and the bottom and right sides in another, on
// half-pixel centres so each line covers one pixel.
static void Edges(cairo_t* cr, const RECT& r, COLORREF topLeft, COLORREF bottomRight)
{
    cairo_set_line_width(cr, 1);
    hxt::gdi::SetColor(cr, topLeft);
    cairo_move_to(cr, r.left + 0.5, r.bottom - 1);
    cairo_line_to(cr, r.left + 0.5, r.top + 0.5);
    cairo_line_to(cr, r.right - 1, r.top + 0.5);
    cairo_stroke(cr);
    hxt::gdi::SetColor(cr, bottomRight);
    cairo_move_to(cr, r.right - 0.5, r.top);
    cairo_line_to(cr, r.right - 0.5, r.bottom - 0.5);
    cairo_line_to(cr, r.left, r.bottom - 0.5);
    cairo_stroke(cr);
}

// Two nested edge pairs, dark outside on the top-left, give a two-pixel sunken look.
void Sunken(cairo_t* cr, const RECT& r)
{
    Edges(cr, r, GetSysColor(COLOR_BTNSHADOW), RGB(255, 255, 255));
    RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    Edges(cr, in, RGB(100, 100, 100), RGB(220, 220, 220));
}

// Pressed uses a darker fill and a single inverted edge; unpressed has a light outer and shadow
// inner edge.
void Raised(cairo_t* cr, const RECT& r, bool pressed)
{
    Fill(cr, r, pressed ? RGB(210, 210, 210) : RGB(245, 245, 245));
    if (pressed) {
        Edges(cr, r, RGB(100, 100, 100), RGB(255, 255, 255));
    } else {
        Edges(cr, r, RGB(255, 255, 255), RGB(100, 100, 100));
        RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        Edges(cr, in, RGB(245, 245, 245), GetSysColor(COLOR_BTNSHADOW));
    }
}

// Two frames one pixel apart, shadow then white, give an etched line.
void Etched(cairo_t* cr, const RECT& r)
{
    Frame(cr, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_BTNSHADOW));
    Frame(cr, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, RGB(255, 255, 255));
}

void FocusRect(cairo_t* cr, const RECT& r)
{
    static const double dash[] = {1, 1};
    // The dash pattern is set between save and restore so it does not stay on the context for
    // later strokes.
    cairo_save(cr);
    cairo_set_dash(cr, dash, 2, 0);
    Frame(cr, r, RGB(0, 0, 0));
    cairo_restore(cr);
}

// Removes mnemonic ampersands; && becomes a single &, and underline gets the stripped-text index
// of the first mnemonic character or -1. E.g. &&Save &As gives &Save As with underline 6. A
// trailing & is kept as text.
std::u16string StripPrefix(const std::u16string& text, int* underline)
{
    std::u16string out;
    if (underline)
        *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            if (text[i + 1] == u'&') {
                out += u'&';
                ++i;
                continue;
            }
            if (underline && *underline < 0)
                *underline = int(out.size());
            continue;
        }
        out += text[i];
    }
    return out;
}

SIZE Text(cairo_t* cr, const LOGFONTW& font, const RECT& box, const std::u16string& raw, COLORREF color, UINT format)
{
    int underline = -1;
    std::u16string text = (format & DT_NOPREFIX) ? raw : StripPrefix(raw, &underline);
    // Lines: explicit breaks, then word wrap.
    std::vector<std::u16string> lines;
    std::u16string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        // DT_SINGLELINE keeps line breaks in the text; otherwise \r\n, \r and \n each end a line,
        // and tabs always draw as a space.
        if (!(format & DT_SINGLELINE) && (text[i] == u'\n' || text[i] == u'\r')) {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.push_back(cur);
            cur.clear();
            continue;
        }
        cur += text[i] == u'\t' ? u' ' : text[i];
    }
    lines.push_back(cur);
    LONG width = box.right - box.left;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        std::vector<std::u16string> wrapped;
        // As an edit control shows it, a word wider than the box is broken where it reaches
        // the edge; otherwise it stands on a line of its own.
        auto push = [&](std::u16string line) {
            while ((format & DT_EDITCONTROL) && line.size() > 1 && hxt::gdi::TextSize(font, line).cx > width) {
                size_t fit = 1;
                while (fit + 1 < line.size() && hxt::gdi::TextSize(font, line.substr(0, fit + 1)).cx <= width)
                    ++fit;
                wrapped.push_back(line.substr(0, fit));
                line.erase(0, fit);
            }
            wrapped.push_back(line);
        };
        for (const auto& p : lines) {
            std::u16string line;
            size_t i = 0;
            if (p.empty())
                wrapped.push_back(u"");
            // Words are joined with single spaces while the line still fits the box width; e.g. in
            // a 100-wide box with "a" measuring 60 and "a b" 110, b starts a new line.
            while (i < p.size()) {
                size_t j = p.find(u' ', i);
                std::u16string word = p.substr(i, j == std::u16string::npos ? std::u16string::npos : j - i);
                std::u16string trial = line.empty() ? word : line + u" " + word;
                if (!line.empty() && hxt::gdi::TextSize(font, trial).cx > width) {
                    push(line);
                    line = word;
                } else {
                    line = trial;
                }
                i = j == std::u16string::npos ? p.size() : j + 1;
            }
            if (!line.empty())
                push(line);
        }
        lines = wrapped;
    }
    LONG lh = hxt::gdi::FontHeight(font), ascent = hxt::gdi::FontAscent(font);
    // Lines have a fixed height from the font; DT_VCENTER and DT_BOTTOM place the whole block
    // inside box, and the result is the widest line by the block height.
    LONG total = lh * LONG(lines.size());
    LONG y = box.top;
    if (format & DT_VCENTER)
        y = box.top + (box.bottom - box.top - total) / 2;
    else if (format & DT_BOTTOM)
        y = box.bottom - total;
    LONG maxw = 0;
    size_t done = 0;
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_clip(cr);
    for (const auto& l : lines) {
        LONG w = hxt::gdi::TextSize(font, l).cx;
        maxw = std::max(maxw, w);
        LONG x = box.left;
        if (format & DT_CENTER)
            x = box.left + (width - w) / 2;
        else if (format & DT_RIGHT)
            x = box.right - w;
        hxt::gdi::DrawTextAt(cr, font, x, y + ascent, l, color);
        // The underline is drawn under the mnemonic character once the running character count
        // reaches the line that holds it.
        if (underline >= 0 && size_t(underline) >= done && size_t(underline) < done + l.size()) {
            LONG ux = x + hxt::gdi::TextSize(font, l.substr(0, size_t(underline) - done)).cx;
            LONG uw = hxt::gdi::TextSize(font, l.substr(size_t(underline) - done, 1)).cx;
            Fill(cr, RECT{ux, y + ascent + 1, ux + uw, y + ascent + 2}, color);
        }
        done += l.size();
        y += lh;
    }
    cairo_restore(cr);
    return SIZE{maxw, total};
}

// Gives the cairo context behind an HDC; null means the DC cannot be drawn on.
cairo_t* Begin(HDC dc) { return hxt::gdi::Begin(hxt::gdi::DcOf(dc)); }
// Ends a Begin by restoring the saved cairo state; a null context, as a failed Begin gives, is
// ignored.
void End(cairo_t* cr)
{
    if (cr)
        cairo_restore(cr);
}

COLORREF BrushColor(HBRUSH brush, COLORREF fallback)
{
    // Handles 1 to 31 are system-colour brushes, the colour index plus one; e.g. handle 6 gives
    // GetSysColor(5).
    if (reinterpret_cast<uintptr_t>(brush) <= 31 && brush)
        return GetSysColor(int(reinterpret_cast<uintptr_t>(brush) - 1));
    hxt::gdi::GdiObject* b = hxt::gdi::Obj(brush, hxt::gdi::ObjType::Brush);
    // A null brush or an unknown handle gives the fallback colour.
    return b && b->style != BS_NULL ? b->color : fallback;
}

ControlColors ColorsFor(Window* w, UINT message, HDC dc)
{
    // Default colours are window text on the button face, with edit and list boxes on the window
    // colour; a window with no parent keeps them.
    ControlColors c{GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_BTNFACE), true};
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX)
        c.back = GetSysColor(COLOR_WINDOW);
    if (!w->parent)
        return c;
    // The parent's WM_CTLCOLOR answer may set text and background colours on the DC, so defaults
    // are put on first and the old colours are restored afterwards.
    COLORREF oldText = SetTextColor(dc, c.text);
    COLORREF oldBack = SetBkColor(dc, c.back);
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(w->parent->handle, message, WPARAM(dc), LPARAM(w->handle)));
    c.text = GetTextColor(dc);
    hxt::gdi::GdiObject* b = hxt::gdi::Obj(brush, hxt::gdi::ObjType::Brush);
    // A null-style brush means the control leaves its background unfilled; any other answer gives
    // its colour, or the background colour the parent set when the brush is not a known one.
    if (b && b->style == BS_NULL)
        c.fill = false;
    else
        c.back = BrushColor(brush, GetBkColor(dc));
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
    return c;
}

}  // namespace draw

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

HDC GetDC(HWND window)
{
    // A non-null handle that fails Check gives no DC; a null handle gives a display DC.
    Window* w = window ? Check(window) : nullptr;
    if (window && !w)
        return nullptr;
    if (!w)
        return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    Window* top = TopLevel(w);
    auto& b = Backings();
    // The first request for a window renders its top-level image; the reference RenderTop returns
    // is dropped because the backing keeps its own.
    if (!b.count(top->handle))
        cairo_surface_destroy(RenderTop(top));
    cairo_t* cr = cairo_create(b[top->handle]);
    POINT o = ClientOriginInTop(w);
    RECT c = ClientRectOf(w);
    // The DC draws onto the stored backing, bounded to the window's client area inside its
    // top-level window, and owns the cairo context created here.
    HDC dc = hxt::gdi::MakeCairoDC(cr, RECT{o.x, o.y, o.x + c.right, o.y + c.bottom}, window);
    hxt::gdi::DcOf(dc)->ownsCairo = true;
    return dc;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    cairo_t* cr = draw::Begin(dc);
    if (!cr || !rect)
        return FALSE;
    draw::FocusRect(cr, *rect);
    draw::End(cr);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    cairo_surface_t* s = hxt::gdi::SurfaceOf(icon);
    cairo_t* cr = draw::Begin(dc);
    // End is still called when only the icon is missing, so the context from Begin is restored.
    if (!cr || !s) {
        draw::End(cr);
        return FALSE;
    }
    cairo_set_source_surface(cr, s, x, y);
    cairo_paint(cr);
    draw::End(cr);
    return TRUE;
}

}  // extern "C"
