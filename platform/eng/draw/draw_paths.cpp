// The engine's path drawing: fills and strokes of path objects on engine bitmaps.
#include <algorithm>
#include <cmath>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

double XformScale(XFORMOBJ* xo)
{
    if (!xo)
        return 1.0;
    XFORML m{};
    XFORMOBJ_iGetXform(xo, &m);
    // The absolute determinant of the 2x2 part is the area scale, and its square root a length
    // scale: x scaled by 2 and y by 8 gives sqrt(16) = 4. A null or singular transform gives 1.
    double det = std::fabs(double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21);
    return det > 0 ? std::sqrt(det) : 1.0;
}

StrokeStyle StyleOf(const LINEATTRS* la, XFORMOBJ* xo)
{
    StrokeStyle st;
    // Without line attributes the stroke is 1 pixel wide with the default round join and a butt
    // cap.
    if (!la) {
        st.cap = ENDCAP_BUTT;
        return st;
    }
    const bool geometric = (la->fl & LA_GEOMETRIC) != 0;
    const double scale = geometric ? XformScale(xo) : 1.0;
    // Only geometric lines take width, join, cap, miter limit and dash lengths from the
    // attributes, scaled by the transform; cosmetic lines stay 1 pixel wide with miter joins and
    // butt caps.
    if (geometric) {
        st.width = double(la->elWidth.e) * scale;
        st.join = la->iJoin;
        st.cap = la->iEndCap;
        st.miter = la->eMiterLimit;
    } else {
        st.cap = ENDCAP_BUTT;
        st.join = JOIN_MITER;
    }
    if ((la->fl & LA_STYLED) && la->pstyle && la->cstyle) {
        for (ULONG i = 0; i < la->cstyle; ++i)
            st.dashes.push_back(geometric ? double(la->pstyle[i].e) * scale : double(la->pstyle[i].l));
        // A style with no positive length is dropped, which gives a solid line.
        if (std::all_of(st.dashes.begin(), st.dashes.end(), [](double d) { return d <= 0; }))
            st.dashes.clear();
        if (la->fl & LA_STARTGAP)
            st.dashOffset = st.dashes.empty() ? 0 : st.dashes[0];
    } else if (la->fl & LA_ALTERNATE) {
        // Alternate lines are one pixel on, one pixel off.
        st.dashes = {1.0, 1.0};
    }
    return st;
}

// The part of the surface a drawing inside bounds may touch.
bool DrawBox(SURFOBJ* so, CLIPOBJ* clip, const RECTL& bounds, RECTL* box)
{
    if (!IntersectRect(bounds, SurfaceRect(so), box))
        return false;
    // A clip that is not trivial narrows the box to its bounds; no overlap means nothing is drawn.
    if (clip && clip->iDComplexity != DC_TRIVIAL && !IntersectRect(*box, clip->rclBounds, box))
        return false;
    return true;
}

BOOL Fill(SURFOBJ* so, const std::vector<PathRecord>& records, CLIPOBJ* clip, BRUSHOBJ* bo, POINTL* origin,
          MIX mix, FLONG options)
{
    PatternSource pat;
    if (!PatternOfBrush(bo, origin, &pat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECTL box;
    // A path wholly outside the surface or clip succeeds without drawing.
    if (!DrawBox(so, clip, PathPixelBounds(records, 0), &box))
        return TRUE;
    Coverage cov;
    if (!FillCoverage(records, (options & FP_WINDINGMODE) != 0, box, &cov))
        return FALSE;
    ULONG fore, back;
    MixRops(mix, &fore, &back);
    PaintCoverage(so, cov, clip, pat, fore, back);
    return TRUE;
}

BOOL Stroke(SURFOBJ* so, const std::vector<PathRecord>& records, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* bo,
            POINTL* origin, LINEATTRS* la, MIX mix)
{
    PatternSource pat;
    if (!PatternOfBrush(bo, origin, &pat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    StrokeStyle st = StyleOf(la, xo);
    // Half the width, times the miter limit for miter joins or 1.5 otherwise; width 4 with miter
    // limit 10 reaches 20 pixels, and the bounds grow by ceil(20) + 2 = 22.
    double reach = st.width / 2 * (st.join == JOIN_MITER ? std::max(st.miter, 1.0) : 1.5);
    RECTL box;
    if (!DrawBox(so, clip, PathPixelBounds(records, LONG(std::ceil(reach)) + 2), &box))
        return TRUE;
    Coverage cov;
    if (!StrokeCoverage(records, st, box, &cov))
        return FALSE;
    ULONG fore, back;
    MixRops(mix, &fore, &back);
    PaintCoverage(so, cov, clip, pat, fore, back);
    return TRUE;
}

// On a device surface the call is only recorded; FALSE for a call that cannot be drawn.
bool Prepare(SURFOBJ* so, PATHOBJ* po, const char* name, CLIPOBJ* clip, BRUSHOBJ* bo, MIX mix, FLONG options,
             LINEATTRS* la, std::vector<PathRecord>* records, bool* recorded)
{
    *recorded = false;
    // Only paths made by the engine are accepted.
    if (!so || !PathOf(po)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *records = PathRecords(po);
    if (IsEngineBitmap(so))
        return true;
    test::EngDrawCall call;
    call.function = name;
    // The logged bounds are the path's own pixel bounds, not grown for the pen width.
    call.bounds = PathPixelBounds(*records, 0);
    call.mix = mix;
    call.color = bo ? bo->iSolidColor : 0xFFFFFFFF;
    call.clip = clip ? clip->iDComplexity : DC_TRIVIAL;
    call.mode = options;
    call.count = ULONG(records->size());
    call.lineFlags = la ? la->fl : 0;
    RecordCall(call);
    *recorded = true;
    return true;
}

// Where a path may paint: inside its clip, else anywhere on the surface (a wide pen reaches
// beyond the path's own points).
RECTL DrawnBounds(SURFOBJ* so, CLIPOBJ* clip)
{
    // Gives the bounds of the area that the drawing is redone on when it goes through the driver.
    return clip && clip->iDComplexity != DC_TRIVIAL ? clip->rclBounds : SurfaceRect(so);
}

}  // namespace
}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

BOOL EngFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, BRUSHOBJ* bo, POINTL* origin, MIX mix, FLONG options)
{
    return Guarded(FALSE, [&]() -> BOOL {
        std::vector<PathRecord> records;
        bool recorded;
        if (!Prepare(so, po, "EngFillPath", clip, bo, mix, options, nullptr, &records, &recorded))
            return FALSE;
        if (recorded)
            return DrawThroughDriver(so, DrawnBounds(so, clip), [&](SURFOBJ* s) {
                return Fill(s, records, clip, bo, origin, mix, options);
            });
        return Fill(so, records, clip, bo, origin, mix, options);
    });
}

BOOL EngStrokePath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* bo, POINTL* origin,
                   LINEATTRS* la, MIX mix)
{
    return Guarded(FALSE, [&]() -> BOOL {
        std::vector<PathRecord> records;
        bool recorded;
        if (!Prepare(so, po, "EngStrokePath", clip, bo, mix, 0, la, &records, &recorded))
            return FALSE;
        if (recorded)
            return DrawThroughDriver(so, DrawnBounds(so, clip), [&](SURFOBJ* s) {
                return Stroke(s, records, clip, xo, bo, origin, la, mix);
            });
        return Stroke(so, records, clip, xo, bo, origin, la, mix);
    });
}

BOOL EngStrokeAndFillPath(SURFOBJ* so, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* stroke,
                          LINEATTRS* la, BRUSHOBJ* fill, POINTL* origin, MIX mix, FLONG options)
{
    return Guarded(FALSE, [&]() -> BOOL {
        std::vector<PathRecord> records;
        bool recorded;
        // The logged colour is the stroke brush's.
        if (!Prepare(so, po, "EngStrokeAndFillPath", clip, stroke, mix, options, la, &records, &recorded))
            return FALSE;
        auto both = [&](SURFOBJ* s) {
            // The fill is drawn first and the stroke over it; if the fill fails, the stroke is not
            // drawn.
            return Fill(s, records, clip, fill, origin, mix, options) && Stroke(s, records, clip, xo, stroke, origin, la, mix);
        };
        if (recorded)
            return DrawThroughDriver(so, DrawnBounds(so, clip), both);
        return both(so);
    });
}

}  // extern "C"
