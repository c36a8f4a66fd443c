// Drawing helpers shared by the controls: plain, legible 3D-style frames and text.
#pragma once

#include <functional>
#include <string>

#include "win/user.h"

typedef struct _cairo cairo_t;

namespace hxt::user {

struct Window;
void DropBacking(HWND top);

// How a standard control draws itself: on `cr`, a cairo context on the paint DC `dc` in client
// coordinates, `client` its client area. A painter that hands the DC to another's GDI calls
// (owner drawing) ends `cr` first and sets it to null.
using Painter = std::function<void(cairo_t*& cr, HDC dc, const RECT& client)>;
// What the standard controls answer alike, at the end of their procedures: WM_PAINT draws
// through `paint` between BeginPaint and EndPaint, the background is left to it
// (WM_ERASEBKGND), the focus coming or going redraws the control, and every other message
// goes to DefWindowProcW.
LRESULT ControlDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const Painter& paint);

namespace draw {

void Fill(cairo_t* cr, const RECT& r, COLORREF color);
void Frame(cairo_t* cr, const RECT& r, COLORREF color);
void Sunken(cairo_t* cr, const RECT& r);
void Raised(cairo_t* cr, const RECT& r, bool pressed);
void Etched(cairo_t* cr, const RECT& r);
void FocusRect(cairo_t* cr, const RECT& r);
// Text in a box with DrawText's alignment flags; "&" marks the underlined letter unless
// DT_NOPREFIX. Returns the size the text took.
SIZE Text(cairo_t* cr, const LOGFONTW& font, const RECT& box, const std::u16string& text, COLORREF color, UINT format);
std::u16string StripPrefix(const std::u16string& text, int* underline);
// A context's cairo state for drawing in its client coordinates; pair with End.
cairo_t* Begin(HDC dc);
void End(cairo_t* cr);

// The colours a parent chooses for a control (WM_CTLCOLOR...).
struct ControlColors {
    COLORREF text;
    COLORREF back;
    bool fill;
};
ControlColors ColorsFor(Window* control, UINT message, HDC dc);
COLORREF BrushColor(HBRUSH brush, COLORREF fallback);

}  // namespace draw
}  // namespace hxt::user
