// Controls over a range of positions: scroll bars, up-down controls, trackbars and progress
// bars, with the scroll notifications they send their parent.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "../gdi/gdi_internal.h"
#include "paint.h"
#include "user_internal.h"
#include "win/codepage.h"

namespace hxt::user {

namespace {

// The code goes in the low word of wParam and pos in the high word, so only pos's low 16 bits
// reach the parent; lParam carries the control's handle. A window without a parent sends nothing.
void ScrollNotify(Window* w, bool vertical, UINT code, int pos)
{
    if (!w->parent)
        return;
    SendMessageW(w->parent->handle, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(WORD(code), WORD(pos)),
                 LPARAM(w->handle));
}

// Fills a small triangle centred in r pointing in dir, 7 pixels across its base; black when
// enabled, the gray-text color otherwise.
void Arrow(cairo_t* cr, const RECT& r, int dir, bool enabled)
{
    // dir: 0 up, 1 down, 2 left, 3 right
    double mx = (r.left + r.right) / 2.0, my = (r.top + r.bottom) / 2.0, s = 3.5;
    hxt::gdi::SetColor(cr, enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    switch (dir) {
    case 0: cairo_move_to(cr, mx - s, my + s / 2); cairo_line_to(cr, mx + s, my + s / 2); cairo_line_to(cr, mx, my - s / 2); break;
    case 1: cairo_move_to(cr, mx - s, my - s / 2); cairo_line_to(cr, mx + s, my - s / 2); cairo_line_to(cr, mx, my + s / 2); break;
    case 2: cairo_move_to(cr, mx + s / 2, my - s); cairo_line_to(cr, mx + s / 2, my + s); cairo_line_to(cr, mx - s / 2, my); break;
    default: cairo_move_to(cr, mx - s / 2, my - s); cairo_line_to(cr, mx - s / 2, my + s); cairo_line_to(cr, mx + s / 2, my); break;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// ---- scroll bars

bool Vertical(Window* w) { return w->style & SBS_VERT; }

// Arrows are squares as long as the bar is thick, at most half its length. The thumb's length
// follows page over the range, never below 8 pixels; with page 0 it is as long as the bar is
// thick, capped at the track. Example: a vertical bar 16 by 116, range 0..100, page 0, pos 50
// gives arrow 16, track 84, size 16, room 68, span 100, so the thumb runs from 50 to 66.
RECT Thumb(Window* w)
{
    ControlData& c = Ctl(w);
    RECT r = ClientRectOf(w);
    bool v = Vertical(w);
    int len = v ? r.bottom : r.right, thick = v ? r.right : r.bottom;
    int arrow = std::min(thick, len / 2);
    int track = std::max(0, len - 2 * arrow);
    int range = std::max(1, c.max - c.min + 1);
    int size = c.page > 0 ? std::max(8, track * c.page / range) : std::min(track, std::max(8, thick));
    int room = std::max(0, track - size);
    // The last reachable position is max minus page plus one: with a page of 10 on 0..100 the span
    // is 91, and pos 91 puts the thumb at the end.
    int span = std::max(1, c.max - c.min - std::max(c.page - 1, 0));
    int at = arrow + room * std::clamp(c.pos - c.min, 0, span) / span;
    return v ? RECT{0, at, r.right, at + size} : RECT{at, 0, at + size, r.bottom};
}

}  // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    bool v = Vertical(w);
    switch (message) {
    case WM_CREATE: c.min = 0; c.max = 100; c.pos = 0; return 0;
    case SBM_SETPOS: {
        int old = c.pos;
        // The position is clamped so the page still fits: on 0..100 with a page of 10, a request
        // for 95 gives 91. The previous position is returned.
        c.pos = std::clamp(int(wParam), c.min, std::max(c.min, c.max - std::max(c.page - 1, 0)));
        Invalidate(w);
        return old;
    }
    case SBM_GETPOS: return c.pos;
    case SBM_SETRANGE:
        c.min = int(wParam);
        c.max = int(lParam);
        // A reversed range makes the upper bound min, so pos collapses to min.
        c.pos = std::clamp(c.pos, c.min, std::max(c.min, c.max));
        Invalidate(w);
        return 0;
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = c.min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = c.max;
        return 0;
    // Applies only the parts named in fMask, then clamps pos as SBM_SETPOS does and returns the
    // result. A null SCROLLINFO changes nothing and returns the current position.
    case SBM_SETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si)
            return c.pos;
        if (si->fMask & SIF_RANGE)
            c.min = si->nMin, c.max = si->nMax;
        if (si->fMask & SIF_PAGE)
            c.page = int(si->nPage);
        if (si->fMask & SIF_POS)
            c.pos = si->nPos;
        c.pos = std::clamp(c.pos, c.min, std::max(c.min, c.max - std::max(c.page - 1, 0)));
        Invalidate(w);
        return c.pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si)
            return FALSE;
        if (si->fMask & SIF_RANGE)
            si->nMin = c.min, si->nMax = c.max;
        if (si->fMask & SIF_PAGE)
            si->nPage = UINT(c.page);
        if (si->fMask & SIF_POS)
            si->nPos = c.pos;
        if (si->fMask & SIF_TRACKPOS)
            si->nTrackPos = c.pos;
        return TRUE;
    }
    // A press on an arrow notifies a line step, and one in the track before or after the thumb a
    // page step. A press on the thumb starts a drag with the mouse captured. None of these change
    // the bar's position; they only notify the parent.
    case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT r = ClientRectOf(w);
        int len = v ? r.bottom : r.right, thick = v ? r.right : r.bottom;
        int arrow = std::min(thick, len / 2);
        int at = v ? p.y : p.x;
        RECT t = Thumb(w);
        int ts = v ? t.top : t.left, te = v ? t.bottom : t.right;
        if (at < arrow)
            ScrollNotify(w, v, SB_LINEUP, 0);
        else if (at >= len - arrow)
            ScrollNotify(w, v, SB_LINEDOWN, 0);
        else if (at < ts)
            ScrollNotify(w, v, SB_PAGEUP, 0);
        else if (at >= te)
            ScrollNotify(w, v, SB_PAGEDOWN, 0);
        else {
            c.tracking = true;
            SetCapture(hwnd);
            return 0;
        }
        // The parent may destroy the bar while handling the step, so SB_ENDSCROLL is sent only if
        // the handle still resolves.
        if (FromHandle(hwnd))
            ScrollNotify(w, v, SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        if (!c.tracking)
            return 0;
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT r = ClientRectOf(w);
        int len = v ? r.bottom : r.right, thick = v ? r.right : r.bottom;
        int arrow = std::min(thick, len / 2);
        int track = std::max(1, len - 2 * arrow);
        // The pointer is measured from the end of the first arrow, held inside the track and
        // mapped linearly onto min..max, without regard to page. Example: arrow 16 and track 84
        // with the pointer at 58 give at 42 and, on 0..100, pos 50.
        int at = std::clamp(int(v ? p.y : p.x) - arrow, 0, track);
        int pos = c.min + (c.max - c.min) * at / track;
        // Moves report SB_THUMBTRACK. The release ends the drag, frees the capture and reports
        // SB_THUMBPOSITION, then SB_ENDSCROLL if the bar survived. Neither changes c.pos.
        if (message == WM_MOUSEMOVE) {
            ScrollNotify(w, v, SB_THUMBTRACK, pos);
        } else {
            c.tracking = false;
            ReleaseCapture();
            ScrollNotify(w, v, SB_THUMBPOSITION, pos);
            if (FromHandle(hwnd))
                ScrollNotify(w, v, SB_ENDSCROLL, 0);
        }
        return 0;
    }
    default:
        // The thumb is painted only when the bar is enabled and its range holds more than one
        // value.
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            bool enabled = !(w->style & WS_DISABLED);
            draw::Fill(cr, r, GetSysColor(COLOR_SCROLLBAR));
            int len = v ? r.bottom : r.right, thick = v ? r.right : r.bottom;
            int arrow = std::min(thick, len / 2);
            RECT a = v ? RECT{0, 0, r.right, arrow} : RECT{0, 0, arrow, r.bottom};
            RECT b = v ? RECT{0, len - arrow, r.right, len} : RECT{len - arrow, 0, len, r.bottom};
            draw::Raised(cr, a, false);
            draw::Raised(cr, b, false);
            Arrow(cr, a, v ? 0 : 2, enabled);
            Arrow(cr, b, v ? 1 : 3, enabled);
            if (enabled && c.max > c.min)
                draw::Raised(cr, Thumb(w), false);
        });
    }
}

// ---- up-down controls

namespace {

// With separators, a comma goes before each group of three digits counted from the right: -1234567
// becomes -1,234,567. The magnitude is taken in 64 bits, so INT_MIN negates without overflow.
std::u16string WithThousands(int v, bool separators)
{
    std::string digits = std::to_string(v < 0 ? -int64_t(v) : int64_t(v));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (separators && i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return hxt::Utf8ToUtf16((v < 0 ? "-" : "") + out);
}

// Reads the buddy's text only under UDS_SETBUDDYINT. Digits are kept, a minus sign only before the
// first digit, and commas, spaces and dots are skipped. Any other character fails the read, as
// does text with no digits: "1,234" gives 1234. On failure *value is left untouched.
bool BuddyValue(Window* w, int* value)
{
    ControlData& c = Ctl(w);
    Window* b = FromHandle(c.buddy);
    if (!b || !(w->style & UDS_SETBUDDYINT))
        return false;
    std::u16string t = b->text;
    std::string digits;
    for (char16_t ch : t)
        if ((ch >= u'0' && ch <= u'9') || (ch == u'-' && digits.empty()))
            digits += char(ch);
        else if (ch != u',' && ch != u' ' && ch != u'.')
            return false;
    if (digits.empty() || digits == "-")
        return false;
    // A number beyond what an int holds counts as the int nearest to it (strtoll stops at the
    // ends of its own range).
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    *value = int(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

// Writes c.pos into the buddy with separators unless UDS_NOTHOUSANDS, and only while the buddy
// handle still names a window.
void UpdateBuddy(Window* w)
{
    ControlData& c = Ctl(w);
    if (c.buddy && (w->style & UDS_SETBUDDYINT) && FromHandle(c.buddy)) {
        std::u16string t = WithThousands(c.pos, !(w->style & UDS_NOTHOUSANDS));
        SetWindowTextW(c.buddy, t.c_str());
    }
}

// Starts from the buddy's number when it reads (else c.pos) and asks the parent through
// UDN_DELTAPOS. A nonzero reply cancels the step, as does the control's destruction during the
// notification. Otherwise the possibly changed delta is applied, the buddy is updated and
// SB_THUMBPOSITION is sent.
void Step(Window* w, int direction)
{
    ControlData& c = Ctl(w);
    HWND h = w->handle;
    int cur = c.pos;
    BuddyValue(w, &cur);
    int lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
    // When min exceeds max the sign flips: with the range 100..0 a new control starts with, an
    // upward step lowers the value by one.
    int delta = (c.min <= c.max ? 1 : -1) * direction;
    NMUPDOWN nm{{}, cur, delta};
    if (NotifyParent(w, UDN_DELTAPOS, &nm.hdr) || !FromHandle(h))
        return;
    // The sum is made in 64 bits and held to int range, since the parent may set any iDelta. Past
    // hi the value wraps to lo with UDS_WRAP or stops at hi, and likewise below lo. Example: on
    // 0..10 at 10, stepping up gives 0 with wrap and 10 without.
    const long long next64 = std::clamp<long long>(static_cast<long long>(cur) + nm.iDelta, INT_MIN, INT_MAX);
    int next = int(next64);
    if (next > hi)
        next = (w->style & UDS_WRAP) ? lo : hi;
    if (next < lo)
        next = (w->style & UDS_WRAP) ? hi : lo;
    c.pos = next;
    Invalidate(w);
    UpdateBuddy(w);
    if (FromHandle(h))
        ScrollNotify(w, !(w->style & UDS_HORZ), SB_THUMBPOSITION, c.pos);
}

}  // namespace

// Steps the first live sibling up-down with UDS_ARROWKEYS whose buddy is this window. Returns true
// when such a control took the key, even a disabled one, which only beeps; false when none was
// found.
bool StepBuddyUpDown(Window* buddy, int direction)
{
    if (!buddy || !buddy->parent)
        return false;
    // A copy of the child list is iterated because stepping sends messages whose handlers may add
    // or remove siblings.
    for (Window* s : std::vector<Window*>(buddy->parent->children)) {
        if (s->dead || !SameText(s->cls->name, u"msctls_updown32") || !(s->style & UDS_ARROWKEYS) ||
            Ctl(s).buddy != buddy->handle)
            continue;
        if (s->style & WS_DISABLED) {
            MessageBeep(0);
            return true;
        }
        HWND h = s->handle, b = buddy->handle;
        Step(s, direction);
        // Both handles are rechecked after Step because the parent's handlers may have destroyed
        // the control or its buddy.
        if (Window* still = FromHandle(h)) {
            ScrollNotify(still, !(still->style & UDS_HORZ), SB_ENDSCROLL, Ctl(still).pos);
            // The number stepped to is selected: typing replaces it.
            if (IsWindow(b))
                SendMessageW(b, EM_SETSEL, 0, -1);
        }
        return true;
    }
    return false;
}

LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    bool horz = w->style & UDS_HORZ;
    switch (message) {
    case WM_CREATE:
        c.min = 100;
        c.max = 0;
        c.pos = 0;
        // With UDS_AUTOBUDDY, the child just before the last in the parent's list becomes the
        // buddy. An alignment style gives the control the buddy's height and takes the control's
        // width from the buddy. For a buddy spanning 0..100 and a 16-pixel control, UDS_ALIGNRIGHT
        // gives buddy 0..84 and control 84..100. UDS_ALIGNLEFT gives control 0..16 and buddy
        // 16..100.
        if ((w->style & UDS_AUTOBUDDY) && w->parent && w->parent->children.size() >= 2) {
            auto& s = w->parent->children;
            c.buddy = s[s.size() - 2]->handle;
            Window* b = s[s.size() - 2];
            if (w->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
                int width = w->rect.right - w->rect.left;
                if (w->style & UDS_ALIGNRIGHT) {
                    b->rect.right -= width;
                    w->rect = RECT{b->rect.right, b->rect.top, b->rect.right + width, b->rect.bottom};
                } else {
                    w->rect = RECT{b->rect.left, b->rect.top, b->rect.left + width, b->rect.bottom};
                    b->rect.left += width;
                }
            }
        }
        return 0;
    // The 16-bit form packs max in the low word and min in the high word, each sign-extended;
    // UDM_GETRANGE packs them back the same way.
    case UDM_SETRANGE:
        c.max = SHORT(LOWORD(uintptr_t(lParam)));
        c.min = SHORT(HIWORD(uintptr_t(lParam)));
        return 0;
    case UDM_SETRANGE32: c.min = int(wParam); c.max = int(lParam); return 0;
    case UDM_GETRANGE: return MAKELONG(WORD(c.max), WORD(c.min));
    case UDM_GETRANGE32:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = c.min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = c.max;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = c.pos;
        // UDM_SETPOS takes a signed 16-bit value from lParam's low word, and UDM_SETPOS32 the
        // whole int. Either is clamped to the range whichever way round it runs, and the old
        // position is returned.
        int v = message == UDM_SETPOS ? int(SHORT(LOWORD(uintptr_t(lParam)))) : int(lParam);
        c.pos = std::clamp(v, std::min(c.min, c.max), std::max(c.min, c.max));
        UpdateBuddy(w);
        Invalidate(w);
        return old;
    }
    case UDM_GETPOS:
    // The buddy's number is re-read, clamped and stored, so typed text becomes c.pos. A failed
    // read keeps c.pos and is reported: UDM_GETPOS32 writes TRUE to the BOOL at lParam, and
    // UDM_GETPOS puts 1 in its high word.
    case UDM_GETPOS32: {
        int v = c.pos;
        bool ok = true;
        if (c.buddy && (w->style & UDS_SETBUDDYINT)) {
            ok = BuddyValue(w, &v);
            if (ok)
                c.pos = v = std::clamp(v, std::min(c.min, c.max), std::max(c.min, c.max));
        }
        if (message == UDM_GETPOS32) {
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
            return c.pos;
        }
        return MAKELONG(WORD(c.pos), WORD(ok ? 0 : 1));
    }
    case UDM_SETBUDDY: {
        HWND old = c.buddy;
        c.buddy = reinterpret_cast<HWND>(wParam);
        return LRESULT(old);
    }
    case UDM_GETBUDDY: return LRESULT(c.buddy);
    case WM_LBUTTONDOWN: {
        RECT r = ClientRectOf(w);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The upper half of a vertical control, or the right half of a horizontal one, steps up;
        // the buddy takes focus first.
        bool up = horz ? p.x >= r.right / 2 : p.y < r.bottom / 2;
        if (c.buddy && IsWindow(c.buddy))
            SetFocus(c.buddy);
        Step(w, up ? 1 : -1);
        return 0;
    }
    // Each press is a single step, so the release only closes the sequence with SB_ENDSCROLL.
    case WM_LBUTTONUP:
        ScrollNotify(w, !horz, SB_ENDSCROLL, c.pos);
        return 0;
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            bool enabled = !(w->style & WS_DISABLED);
            RECT a = horz ? RECT{0, 0, r.right / 2, r.bottom} : RECT{0, 0, r.right, r.bottom / 2};
            RECT b = horz ? RECT{r.right / 2, 0, r.right, r.bottom} : RECT{0, r.bottom / 2, r.right, r.bottom};
            draw::Raised(cr, a, false);
            draw::Raised(cr, b, false);
            Arrow(cr, a, horz ? 2 : 0, enabled);
            Arrow(cr, b, horz ? 3 : 1, enabled);
        });
    }
}

// ---- trackbars

namespace {

// A 4-pixel groove centred across the control and inset 8 pixels from each end, leaving room for
// the thumb at the extremes.
RECT Channel(Window* w)
{
    RECT r = ClientRectOf(w);
    return (w->style & TBS_VERT) ? RECT{r.right / 2 - 2, 8, r.right / 2 + 2, r.bottom - 8}
                                 : RECT{8, r.bottom / 2 - 2, r.right - 8, r.bottom / 2 + 2};
}

// Maps pos linearly onto the channel: a 216-pixel-wide horizontal trackbar has a channel from 8 to
// 208, so on 0..100 pos 25 sits at 58.
int ThumbAt(Window* w)
{
    ControlData& c = Ctl(w);
    RECT ch = Channel(w);
    bool v = w->style & TBS_VERT;
    int len = v ? ch.bottom - ch.top : ch.right - ch.left;
    int range = std::max(1, c.max - c.min);
    return (v ? ch.top : ch.left) + len * (c.pos - c.min) / range;
}

// The inverse of ThumbAt, rounded to the nearest position and held inside min..max, with the
// product taken in 64 bits. Example: on that channel a pointer at 59 is 51 pixels in, and (5100 +
// 100) / 200 gives 26.
int PosAt(Window* w, POINT p)
{
    ControlData& c = Ctl(w);
    RECT ch = Channel(w);
    bool v = w->style & TBS_VERT;
    int len = std::max<LONG>(1, v ? ch.bottom - ch.top : ch.right - ch.left);
    int at = v ? p.y - ch.top : p.x - ch.left;
    return std::clamp(c.min + int((int64_t(at) * (c.max - c.min) + len / 2) / len), c.min, c.max);
}

}  // namespace

LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    bool v = w->style & TBS_VERT;
    // With a reversed range every position collapses to min.
    auto clampPos = [&] { c.pos = std::clamp(c.pos, c.min, std::max(c.min, c.max)); };
    switch (message) {
    case WM_CREATE: c.min = 0; c.max = 100; c.pos = 0; c.page = 20; c.line = 1; return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case TBM_GETPOS: return c.pos;
    case TBM_GETRANGEMIN: return c.min;
    case TBM_GETRANGEMAX: return c.max;
    case TBM_SETPOS: c.pos = int(lParam); clampPos(); Invalidate(w); return 0;
    case TBM_SETRANGE:
        c.min = SHORT(LOWORD(uintptr_t(lParam)));
        c.max = SHORT(HIWORD(uintptr_t(lParam)));
        clampPos();
        Invalidate(w);
        return 0;
    case TBM_SETRANGEMIN: c.min = int(lParam); clampPos(); Invalidate(w); return 0;
    case TBM_SETRANGEMAX: c.max = int(lParam); clampPos(); Invalidate(w); return 0;
    // Exchanges the stored size with the one in lParam so the previous size comes back as the
    // result; the line size works the same way.
    case TBM_SETPAGESIZE: std::swap(c.page, *reinterpret_cast<int*>(&lParam)); return lParam;
    case TBM_GETPAGESIZE: return c.page;
    case TBM_SETLINESIZE: std::swap(c.line, *reinterpret_cast<int*>(&lParam)); return lParam;
    case TBM_GETLINESIZE: return c.line;
    case TBM_SETTICFREQ: c.tickFreq = std::max(1, int(wParam)); Invalidate(w); return 0;
    // Selection ends are stored unclamped; a nonzero wParam asks for a redraw. TBM_SETSEL takes
    // the start from the low word and the end from the high word, both signed.
    case TBM_SETSEL:
        c.selMin = SHORT(LOWORD(uintptr_t(lParam)));
        c.selMax = SHORT(HIWORD(uintptr_t(lParam)));
        if (wParam) Invalidate(w);
        return 0;
    case TBM_SETSELSTART: c.selMin = int(lParam); if (wParam) Invalidate(w); return 0;
    case TBM_SETSELEND: c.selMax = int(lParam); if (wParam) Invalidate(w); return 0;
    case TBM_GETSELSTART: return c.selMin;
    case TBM_GETSELEND: return c.selMax;
    case TBM_CLEARSEL: c.selMin = c.selMax = 0; if (wParam) Invalidate(w); return 0;
    // Individual ticks are reported as set, but no tick list is kept; only automatic ticks are
    // drawn.
    case TBM_SETTIC:
    case TBM_CLEARTICS: return TRUE;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int thumb = ThumbAt(w);
        int at = v ? p.y : p.x;
        // A press within 5 pixels of the thumb's centre starts a drag; anywhere else moves one
        // page toward the press and notifies at once.
        if (std::abs(at - thumb) <= 5) {
            c.tracking = true;
            SetCapture(hwnd);
            return 0;
        }
        bool before = at < thumb;
        c.pos += before ? -c.page : c.page;
        clampPos();
        Invalidate(w);
        ScrollNotify(w, v, before ? TB_PAGEUP : TB_PAGEDOWN, c.pos);
        if (FromHandle(hwnd))
            ScrollNotify(w, v, TB_ENDTRACK, c.pos);
        return 0;
    }
    case WM_MOUSEMOVE:
        // Each move while dragging sets pos from the pointer; the release sets the final one and
        // reports TB_ENDTRACK only if the control survived TB_THUMBPOSITION.
        if (c.tracking) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            c.pos = PosAt(w, p);
            Invalidate(w);
            ScrollNotify(w, v, TB_THUMBTRACK, c.pos);
        }
        return 0;
    case WM_LBUTTONUP:
        if (c.tracking) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            c.tracking = false;
            ReleaseCapture();
            c.pos = PosAt(w, p);
            Invalidate(w);
            ScrollNotify(w, v, TB_THUMBPOSITION, c.pos);
            if (FromHandle(hwnd))
                ScrollNotify(w, v, TB_ENDTRACK, c.pos);
        }
        return 0;
    // Left and up lower pos by the line size, and right and down raise it. Page Up and Page Down
    // move a page, while Home and End jump to min and max. Other keys go to DefWindowProcW, and
    // the result is clamped before the parent hears of it.
    case WM_KEYDOWN: {
        UINT code;
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: code = TB_LINEUP; c.pos -= c.line; break;
        case VK_RIGHT:
        case VK_DOWN: code = TB_LINEDOWN; c.pos += c.line; break;
        case VK_PRIOR: code = TB_PAGEUP; c.pos -= c.page; break;
        case VK_NEXT: code = TB_PAGEDOWN; c.pos += c.page; break;
        case VK_HOME: code = TB_TOP; c.pos = c.min; break;
        case VK_END: code = TB_BOTTOM; c.pos = c.max; break;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        clampPos();
        Invalidate(w);
        ScrollNotify(w, v, code, c.pos);
        if (FromHandle(hwnd))
            ScrollNotify(w, v, TB_ENDTRACK, c.pos);
        return 0;
    }
    default:
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC dc, const RECT& r) {
            draw::ControlColors cc = draw::ColorsFor(w, WM_CTLCOLORSTATIC, dc);
            if (cc.fill)
                draw::Fill(cr, r, cc.back);
            RECT ch = Channel(w);
            draw::Sunken(cr, ch);
            const bool enabled = !(w->style & WS_DISABLED);
            // Both selection ends are clamped into the range before being mapped like the thumb.
            if (enabled && (w->style & TBS_ENABLESELRANGE) && c.selMax > c.selMin) {
                auto at = [&](int value) {
                    int range = std::max(1, c.max - c.min);
                    int k = std::clamp(value, c.min, c.max) - c.min;
                    return v ? ch.top + (ch.bottom - ch.top) * k / range : ch.left + (ch.right - ch.left) * k / range;
                };
                RECT band = v ? RECT{ch.left + 1, at(c.selMin), ch.right - 1, at(c.selMax)}
                              : RECT{at(c.selMin), ch.top + 1, at(c.selMax), ch.bottom - 1};
                draw::Fill(cr, band, GetSysColor(COLOR_HIGHLIGHT));
            }
            int t = ThumbAt(w);
            // The thumb is 9 pixels along the channel, centred on ThumbAt, and reaches 8 pixels
            // past each side of the groove. It is drawn pressed while dragging.
            RECT th = v ? RECT{ch.left - 8, t - 4, ch.right + 8, t + 5} : RECT{t - 4, ch.top - 8, t + 5, ch.bottom + 8};
            draw::Raised(cr, th, c.tracking);
            // Every other pixel inside a 2-pixel margin is lit, shifted by one on odd rows.
            if (!enabled)  // a disabled thumb is checkered
                for (int y = th.top + 2; y < th.bottom - 2; ++y)
                    for (int x = th.left + 2 + (y & 1); x < th.right - 2; x += 2)
                        draw::Fill(cr, RECT{x, y, x + 1, y + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
            // Automatic ticks appear only on horizontal trackbars, along the bottom edge. They
            // come every tickFreq values or, when that is 0, every tenth of the range: 0..100
            // gives 11 marks.
            if (!(w->style & TBS_NOTICKS) && (w->style & TBS_AUTOTICKS) && !v) {
                int range = std::max(1, c.max - c.min);
                int step = c.tickFreq ? c.tickFreq : std::max(1, range / 10);
                for (int k = c.min; k <= c.max; k += step) {
                    int x = ch.left + (ch.right - ch.left) * (k - c.min) / range;
                    draw::Fill(cr, RECT{x, r.bottom - 5, x + 1, r.bottom - 1},
                               enabled ? RGB(80, 80, 80) : GetSysColor(COLOR_GRAYTEXT));
                }
            }
            if (G().focus == hwnd)
                draw::FocusRect(cr, r);
        });
    }
}

// ---- progress bars

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = FromHandle(hwnd);
    if (!w)
        return 0;
    ControlData& c = Ctl(w);
    // Every position change goes through here: clamped to min..max, redrawn, and the previous
    // position returned.
    auto set = [&](int v) {
        int old = c.pos;
        c.pos = std::clamp(v, c.min, std::max(c.min, c.max));
        Invalidate(w);
        return old;
    };
    switch (message) {
    case WM_CREATE: c.min = 0; c.max = 100; c.pos = 0; c.step = 10; return 0;
    // The 16-bit form reads min and max as unsigned words, so each lies in 0..65535. Both forms
    // return the old range packed with min low and max high, then re-clamp pos.
    case PBM_SETRANGE: {
        LRESULT old = MAKELONG(WORD(c.min), WORD(c.max));
        c.min = LOWORD(uintptr_t(lParam));
        c.max = HIWORD(uintptr_t(lParam));
        set(c.pos);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(WORD(c.min), WORD(c.max));
        c.min = int(wParam);
        c.max = int(lParam);
        set(c.pos);
        return old;
    }
    case PBM_GETRANGE: return wParam ? c.min : c.max;
    case PBM_SETPOS: return set(int(wParam));
    case PBM_DELTAPOS: return set(c.pos + int(wParam));
    case PBM_SETSTEP: std::swap(c.step, *reinterpret_cast<int*>(&wParam)); return LRESULT(int(wParam));
    // Stepping past max wraps by the overshoot: on 0..100 at 95 with step 10, the sum 105 becomes
    // 5.
    case PBM_STEPIT: {
        int next = c.pos + c.step;
        if (next > c.max)
            next = c.min + (next - c.max);
        return set(next);
    }
    case PBM_GETPOS: return c.pos;
    default:
        // The bar starts 2 pixels in and covers the inner width in proportion to pos: with r.right
        // 204, pos 50 of 0..100 fills 100 pixels.
        return ControlDefault(hwnd, message, wParam, lParam, [&](cairo_t*& cr, HDC, const RECT& r) {
            draw::Fill(cr, r, GetSysColor(COLOR_BTNFACE));
            draw::Sunken(cr, r);
            int range = std::max(1, c.max - c.min);
            int fill = (r.right - 4) * (c.pos - c.min) / range;
            draw::Fill(cr, RECT{2, 2, 2 + fill, r.bottom - 2}, RGB(40, 160, 60));
        });
    }
}

// ---- the scroll bar a list control draws inside its own client area

namespace {

// The arrows' and the thumb's places in a bar strip.
struct InnerBarParts {
    RECT up, down, thumb;
};

// Arrows are squares as wide as the strip, at most half its height. The thumb is shown over count
// of the track, at least 8 and at most the whole track, which it fills when count is 0. Example: a
// 16 by 200 strip, count 100, shown 20, first 40 gives arrow 16, track 168, size 33, span 80,
// thumb 83..116.
InnerBarParts PartsOf(const RECT& strip, int first, int shown, int count)
{
    const int width = strip.right - strip.left, height = strip.bottom - strip.top;
    const int arrow = std::min(width, height / 2);
    const RECT up{strip.left, strip.top, strip.right, strip.top + arrow};
    const RECT down{strip.left, strip.bottom - arrow, strip.right, strip.bottom};
    const int track = std::max(0, height - 2 * arrow);
    const int size = std::min(track, std::max(8, count > 0 ? track * shown / count : track));
    const int span = std::max(1, count - shown);
    const int at = up.bottom + (track - size) * std::clamp(first, 0, span) / span;
    return {up, down, RECT{strip.left, at, strip.right, at + size}};
}

// A horizontal bar is a vertical one with x and y exchanged.
RECT Transposed(const RECT& r) { return RECT{r.top, r.left, r.bottom, r.right}; }

}  // namespace

RECT InnerScrollStrip(const RECT& client) { return RECT{client.right - kInnerBarWidth, 0, client.right, client.bottom}; }
RECT InnerHScrollStrip(const RECT& client) { return RECT{0, client.bottom - kInnerBarWidth, client.right, client.bottom}; }

// The bar is laid out as a transposed vertical one and each part transposed back, so both
// orientations share PartsOf.
void DrawInnerHScrollBar(cairo_t* cr, const RECT& strip, int first, int shown, int count, bool enabled)
{
    const InnerBarParts t = PartsOf(Transposed(strip), first, shown, count);
    const RECT left = Transposed(t.up), right = Transposed(t.down), thumb = Transposed(t.thumb);
    draw::Fill(cr, strip, GetSysColor(COLOR_SCROLLBAR));
    draw::Raised(cr, left, false);
    draw::Raised(cr, right, false);
    Arrow(cr, left, 2, enabled);
    Arrow(cr, right, 3, enabled);
    if (enabled)
        draw::Raised(cr, thumb, false);
}

// The point's coordinates are swapped along with the strip so the vertical hit test applies.
int InnerHScrollTarget(const RECT& strip, POINT at, int first, int shown, int count)
{
    return InnerScrollTarget(Transposed(strip), POINT{at.y, at.x}, first, shown, count);
}

void DrawInnerScrollBar(cairo_t* cr, const RECT& strip, int first, int shown, int count, bool enabled)
{
    const InnerBarParts p = PartsOf(strip, first, shown, count);
    draw::Fill(cr, strip, GetSysColor(COLOR_SCROLLBAR));
    draw::Raised(cr, p.up, false);
    draw::Raised(cr, p.down, false);
    Arrow(cr, p.up, 0, enabled);
    Arrow(cr, p.down, 1, enabled);
    if (enabled)
        draw::Raised(cr, p.thumb, false);
}

// Arrows move one item, and the track before or after the thumb moves one page of shown items. A
// click on the thumb leaves first unchanged. The result is held to 0..count - shown, 0 when
// everything fits.
int InnerScrollTarget(const RECT& strip, POINT at, int first, int shown, int count)
{
    const InnerBarParts p = PartsOf(strip, first, shown, count);
    int to = first;
    if (at.y < p.up.bottom)
        to = first - 1;
    else if (at.y >= p.down.top)
        to = first + 1;
    else if (at.y < p.thumb.top)
        to = first - shown;
    else if (at.y >= p.thumb.bottom)
        to = first + shown;
    return std::clamp(to, 0, std::max(0, count - shown));
}

// Unknown codes keep first. SB_BOTTOM aims at count and the clamp brings it to the last full page:
// count 100 with 20 shown gives 80.
int InnerScrollByCode(UINT code, int first, int shown, int count, int thumb)
{
    int to = first;
    switch (code) {
    case SB_LINEUP: to = first - 1; break;
    case SB_LINEDOWN: to = first + 1; break;
    case SB_PAGEUP: to = first - shown; break;
    case SB_PAGEDOWN: to = first + shown; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: to = thumb; break;
    case SB_TOP: to = 0; break;
    case SB_BOTTOM: to = count; break;
    default: break;
    }
    return std::clamp(to, 0, std::max(0, count - shown));
}

}  // namespace hxt::user

using namespace hxt::user;

extern "C" {

// Only SB_CTL is served by these entry points; other bars get 0, TRUE or a zero range without
// effect.
int SetScrollPos(HWND window, int bar, int pos, BOOL)
{
    if (bar != SB_CTL)
        return 0;
    return int(SendMessageW(window, SBM_SETPOS, WPARAM(pos), 0));
}

int GetScrollPos(HWND window, int bar) { return bar == SB_CTL ? int(SendMessageW(window, SBM_GETPOS, 0, 0)) : 0; }

BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL)
{
    if (bar != SB_CTL)
        return TRUE;
    SendMessageW(window, SBM_SETRANGE, WPARAM(min), LPARAM(max));
    // SendMessageW reports no failure here, so success means the window still exists after the
    // message.
    return IsWindow(window);
}

BOOL GetScrollRange(HWND window, int bar, int* min, int* max)
{
    if (bar != SB_CTL) {
        if (min)
            *min = 0;
        if (max)
            *max = 0;
        return TRUE;
    }
    SendMessageW(window, SBM_GETRANGE, WPARAM(min), LPARAM(max));
    return IsWindow(window);
}

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL)
{
    if (bar != SB_CTL || !info)
        return 0;
    return int(SendMessageW(window, SBM_SETSCROLLINFO, 0, LPARAM(info)));
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info)
{
    if (bar != SB_CTL || !info)
        return FALSE;
    return BOOL(SendMessageW(window, SBM_GETSCROLLINFO, 0, LPARAM(info)));
}

}  // extern "C"
