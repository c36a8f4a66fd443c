// Drawing helpers shared by the controls: plain, legible 3D-style frames and text.
#pragma once

#include <string>

#include "win/user.h"

typedef struct _cairo cairo_t;

namespace hxt::user {

struct Window;
void DropBacking(HWND top);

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
