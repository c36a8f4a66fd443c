// Path objects (figures of line and Bezier records), transforms and floating-point objects.
#include <algorithm>
#include <cmath>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

// A longer run of points spills into further records, so no PATHDATA counts more than
// kMaxRecordPoints points.
constexpr size_t kMaxRecordPoints = 1024;

Live<Path>& Paths()
{
    static auto* live = new Live<Path>;
    return *live;
}

struct Xform {
    XFORMOBJ xo{};
    XFORML m{};
};

Live<Xform>& Xforms()
{
    static auto* live = new Live<Xform>;
    return *live;
}

// Marks the figure's last record as its end; a closed or empty path is left as it is.
void EndFigure(Path* p)
{
    if (p->open && !p->records.empty())
        p->records.back().flags |= PD_ENDSUBPATH;
    p->open = false;
}

// Each figure starts a record whose first point is the start point, flagged PD_BEGINSUBPATH.
void StartFigure(Path* p, POINTFIX at)
{
    EndFigure(p);
    p->records.push_back(PathRecord{PD_BEGINSUBPATH, {at}});
    p->open = true;
    p->current = at;
}

// The record that takes more points of a kind (bezier or line), started when needed.
PathRecord& RecordFor(Path* p, bool bezier, size_t adding)
{
    // Drawing with no open figure starts one at the current point, which after a close is the
    // closed figure's start.
    if (!p->open)
        StartFigure(p, p->current);
    PathRecord& last = p->records.back();
    // A figure's first record, holding only its start point, takes points of either kind, gaining
    // PD_BEZIERS for curves.
    bool fresh = (last.flags & PD_BEGINSUBPATH) && last.points.size() == 1;
    if (fresh) {
        if (bezier)
            last.flags |= PD_BEZIERS;
        return last;
    }
    bool same = ((last.flags & PD_BEZIERS) != 0) == bezier;
    if (same && last.points.size() + adding <= kMaxRecordPoints)
        return last;
    // Continuation records carry no begin flag; the kind changes or the cap is reached.
    p->records.push_back(PathRecord{bezier ? FLONG(PD_BEZIERS) : 0, {}});
    return p->records.back();
}

// A begin record's start point counts no curve; each 3 Bezier points make one curve, each line
// point one. A begin record of start plus 6 Bezier points and a line record of 4 points give 6.
void Recount(Path* p)
{
    ULONG curves = 0;
    bool beziers = false;
    for (const PathRecord& r : p->records) {
        size_t n = r.points.size() - ((r.flags & PD_BEGINSUBPATH) ? 1 : 0);
        if (r.flags & PD_BEZIERS) {
            curves += ULONG(n / 3);
            beziers = true;
        } else {
            curves += ULONG(n);
        }
    }
    p->po.cCurves = curves;
    p->po.fl = (p->po.fl & ~FLONG(PO_BEZIERS)) | (beziers ? PO_BEZIERS : 0);
}

BOOL AddPoints(PATHOBJ* po, const POINTFIX* pts, ULONG count, bool bezier)
{
    Path* p = PathOf(po);
    if (!p || (!pts && count) || (bezier && count % 3)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (ULONG i = 0; i < count;) {
        size_t room = kMaxRecordPoints;
        PathRecord& r = RecordFor(p, bezier, bezier ? 3 : 1);
        // A line record holding 1000 points, given 50, takes 24; the next pass finds it full and
        // starts a new record for the other 26. Bezier room is trimmed to whole curves.
        room = r.points.size() < kMaxRecordPoints ? kMaxRecordPoints - r.points.size() : 0;
        if (bezier)
            room -= room % 3;
        if (room == 0)
            room = bezier ? 3 : 1;
        ULONG take = ULONG(std::min<size_t>(room, count - i));
        r.points.insert(r.points.end(), pts + i, pts + i + take);
        i += take;
    }
    // Later figures and draws start from the last point given.
    if (count)
        p->current = pts[count - 1];
    Recount(p);
    return TRUE;
}

}  // namespace

Path* PathOf(PATHOBJ* po) { return Paths().Find(po); }

std::vector<PathRecord> PathRecords(PATHOBJ* po)
{
    Path* p = PathOf(po);
    if (!p)
        return {};
    // A copy, so the open figure's end flag is shown without changing a path that may still grow.
    std::vector<PathRecord> out = p->records;
    if (p->open && !out.empty())
        out.back().flags |= PD_ENDSUBPATH;
    return out;
}

// Left and top round down by the arithmetic shift, right and bottom up, then grow is added and 1
// more for an exclusive edge: x 24 in 28.4 (1.5 pixels) gives left 1 and right 3 with no grow. No
// points give {0,0,0,0}.
RECTL PathPixelBounds(const std::vector<PathRecord>& records, LONG grow)
{
    RECTL b{0, 0, 0, 0};
    bool any = false;
    for (const PathRecord& r : records)
        for (const POINTFIX& p : r.points) {
            LONG x0 = p.x >> FIX_SHIFT, y0 = p.y >> FIX_SHIFT;
            // Rounded up in 64 bits: a point at the end of the range has no pixel beyond it.
            LONG x1 = LONG((int64_t(p.x) + FIX_ONE - 1) >> FIX_SHIFT), y1 = LONG((int64_t(p.y) + FIX_ONE - 1) >> FIX_SHIFT);
            if (!any) {
                b = RECTL{x0, y0, x1, y1};
                any = true;
            } else {
                b.left = std::min(b.left, x0);
                b.top = std::min(b.top, y0);
                b.right = std::max(b.right, x1);
                b.bottom = std::max(b.bottom, y1);
            }
        }
    if (any) {
        b.left -= grow;
        b.top -= grow;
        b.right += grow + 1;
        b.bottom += grow + 1;
    }
    return b;
}

XFORMOBJ* MakeXform(const XFORML& m)
{
    auto* x = new Xform;
    x->m = m;
    Xforms().Add(&x->xo, x);
    return &x->xo;
}

void FreeXform(XFORMOBJ* xo) { delete Xforms().Remove(xo); }

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

PATHOBJ* EngCreatePath()
{
    auto* p = new Path;
    Paths().Add(&p->po, p);
    return &p->po;
}

void EngDeletePath(PATHOBJ* po) { delete Paths().Remove(po); }

BOOL PATHOBJ_bMoveTo(PATHOBJ* po, POINTFIX point)
{
    Path* p = PathOf(po);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A move right after another one replaces the empty figure.
    if (p->open && p->records.back().points.size() == 1 && (p->records.back().flags & PD_BEGINSUBPATH))
        p->records.pop_back(), p->open = false;
    StartFigure(p, point);
    Recount(p);
    return TRUE;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* po, POINTFIX* points, ULONG count) { return AddPoints(po, points, count, false); }

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* po, POINTFIX* points, ULONG count) { return AddPoints(po, points, count, true); }

BOOL PATHOBJ_bCloseFigure(PATHOBJ* po)
{
    Path* p = PathOf(po);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!p->open)
        return TRUE;
    // Closing returns the current point to the figure's start, found by searching back for its
    // begin record.
    p->records.back().flags |= PD_ENDSUBPATH | PD_CLOSEFIGURE;
    p->open = false;
    for (size_t i = p->records.size(); i-- > 0;)
        if (p->records[i].flags & PD_BEGINSUBPATH) {
            p->current = p->records[i].points.front();
            break;
        }
    return TRUE;
}

void PATHOBJ_vEnumStart(PATHOBJ* po)
{
    if (Path* p = PathOf(po))
        p->enumAt = 0;
}

// The last record comes back with FALSE, still filled in, so callers use data before checking the
// result. pptfx points into the path and is valid until the path changes.
BOOL PATHOBJ_bEnum(PATHOBJ* po, PATHDATA* data)
{
    Path* p = PathOf(po);
    if (!data)
        return FALSE;
    *data = PATHDATA{};
    if (!p || p->enumAt >= p->records.size())
        return FALSE;
    PathRecord& r = p->records[p->enumAt++];
    bool last = p->enumAt == p->records.size();
    // An open figure shows its end only in what is enumerated; the record itself is unchanged.
    data->flags = r.flags | (last && p->open ? PD_ENDSUBPATH : 0);
    data->count = ULONG(r.points.size());
    data->pptfx = r.points.data();
    return !last;
}

void PATHOBJ_vGetBounds(PATHOBJ* po, RECTFX* bounds)
{
    if (!bounds)
        return;
    *bounds = RECTFX{0, 0, 0, 0};
    Path* p = PathOf(po);
    if (!p)
        return;
    bool any = false;
    for (const PathRecord& r : p->records)
        for (const POINTFIX& pt : r.points) {
            if (!any) {
                *bounds = RECTFX{pt.x, pt.y, pt.x, pt.y};
                any = true;
            }
            bounds->xLeft = std::min(bounds->xLeft, pt.x);
            bounds->yTop = std::min(bounds->yTop, pt.y);
            bounds->xRight = std::max(bounds->xRight, pt.x);
            bounds->yBottom = std::max(bounds->yBottom, pt.y);
        }
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* xo, XFORML* out)
{
    Xform* x = Xforms().Find(xo);
    // An unknown transform acts as the identity.
    XFORML m = x ? x->m : XFORML{1, 0, 0, 1, 0, 0};
    if (out)
        *out = m;
    bool offset = m.eDx != 0 || m.eDy != 0;
    // Any cross term makes it general: a 90-degree rotation is GX_GENERAL even with a unit scale.
    if (m.eM12 != 0 || m.eM21 != 0)
        return GX_GENERAL;
    if (m.eM11 != 1 || m.eM22 != 1)
        return GX_SCALE;
    return offset ? GX_OFFSET : GX_IDENTITY;
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xo, ULONG mode, ULONG count, PVOID in, PVOID out)
{
    if ((!in || !out) && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    XFORML m{};
    XFORMOBJ_iGetXform(xo, &m);
    const bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
    double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
    if (inverse) {
        // The inverse divides the adjugate by the determinant; a singular matrix cannot be
        // inverted and fails.
        double det = a * d - b * c;
        if (det == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // The inverse offset is minus the offset through the inverse matrix: a pure shift by (10,
        // 0) inverts to (-10, 0).
        double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
        a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
    }
    // Both buffers hold POINTL values: XF_INV_FXTOL reads them as 28.4 and XF_LTOFX writes them as
    // 28.4; each result is rounded to the nearest integer.
    const double inScale = mode == XF_INV_FXTOL ? 1.0 / FIX_ONE : 1.0;
    const double outScale = mode == XF_LTOFX ? FIX_ONE : 1.0;
    auto* src = static_cast<const POINTL*>(in);
    auto* dst = static_cast<POINTL*>(out);
    for (ULONG i = 0; i < count; ++i) {
        double x = src[i].x * inScale, y = src[i].y * inScale;
        double nx = x * a + y * c + dx, ny = x * b + y * d + dy;
        dst[i] = POINTL{LONG(std::lround(nx * outScale)), LONG(std::lround(ny * outScale))};
    }
    return TRUE;
}

// The FLOATL converts toward zero: 2.7 gives 2 and -2.7 gives -2; a null object gives 0.
LONG FLOATOBJ_GetLong(FLOATOBJ* f) { return f ? LONG(*f) : 0; }
void FLOATOBJ_SetFloat(FLOATOBJ* f, FLOATL value)
{
    if (f)
        *f = value;
}
void FLOATOBJ_SetLong(FLOATOBJ* f, LONG value)
{
    if (f)
        *f = FLOATL(value);
}
void FLOATOBJ_MulFloat(FLOATOBJ* f, FLOATL value)
{
    if (f)
        *f *= value;
}
void FLOATOBJ_MulLong(FLOATOBJ* f, LONG value)
{
    if (f)
        *f *= FLOATL(value);
}

}  // extern "C"
