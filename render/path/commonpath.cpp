// Engine paths as HXL path commands: boxes as rectangle, dots, Bezier curves and polylines.
#include <algorithm>

#include "render/hxl/hxl.h"
#include "render/path/path.h"

namespace {

// Floors both coordinates: FIX -1 becomes -1 and 31 becomes 1.
POINTL Whole(const POINTFIX& p) { return POINTL{FixToLong(p.x), FixToLong(p.y)}; }

bool SamePoint(const POINTFIX& a, const POINTFIX& b) { return a.x == b.x && a.y == b.y; }

// Orders two corners into a RECTFX whatever their order.
RECTFX Span(const POINTFIX& a, const POINTFIX& b)
{
    return RECTFX{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The points after the first as one polyline; one lineto each when the list cannot be had.
BOOL WriteLines(PDEV* pdev, const POINTFIX* pts, ULONG count)
{
    if (count == 0)
        return TRUE;
    // One POINTL per point for a single polyline; if this allocation fails, the same points go out
    // as one lineto each.
    auto* list = static_cast<POINTL*>(EngAllocMem(0, ULONG(sizeof(POINTL) * count), kMemTag));
    if (!list) {
        for (ULONG i = 0; i < count; ++i) {
            POINTL p = Whole(pts[i]);
            if (!HXL_lineto(pdev, p.x, p.y, nullptr))
                return FALSE;
        }
        return TRUE;
    }
    for (ULONG i = 0; i < count; ++i)
        list[i] = Whole(pts[i]);
    BOOL ok = HXL_polyline(pdev, count, list);
    // The list is freed whether or not the write succeeded.
    EngFreeMem(list);
    return ok;
}

BOOL WriteCurves(PDEV* pdev, const POINTFIX* pts, ULONG count)
{
    // Each curveto takes three points; DrvCommonPath rejects counts that are not a multiple of
    // three, so none are left over.
    for (ULONG i = 0; i + 2 < count; i += 3) {
        POINTL a = Whole(pts[i]), b = Whole(pts[i + 1]), c = Whole(pts[i + 2]);
        if (!HXL_curveto(pdev, a.x, a.y, b.x, b.y, c.x, c.y))
            return FALSE;
    }
    return TRUE;
}

// The shapes a path of one record may take whole: a box or a dot. TRUE when written.
bool WriteShape(PDEV* pdev, BOOL stroke, const PATHDATA& pd, BOOL* ok)
{
    if (pd.flags & PD_BEZIERS)
        return false;
    const bool closed = (pd.flags & PD_CLOSEFIGURE) != 0;
    // A closed figure of four corners, or of five whose last repeats the first, is tried as a box;
    // isrightbox writes the rectangle itself.
    if (closed && (pd.count == 4 || (pd.count == 5 && SamePoint(pd.pptfx[0], pd.pptfx[4]))) &&
        isrightbox(pdev, stroke, pd.pptfx)) {
        *ok = (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
        // isrightbox does not report write failures, so the result comes from the device failure
        // flag.
        return true;
    }
    // Two equal points are a dot, written as a one-pixel diagonal: 7,8 gives moveto(7 8) then
    // lineto(8 9).
    if (pd.count == 2 && SamePoint(pd.pptfx[0], pd.pptfx[1])) {
        POINTL p = Whole(pd.pptfx[0]);
        *ok = HXL_moveto(pdev, p.x, p.y, nullptr) && HXL_lineto(pdev, p.x + 1, p.y + 1, nullptr);
        return true;
    }
    return false;
}

// Context passed through EnumClipRects to PathInRect; finish holds one of the kFinish values.
struct PathEx {
    PATHOBJ* path;
    BOOL stroke;
    LONG finish;
};

BOOL PathInRect(PDEV* pdev, const RECTL& rect, void* context)
{
    const auto* ex = static_cast<const PathEx*>(context);
    BOOL segments = FALSE;
    // Each clip rectangle gets its own setclip before the path is written again.
    if (!HXL_cliprectl(pdev, &rect) || !DrvCommonPath(pdev, ex->path, ex->stroke, &segments))
        return FALSE;
    // A pass that wrote only movetos is not finished.
    if (!segments)
        return TRUE;
    if (ex->finish == kFinishStroke)
        return HXL_stroke(pdev);
    return ex->finish == kFinishEoFill ? HXL_eofill(pdev) : HXL_fill(pdev);
}

}  // namespace

BOOL isrightbox(PDEV* pdev, BOOL, const POINTFIX* p)
{
    // a spans corners 0 and 2, b spans corners 1 and 3. For 10,20 110,20 110,70 10,70 both are
    // 10,20,110,70; a diamond gives two different spans.
    const RECTFX a = Span(p[0], p[2]), b = Span(p[1], p[3]);
    const bool equal = a.xLeft == b.xLeft && a.yTop == b.yTop && a.xRight == b.xRight && a.yBottom == b.yBottom;
    const bool emptyA = a.xLeft == a.xRight || a.yTop == a.yBottom;
    // A first corner repeated with a non-empty span is no box: 0,0 0,0 10,10 10,10 has equal spans
    // but is rejected.
    if (!equal || ((SamePoint(p[0], p[1]) || SamePoint(p[0], p[3])) && !emptyA))
        return FALSE;
    // The write's result is not returned; callers read the device failure flag instead.
    HXL_rectangle(pdev, FixToLong(a.xLeft), FixToLong(a.yTop), FixToLong(a.xRight), FixToLong(a.yBottom));
    return TRUE;
}

BOOL DrvCommonPath(PDEV* pdev, PATHOBJ* path, BOOL stroke, BOOL* hasSegments)
{
    if (hasSegments)
        *hasSegments = FALSE;
    // newpath starts every path, even one whose records are all empty.
    if (!path || !HXL_newpath(pdev, nullptr))
        return FALSE;
    BOOL segments = FALSE;
    PATHDATA pd;
    PATHOBJ_vEnumStart(path);
    BOOL more = TRUE;
    for (ULONG index = 0; more; ++index) {
        more = PATHOBJ_bEnum(path, &pd);
        // Empty records are skipped; more has already been updated, so the loop still ends.
        if (pd.count == 0 || !pd.pptfx)
            continue;
        // Only a path of a single record may be written as a box or a dot.
        const bool alone = index == 0 && !more;
        const POINTFIX* rest = pd.pptfx;
        ULONG count = pd.count;
        if (pd.flags & PD_BEGINSUBPATH) {
            BOOL ok = TRUE;
            if (alone && WriteShape(pdev, stroke, pd, &ok)) {
                if (!ok)
                    return FALSE;
                segments = TRUE;
                continue;
            }
            // The first point of a subpath is the moveto; the rest are lines or curves.
            POINTL p = Whole(pd.pptfx[0]);
            if (!HXL_moveto(pdev, p.x, p.y, nullptr))
                return FALSE;
            ++rest;
            --count;
        }
        if (pd.flags & PD_BEZIERS) {
            // After the moveto, Bezier points must come in threes; anything else fails with the
            // invalid-parameter error.
            if (count % 3) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (!WriteCurves(pdev, rest, count))
                return FALSE;
        } else if (!WriteLines(pdev, rest, count)) {
            return FALSE;
        }
        // A record that held only the moveto point adds no segment.
        segments = segments || count > 0;
        // closepath is written only when the record both ends the subpath and closes the figure.
        if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE) && !HXL_closepath(pdev))
            return FALSE;
    }
    if (hasSegments)
        *hasSegments = segments;
    return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
}

BOOL DrvCommonPathEx(PDEV* pdev, PATHOBJ* path, CLIPOBJ* clip, BOOL stroke, BOOL* hasSegments, LONG finish)
{
    if (hasSegments)
        *hasSegments = FALSE;
    // hasSegments stays FALSE, because each rectangle's pass finishes its own path.
    PathEx ex{path, stroke, finish};
    // Returns FALSE when the clip is not complex.
    return EnumClipRects(pdev, clip, nullptr, PathInRect, &ex);
}
