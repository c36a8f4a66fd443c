// Buttons, statics and edits, and the registration of the system's window classes.
#include <cairo.h>

#include <algorithm>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"
#include "win/kernel.h"

namespace hxt::user {

namespace {

// The low bits of the style under BS_TYPEMASK pick the button kind, and every kind test below
// compares against this value.
UINT ButtonType(Window* w) { return w->style & BS_TYPEMASK; }

// The manual and automatic check boxes, in their two-state and three-state forms. With the radio
// kinds, these are the only kinds whose check state BM_GETCHECK and BM_SETCHECK use.
bool IsCheck(UINT t)
{
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Every click goes through here, whether from a mouse release inside the button, Space, or
// BM_CLICK. Automatic kinds advance their own state first; manual check boxes and radio buttons
// keep their state for the parent to set. Then the button repaints and the parent is told.
void ClickButton(Window* w)
{
    HWND h = w->handle;
    ControlData& c = Ctl(w);
    switch (ButtonType(w)) {
    case BS_AUTOCHECKBOX: c.check = c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    // The three states cycle in order: unchecked (0) to checked (1) to indeterminate (2), and (2 +
    // 1) % 3 brings it back to 0.
    case BS_AUTO3STATE: c.check = (c.check + 1) % 3; break;
    case BS_AUTORADIOBUTTON: {
        c.check = BST_CHECKED;
        // The other automatic radio buttons of the group are cleared.
        if (w->parent) {
            auto& s = w->parent->children;
            // The group runs back to the nearest earlier sibling with WS_GROUP, or to the first
            // child, and forward to just before the next sibling with WS_GROUP.
            size_t i = size_t(std::find(s.begin(), s.end(), w) - s.begin());
            size_t start = i;
            // For example, with siblings A (WS_GROUP), B, C, D (WS_GROUP) and the click on C,
            // start walks from 2 down to 0 and stops at A. The loop then clears A and B and stops
            // at D.
            while (start > 0 && !(s[start]->style & WS_GROUP))
                --start;
            for (size_t k = start; k < s.size(); ++k) {
                if (k > start && (s[k]->style & WS_GROUP))
                    break;
                // Only automatic radio buttons of the Button class are cleared; manual radios and
                // other controls in the group keep their state.
                if (s[k] != w && SameText(s[k]->cls->name, u"Button") && ButtonType(s[k]) == BS_AUTORADIOBUTTON)
                    Ctl(s[k]).check = BST_UNCHECKED, Invalidate(s[k]);
            }
        }
        break;
    }
    default: break;
    }
    Invalidate(w);
    // BN_CLICKED is sent only while the saved handle still resolves to a window.
    if (FromHandle(h))
        NotifyCommand(w, BN_CLICKED);
}

// Draws one of four looks chosen by the button kind: owner-drawn (handed to the parent), group
// box, check box or radio button with its text, and push button. cr is taken by reference so the
// owner-draw path can end it and hand back null.
void PaintButton(Window* w, cairo_t*& cr, HDC dc, const RECT& r)
{
    ControlData& c = Ctl(w);
    LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    bool enabled = !(w->style & WS_DISABLED);
    bool focused = G().focus == w->handle;
    COLORREF textColor = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    UINT type = ButtonType(w);
    // Owner-drawn buttons draw nothing here. The cairo drawing is ended and the caller's pointer
    // cleared before the parent paints into dc through WM_DRAWITEM.
    if (type == BS_OWNERDRAW) {
        // itemState has ODS_SELECTED while pressed, ODS_FOCUS while focused and ODS_DISABLED under
        // WS_DISABLED.
        DRAWITEMSTRUCT di{ODT_BUTTON, UINT(w->id), 0, ODA_DRAWENTIRE,
                          UINT((c.pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED)),
                          w->handle, dc, r, 0};
        draw::End(cr);
        cr = nullptr;
        if (w->parent)
            SendMessageW(w->parent->handle, WM_DRAWITEM, WPARAM(w->id), LPARAM(&di));
        return;
    }
    if (type == BS_GROUPBOX) {
        draw::ControlColors cc = draw::ColorsFor(w, WM_CTLCOLORSTATIC, dc);
        // The etched frame starts half a font height down, so its top line runs through the
        // caption's middle; a 16-pixel font puts the frame top at 8.
        LONG h = hxt::gdi::FontHeight(font);
        draw::Etched(cr, RECT{0, h / 2, r.right, r.bottom});
        // The caption is measured without its prefix marks, since those are not drawn.
        std::u16string text = draw::StripPrefix(w->text, nullptr);
        if (!text.empty()) {
            SIZE s = hxt::gdi::TextSize(font, text);
            // The background fill from x 6 to 10 + width erases the frame line under the caption,
            // leaving 2 pixels each side of text drawn at x 8.
            draw::Fill(cr, RECT{6, 0, 10 + s.cx, h}, cc.back);
            draw::Text(cr, font, RECT{8, 0, r.right - 4, h}, w->text, enabled ? cc.text : textColor, DT_SINGLELINE);
        }
        return;
    }
    // Check boxes and radio buttons with BS_PUSHLIKE skip this branch and are drawn as push
    // buttons below.
    if ((IsCheck(type) || IsRadio(type)) && !(w->style & BS_PUSHLIKE)) {
        draw::ControlColors cc = draw::ColorsFor(w, WM_CTLCOLORBTN, dc);
        if (cc.fill)
            draw::Fill(cr, r, cc.back);
        int box = 13;
        bool left = w->style & BS_LEFTTEXT;
        // A 13-pixel box, centred vertically, sits 1 pixel from the left edge, or from the right
        // with BS_LEFTTEXT. In a 100x20 client that is (1,3)-(14,16), or (86,3)-(99,16) with
        // BS_LEFTTEXT.
        int bx = left ? r.right - box - 1 : 1, by = (r.bottom - box) / 2;
        RECT b{bx, by, bx + box, by + box};
        if (IsRadio(type)) {
            // A radius of box/2 - 0.5 (6 pixels) keeps the 1-pixel outline inside the 13-pixel
            // square.
            cairo_arc(cr, bx + box / 2.0, by + box / 2.0, box / 2.0 - 0.5, 0, 2 * 3.14159265);
            hxt::gdi::SetColor(cr, c.pushed ? RGB(220, 220, 220) : RGB(255, 255, 255));
            cairo_fill_preserve(cr);
            hxt::gdi::SetColor(cr, RGB(90, 90, 90));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // A checked radio button gets a solid dot of radius 3 at the circle's centre.
            if (c.check == BST_CHECKED) {
                cairo_arc(cr, bx + box / 2.0, by + box / 2.0, 3, 0, 2 * 3.14159265);
                hxt::gdi::SetColor(cr, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
                cairo_fill(cr);
            }
        } else {
            // The square is gray while pressed or disabled, and white otherwise.
            draw::Fill(cr, b, c.pushed || !enabled ? RGB(220, 220, 220) : RGB(255, 255, 255));
            draw::Frame(cr, b, RGB(90, 90, 90));
            if (c.check == BST_CHECKED) {
                hxt::gdi::SetColor(cr, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
                cairo_set_line_width(cr, 2);
                // The tick is two joined strokes, 2 pixels wide, kept inside the box.
                cairo_move_to(cr, bx + 3, by + 6.5);
                cairo_line_to(cr, bx + 5.5, by + 9.5);
                cairo_line_to(cr, bx + 10, by + 3.5);
                cairo_stroke(cr);
            } else if (c.check == BST_INDETERMINATE) {
                draw::Fill(cr, RECT{bx + 3, by + 3, bx + box - 3, by + box - 3}, GetSysColor(COLOR_GRAYTEXT));
            }
        }
        // The text goes left of the box with a 4-pixel gap under BS_LEFTTEXT; otherwise it starts
        // 5 pixels right of the box. With the box at x 1, that start is x 19.
        RECT t = left ? RECT{0, 0, bx - 4, r.bottom} : RECT{bx + box + 5, 0, r.right, r.bottom};
        // draw::Text returns the drawn text's size, which the focus rectangle uses.
        SIZE s = draw::Text(cr, font, t, w->text, enabled ? cc.text : textColor,
                            DT_VCENTER | DT_WORDBREAK | (left ? DT_RIGHT : 0));
        if (focused) {
            // The focus rectangle hugs the measured text: it is centred as DT_VCENTER centres it,
            // 2 pixels wider and 1 pixel taller on each side, and cut at the client's right edge.
            LONG top = (r.bottom - s.cy) / 2;
            draw::FocusRect(cr, RECT{t.left - 2, top - 1, std::min<LONG>(t.left + s.cx + 2, r.right), top + s.cy + 1});
        }
        return;
    }
    // Push buttons (push-like check boxes and radio buttons stay down while checked). The
    // parent hears of the paint first and may change the button's image.
    draw::ColorsFor(w, WM_CTLCOLORBTN, dc);
    bool isDefault = type == BS_DEFPUSHBUTTON;
    // A push button looks down while pressed, and a push-like check box or radio button also while
    // checked.
    bool down = c.pushed || ((w->style & BS_PUSHLIKE) && c.check == BST_CHECKED);
    draw::Raised(cr, r, down);
    // The default button and the focused button both get a black outer frame.
    if (isDefault || focused)
        draw::Frame(cr, r, RGB(0, 0, 0));
    // While down, the content moves 1 pixel right and down, so it appears pressed in.
    int shift = down ? 1 : 0;
    // An image replaces the caption only with BS_BITMAP or BS_ICON and an image set. It is
    // centred; if the handle gives no surface, neither image nor caption is drawn.
    if ((w->style & (BS_BITMAP | BS_ICON)) && c.image) {
        if (cairo_surface_t* s = hxt::gdi::SurfaceOf(c.image)) {
            int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
            cairo_set_source_surface(cr, s, (r.right - iw) / 2 + shift, (r.bottom - ih) / 2 + shift);
            cairo_paint(cr);
        }
    } else {
        // The caption box is inset 4 pixels left and right and takes the same 1-pixel shift as an
        // image.
        RECT t{4 + shift, shift, r.right - 4 + shift, r.bottom + shift};
        draw::Text(cr, font, t, w->text, textColor, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (focused)
        draw::FocusRect(cr, RECT{4, 4, r.right - 4, r.bottom - 4});
}

}  // namespace

// A press is tracked by two flags: pressArmed (the mouse went down here and the button holds
// capture) and pushed (draw it down). A click happens only when the button is released inside it.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    UINT type = ButtonType(w);
    switch (message) {
    // Tells the dialog code what kind of control this is: group boxes count as statics, and
    // default or non-default push buttons are marked so the dialog can move the default role.
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadio(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    // A double click is taken as another press. The class has CS_DBLCLKS, so a fast second press
    // arrives as WM_LBUTTONDBLCLK and would otherwise be lost. Group boxes ignore presses.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        SetFocus(hwnd);
        SetCapture(hwnd);
        c.pushed = c.pressArmed = true;
        Invalidate(w);
        return 0;
    case WM_MOUSEMOVE:
        // While armed, pushed follows the pointer, so dragging out raises the button and dragging
        // back in presses it again.
        if (c.pressArmed) {
            RECT r = ClientRectOf(w);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            c.pushed = PtInRect(&r, p);
            Invalidate(w);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!c.pressArmed)
            return 0;
        // The flags are cleared before ClickButton, so the repaint the click asks for shows the
        // button up. A release outside clicks nothing.
        c.pressArmed = false;
        c.pushed = false;
        ReleaseCapture();
        RECT r = ClientRectOf(w);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (PtInRect(&r, p))
            ClickButton(w);
        return 0;
    }
    case WM_KEYDOWN:
        // Space clicks at once on key down; other keys get the default handling.
        if (wParam == VK_SPACE && type != BS_GROUPBOX) {
            ClickButton(w);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case BM_CLICK:
        // BM_CLICK does nothing while the window is disabled.
        if (IsWindowEnabled(hwnd))
            ClickButton(w);
        return 0;
    // Kinds with no check state always report 0, BST_UNCHECKED.
    case BM_GETCHECK: return IsCheck(type) || IsRadio(type) ? c.check : 0;
    case BM_SETCHECK:
        if (IsCheck(type) || IsRadio(type)) {
            // Only the low two bits are kept, and indeterminate becomes checked on two-state
            // kinds; for example, wParam 2 sent to a BS_CHECKBOX stores 1.
            c.check = UINT(wParam) & 3;
            if (c.check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
                c.check = BST_CHECKED;
            Invalidate(w);
        }
        return 0;
    // The check state fills the low bits, with BST_PUSHED and BST_FOCUS added on top.
    case BM_GETSTATE: return LRESULT(c.check | (c.pushed ? BST_PUSHED : 0) | (G().focus == hwnd ? BST_FOCUS : 0));
    case BM_SETSTATE: c.pushed = wParam != 0; Invalidate(w); return 0;
    // Only the low 16 bits, the button-specific part, are replaced; the window style bits in the
    // high word stay.
    case BM_SETSTYLE: w->style = (w->style & ~0xFFFFu) | DWORD(wParam & 0xFFFF); Invalidate(w); return 0;
    case BM_GETIMAGE: return LRESULT(c.image);
    case BM_SETIMAGE: {
        // The previous handle goes back to the caller; imageType records what wParam said the
        // handle is.
        HANDLE old = c.image;
        c.image = reinterpret_cast<HANDLE>(lParam);
        c.imageType = UINT(wParam);
        Invalidate(w);
        return LRESULT(old);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Focus changes repaint for the focus rectangle. BN_SETFOCUS and BN_KILLFOCUS are sent
        // only with BS_NOTIFY.
        Invalidate(w);
        if (w->style & BS_NOTIFY)
            NotifyCommand(w, message == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        // Losing focus in the middle of a press cancels it without a click and gives up the
        // capture.
        if (message == WM_KILLFOCUS && c.pressArmed) {
            c.pressArmed = c.pushed = false;
            ReleaseCapture();
        }
        return 0;
    case WM_ENABLE: Invalidate(w); return 0;
    default:
        // Everything else, painting included, goes to ControlDefault with this button's painter.
        return ControlDefault(hwnd, message, wParam, lParam,
                              [w](cairo_t*& cr, HDC dc, const RECT& client) { PaintButton(w, cr, dc, client); });
    }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    // The SS_TYPEMASK bits choose between owner-drawn, solid or framed rectangles, etched lines,
    // an image, and text.
    UINT kind = w->style & SS_TYPEMASK;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETIMAGE:
    case STM_SETICON: {
        HANDLE old = c.image;
        // STM_SETICON takes the icon from wParam and records IMAGE_ICON. STM_SETIMAGE takes the
        // type from wParam and the handle from lParam. Both return the previous handle.
        c.image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : LPARAM(lParam));
        c.imageType = message == STM_SETICON ? IMAGE_ICON : UINT(wParam);
        Invalidate(w);
        return LRESULT(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return LRESULT(c.image);
    case WM_LBUTTONDOWN:
        // STN_CLICKED goes to the parent only with SS_NOTIFY; the static takes no focus.
        if (w->style & SS_NOTIFY)
            NotifyCommand(w, STN_CLICKED);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        return r;
    }
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC dc, const RECT& r) {
            // The owner-draw hand-off works as for buttons, but itemState is always 0.
            if (kind == SS_OWNERDRAW) {
                draw::End(cr);
                cr = nullptr;
                DRAWITEMSTRUCT di{ODT_STATIC, UINT(w->id), 0, ODA_DRAWENTIRE, 0, hwnd, dc, r, 0};
                if (w->parent)
                    SendMessageW(w->parent->handle, WM_DRAWITEM, WPARAM(w->id), LPARAM(&di));
                return;
            }
            draw::ControlColors cc = draw::ColorsFor(w, WM_CTLCOLORSTATIC, dc);
            switch (kind) {
            case SS_BLACKRECT: draw::Fill(cr, r, RGB(0, 0, 0)); break;
            case SS_GRAYRECT: draw::Fill(cr, r, GetSysColor(COLOR_BTNSHADOW)); break;
            case SS_WHITERECT: draw::Fill(cr, r, RGB(255, 255, 255)); break;
            case SS_BLACKFRAME: draw::Frame(cr, r, RGB(0, 0, 0)); break;
            case SS_GRAYFRAME: draw::Frame(cr, r, GetSysColor(COLOR_BTNSHADOW)); break;
            case SS_WHITEFRAME: draw::Frame(cr, r, RGB(255, 255, 255)); break;
            // The etched lines are 2 pixels thick, along the top edge or the left edge.
            case SS_ETCHEDHORZ: draw::Etched(cr, RECT{0, 0, r.right, 2}); break;
            case SS_ETCHEDVERT: draw::Etched(cr, RECT{0, 0, 2, r.bottom}); break;
            case SS_ETCHEDFRAME: draw::Etched(cr, r); break;
            case SS_ICON:
            case SS_BITMAP: {
                if (cc.fill)
                    draw::Fill(cr, r, cc.back);
                if (cairo_surface_t* s = hxt::gdi::SurfaceOf(c.image)) {
                    int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
                    int x = 0, y = 0;
                    // An image is drawn at the top-left unless SS_CENTERIMAGE centres it; a 32x32
                    // icon in a 100x40 client lands at (34,4).
                    if (w->style & SS_CENTERIMAGE)
                        x = (r.right - iw) / 2, y = (r.bottom - ih) / 2;
                    cairo_set_source_surface(cr, s, x, y);
                    cairo_paint(cr);
                }
                break;
            }
            default: {
                if (cc.fill)
                    draw::Fill(cr, r, cc.back);
                // Text kinds default to left alignment and wrap at words, except SS_SIMPLE and
                // SS_LEFTNOWORDWRAP. For text, SS_CENTERIMAGE means one line centred vertically.
                UINT fmt = kind == SS_CENTER ? DT_CENTER : kind == SS_RIGHT ? DT_RIGHT : DT_LEFT;
                if (kind != SS_SIMPLE && kind != SS_LEFTNOWORDWRAP)
                    fmt |= DT_WORDBREAK;
                if (w->style & SS_NOPREFIX)
                    fmt |= DT_NOPREFIX;
                if (w->style & SS_CENTERIMAGE)
                    fmt |= DT_VCENTER | DT_SINGLELINE;
                COLORREF color = (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : cc.text;
                draw::Text(cr, hxt::gdi::FontOrDefault(FontOf(w)), r, w->text, color, fmt);
                break;
            }
            }
            // The sunken border is drawn last, over whatever the kind drew.
            if (w->style & SS_SUNKEN)
                draw::Sunken(cr, r);
        });
    }
}

// ---------------------------------------------------------------------------------------
// Edits.

namespace {

// Every change to an edit's text ends here: the edit is marked modified and repainted, then
// EN_UPDATE and EN_CHANGE go out. EN_CHANGE is sent only while the handle still resolves after
// EN_UPDATE.
void EditChanged(Window* w)
{
    Ctl(w).modified = true;
    Invalidate(w);
    HWND h = w->handle;
    NotifyCommand(w, EN_UPDATE);
    if (Window* still = FromHandle(h))
        NotifyCommand(still, EN_CHANGE);
}

void NormaliseSel(ControlData& c, size_t length)
{
    // Both ends are clamped into [0, length] before the text is indexed, since the text can be
    // shorter than when the selection was set.
    c.selStart = std::clamp(c.selStart, 0, int(length));
    c.selEnd = std::clamp(c.selEnd, 0, int(length));
}

// Replaces the span between the two selection ends with `in` and leaves the caret, with no
// selection, just after what went in. With checkLimit, the insert is cut to fit c.limit. It
// returns false only when the limit leaves nothing to insert.
bool ReplaceSelection(Window* w, const std::u16string& in, bool checkLimit)
{
    ControlData& c = Ctl(w);
    NormaliseSel(c, w->text.size());
    int a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
    std::u16string add = in;
    // The case change covers only ASCII letters, shifting each by 32.
    if (w->style & ES_UPPERCASE)
        for (auto& ch : add)
            if (ch >= u'a' && ch <= u'z')
                ch = char16_t(ch - 32);
    if (w->style & ES_LOWERCASE)
        for (auto& ch : add)
            if (ch >= u'A' && ch <= u'Z')
                ch = char16_t(ch + 32);
    // after is the text's length once the selection is gone; 10 units with 3..5 selected gives 8.
    size_t after = w->text.size() - size_t(b - a);
    // A first half typed (its second comes next) goes in only with room for both.
    const bool halfFirst = !add.empty() && add.back() >= 0xD800 && add.back() <= 0xDBFF;
    // For example, with limit 10, after 8 and "abc" typed, 11 > 10 makes room 2, so "ab" goes in
    // and EN_MAXTEXT is sent. A trailing high surrogate counts one more unit, so its low half is
    // sure to fit too.
    if (checkLimit && after + add.size() + (halfFirst ? 1 : 0) > c.limit) {
        size_t room = c.limit > after ? c.limit - after : 0;
        add.resize(std::min(add.size(), room));
        // Never half of a character that takes two units.
        if (!add.empty() && add.back() >= 0xD800 && add.back() <= 0xDBFF)
            add.pop_back();
        NotifyCommand(w, EN_MAXTEXT);
        if (add.empty()) {
            MessageBeep(0);
            return false;
        }
    }
    w->text.replace(size_t(a), size_t(b - a), add);
    c.selStart = c.selEnd = a + int(add.size());
    return true;
}

// The next tab stop right of x (pixels from the text's left edge).
LONG NextTabStop(const ControlData& c, LONG x)
{
    // The low word is the horizontal dialog base unit, and a dialog unit is a quarter of it; with
    // a unit of 8, 32 dialog units are 64 pixels.
    const LONG unit = LOWORD(GetDialogBaseUnits());
    auto px = [unit](int du) { return LONG(du) * unit / 4; };
    // With two or more stops, the first stop right of x is used; past the last stop, or with one
    // stop or none, the stops repeat evenly.
    if (c.tabStops.size() > 1)
        for (int stop : c.tabStops)
            if (px(stop) > x)
                return px(stop);
    // With no stops the spacing is 32 units, and with one stop it is that stop. max(1, ...) keeps
    // the division below from being by zero.
    const LONG every = std::max<LONG>(1, px(c.tabStops.size() == 1 ? c.tabStops[0] : 32));
    // The result is always strictly right of x; with stops every 64 pixels, x 70 gives 128, and so
    // does x 64.
    return (x / every + 1) * every;
}

// Lines of a multi-line edit whose text holds tabs: each part after a tab starts at the next stop.
// A part that runs past the right edge wraps at its blanks; its next lines start where the part
// began (under the tab stop), or at the left edge when no word fits from there.
void PaintTabbedLines(cairo_t* cr, const LOGFONTW& font, const ControlData& c, const RECT& r, const std::u16string& text,
                      COLORREF color)
{
    const LONG lh = hxt::gdi::FontHeight(font), ascent = hxt::gdi::FontAscent(font);
    const LONG right = r.right - 4;  // the text's room from its left edge (2 pixels each side)
    LONG y = 1;
    size_t at = 0;
    cairo_save(cr);
    // Drawing is clipped to the client, less 1 pixel at left and right, so long parts are cut at
    // the edge.
    cairo_rectangle(cr, 1, 0, r.right - 2, r.bottom);
    cairo_clip(cr);
    // Lines are drawn from y 1 down until one starts below the client; the loop ends after the
    // last line, which has no LF.
    while (at <= text.size() && y < r.bottom) {
        size_t end = text.find(u'\n', at);
        std::u16string line = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
        // The CR of a CR LF pair is dropped so it is not drawn.
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        LONG x = 0;
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find(u'\t', from);
            const std::u16string part = line.substr(from, tab == std::u16string::npos ? std::u16string::npos : tab - from);
            // indent keeps where this part began, since wrapped rows of the part go back there.
            const LONG indent = x;
            size_t word = 0;
            while (word < part.size()) {
                size_t next = part.find(u' ', word);
                // Each piece keeps its trailing blank; "ab cd" gives the pieces "ab " and "cd".
                next = next == std::u16string::npos ? part.size() : next + 1;
                std::u16string piece = part.substr(word, next - word);
                const LONG width = hxt::gdi::TextSize(font, piece).cx;
                // A new row starts only if the piece overflows and something of this part is
                // already on the row. A piece too wide even for a fresh row is drawn overflowing
                // instead of moving down again.
                if (x + width > right && x > indent) {
                    y += lh;
                    // The new row starts under the tab stop if the piece fits from there, else at
                    // the left edge; with right 200, indent 150 and a piece 80 wide, x becomes 0.
                    x = hxt::gdi::TextSize(font, piece).cx <= right - indent ? indent : 0;
                }
                hxt::gdi::DrawTextAt(cr, font, 2 + x, y + ascent, piece, color);
                x += width;
                word = next;
            }
            if (tab == std::u16string::npos)
                break;
            // A tab moves x to the next stop, and the text after it is drawn as the next part.
            x = NextTabStop(c, x);
            from = tab + 1;
        }
        y += lh;
        if (end == std::u16string::npos)
            break;
        at = end + 1;
    }
    cairo_restore(cr);
}

// ---- multi-line edits with scroll bars: the lines (CR dropped) shown from the first visible one

bool EditScrolls(Window* w) { return (w->style & ES_MULTILINE) && (w->style & (WS_VSCROLL | WS_HSCROLL)); }

// A row the edit shows: `length` characters of its text from `start` (no CR, no LF).
struct EditRow {
    size_t start, length;
};

// The text area (without the bars) and the strips of the bars that the style asks for.
struct EditAreas {
    RECT text, vbar, hbar;
};

// The bar strips are cut from the client's right and bottom. With both bars, the vertical strip
// stops above the horizontal one and the horizontal strip stops at the vertical one's left,
// leaving a corner square.
EditAreas EditAreasOf(Window* w)
{
    RECT r = ClientRectOf(w);
    EditAreas a{r, {}, {}};
    if (w->style & WS_VSCROLL) {
        a.vbar = RECT{r.right - kInnerBarWidth, 0, r.right, r.bottom - ((w->style & WS_HSCROLL) ? kInnerBarWidth : 0)};
        a.text.right = a.vbar.left;
    }
    if (w->style & WS_HSCROLL) {
        a.hbar = RECT{0, r.bottom - kInnerBarWidth, a.text.right, r.bottom};
        a.text.bottom = a.hbar.top;
    }
    return a;
}

// The rows of a multi-line edit with scroll bars: its lines, and without a horizontal bar or
// ES_AUTOHSCROLL each line wrapped at its blanks to the text area's width, a word wider than
// that broken where it reaches the edge.
std::vector<EditRow> EditRows(Window* w)
{
    const std::u16string& text = w->text;
    // Lines wrap only when there is neither a horizontal bar nor ES_AUTOHSCROLL.
    const bool wrap = !(w->style & (WS_HSCROLL | ES_AUTOHSCROLL));
    const LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    // room is the text area's width less the 2-pixel margin on each side, at least 1.
    const LONG room = std::max<LONG>(1, EditAreasOf(w).text.right - 4);
    auto width = [&](size_t from, size_t n) { return hxt::gdi::TextSize(font, text.substr(from, n)).cx; };
    std::vector<EditRow> rows;
    size_t at = 0;
    for (;;) {
        size_t lf = text.find(u'\n', at);
        size_t end = lf == std::u16string::npos ? text.size() : lf;
        // stop leaves out the CR of a CR LF ending.
        size_t stop = end > at && text[end - 1] == u'\r' ? end - 1 : end;
        size_t from = at;
        // A row is split off while the rest of the line is wider than room and longer than one
        // character.
        while (wrap && stop - from > 1 && width(from, stop - from) > room) {
            // The most characters that fit (at least one), then back to after a blank if any.
            size_t lo = 1, hi = stop - from - 1;
            while (lo < hi) {
                size_t mid = (lo + hi + 1) / 2;
                if (width(from, mid) <= room)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            size_t cut = lo;
            // The loop walks back from lo looking for a blank to cut at. If the character at the
            // cut is a blank, it stays on this row (k + 1); if the one before it is, the cut is at
            // k. With no blank, the word breaks at lo. "hello world" with 8 fitting cuts at 6,
            // giving "hello " and "world".
            for (size_t k = lo; k > 0; --k)
                if (text[from + k - 1] == u' ' || text[from + k] == u' ') {
                    cut = text[from + k] == u' ' ? k + 1 : k;
                    break;
                }
            rows.push_back({from, cut});
            from += cut;
        }
        // The rest of the line always gets a row, even an empty one, so text with n LFs gives at
        // least n + 1 rows.
        rows.push_back({from, stop - from});
        if (lf == std::u16string::npos)
            break;
        at = lf + 1;
    }
    return rows;
}

// The row that shows the position `pos` of the text.
int EditRowOf(const std::vector<EditRow>& rows, int pos)
{
    // The result is the last row whose start is at or before pos. With rows starting at 0, 6 and
    // 12, pos 6 gives row 1, so a caret at a wrap point shows at the start of the next row.
    int row = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        if (int(rows[i].start) <= pos)
            row = int(i);
    return row;
}

int EditRowsShown(Window* w)
{
    LONG lh = std::max<LONG>(1, hxt::gdi::FontHeight(hxt::gdi::FontOrDefault(FontOf(w))));
    // The rows shown are the text area's height, less a 1-pixel margin at top and bottom, divided
    // by the line height, at least 1. For example, 100 pixels with a 16-pixel font gives 98 / 16 =
    // 6.
    return std::max<int>(1, int((EditAreasOf(w).text.bottom - 2) / lh));
}

int EditLineCount(Window* w) { return int(EditRows(w).size()); }

void EditScrollTo(Window* w, int top)
{
    ControlData& c = Ctl(w);
    // The top row is clamped so the last page stays full; with 20 rows and 6 shown, top is at most
    // 14.
    c.top = std::clamp(top, 0, std::max(0, EditLineCount(w) - EditRowsShown(w)));
    Invalidate(w);
}

// ES_AUTOVSCROLL: the line of the caret comes into view.
void EditShowCaret(Window* w)
{
    // Only edits on the scroll-bar layout scroll here, and selEnd is taken as the caret.
    if (!EditScrolls(w))
        return;
    ControlData& c = Ctl(w);
    NormaliseSel(c, w->text.size());
    int line = EditRowOf(EditRows(w), c.selEnd);
    int shown = EditRowsShown(w);
    // A caret above the view becomes the top row, and one below it becomes the bottom row.
    if (line < c.top)
        EditScrollTo(w, line);
    else if (line >= c.top + shown)
        EditScrollTo(w, line - shown + 1);
}

// The widest line in pixels, for the horizontal bar (scrolled in steps of 8 pixels).
int EditWidestLine(Window* w)
{
    LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    LONG widest = 0;
    for (const EditRow& row : EditRows(w))
        widest = std::max(widest, hxt::gdi::TextSize(font, w->text.substr(row.start, row.length)).cx);
    return int(widest);
}

void PaintScrollingEdit(Window* w, cairo_t* cr, const LOGFONTW& font, COLORREF color)
{
    ControlData& c = Ctl(w);
    EditAreas a = EditAreasOf(w);
    const std::vector<EditRow> rows = EditRows(w);
    LONG lh = hxt::gdi::FontHeight(font), ascent = hxt::gdi::FontAscent(font);
    const int shown = EditRowsShown(w), count = int(rows.size());
    c.top = std::clamp(c.top, 0, std::max(0, count - shown));
    // The horizontal scroll counts 8-pixel columns. columns rounds the widest row up (250 pixels
    // gives 32), and visibleColumns is the text width less margins, divided by 8.
    const int columns = std::max(1, (EditWidestLine(w) + 7) / 8), visibleColumns = std::max(1, int(a.text.right - 4) / 8);
    // origin.x is in columns and is clamped here, so a click or scroll code that overshot is put
    // right on the next paint.
    c.origin.x = std::clamp<LONG>(c.origin.x, 0, std::max(0, columns - visibleColumns));
    cairo_save(cr);
    cairo_rectangle(cr, 1, 0, a.text.right - 2, a.text.bottom);
    cairo_clip(cr);
    // One row past those fully shown is drawn, so a part-visible last row appears, cut by the
    // clip.
    for (int i = c.top; i < count && i < c.top + shown + 1; ++i)
        hxt::gdi::DrawTextAt(cr, font, 2 - c.origin.x * 8, 1 + (i - c.top) * lh + ascent,
                             w->text.substr(rows[size_t(i)].start, rows[size_t(i)].length), color);
    cairo_restore(cr);
    bool enabled = !(w->style & WS_DISABLED);
    if (w->style & WS_VSCROLL)
        DrawInnerScrollBar(cr, a.vbar, c.top, shown, count, enabled && count > shown);
    if (w->style & WS_HSCROLL) {
        // The vertical bar's drawing turned a quarter: its arrows point left and right.
        cairo_save(cr);
        // Translating to the strip's bottom-left and turning -90 degrees makes the bar's length
        // run rightwards along the strip. Its thickness is the strip's height, hence the swapped
        // sizes in the rectangle passed.
        cairo_translate(cr, a.hbar.left, a.hbar.bottom);
        cairo_rotate(cr, -1.5707963267948966);
        DrawInnerScrollBar(cr, RECT{0, 0, a.hbar.bottom - a.hbar.top, a.hbar.right - a.hbar.left}, int(c.origin.x),
                           visibleColumns, columns, enabled && columns > visibleColumns);
        cairo_restore(cr);
        // The corner square between the two bars is filled with the button face color.
        if (w->style & WS_VSCROLL)
            draw::Fill(cr, RECT{a.vbar.left, a.hbar.top, a.vbar.right, a.hbar.bottom}, GetSysColor(COLOR_BTNFACE));
    }
}

// The text shown, as typed or as a password's stars.
std::u16string ShownText(Window* w)
{
    std::u16string shown = w->text;
    // One star per UTF-16 unit, so a two-unit character shows two stars and positions in the stars
    // match positions in the text.
    if (w->style & ES_PASSWORD)
        shown.assign(shown.size(), u'*');
    return shown;
}

// Where a one-line edit's text starts: after its aligment, moved left as far as the caret needs.
LONG SingleLineOrigin(Window* w, const LOGFONTW& font, const std::u16string& shown)
{
    const ControlData& c = Ctl(w);
    const RECT r = ClientRectOf(w);
    const LONG caretX = hxt::gdi::TextSize(font, shown.substr(0, size_t(std::clamp(c.selEnd, 0, int(shown.size()))))).cx;
    const LONG total = hxt::gdi::TextSize(font, shown).cx;
    const LONG room = r.right - 4;
    // Left-aligned text starts at x 2; ES_RIGHT ends it 2 pixels from the right, and ES_CENTER
    // centres it.
    LONG x = 2;
    if (w->style & ES_RIGHT)
        x = r.right - 2 - total;
    else if (w->style & ES_CENTER)
        x = (r.right - total) / 2;
    // If the caret would be past the room, the text moves left so the caret sits at the right
    // edge. Client width 100 (room 96) with caretX 150 gives x -54. The text is moved only
    // leftward, never right of its aligned start.
    if (caretX + x > room)
        x = room - caretX;
    return x;
}

// The character boundary of `line` nearest to x pixels from where the line starts.
int NearestBoundary(const LOGFONTW& font, const std::u16string& line, LONG x)
{
    int best = 0;
    LONG bestGap = std::abs(x);
    // Every prefix is measured in turn. The strict < gives ties to the earlier boundary: prefix
    // widths 0, 7 and 14 with x 10 give gaps 10, 3 and 4, so 1.
    for (size_t i = 1; i <= line.size(); ++i) {
        const LONG gap = std::abs(hxt::gdi::TextSize(font, line.substr(0, i)).cx - x);
        if (gap < bestGap)
            best = int(i), bestGap = gap;
    }
    return best;
}

// The position in the text (between two characters) that a point of the client area shows.
int EditPositionAt(Window* w, POINT p)
{
    const LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    const ControlData& c = Ctl(w);
    const std::u16string shown = ShownText(w);
    // A one-line edit measures the shown text, stars included, from the same origin the painting
    // uses.
    if (!(w->style & ES_MULTILINE))
        return NearestBoundary(font, shown, p.x - SingleLineOrigin(w, font, shown));
    const LONG lh = std::max<LONG>(1, hxt::gdi::FontHeight(font));
    // On the scroll-bar layout, the row comes from y and the top row, clamped to the rows there
    // are, and x is moved by the horizontal origin.
    if (EditScrolls(w) && !(w->style & ES_PASSWORD)) {
        const std::vector<EditRow> rows = EditRows(w);
        const EditRow& row = rows[size_t(std::clamp(c.top + int((p.y - 1) / lh), 0, int(rows.size()) - 1))];
        return int(row.start) + NearestBoundary(font, w->text.substr(row.start, row.length), p.x - 2 + c.origin.x * 8);
    }
    // Lines of a multi-line edit; CR LF ends a line.
    const int wanted = std::max(0, int((p.y - 1) / lh));
    int line = 0;
    size_t start = 0;
    while (line < wanted) {
        const size_t lf = shown.find(u'\n', start);
        if (lf == std::u16string::npos)
            break;
        start = lf + 1;
        ++line;
    }
    size_t end = shown.find(u'\n', start);
    end = end == std::u16string::npos ? shown.size() : end;
    if (end > start && shown[end - 1] == u'\r')
        --end;
    return int(start) + NearestBoundary(font, shown.substr(start, end - start), p.x - 2);
}

// The word around a position: letters and digits, or else the run of other non-blank characters.
std::pair<int, int> WordAt(const std::u16string& text, int at)
{
    // Characters are of two kinds only: blanks (space, tab, CR, LF) as 0, and everything else as
    // 1.
    auto kind = [](char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' ? 0 : 1; };
    const int n = int(text.size());
    if (n == 0)
        return {0, 0};
    int probe = std::clamp(at, 0, n - 1);
    // probe is the character after the position. At the text's end, or when that character is a
    // blank but the one before it is not, the character before is used instead. So a double click
    // just after a word selects the word: "ab cd" at 2 gives {0, 2}.
    if (at == n || (!kind(text[size_t(probe)]) && probe > 0 && kind(text[size_t(probe - 1)])))
        probe = std::max(0, probe - 1);
    const int k = kind(text[size_t(probe)]);
    // The run extends both ways over characters of the same kind as probe, so a position inside
    // blanks selects the blanks.
    int a = probe, b = probe + 1;
    while (a > 0 && kind(text[size_t(a - 1)]) == k)
        --a;
    while (b < n && kind(text[size_t(b)]) == k)
        ++b;
    return {a, b};
}

// Fills the background, then draws one of four layouts: the scroll-bar layout (multi-line with
// bars, no password, no tab), tabbed lines, wrapped multi-line text, or one line with its
// selection and caret. Read-only and disabled edits ask the parent for colors with
// WM_CTLCOLORSTATIC.
void PaintEdit(Window* w, cairo_t* cr, HDC dc, const RECT& r)
{
    ControlData& c = Ctl(w);
    bool readOnly = (w->style & (ES_READONLY | WS_DISABLED)) != 0;
    draw::ControlColors cc = draw::ColorsFor(w, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
    draw::Fill(cr, r, cc.back);
    LOGFONTW font = hxt::gdi::FontOrDefault(FontOf(w));
    std::u16string shown = ShownText(w);
    bool focused = G().focus == w->handle;
    COLORREF color = (w->style & WS_DISABLED) ? GetSysColor(COLOR_GRAYTEXT) : cc.text;
    LONG lh = hxt::gdi::FontHeight(font), ascent = hxt::gdi::FontAscent(font);
    NormaliseSel(c, w->text.size());
    if (EditScrolls(w) && !(w->style & ES_PASSWORD) && shown.find(u'\t') == std::u16string::npos) {
        PaintScrollingEdit(w, cr, font, color);
    } else if ((w->style & ES_MULTILINE) && shown.find(u'\t') != std::u16string::npos) {
        PaintTabbedLines(cr, font, c, r, shown, color);
    } else if (w->style & ES_MULTILINE) {
        draw::Text(cr, font, RECT{2, 1, r.right - 2, r.bottom}, shown, color, DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL);
    } else {
        LONG y = (r.bottom - lh) / 2;
        // selEnd was clamped above, and the shown text has the text's length, so the prefix is in
        // range.
        LONG caretX = hxt::gdi::TextSize(font, shown.substr(0, size_t(c.selEnd))).cx;
        LONG x = SingleLineOrigin(w, font, shown);
        int a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
        // The selection is shown only while focused: a highlight block, then the text in three
        // pieces, the middle one in the highlight text color, each placed by its prefix width.
        if (focused && a != b) {
            LONG sa = hxt::gdi::TextSize(font, shown.substr(0, size_t(a))).cx;
            LONG sb = hxt::gdi::TextSize(font, shown.substr(0, size_t(b))).cx;
            draw::Fill(cr, RECT{x + sa, y, x + sb, y + lh}, GetSysColor(COLOR_HIGHLIGHT));
        }
        cairo_save(cr);
        cairo_rectangle(cr, 1, 0, r.right - 2, r.bottom);
        cairo_clip(cr);
        if (focused && a != b) {
            hxt::gdi::DrawTextAt(cr, font, x, y + ascent, shown.substr(0, size_t(a)), color);
            LONG sa = hxt::gdi::TextSize(font, shown.substr(0, size_t(a))).cx;
            LONG sb = hxt::gdi::TextSize(font, shown.substr(0, size_t(b))).cx;
            hxt::gdi::DrawTextAt(cr, font, x + sa, y + ascent, shown.substr(size_t(a), size_t(b - a)),
                                 GetSysColor(COLOR_HIGHLIGHTTEXT));
            hxt::gdi::DrawTextAt(cr, font, x + sb, y + ascent, shown.substr(size_t(b)), color);
        } else {
            hxt::gdi::DrawTextAt(cr, font, x, y + ascent, shown, color);
        }
        cairo_restore(cr);
        // A 1-pixel black caret is drawn only while focused with no selection, after the clip is
        // lifted.
        if (focused && a == b)
            draw::Fill(cr, RECT{x + caretX, y, x + caretX + 1, y + lh}, RGB(0, 0, 0));
    }
}


// The edit's clipboard actions, as Ctrl+C, Ctrl+X and Ctrl+V (and their older keys) give them.
// A copy puts the selection on the clipboard (never a password's); a paste takes the
// clipboard's text as typing would: a one-line edit takes its first line, a numeric edit its
// digits (a beep for what it refuses), no edit more than its limit.
bool CopySelection(Window* w)
{
    // An empty selection or a password edit returns false with no beep. Otherwise the text goes
    // into a movable global block, NUL-terminated. Once SetClipboardData succeeds the clipboard
    // holds the block; on any failure it is freed here and there is a beep.
    ControlData& c = Ctl(w);
    NormaliseSel(c, w->text.size());
    const int a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
    if (a == b || (w->style & ES_PASSWORD))
        return false;
    const std::u16string text = w->text.substr(size_t(a), size_t(b - a));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    auto* p = block ? static_cast<char16_t*>(GlobalLock(block)) : nullptr;
    if (!p) {
        MessageBeep(0);
        return false;
    }
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = 0;
    GlobalUnlock(block);
    bool ok = OpenClipboard(w->handle);
    if (ok) {
        // A non-null handle from SetClipboardData counts as success.
        ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, block);
        CloseClipboard();
    }
    if (!ok) {
        GlobalFree(block);
        MessageBeep(0);
    }
    return ok;
}

void Paste(Window* w)
{
    // A read-only edit beeps and takes nothing. With no clipboard text, the paste does nothing and
    // gives no beep.
    if (w->style & ES_READONLY) {
        MessageBeep(0);
        return;
    }
    std::u16string text;
    bool got = false;
    if (OpenClipboard(w->handle)) {
        if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
            const auto* p = static_cast<const char16_t*>(GlobalLock(h));
            const size_t n = GlobalSize(h) / sizeof(char16_t);
            // The text is read up to the first NUL within the block's size.
            text.assign(p, size_t(std::find(p, p + n, u'\0') - p));
            GlobalUnlock(h);
            got = true;
        }
        CloseClipboard();
    }
    if (!got)
        return;
    bool refused = false;
    std::u16string add;
    if (!(w->style & ES_MULTILINE)) {
        // A one-line edit keeps what comes before the first CR or LF, or all of it if there is
        // none.
        text = text.substr(0, text.find_first_of(u"\r\n"));
    } else {
        // Lines end in CR LF in a multi-line edit, whatever they ended in on the clipboard.
        for (size_t i = 0; i < text.size(); ++i) {
            // A CR followed by LF is skipped, and the LF then adds CR LF; so "a\rb\nc\r\nd"
            // becomes "a\r\nb\r\nc\r\nd".
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            if (text[i] == u'\r' || text[i] == u'\n') {
                add += u"\r\n";
                continue;
            }
            add += text[i];
        }
        text.swap(add);
        add.clear();
    }
    for (char16_t ch : text) {
        // A numeric edit drops anything but digits, CR and LF included, and notes the refusal for
        // one beep. Other control characters except tab, CR and LF are dropped silently.
        if ((w->style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
            refused = true;
            continue;
        }
        if (ch < 0x20 && ch != u'\t' && ch != u'\r' && ch != u'\n')
            continue;
        add += ch;
    }
    if (refused)
        MessageBeep(0);
    if (add.empty())
        return;
    const size_t wanted = add.size();
    ControlData& c = Ctl(w);
    // before is the selection's length, so the new size plus before, minus the old length, is how
    // much went in. For example, length 10, selection 2, limit 12 and 5 units pasted: 4 go in, 12
    // + 2 - 10 = 4 < 5, and there is a beep.
    const int before = std::max(c.selStart, c.selEnd) - std::min(c.selStart, c.selEnd);
    const size_t length = w->text.size();
    if (!ReplaceSelection(w, add, true))
        return;
    if (!refused && w->text.size() + size_t(before) - length < wanted)
        MessageBeep(0);  // cut short at the edit's limit
    EditChanged(w);
}

void Cut(Window* w)
{
    if (w->style & ES_READONLY) {
        MessageBeep(0);
        return;
    }
    // The selection is removed only if the copy succeeded, so an empty selection or a password
    // edit keeps its text.
    if (CopySelection(w) && ReplaceSelection(w, u"", false))
        EditChanged(w);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    switch (message) {
    case WM_CREATE:
        // Multi-line edits get a large limit when created.
        if (w->style & ES_MULTILINE)
            c.limit = 0xFFFFFFFEu;
        return 0;
    case WM_GETDLGCODE: {
        // A combo's edit takes Return and Escape while the combo's list is open.
        const bool listOpen = w->parent && SameText(w->parent->cls->name, u"ComboBox") &&
                              SendMessageW(w->parent->handle, CB_GETDROPPEDSTATE, 0, 0);
        // An edit always takes characters, arrows and EM_SETSEL. It takes all keys when multi-line
        // with ES_WANTRETURN, or while its combo's list is open.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               (((w->style & ES_MULTILINE) && (w->style & ES_WANTRETURN)) || listOpen ? DLGC_WANTALLKEYS : 0);
    }
    case WM_SETTEXT:
        // Setting the text is a change: EN_CHANGE follows, as with typing.
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        c.selStart = c.selEnd = 0;
        c.top = 0;
        EditChanged(w);
        // EditChanged marks the edit modified; that mark is cleared afterwards, if the window
        // still resolves, so setting the text leaves EM_GETMODIFY false.
        if (Window* still = FromHandle(hwnd))
            Ctl(still).modified = false;
        return TRUE;
    case WM_CHAR: {
        if (w->style & ES_READONLY) {
            MessageBeep(0);
            return 0;
        }
        char16_t ch = char16_t(wParam);
        // Backspace (8) with no selection first widens it one unit left, then deletes it; at
        // position 0 nothing happens. It removes one UTF-16 unit.
        if (ch == 8) {
            NormaliseSel(c, w->text.size());
            if (c.selStart == c.selEnd) {
                if (c.selStart == 0)
                    return 0;
                c.selStart--;
            }
            ReplaceSelection(w, u"", false);
            EditChanged(w);
            return 0;
        }
        // Return inserts CR LF only in a multi-line edit, within the limit; a one-line edit
        // ignores it.
        if (ch == u'\r' || ch == u'\n') {
            if ((w->style & ES_MULTILINE) && ReplaceSelection(w, u"\r\n", true))
                EditChanged(w);
            return 0;
        }
        // Any other control character, such as Ctrl with a letter, inserts nothing.
        if (ch < 0x20)
            return 0;
        if ((w->style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
            MessageBeep(0);
            return 0;
        }
        // The second half of a character whose first half was refused is dropped with it.
        if (ch >= 0xDC00 && ch <= 0xDFFF) {
            NormaliseSel(c, w->text.size());
            const int at = std::min(c.selStart, c.selEnd);
            if (at == 0 || w->text[size_t(at - 1)] < 0xD800 || w->text[size_t(at - 1)] > 0xDBFF)
                return 0;
        }
        if (ReplaceSelection(w, std::u16string(1, ch), true))
            EditChanged(w);
        return 0;
    }
    case WM_KEYDOWN: {
        NormaliseSel(c, w->text.size());
        int n = int(w->text.size());
        // With Shift the caret moves and the selection's other end stays where it was.
        const bool extend = GetKeyState(VK_SHIFT) < 0;
        auto moveTo = [&](int caret) {
            c.selEnd = std::clamp(caret, 0, n);
            if (!extend)
                c.selStart = c.selEnd;
        };
        switch (wParam) {
        case VK_LEFT:
            // Left without Shift on a selection collapses it to its left end; otherwise the caret
            // moves one unit. With 2..5 selected, the caret goes to 2.
            moveTo(extend || c.selStart == c.selEnd ? c.selEnd - 1 : std::min(c.selStart, c.selEnd));
            break;
        case VK_RIGHT:
            moveTo(extend || c.selStart == c.selEnd ? c.selEnd + 1 : std::max(c.selStart, c.selEnd));
            break;
        case VK_HOME: moveTo(0); break;
        case VK_END: moveTo(n); break;
        case 'A':
            // Without Ctrl, A gets the default handling; the letter itself arrives as WM_CHAR.
            if (GetKeyState(VK_CONTROL) >= 0)
                return DefWindowProcW(hwnd, message, wParam, lParam);
            c.selStart = 0;
            c.selEnd = n;
            break;
        case 'C':
        case 'X':
        case 'V':
            // Only Ctrl without Shift turns C, X and V into WM_COPY, WM_CUT and WM_PASTE.
            if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) < 0)
                return DefWindowProcW(hwnd, message, wParam, lParam);
            SendMessageW(hwnd, wParam == 'C' ? WM_COPY : wParam == 'X' ? WM_CUT : WM_PASTE, 0, 0);
            return 0;
        case VK_INSERT:
            // Ctrl+Insert copies and Shift+Insert pastes; plain Insert does nothing.
            if (GetKeyState(VK_CONTROL) < 0)
                SendMessageW(hwnd, WM_COPY, 0, 0);
            else if (GetKeyState(VK_SHIFT) < 0)
                SendMessageW(hwnd, WM_PASTE, 0, 0);
            return 0;
        case VK_UP:
        case VK_DOWN:
            // A number with an up-down that takes the arrow keys steps; other one-line edits
            // pass the arrows on (a combo's edit to its combo).
            if (StepBuddyUpDown(w, wParam == VK_UP ? 1 : -1))
                return 0;
            // In a combo's edit, the arrows go on to the combo.
            if (w->parent && SameText(w->parent->cls->name, u"ComboBox"))
                return SendMessageW(w->parent->handle, message, wParam, lParam);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case VK_F4:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_RETURN:
        case VK_ESCAPE:
            // In a combo's edit, these keys go on to the combo, which handles its list.
            if (w->parent && SameText(w->parent->cls->name, u"ComboBox"))
                return SendMessageW(w->parent->handle, message, wParam, lParam);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case VK_DELETE:
            // In a read-only edit, Delete changes nothing and only repaints.
            if (w->style & ES_READONLY)
                break;
            // Shift+Delete cuts. Plain Delete removes the selection, or the one unit after the
            // caret, and does nothing at the end of the text.
            if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) >= 0) {
                SendMessageW(hwnd, WM_CUT, 0, 0);
                return 0;
            }
            if (c.selStart == c.selEnd) {
                if (c.selEnd >= n)
                    break;
                c.selEnd++;
            }
            ReplaceSelection(w, u"", false);
            EditChanged(w);
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        // Caret moves and select-all reach here: repaint, then scroll the caret into view.
        Invalidate(w);
        EditShowCaret(w);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        if (EditScrolls(w)) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            EditAreas a = EditAreasOf(w);
            // A click in the vertical strip, above the corner, scrolls to the target the bar
            // helper gives.
            if ((w->style & WS_VSCROLL) && p.x >= a.vbar.left && p.y < a.vbar.bottom) {
                EditScrollTo(w, InnerScrollTarget(a.vbar, p, c.top, EditRowsShown(w), EditLineCount(w)));
                return 0;
            }
            if ((w->style & WS_HSCROLL) && p.y >= a.hbar.top) {
                int page = std::max(1, int(a.text.right - 4) / 8);
                // On the horizontal strip, its end squares step one column, and the rest pages
                // left or right of the middle. Text 204 pixels wide gives a page of 25 columns.
                c.origin.x += p.x < a.hbar.left + kInnerBarWidth ? -1 : p.x >= a.hbar.right - kInnerBarWidth ? 1
                              : p.x < a.hbar.right / 2 ? -page : page;
                Invalidate(w);
                return 0;
            }
        }
        // The caret goes where the user clicked; with Shift the selection reaches there. A
        // drag from here selects.
        NormaliseSel(c, w->text.size());
        // The caret goes where the click falls. With Shift, selStart stays as the other end.
        // dragArmed and the capture let WM_MOUSEMOVE extend the selection.
        c.selEnd = EditPositionAt(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (!(wParam & MK_SHIFT))
            c.selStart = c.selEnd;
        c.dragArmed = true;
        SetCapture(hwnd);
        Invalidate(w);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        SetFocus(hwnd);
        // A double click selects the word at that position in the text.
        auto [a, b] = WordAt(w->text, EditPositionAt(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        c.selStart = a;
        c.selEnd = b;
        Invalidate(w);
        return 0;
    }
    case WM_MOUSEMOVE:
        // A drag selects only while armed and still holding the capture; the view follows the
        // caret.
        if (c.dragArmed && GetCapture() == hwnd) {
            int at = EditPositionAt(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (at != c.selEnd) {
                c.selEnd = at;
                Invalidate(w);
                EditShowCaret(w);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        DisarmDrag(w);
        return 0;
    case WM_VSCROLL:
        if (EditScrolls(w))
            EditScrollTo(w, InnerScrollByCode(LOWORD(wParam), c.top, EditRowsShown(w), EditLineCount(w), HIWORD(wParam)));
        return 0;
    case WM_HSCROLL:
        if (EditScrolls(w)) {
            int page = std::max(1, int(EditAreasOf(w).text.right - 4) / 8);
            c.origin.x = InnerScrollByCode(LOWORD(wParam), int(c.origin.x), page, (EditWidestLine(w) + 7) / 8,
                                           HIWORD(wParam));
            Invalidate(w);
        }
        return 0;
    case WM_MOUSEWHEEL:
        if (EditScrolls(w)) {
            // One wheel notch is 120; it moves 3 rows, and scrolling away from the user goes up. A
            // delta of 240 gives top - 6.
            EditScrollTo(w, c.top - 3 * short(HIWORD(wParam)) / 120);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case EM_LINESCROLL:
        if (!(w->style & ES_MULTILINE))
            return FALSE;
        // Only lParam's line count is used, and the result is clamped by EditScrollTo.
        EditScrollTo(w, c.top + int(lParam));
        return TRUE;
    case EM_GETFIRSTVISIBLELINE: return (w->style & ES_MULTILINE) ? c.top : 0;
    case WM_SETFOCUS:
        Invalidate(w);
        NotifyCommand(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        DisarmDrag(w);
        Invalidate(w);
        NotifyCommand(w, EN_KILLFOCUS);
        return 0;
    case EM_GETSEL:
        NormaliseSel(c, w->text.size());
        // Full positions go through the pointers; the return value packs both ends into 16 bits
        // each.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(std::min(c.selStart, c.selEnd));
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(std::max(c.selStart, c.selEnd));
        return MAKELONG(WORD(std::min(c.selStart, c.selEnd)), WORD(std::max(c.selStart, c.selEnd)));
    case EM_SETSEL: {
        // A negative start puts the caret at the end with no selection. A negative end selects to
        // the end, so (0, -1) selects everything. Both are capped at the length.
        int a = int(intptr_t(wParam)), b = int(lParam);
        int n = int(w->text.size());
        if (a < 0) {
            c.selStart = c.selEnd = n;
        } else {
            c.selStart = std::min(a, n);
            c.selEnd = b < 0 ? n : std::min(b, n);
        }
        Invalidate(w);
        EditShowCaret(w);
        return 0;
    }
    case EM_REPLACESEL:
        // EM_REPLACESEL ignores the limit and always sends change notifications, even when nothing
        // changed.
        ReplaceSelection(w, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", false);
        EditChanged(w);
        return 0;
    case WM_COPY: CopySelection(w); return 0;
    case WM_CUT: Cut(w); return 0;
    case WM_PASTE: Paste(w); return 0;
    case WM_CLEAR:
        if (w->style & ES_READONLY) {
            MessageBeep(0);
            return 0;
        }
        if (c.selStart != c.selEnd && ReplaceSelection(w, u"", false))
            EditChanged(w);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+Up and Alt+Down in a combo's edit open and close its list.
        if ((wParam == VK_UP || wParam == VK_DOWN) && w->parent && SameText(w->parent->cls->name, u"ComboBox"))
            return SendMessageW(w->parent->handle, message, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case EM_SETTABSTOPS: {
        // wParam stops at lParam (dialog units); none: every 32 units; one: every that many.
        const auto* stops = reinterpret_cast<const int*>(lParam);
        // wParam counts the int stops at lParam; zero clears them, so tabs fall back to every 32
        // units.
        if (!(w->style & ES_MULTILINE) || (wParam && !stops))
            return FALSE;
        c.tabStops.assign(stops, stops + wParam);
        Invalidate(w);
        return TRUE;
    }
    // A limit of 0 means the largest limit, 0x7FFFFFFE.
    case EM_LIMITTEXT: c.limit = wParam ? UINT(wParam) : 0x7FFFFFFEu; return 0;
    case EM_GETLIMITTEXT: return LRESULT(c.limit);
    case EM_GETMODIFY: return c.modified ? TRUE : FALSE;
    case EM_SETMODIFY: c.modified = wParam != 0; return 0;
    case EM_SETREADONLY:
        if (wParam)
            w->style |= ES_READONLY;
        else
            w->style &= ~DWORD(ES_READONLY);
        Invalidate(w);
        return TRUE;
    case EM_GETLINECOUNT: {
        // Edits on the scroll-bar layout count wrapped rows. Others count the LFs plus one, so
        // empty text has one line.
        if (EditScrolls(w))
            return LRESULT(EditLineCount(w));  // the rows as wrapped
        LRESULT lines = 1;
        for (char16_t ch : w->text)
            lines += ch == u'\n';
        return lines;
    }
    default:
        return ControlDefault(hwnd, message, wParam, lParam,
                              [w](cairo_t*& cr, HDC dc, const RECT& client) { PaintEdit(w, cr, dc, client); });
    }
}

// The desktop class does nothing but the default handling.
static LRESULT DesktopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterSystemClasses()
{
    static std::once_flag once;
    // call_once makes sure the classes are added once, even with several callers at the same time.
    // Each is appended as a system class while the shared lock is held.
    std::call_once(once, [] {
        struct Sys {
            const char16_t* name;
            WNDPROC proc;
            int extra;
            UINT style;  // CS_DBLCLKS where the control takes double clicks
        };
        // CS_DBLCLKS lets a class receive WM_LBUTTONDBLCLK, which the button, edit, list and view
        // procedures here handle. The dialog class alone asks for 32 extra window bytes.
        const Sys sys[] = {
            {u"Button", ButtonProc, 0, CS_DBLCLKS},
            {u"Static", StaticProc, 0, 0},
            {u"Edit", EditProc, 0, CS_DBLCLKS},
            {u"ListBox", ListBoxProc, 0, CS_DBLCLKS},
            {u"ComboLBox", ListBoxProc, 0, CS_DBLCLKS},
            {u"ComboBox", ComboBoxProc, 0, 0},
            {u"ScrollBar", ScrollBarProc, 0, 0},
            {u"msctls_updown32", UpDownProc, 0, 0},
            {u"msctls_trackbar32", TrackbarProc, 0, 0},
            {u"msctls_progress32", ProgressProc, 0, 0},
            {u"SysTabControl32", TabProc, 0, 0},
            {u"SysTreeView32", TreeViewProc, 0, CS_DBLCLKS},
            {u"SysListView32", ListViewProc, 0, CS_DBLCLKS},
            {u"tooltips_class32", TooltipProc, 0, 0},
            {u"#32770", DialogClassProc, 32, 0},
            {u"#32769", DesktopProc, 0, 0},
        };
        State& g = G();
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        for (const Sys& s : sys) {
            auto rec = std::make_unique<ClassRec>();
            rec->name = s.name;
            rec->proc = s.proc;
            rec->wndExtra = s.extra;
            rec->style = s.style;
            rec->system = true;
            g.classes.push_back(std::move(rec));
        }
    });
}

}  // namespace hxt::user
