// DrvStrokePath, DrvFillPath and DrvStrokeAndFillPath: paths as HXL path commands under the
// HXL clip, finished by stroke, fill or eofill; styled and pattern pens go to the engine.
#include "render/brush/brush.h"
#include "render/ddi.h"
#include "render/hxl/hxl.h"
#include "render/path/path.h"

namespace {

// The record behind the surface when it is valid and has not failed. The last error is
// left as it was.
PDEV* DrawingRecord(SURFOBJ* so)
{
    const DWORD saved = GetLastError();
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev) {
        SetLastError(saved);
        return nullptr;
    }
    return (pdev->flags & PDEVF_FAILED) ? nullptr : pdev;
}

// Path bounds widened by what the line state in force draws beyond the path.
RECTL StrokeBounds(const PDEV* pdev, PATHOBJ* path)
{
    const HXLCACHE& c = pdev->hxl.cache;
    int64_t reach = int64_t(c.lineWidth == 0xFFFFFFFF ? 1 : c.lineWidth) / 2 + 1;
    if (c.lineJoin == 0 && c.miterLimit != 0xFFFFFFFF)
        reach = reach * int64_t(c.miterLimit) / 100 + 1;
    const LONG r = reach > 0x10000000 ? 0x10000000 : LONG(reach);
    RECTL b = PathBounds(path);
    return RECTL{b.left - r, b.top - r, b.right + r, b.bottom + r};
}

BOOL Fill(PDEV* pdev, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, MIX mix, FLONG options)
{
    if (!HXL_setrop2(pdev, mix & 0xFF) || !HXL_brush(pdev, brush, origin, MixToRop4(mix), FALSE))
        return FALSE;
    const bool alternate = (options & FP_ALTERNATEMODE) != 0;
    const RECTL bounds = PathBounds(path);
    if (!(flDoClipObj(pdev, clip, &bounds) & kClipInForce))
        return DrvCommonPathEx(pdev, path, clip, FALSE, nullptr, alternate ? kFinishEoFill : kFinishFill);
    if (!DrvCommonPath(pdev, path, FALSE, nullptr))
        return FALSE;
    return alternate ? HXL_eofill(pdev) : HXL_fill(pdev);
}

// The stroke with the line state already set.
BOOL Stroke(PDEV* pdev, PATHOBJ* path, CLIPOBJ* clip)
{
    const RECTL bounds = StrokeBounds(pdev, path);
    if (!(flDoClipObj(pdev, clip, &bounds) & kClipInForce))
        return DrvCommonPathEx(pdev, path, clip, TRUE, nullptr, kFinishStroke);
    BOOL segments = FALSE;
    if (!DrvCommonPath(pdev, path, TRUE, &segments))
        return FALSE;
    return segments ? HXL_stroke(pdev) : TRUE;
}

}  // namespace

extern "C" {

BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                   LINEATTRS* line, MIX mix)
{
    PDEV* pdev = DrawingRecord(so);
    if (!pdev || !path)
        return FALSE;
    if (HXL_pen(pdev, line, brush, xform) < 0)
        return EngStrokePath(so, path, clip, xform, brush, brushOrigin, line, mix);
    return HXL_setrop2(pdev, mix & 0xFF) && Stroke(pdev, path, clip);
}

BOOL DrvFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options)
{
    PDEV* pdev = DrawingRecord(so);
    if (!pdev || !path)
        return FALSE;
    return Fill(pdev, path, clip, brush, brushOrigin, mix, options);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options)
{
    PDEV* pdev = DrawingRecord(so);
    if (!pdev || !path || !Fill(pdev, path, clip, fill, brushOrigin, mix, options))
        return FALSE;
    constexpr MIX kCopyPen = R2_COPYPEN << 8 | R2_COPYPEN;
    if (!HXL_setrop2(pdev, R2_COPYPEN))
        return FALSE;
    if (HXL_pen(pdev, line, stroke, xform) < 0)
        return EngStrokePath(so, path, clip, xform, stroke, brushOrigin, line, kCopyPen);
    return Stroke(pdev, path, clip);
}

}  // extern "C"
