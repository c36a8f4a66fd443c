// Coordinate spaces (world transform, mapping modes) and paths: figures made in logical units
// become device paths, which a printer context records and other contexts draw with cairo.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi_internal.h"
#include "win/guard.h"
#include "win/gdihost.h"
#include "win/kernel.h"

namespace hxt::gdi {

namespace gh = hxt::gdihost;

// Composes two transforms with a applied first, then b, using row vectors (x' = x*m11 + y*m21 +
// dx). For example, a translating by dx=5 followed by b scaling by 2 gives r.dx = 5*2 + 0 = 10.
Affine Then(const Affine& a, const Affine& b)
{
    Affine r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22;
    r.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
    r.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
    return r;
}

namespace {

// Device pixels per millimetre of the context, for the metric mapping modes.
void PxPerMm(DC* dc, double& x, double& y)
{
    // Values already stored in the space are used. Otherwise the value is derived from the device
    // caps, and 96 dpi (about 3.78 px/mm) is used when a size is 0.
    x = dc->space.pxPerMmX, y = dc->space.pxPerMmY;
    if (x > 0 && y > 0)
        return;
    HDC h = reinterpret_cast<HDC>(dc);
    const int hs = GetDeviceCaps(h, HORZSIZE), vs = GetDeviceCaps(h, VERTSIZE);
    x = hs > 0 ? double(GetDeviceCaps(h, HORZRES)) / hs : 96 / 25.4;
    y = vs > 0 ? double(GetDeviceCaps(h, VERTRES)) / vs : 96 / 25.4;
}

// The window-to-viewport scale of the mapping mode.
void MapScale(DC* dc, double& sx, double& sy)
{
    const DcSpace& s = dc->space;
    double mmx = 0, mmy = 0;
    switch (s.mapMode) {
    // Each logical unit is 0.1 mm, so the scale is px/mm divided by 10. The y scale is negative
    // because y grows upward in the metric and English modes. For a 4800-pixel-wide device that is
    // 203 mm wide, px/mm is about 23.6, so sx is about 2.36.
    case MM_LOMETRIC: PxPerMm(dc, mmx, mmy), sx = mmx / 10, sy = -mmy / 10; return;
    case MM_HIMETRIC: PxPerMm(dc, mmx, mmy), sx = mmx / 100, sy = -mmy / 100; return;
    // The English and twips modes use 0.01 inch = 0.254 mm, 0.001 inch = 0.0254 mm, and 1/1440
    // inch = 25.4/1440 mm per unit.
    case MM_LOENGLISH: PxPerMm(dc, mmx, mmy), sx = mmx * 0.254, sy = -mmy * 0.254; return;
    case MM_HIENGLISH: PxPerMm(dc, mmx, mmy), sx = mmx * 0.0254, sy = -mmy * 0.0254; return;
    case MM_TWIPS: PxPerMm(dc, mmx, mmy), sx = mmx * 25.4 / 1440, sy = -mmy * 25.4 / 1440; return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
        // The scale is the viewport extent divided by the window extent, or 1 when the window
        // extent is 0.
        sx = s.winExt.cx ? double(s.vpExt.cx) / s.winExt.cx : 1;
        sy = s.winExt.cy ? double(s.vpExt.cy) / s.winExt.cy : 1;
        if (s.mapMode == MM_ISOTROPIC) {
            // The same size in both directions: the smaller scale, keeping each one's sign.
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            // For example, window (100,100) with viewport (300,-200) gives sx=3 and sy=-2. The
            // isotropic result is then sx=2 and sy=-2.
            sx = std::copysign(m, sx), sy = std::copysign(m, sy);
        }
        return;
    }
    // MM_TEXT: one logical unit is one device pixel.
    default: sx = 1, sy = 1; return;
    }
}

// Sets ERROR_INVALID_HANDLE for an unknown handle, so its callers only return.
DC* Need(HDC h)
{
    DC* dc = DcOf(h);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

POINT Round(double x, double y) { return POINT{LONG(std::lround(x)), LONG(std::lround(y))}; }

// Device points stay within what the drawing code handles in 32-bit pixels.
double Clamp(double v) { return std::isfinite(v) ? std::clamp(v, -1.0e7, 1.0e7) : 0; }

// The driver's page path takes integer device points, so each double coordinate is rounded to the
// nearest point.
gh::PagePath PagePathOf(const DevPath& p)
{
    gh::PagePath out;
    for (const DevStep& s : p) {
        const POINT a = Round(s.x[0], s.y[0]);
        switch (s.kind) {
        case DevStep::Move: out.MoveTo(a.x, a.y); break;
        case DevStep::Line: out.LineTo(a.x, a.y); break;
        case DevStep::Bezier: out.BezierTo(a, Round(s.x[1], s.y[1]), Round(s.x[2], s.y[2])); break;
        case DevStep::Close: out.Close(); break;
        }
    }
    return out;
}

// dx and dy are added to every point, so the same device path can be drawn at an offset.
void CairoPath(cairo_t* cr, const DevPath& p, double dx, double dy)
{
    for (const DevStep& s : p) {
        switch (s.kind) {
        case DevStep::Move: cairo_move_to(cr, s.x[0] + dx, s.y[0] + dy); break;
        case DevStep::Line: cairo_line_to(cr, s.x[0] + dx, s.y[0] + dy); break;
        case DevStep::Bezier:
            cairo_curve_to(cr, s.x[0] + dx, s.y[0] + dy, s.x[1] + dx, s.y[1] + dy, s.x[2] + dx, s.y[2] + dy);
            break;
        case DevStep::Close: cairo_close_path(cr); break;
        }
    }
}

gh::PenStyle PenStyleOf(int style)
{
    switch (style) {
    case PS_DASH: return gh::PenStyle::Dash;
    case PS_DOT: return gh::PenStyle::Dot;
    case PS_DASHDOT: return gh::PenStyle::DashDot;
    case PS_DASHDOTDOT: return gh::PenStyle::DashDotDot;
    default: return gh::PenStyle::Solid;
    }
}

// The pen's width in device pixels; 0 for a cosmetic one-pixel pen.
double PenWidth(DC* dc, const GdiObject* pen)
{
    // A width of 0 or less marks a cosmetic pen and yields 0. A geometric width is scaled by
    // DeviceScale and capped at 1e6 pixels.
    if (pen->width <= 0)
        return 0;
    return std::min(DeviceScale(dc) * pen->width, 1.0e6);
}

}  // namespace

// Builds logical to device: the world transform first, only in GM_ADVANCED, then the mapping-mode
// scale with the window origin moved to dc->org, then the outer transform. For example, winOrg
// (10,0), sx=2 and org (0,0) give dx=-20, so logical x=10 lands on device x=0.
Affine ToDevice(DC* dc)
{
    const DcSpace& s = dc->space;
    double sx = 1, sy = 1;
    MapScale(dc, sx, sy);
    Affine view;
    view.m11 = sx, view.m22 = sy;
    view.dx = dc->org.x - s.winOrg.x * sx;
    view.dy = dc->org.y - s.winOrg.y * sy;
    Affine a = s.graphicsMode == GM_ADVANCED ? Then(s.world, view) : view;
    return Then(a, s.outer);
}

bool Plain(DC* dc)
{
    const DcSpace& s = dc->space;
    // True only when no path is being recorded, the mode is MM_TEXT, and the world transform
    // (where in force) and the outer transform are both identity. The window origin and dc->org
    // are not checked here.
    return !dc->inPath && s.mapMode == MM_TEXT && (s.graphicsMode != GM_ADVANCED || s.world.Identity()) &&
           s.outer.Identity();
}

double DeviceScale(DC* dc)
{
    const Affine a = ToDevice(dc);
    // The square root of the transform's absolute determinant, a single length scale even under
    // rotation or shear. A scale of (2,-2) gives sqrt(4) = 2.
    return std::sqrt(std::fabs(a.m11 * a.m22 - a.m12 * a.m21));
}

void AddLogical(DC* dc, DevPath& out, DevStep::Kind kind, const POINT* points, size_t count)
{
    // count is the number of coordinates a step takes: 1 for Move and Line, 3 for a Bezier. The
    // points are mapped as in LPtoDP but kept as doubles and clamped instead of rounded.
    const Affine a = ToDevice(dc);
    DevStep s;
    s.kind = kind;
    for (size_t i = 0; i < count; ++i) {
        s.x[i] = Clamp(a.m11 * points[i].x + a.m21 * points[i].y + a.dx);
        s.y[i] = Clamp(a.m12 * points[i].x + a.m22 * points[i].y + a.dy);
    }
    out.push_back(s);
}

void ClipToPaths(cairo_t* cr, const std::vector<ClipFigure>& paths, double dx, double dy)
{
    // Each figure is clipped in turn, and cairo clips intersect, so the result is the inside of
    // all of them together.
    for (const ClipFigure& f : paths) {
        cairo_new_path(cr);
        CairoPath(cr, f.path, dx, dy);
        cairo_set_fill_rule(cr, f.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
    }
    // Restores the default fill rule so a later fill is not drawn with the last figure's rule.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

gh::PageOp ClipPathOpOf(const ClipFigure& figure, bool intersect)
{
    gh::PageOp op = gh::ClipPathOp(PagePathOf(figure.path));
    op.winding = figure.winding;
    op.intersect = intersect;
    return op;
}

BOOL DrawDevPath(DC* dc, const DevPath& path, bool fill, bool stroke)
{
    // While a path is being built, figures are only appended and nothing is drawn or recorded.
    if (dc->inPath) {
        dc->path.insert(dc->path.end(), path.begin(), path.end());
        return TRUE;
    }
    GdiObject* pen = Obj(dc->pen, ObjType::Pen);
    GdiObject* brush = Obj(dc->brush, ObjType::Brush);
    // A missing or PS_NULL pen turns off stroking; a missing or BS_NULL brush turns off filling.
    stroke = stroke && pen && pen->style != PS_NULL;
    fill = fill && brush && brush->style != BS_NULL;
    if ((!fill && !stroke) || path.empty())
        return TRUE;
    const bool winding = dc->space.polyFillMode == WINDING;
    // A printer context records a path operation with integer coordinates and the pen's cap, join
    // and miter limit; the driver draws it at EndPage.
    if (dc->kind == DC::Printer) {
        gh::PageOp op;
        op.kind = gh::OpKind::Path;
        op.path = PagePathOf(path);
        op.fill = fill;
        op.stroke = stroke;
        op.winding = winding;
        op.brush = PageBrushOf(dc->brush);
        if (pen) {
            op.pen = gh::Pen(LONG(std::lround(PenWidth(dc, pen))), pen->color, PenStyleOf(pen->style));
            const DWORD cap = pen->penFlags & PS_ENDCAP_MASK, join = pen->penFlags & PS_JOIN_MASK;
            op.pen.cap = cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : ENDCAP_ROUND;
            op.pen.join = join == PS_JOIN_MITER ? JOIN_MITER : join == PS_JOIN_BEVEL ? JOIN_BEVEL : JOIN_ROUND;
            op.pen.miterLimit = FLOATL(dc->space.miterLimit);
        }
        Record(dc, std::move(op));
        return TRUE;
    }
    cairo_t* cr = dc->cr;
    if (!cr)
        return TRUE;
    cairo_save(cr);
    // Drawing is limited to the context's bounds, and coordinates are then made relative to the
    // bounds' top-left corner.
    AddRect(cr, dc->bounds);
    cairo_clip(cr);
    cairo_translate(cr, dc->bounds.left, dc->bounds.top);
    if (dc->hasClip) {
        for (const RECT& r : dc->clip)
            AddRect(cr, r);
        // An empty clip list still clips: the zero-size rectangle leaves nothing visible.
        if (dc->clip.empty())
            cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    }
    if (dc->space.hasClipPath)
        ClipToPaths(cr, dc->space.clipPaths, 0, 0);
    cairo_new_path(cr);
    CairoPath(cr, path, 0, 0);
    if (fill) {
        cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        SetBrushSource(cr, brush);
        // The fill keeps the path so the stroke can draw the same outline.
        cairo_fill_preserve(cr);
    }
    if (stroke) {
        SetColor(cr, pen->color);
        // At least 1 pixel, so a cosmetic pen (width 0) still draws one-pixel lines.
        cairo_set_line_width(cr, std::max(1.0, PenWidth(dc, pen)));
        const DWORD cap = pen->penFlags & PS_ENDCAP_MASK, join = pen->penFlags & PS_JOIN_MASK;
        cairo_set_line_cap(cr, cap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                               : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                                : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    // Clears the path before restoring so the path does not remain on the cairo context.
    cairo_new_path(cr);
    cairo_restore(cr);
    return TRUE;
}

}  // namespace hxt::gdi

using namespace hxt::gdi;

namespace {

// Starts a figure at the current position unless one is open (LineTo, PolylineTo, ...).
void ContinueFigure(DC* dc, DevPath& path)
{
    // Outside a path, each call is a separate figure, so it starts with a move to the current
    // position. Inside a path, a figure that is already open is continued.
    if (!dc->inPath || !dc->figureOpen)
        AddLogical(dc, path, DevStep::Move, &dc->cur, 1);
    dc->figureOpen = true;
}

// Draws (or adds to the path) figures continued from the current position.
BOOL ToFigure(HDC h, const POINT* points, DWORD count, bool bezier)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !points || (bezier && count % 3))
            return dc ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
        // No points: nothing is drawn and the current position stays.
        if (count == 0)
            return TRUE;
        DevPath path;
        ContinueFigure(dc, path);
        if (bezier)
            for (DWORD i = 0; i < count; i += 3)
                AddLogical(dc, path, DevStep::Bezier, points + i, 3);
        else
            for (DWORD i = 0; i < count; ++i)
                AddLogical(dc, path, DevStep::Line, points + i, 1);
        // The last point becomes the current position, which the next figure continues from.
        dc->cur = points[count - 1];
        return DrawDevPath(dc, path, false, true);
    });
}

// Figures of counts[i] points each, one after another in points; closed ones are filled.
template <typename Count>
BOOL PolyFigures(HDC h, const POINT* points, const Count* counts, size_t figures, bool closed)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !points || !counts) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        DevPath path;
        size_t at = 0;
        for (size_t i = 0; i < figures; ++i) {
            // A figure with fewer than 2 points fails the whole call before anything is drawn,
            // since the path is built first. Negative INT counts also fail here.
            if (counts[i] < 2) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // Figures are laid out back to back: counts {3,2} use points 0..2 and then 3..4.
            const size_t n = size_t(counts[i]);
            AddLogical(dc, path, DevStep::Move, points + at, 1);
            for (size_t k = 1; k < n; ++k)
                AddLogical(dc, path, DevStep::Line, points + at + k, 1);
            if (closed)
                path.push_back(DevStep{DevStep::Close, {}, {}});
            at += n;
        }
        // Closed figures are filled and stroked; open ones are only stroked. With no figures the
        // path is empty and the call succeeds without drawing.
        return DrawDevPath(dc, path, closed, true);
    });
}


}  // namespace

extern "C" {

int SetMapMode(HDC h, int mode)
{
    DC* dc = Need(h);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    int old = dc->space.mapMode;
    dc->space.mapMode = mode;
    // The fixed modes reset both extents to 1x1. The extents then only matter again once an
    // isotropic or anisotropic mode is chosen.
    if (mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)
        dc->space.winExt = SIZE{1, 1}, dc->space.vpExt = SIZE{1, 1};
    return old;
}

int GetMapMode(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->space.mapMode : 0;
}

BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* old)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->space.winOrg;
    dc->space.winOrg = POINT{x, y};
    return TRUE;
}

static BOOL SetExtent(HDC h, int x, int y, SIZE* old, bool window)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    // The old extent is reported even in the fixed modes, where the call changes nothing and still
    // succeeds.
    SIZE& ext = window ? dc->space.winExt : dc->space.vpExt;
    if (old)
        *old = ext;
    // Fixed in the other modes; a zero extent is refused.
    if (dc->space.mapMode != MM_ISOTROPIC && dc->space.mapMode != MM_ANISOTROPIC)
        return TRUE;
    if (x == 0 || y == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ext = SIZE{x, y};
    return TRUE;
}

BOOL SetWindowExtEx(HDC h, int x, int y, SIZE* old) { return SetExtent(h, x, y, old, true); }
BOOL SetViewportExtEx(HDC h, int x, int y, SIZE* old) { return SetExtent(h, x, y, old, false); }

int SetGraphicsMode(HDC h, int mode)
{
    DC* dc = Need(h);
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    // Swapping leaves the previous mode in mode, which is returned.
    std::swap(dc->space.graphicsMode, mode);
    return mode;
}

static bool FiniteXform(const XFORM* x)
{
    return x && std::isfinite(x->eM11) && std::isfinite(x->eM12) && std::isfinite(x->eM21) &&
           std::isfinite(x->eM22) && std::isfinite(x->eDx) && std::isfinite(x->eDy);
}

static Affine AffineOf(const XFORM& x) { return Affine{x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy}; }

BOOL SetWorldTransform(HDC h, const XFORM* xform)
{
    DC* dc = Need(h);
    // Only GM_ADVANCED takes a world transform. A non-finite element is refused, so NaN cannot
    // reach device coordinates.
    if (!dc || !FiniteXform(xform) || dc->space.graphicsMode != GM_ADVANCED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->space.world = AffineOf(*xform);
    return TRUE;
}

BOOL ModifyWorldTransform(HDC h, const XFORM* xform, DWORD mode)
{
    DC* dc = Need(h);
    // MWT_IDENTITY needs no xform; the other modes need a finite one.
    if (!dc || dc->space.graphicsMode != GM_ADVANCED || (mode != MWT_IDENTITY && !FiniteXform(xform))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (mode) {
    case MWT_IDENTITY: dc->space.world = Affine{}; return TRUE;
    // Left multiply applies the new transform before the existing world; right multiply applies it
    // after.
    case MWT_LEFTMULTIPLY: dc->space.world = Then(AffineOf(*xform), dc->space.world); return TRUE;
    case MWT_RIGHTMULTIPLY: dc->space.world = Then(dc->space.world, AffineOf(*xform)); return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL GetWorldTransform(HDC h, XFORM* xform)
{
    DC* dc = Need(h);
    if (!dc || !xform)
        return FALSE;
    const Affine& w = dc->space.world;
    *xform = XFORM{FLOATL(w.m11), FLOATL(w.m12), FLOATL(w.m21), FLOATL(w.m22), FLOATL(w.dx), FLOATL(w.dy)};
    return TRUE;
}

BOOL LPtoDP(HDC h, POINT* points, int count)
{
    DC* dc = Need(h);
    if (!dc || !points || count < 0)
        return FALSE;
    const Affine a = ToDevice(dc);
    for (int i = 0; i < count; ++i) {
        const double x = points[i].x, y = points[i].y;
        // The same mapping AddLogical uses, with each result clamped and then rounded to the
        // nearest integer. A count of 0 changes nothing and succeeds.
        points[i] = Round(Clamp(a.m11 * x + a.m21 * y + a.dx), Clamp(a.m12 * x + a.m22 * y + a.dy));
    }
    return TRUE;
}

int SetPolyFillMode(HDC h, int mode)
{
    DC* dc = Need(h);
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    std::swap(dc->space.polyFillMode, mode);
    return mode;
}

int GetPolyFillMode(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->space.polyFillMode : 0;
}

UINT SetTextAlign(HDC h, UINT align)
{
    DC* dc = Need(h);
    if (!dc)
        return GDI_ERROR;
    // Only stored here and returned; the previous value is handed back through the swap.
    std::swap(dc->space.textAlign, align);
    return align;
}

UINT GetTextAlign(HDC h)
{
    DC* dc = Need(h);
    return dc ? dc->space.textAlign : GDI_ERROR;
}

BOOL SetMiterLimit(HDC h, FLOATL limit, FLOATL* old)
{
    DC* dc = Need(h);
    // !(limit >= 1) also refuses a NaN limit. The stored limit is capped at 1000, and the old
    // value is reported before it is replaced.
    if (!dc || !(limit >= 1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old)
        *old = FLOATL(dc->space.miterLimit);
    dc->space.miterLimit = std::min<double>(limit, 1000);
    return TRUE;
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD, const DWORD*)
{
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    const int kind = int(style & PS_STYLE_MASK);
    // A BS_NULL brush makes a PS_NULL pen. A cosmetic pen gets width 0, and a geometric width is
    // capped at 2^20.
    HPEN pen = CreatePen(brush->lbStyle == BS_NULL ? PS_NULL : kind, geometric ? int(std::min<DWORD>(width, 1u << 20)) : 0,
                         brush->lbColor);
    if (GdiObject* p = Obj(pen, ObjType::Pen))
        p->penFlags = style;
    return pen;
}

BOOL PolyBezier(HDC h, const POINT* points, DWORD count)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        // A valid count is a start point plus 3 per curve: 7 points make two curves.
        if (!dc || !points || count < 4 || (count - 1) % 3) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        DevPath path;
        AddLogical(dc, path, DevStep::Move, points, 1);
        for (DWORD i = 1; i < count; i += 3)
            AddLogical(dc, path, DevStep::Bezier, points + i, 3);
        // Only inside a path does this open a figure and move the current position to the last
        // point.
        if (dc->inPath)
            dc->figureOpen = true, dc->cur = points[count - 1];
        return DrawDevPath(dc, path, false, true);
    });
}

BOOL PolyBezierTo(HDC h, const POINT* points, DWORD count) { return ToFigure(h, points, count, true); }
BOOL PolylineTo(HDC h, const POINT* points, DWORD count) { return ToFigure(h, points, count, false); }

BOOL PolyPolygon(HDC h, const POINT* points, const INT* counts, int polygons)
{
    if (polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A count of polygons of 0 or less is refused, unlike PolyPolyline, which succeeds with no
    // figures.
    return PolyFigures(h, points, counts, size_t(polygons), true);
}

BOOL PolyPolyline(HDC h, const POINT* points, const DWORD* counts, DWORD polylines)
{
    return PolyFigures(h, points, counts, polylines, false);
}

BOOL BeginPath(HDC h)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc)
            return FALSE;
        // Any earlier path is discarded when a new one begins.
        dc->inPath = true;
        dc->figureOpen = false;
        dc->path.clear();
        return TRUE;
    });
}

BOOL EndPath(HDC h)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !dc->inPath) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return FALSE;
        }
        // The path is kept for FillPath, StrokePath or SelectClipPath to use.
        dc->inPath = false;
        dc->figureOpen = false;
        return TRUE;
    });
}

BOOL AbortPath(HDC h)
{
    DC* dc = Need(h);
    if (!dc)
        return FALSE;
    dc->inPath = dc->figureOpen = false;
    dc->path.clear();
    return TRUE;
}

BOOL CloseFigure(HDC h)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || !dc->inPath) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return FALSE;
        }
        // A Close is added only to an open figure. The next LineTo-style call then starts a new
        // figure at the current position.
        if (dc->figureOpen)
            dc->path.push_back(DevStep{DevStep::Close, {}, {}});
        dc->figureOpen = false;
        return TRUE;
    });
}

// Uses the path made between BeginPath and EndPath, which is then gone.
static BOOL UsePath(HDC h, bool fill, bool stroke)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        // The path must have been ended with EndPath first.
        if (!dc || dc->inPath) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return FALSE;
        }
        DevPath path = std::move(dc->path);
        // Leaves the moved-from path empty, so a second use draws nothing and still succeeds.
        dc->path.clear();
        return DrawDevPath(dc, path, fill, stroke);
    });
}

BOOL FillPath(HDC h) { return UsePath(h, true, false); }
BOOL StrokePath(HDC h) { return UsePath(h, false, true); }
BOOL StrokeAndFillPath(HDC h) { return UsePath(h, true, true); }

BOOL SelectClipPath(HDC h, int mode)
{
    return hxt::Guarded<BOOL>(FALSE, [&]() -> BOOL {
        DC* dc = Need(h);
        if (!dc || dc->inPath || (mode != RGN_COPY && mode != RGN_AND)) {
            SetLastError(ERROR_CAN_NOT_COMPLETE);
            return FALSE;
        }
        // The path's inside by the fill mode in force becomes the clip (RGN_COPY) or is
        // intersected with the clip in force (RGN_AND).
        ClipFigure figure{std::move(dc->path), dc->space.polyFillMode == WINDING, mode == RGN_AND};
        dc->path.clear();
        // RGN_AND counts as an intersection only when a clip is already in force; with none, it
        // acts like RGN_COPY.
        const bool intersect = mode == RGN_AND && (dc->space.hasClipPath || dc->hasClip);
        if (mode == RGN_COPY)
            dc->space.clipPaths.clear();
        dc->space.clipPaths.push_back(std::move(figure));
        dc->space.hasClipPath = true;
        if (dc->kind == DC::Printer)
            Record(dc, ClipPathOpOf(dc->space.clipPaths.back(), intersect));
        return TRUE;
    });
}

int ExtSelectClipRgn(HDC h, HRGN region, int mode)
{
    DC* dc = Need(h);
    if (!dc)
        return 0;
    // RGN_COPY, or any mode with a null region, drops the clip paths. A null region then removes
    // the clip entirely.
    if (mode == RGN_COPY || !region) {
        dc->space.hasClipPath = false;
        dc->space.clipPaths.clear();
        return SelectClipRgn(h, mode == RGN_COPY ? region : nullptr);
    }
    if (mode < RGN_AND || mode > RGN_DIFF || !Obj(region, ObjType::Region)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HRGN cur = CreateRectRgn(0, 0, 0, 0);
    if (dc->hasClip)
        Obj(cur, ObjType::Region)->rects = dc->clip;
    else
        Obj(cur, ObjType::Region)->rects = {RECT{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}};
    int result;
    if (mode == RGN_XOR) {  // (current OR region) less (current AND region)
        HRGN both = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(both, cur, region, RGN_AND);
        CombineRgn(cur, cur, region, RGN_OR);
        result = CombineRgn(cur, cur, both, RGN_DIFF);
        DeleteObject(both);
    } else {
        result = CombineRgn(cur, cur, region, mode);
    }
    // CombineRgn's 0 is taken as failure and nothing is selected. Clip paths stay in force in
    // these modes.
    if (result)
        result = SelectClipRgn(h, cur);
    DeleteObject(cur);
    return result;
}

}  // extern "C"
