// Rectangles filled with a brush: under the HXL clip in force, once per clip rectangle, or
// by two XOR passes that cancel outside the clip's path.
#include "render/brush/brush.h"
#include "render/hxl/hxl.h"
#include "render/path/path.h"

namespace {

BOOL FillRect(PDEV* pdev, const RECTL& r)
{
    return HXL_newpath(pdev, nullptr) && HXL_rectangle(pdev, r.left, r.top, r.right, r.bottom) && HXL_fill(pdev);
}

BOOL FillClipRect(PDEV* pdev, const RECTL& r, void*) { return FillRect(pdev, r); }

bool IsComplex(const CLIPOBJ* clip) { return clip && clip->iDComplexity == DC_COMPLEX; }

bool Outside(const RECTL& bounds, const RECTL& rect)
{
    return bounds.left < rect.left || bounds.top < rect.top || bounds.right > rect.right || bounds.bottom > rect.bottom;
}

BOOL XorPass(PDEV* pdev, const RECTL& rect)
{
    return HXL_cliprectl(pdev, nullptr) && HXL_setrop2(pdev, R2_XORPEN) && FillRect(pdev, rect);
}

}  // namespace

BOOL DoPatCopy(PDEV* pdev, SURFOBJ*, const RECTL* rect, BRUSHOBJ* brush, const POINTL* origin, ROP4 rop4, BOOL swap)
{
    if (!rect)
        return FALSE;
    return HXL_brush(pdev, brush, origin, rop4, swap) && FillRect(pdev, *rect);
}

BOOL DoPatCopyEx(PDEV* pdev, SURFOBJ*, CLIPOBJ* clip, const RECTL* rect, BRUSHOBJ* brush, const POINTL* origin,
                 ROP4 rop4, BOOL swap)
{
    if (!rect || !IsComplex(clip))
        return FALSE;
    const LONG rop2 = Rop3ToRop2((rop4 >> 8) & 0xFF);
    if (!HXL_cliprectl(pdev, nullptr) || (rop2 > 0 && !HXL_setrop2(pdev, DWORD(rop2))) ||
        !HXL_brush(pdev, brush, origin, rop4, swap))
        return FALSE;
    return EnumClipRects(pdev, clip, rect, FillClipRect, nullptr);
}

BOOL DoPatCopyXOR(PDEV* pdev, SURFOBJ*, CLIPOBJ* clip, const RECTL* rect, BRUSHOBJ* brush, const POINTL* origin,
                  ROP4 rop4, BOOL swap)
{
    if (!rect || !IsComplex(clip))
        return FALSE;
    // The clip's path first: without it nothing may be written, or the first pass would stay.
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (!path)
        return FALSE;
    BOOL segments = FALSE;
    BOOL ok = HXL_brush(pdev, brush, origin, rop4, swap) && XorPass(pdev, *rect) && HXL_setrop2(pdev, R2_BLACK);
    if (ok && Outside(PathBounds(path), *rect))
        ok = HXL_cliprectl(pdev, rect);
    ok = ok && DrvCommonPath(pdev, path, FALSE, &segments) && (!segments || HXL_eofill(pdev));
    EngDeletePath(path);
    return ok && XorPass(pdev, *rect);
}
