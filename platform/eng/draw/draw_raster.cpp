// Coverage masks drawn by cairo (no anti-aliasing, so pixels are in or out as on the
// engine), and painting a brush through them.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

// A cubic curve as line segments, computed relative to its start point and on a 1/256 grid,
// so that the same curve moved by whole pixels (another band) gives the same segments.
void Flatten(cairo_t* cr, POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, double shift)
{
    // In double: far-apart points of the whole FIX range do not overflow their differences.
    const double x1 = (double(p1.x) - p0.x) / FIX_ONE, y1 = (double(p1.y) - p0.y) / FIX_ONE;
    // These are control points relative to p0, in pixels.
    const double x2 = (double(p2.x) - p0.x) / FIX_ONE, y2 = (double(p2.y) - p0.y) / FIX_ONE;
    const double x3 = (double(p3.x) - p0.x) / FIX_ONE, y3 = (double(p3.y) - p0.y) / FIX_ONE;
    // The length of the control polygon bounds the curve's length and sets how many segments to
    // use.
    const double hull = std::hypot(x1, y1) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
    // For example, a hull of 16 pixels gives ceil(4 * 2) = 8 segments. The clamp keeps at least
    // one segment and at most 1000.
    const int n = std::clamp(int(std::ceil(std::sqrt(hull) * 2)), 1, 1000);
    const double bx = p0.x / double(FIX_ONE) + shift, by = p0.y / double(FIX_ONE) + shift;
    // The loop starts at k = 1 because p0 is already the current point: the caller has moved or
    // drawn to it.
    for (int k = 1; k <= n; ++k) {
        const double t = double(k) / n, u = 1 - t;
        const double a = 3 * u * u * t, b = 3 * u * t * t, c = t * t * t;
        double x = a * x1 + b * x2 + c * x3, y = a * y1 + b * y2 + c * y3;
        // The last point is set exactly to p3, so rounding cannot leave a gap before the next
        // segment.
        if (k == n)
            x = x3, y = y3;
        cairo_line_to(cr, bx + std::round(x * 256) / 256, by + std::round(y * 256) / 256);
    }
}

// Fixed-point path records are replayed into cairo, with shift added to both coordinates. last
// holds the end point of the previous record, so a Bezier record that does not begin a subpath
// starts from it.
void AddPath(cairo_t* cr, const std::vector<PathRecord>& records, double shift)
{
    POINTFIX last{};
    auto at = [shift](const POINTFIX& p, double* x, double* y) {
        *x = p.x / double(FIX_ONE) + shift;
        *y = p.y / double(FIX_ONE) + shift;
    };
    for (const PathRecord& r : records) {
        size_t i = 0;
        double x, y;
        // A record that begins a subpath moves to its first point and draws from the second. A
        // record that does not begin one, with no current point in cairo, has nothing to join and
        // is skipped.
        if ((r.flags & PD_BEGINSUBPATH) && !r.points.empty()) {
            at(r.points[0], &x, &y);
            cairo_move_to(cr, x, y);
            i = 1;
        } else if (!cairo_has_current_point(cr)) {
            continue;
        }
        if (r.flags & PD_BEZIERS) {
            POINTFIX start = i > 0 ? r.points[0] : last;
            // Beziers take points in groups of three. Any one or two points left over at the end
            // are not drawn.
            for (; i + 2 < r.points.size(); i += 3) {
                Flatten(cr, start, r.points[i], r.points[i + 1], r.points[i + 2], shift);
                start = r.points[i + 2];
            }
        } else {
            for (; i < r.points.size(); ++i) {
                at(r.points[i], &x, &y);
                cairo_line_to(cr, x, y);
            }
        }
        if (!r.points.empty())
            last = r.points.back();
        if (r.flags & PD_CLOSEFIGURE)
            cairo_close_path(cr);
    }
}

// cairo may smear geometry outside its surface onto the surface's edge pixels: the mask is
// drawn with a margin that is never painted.
constexpr LONG kMargin = 4;

// What a failed cairo call stands for.
DWORD ErrorOf(cairo_status_t status)
{
    return status == CAIRO_STATUS_NO_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER;
}

// A one-byte-per-pixel mask of inner, widened by kMargin on each side, is drawn with anti-aliasing
// off. It returns false with the last error set when cairo fails. An empty inner returns true with
// an empty mask.
template <typename Draw>
bool Render(const RECTL& inner, Coverage* out, Draw draw)
{
    *out = Coverage{};
    if (inner.left >= inner.right || inner.top >= inner.bottom)
        return true;
    const RECTL box{inner.left - kMargin, inner.top - kMargin, inner.right + kMargin, inner.bottom + kMargin};
    out->box = box;
    // Only paint, which excludes the margin, is ever painted from this mask.
    out->paint = inner;
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0)
        return true;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ErrorOf(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // After the translation, the box's top-left corner is mask byte 0, and a mask byte sits at (y
    // - box.top) * stride + (x - box.left).
    cairo_translate(cr, -double(box.left), -double(box.top));
    draw(cr);
    // Errors raised while drawing stay in the context, so they are read from cairo_status after
    // draw has run.
    const cairo_status_t status = cairo_status(cr);
    bool ok = status == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // The flush has to come before the data pointer is read, so that all drawing has reached the
    // surface's memory.
    cairo_surface_flush(s);
    if (ok) {
        // cairo's row stride can be wider than w, so stride * h bytes are copied and stride is
        // kept to index the rows.
        out->stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        try {
            out->a.assign(data, data + size_t(out->stride) * size_t(h));
        } catch (...) {
            cairo_surface_destroy(s);  // the entry point's guard says it: the surface is not lost
            throw;
        }
    }
    cairo_surface_destroy(s);
    if (!ok)
        SetLastError(ErrorOf(status));
    return ok;
}

}  // namespace

// Fill edges fall on pixel boundaries (shift 0). winding picks the nonzero rule, and otherwise the
// even-odd rule is used.
bool FillCoverage(const std::vector<PathRecord>& records, bool winding, const RECTL& box, Coverage* out)
{
    return Render(box, out, [&](cairo_t* cr) {
        AddPath(cr, records, 0);
        cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    });
}

bool StrokeCoverage(const std::vector<PathRecord>& records, const StrokeStyle& style, const RECTL& box,
                    Coverage* out)
{
    return Render(box, out, [&](cairo_t* cr) {
        // Lines run through pixel centres.
        AddPath(cr, records, 0.5);
        // Widths below 1 are raised to 1 pixel, so a thin line still covers pixels.
        cairo_set_line_width(cr, std::max(style.width, 1.0));
        // Any cap that is not square or butt becomes round, and any join that is not bevel or
        // miter becomes round below.
        cairo_set_line_cap(cr, style.cap == ENDCAP_SQUARE  ? CAIRO_LINE_CAP_SQUARE
                               : style.cap == ENDCAP_BUTT ? CAIRO_LINE_CAP_BUTT
                                                          : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, style.join == JOIN_BEVEL  ? CAIRO_LINE_JOIN_BEVEL
                                : style.join == JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                           : CAIRO_LINE_JOIN_ROUND);
        cairo_set_miter_limit(cr, std::max(style.miter, 1.0));
        // Dashes are set only when a pattern is given, so by default the stroke is solid.
        if (!style.dashes.empty())
            cairo_set_dash(cr, style.dashes.data(), int(style.dashes.size()), style.dashOffset);
        cairo_stroke(cr);
    });
}

// The low byte of the mix is the foreground rop2 and the next byte the background one. A zero
// background byte, as in 0x000D, makes the background rop the same as the foreground.
void MixRops(MIX mix, ULONG* fore, ULONG* back)
{
    *fore = Rop2ToRop3(mix & 0xFF);
    *back = (mix >> 8) & 0xFF ? Rop2ToRop3((mix >> 8) & 0xFF) : *fore;
}

// Covered pixels inside cov.paint, the clip and the surface get the brush combined with the
// destination. The source operand is always 0, because there is no source bitmap.
void PaintCoverage(SURFOBJ* so, const Coverage& cov, CLIPOBJ* clip, const PatternSource& pat, ULONG rop3,
                   ULONG backRop3)
{
    if (cov.a.empty())
        return;
    const ULONG mask = PixelMask(so);
    // Rop 0xF0 returns the pattern unchanged, so a solid colour with this rop writes one constant
    // value that does not depend on the destination.
    const bool constant = !pat.brush && rop3 == 0xF0;
    for (const RECTL& r : ClipRects(clip, cov.paint, so->sizlBitmap))
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                if (!cov.At(x, y))
                    continue;
                if (constant) {
                    LONG end = x + 1;
                    while (end < r.right && cov.At(end, y))
                        ++end;
                    FillSpan(so, y, x, end, pat.solid & mask);
                    // The loop's ++x then lands on end, which is either uncovered or r.right, so
                    // no pixel is tested twice.
                    x = end - 1;
                    continue;
                }
                    // The pattern's foreground bit chooses between the foreground and background
                    // rop at each pixel.
                    WritePixel(so, x, y,
                               Rop3(pat.Foreground(x, y) ? rop3 : backRop3, pat.At(x, y), 0, ReadPixel(so, x, y)) &
                                   mask);
            }
}

}  // namespace hxt::eng
