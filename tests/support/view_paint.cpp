/*
 * Makes coverage masks of filled and stroked paths by drawing them with cairo, without
 * antialiasing, onto an A8 surface cut to the path's bounds within a given area. It also combines
 * pixels by raster-operation codes. FillMask and StrokeMask each size a box with PathBounds and
 * Intersect, then hand DrawMask a callback that traces the path moved to that box's origin.
 * DrawMask copies the surface's rows out into the Mask. Rop3 applies a three-operand code to whole
 * 24-bit pixels, and Rop2ToRop3 looks up that code for a setrop2 number.
 */
#include "view_paint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace hxt::pageview {

namespace {

void Trace(cairo_t* cr, const Path& path, const Box& box, double shift = 0)
{
    // Subtracting the box's top left puts the path in mask coordinates. A positive shift moves
    // every point right and down by that much.
    const double l = double(box.l) - shift, t = double(box.t) - shift;
    for (const Segment& s : path) {
        const double* p = s.p;
        switch (s.kind) {
        case Segment::Move: cairo_move_to(cr, p[0] - l, p[1] - t); break;
        case Segment::Line: cairo_line_to(cr, p[0] - l, p[1] - t); break;
        case Segment::Curve: cairo_curve_to(cr, p[0] - l, p[1] - t, p[2] - l, p[3] - t, p[4] - l, p[5] - t); break;
        case Segment::Close: cairo_close_path(cr); break;
        }
    }
}

}  // namespace

bool DrawMask(const Box& box, Mask* out, const std::function<void(cairo_t*)>& draw)
{
    // The box is stored before draw runs because the callbacks of FillMask and StrokeMask read
    // out->box to place the path.
    out->box = box;
    out->a.clear();
    // An empty area is a success with no bytes, so Mask::At is false everywhere.
    if (box.Empty())
        return true;
    const int w = int(box.r - box.l), h = int(box.b - box.t);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    draw(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(s);
    if (ok) {
        // Rows are copied one by one because cairo's stride may be wider than w bytes.
        out->a.resize(size_t(w) * size_t(h));
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y)
            std::copy(data + size_t(y) * size_t(stride), data + size_t(y) * size_t(stride) + size_t(w),
                      out->a.begin() + std::ptrdiff_t(size_t(y) * size_t(w)));
    }
    cairo_surface_destroy(s);
    return ok;
}

Box Intersect(const Box& a, const Box& b)
{
    Box r{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
    // Any empty overlap becomes the all-zero box, so a mask outside `within` has no area at all.
    return r.Empty() ? Box{} : r;
}

Box PathBounds(const Path& path, double grow)
{
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (const Segment& s : path) {
        // Curves give three points (two controls and the end), Move and Line give one, and Close
        // gives none.
        const int n = s.kind == Segment::Curve ? 3 : s.kind == Segment::Close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            l = std::min(l, s.p[2 * i]), r = std::max(r, s.p[2 * i]);
            t = std::min(t, s.p[2 * i + 1]), b = std::max(b, s.p[2 * i + 1]);
        }
    }
    // An empty path leaves l at infinity and r at minus infinity, and a NaN fails both tests, so
    // both give an empty box.
    if (!(l <= r) || !(t <= b))
        return {};
    // Far outside any page: keeps the conversions below in range.
    auto clamp = [](double v) { return std::clamp(v, -1e12, 1e12); };
    // One is added on the right and bottom because those edges are exclusive. Points with x from
    // 2.3 to 5.7, grown by 1, give l = floor(1.3) = 1 and r = ceil(6.7) + 1 = 8.
    return {int64_t(std::floor(clamp(l - grow))), int64_t(std::floor(clamp(t - grow))),
            int64_t(std::ceil(clamp(r + grow))) + 1, int64_t(std::ceil(clamp(b + grow))) + 1};
}

bool FillMask(const Path& path, bool evenOdd, const Box& within, Mask* out)
{
    // The fill is grown by one pixel so that edge pixels whose centres lie inside are not cut off.
    return DrawMask(Intersect(PathBounds(path, 1), within), out, [&](cairo_t* cr) {
        Trace(cr, path, out->box);
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

bool StrokeMask(const Path& path, const Pen& pen, const Box& within, Mask* out)
{
    // A miter join can reach half the width times the miter limit, taken as at least 1.5, plus two
    // pixels of slack. For width 4 and miter 10 the reach is 2 * 10 + 2 = 22.
    const double reach = pen.width / 2 * (pen.join == 0 ? std::max(pen.miter, 1.5) : 1.5) + 2;
    return DrawMask(Intersect(PathBounds(path, reach), within), out, [&](cairo_t* cr) {
        // Lines run through the centres of the pixels they name.
        Trace(cr, path, out->box, 0.5);
        cairo_set_line_width(cr, pen.width);
        cairo_set_line_cap(cr, pen.cap == 1 ? CAIRO_LINE_CAP_ROUND : pen.cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                                                                  : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, pen.join == 1 ? CAIRO_LINE_JOIN_ROUND : pen.join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                                                                      : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, pen.miter);
        if (!pen.dashes.empty())
            cairo_set_dash(cr, pen.dashes.data(), int(pen.dashes.size()), 0);
        cairo_stroke(cr);
    });
}

uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d)
{
    // Bit i of the code is the result for pattern, source, destination bits (i>>2, i>>1, i) & 1.
    uint32_t out = 0;
    // With rop 0xAA only odd i are set, so every term keeps d, and their union over all four p and
    // s combinations is d itself.
    for (int i = 0; i < 8; ++i)
        if (rop & (1u << i))
            out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    // The complements set the top byte, which this mask clears to keep the 0x00RRGGBB form.
    return out & 0xFFFFFF;
}

uint8_t Rop2ToRop3(int64_t rop2)
{
    // ROP2 n (1 black, 13 copy pen, 16 white ...) as the ROP3 of pattern and destination.
    static const uint8_t kTable[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                       0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    // Only the low four bits index the table. Code 16 lands on entry 0, and codes 1 to 15 land on
    // entries 1 to 15.
    return kTable[size_t(rop2 & 15)];
}

}  // namespace hxt::pageview
