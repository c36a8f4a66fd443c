// Source copies under the clip: one HXL clip, one image per clip rectangle, or two XOR
// images around the clip's path.
#include <algorithm>
#include <cstdint>

#include "render/hxl/hxl.h"
#include "render/image_vector/image.h"
#include "render/path/path.h"

namespace {

// The standard ROP3 codes for a plain source copy and for source XOR destination.
constexpr DWORD kRopSourceCopy = 0xCC;
constexpr DWORD kRopSourceXor = 0x66;

bool ColorJob(const PDEV* pdev) { return pdev->devmode.dmPublic.dmColor == DMCOLOR_COLOR; }
bool RopChosen(const PDEV* pdev) { return (pdev->flags & PDEVF_ROPCHOSEN) != 0; }
bool IsComplex(const CLIPOBJ* clip) { return clip && clip->iDComplexity == DC_COMPLEX; }

// When a ROP has already been chosen, it is kept and no setrop3 is sent.
BOOL SourceCopyRop(PDEV* pdev) { return RopChosen(pdev) || HXL_setrop3(pdev, kRopSourceCopy); }

RECTL Ordered(const RECTL& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// TRUE when the bounds reach past the rectangle on any side.
bool Outside(const RECTL& bounds, const RECTL& rect)
{
    return bounds.left < rect.left || bounds.top < rect.top || bounds.right > rect.right || bounds.bottom > rect.bottom;
}

// One source copy: the source part and the target it fills.
struct SOURCECOPY {
    SURFOBJ* src;
    LONG width, height;
    POINTL point;
    RECTL target;
    XLATEOBJ* xlate;
};

BOOL Whole(PDEV* pdev, const SOURCECOPY& c)
{
    return HXLSourceCopy(pdev, c.src, c.width, c.height, &c.point, &c.target, c.xlate);
}

// The part of a same-size copy under one clip rectangle.
BOOL CopyPiece(PDEV* pdev, const RECTL& r, void* context)
{
    const auto& c = *static_cast<const SOURCECOPY*>(context);
    // The copy is one to one, so the source moves as far as the clip rectangle does. For example,
    // with a target left of 100, a clip left of 130 and a source x of 10, the source x becomes 40.
    const POINTL p{c.point.x + (r.left - c.target.left), c.point.y + (r.top - c.target.top)};
    return HXLSourceCopy(pdev, c.src, r.right - r.left, r.bottom - r.top, &p, &r, c.xlate);
}

// The whole image under one clip rectangle.
BOOL CopyUnderRect(PDEV* pdev, const RECTL& r, void* context)
{
    // A stretched image cannot be cut in the source, so each clip rectangle clips the full image
    // instead.
    return HXL_cliprectl(pdev, &r) && Whole(pdev, *static_cast<const SOURCECOPY*>(context));
}

BOOL XorImage(PDEV* pdev, const SOURCECOPY& c)
{
    // The ROP3 goes out again even when the writer's cache holds it: a setrop2 came between.
    pdev->hxl.cache.rop3 = 0xFFFFFFFF;
    return HXL_cliprectl(pdev, nullptr) && HXL_setrop3(pdev, kRopSourceXor) && Whole(pdev, c);
}

// The source part inside the bitmap, with the target's edges moved in proportion.
bool CutToSource(SOURCECOPY& c)
{
    // 64-bit values keep point plus size from overflowing.
    const int64_t x0 = c.point.x, y0 = c.point.y, x1 = x0 + c.width, y1 = y0 + c.height;
    const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
    const int64_t cx1 = std::min<int64_t>(x1, c.src->sizlBitmap.cx), cy1 = std::min<int64_t>(y1, c.src->sizlBitmap.cy);
    if (cx1 - cx0 < 1 || cy1 - cy0 < 1)
        return false;
    const RECTL t = c.target;
    const int64_t tw = int64_t(t.right) - t.left, th = int64_t(t.bottom) - t.top;
    // The target edges move in proportion to the cut. For example, with a source x of -10, a width
    // of 100 and a target of 0..200, the source starts at 0 and the target left becomes 0 + 10 *
    // 200 / 100 = 20. Division truncates.
    c.target = {LONG(t.left + (cx0 - x0) * tw / c.width), LONG(t.top + (cy0 - y0) * th / c.height),
                LONG(t.left + (cx1 - x0) * tw / c.width), LONG(t.top + (cy1 - y0) * th / c.height)};
    c.point = {LONG(cx0), LONG(cy0)};
    c.width = LONG(cx1 - cx0);
    c.height = LONG(cy1 - cy0);
    // A strong reduction can shrink the cut target to nothing, which means there is nothing to
    // draw.
    return !IsRectlEmpty(&c.target);
}

}  // namespace

BOOL DoSourceCopy(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                  const RECTL* trgRect, XLATEOBJ* xlate)
{
    if (!src || !srcPoint || !trgRect)
        return FALSE;
    SOURCECOPY c{src, width, height, *srcPoint, Ordered(*trgRect), xlate};
    // Nothing to draw counts as success.
    if (width < 1 || height < 1 || IsRectlEmpty(&c.target) || !CutToSource(c))
        return TRUE;

    // When the clip is in force for the target, one image under it is enough.
    if (flDoClipObj(pdev, clip, &c.target) & kClipInForce)
        return SourceCopyRop(pdev) && Whole(pdev, c);
    const bool sameSize = c.target.right - c.target.left == c.width && c.target.bottom - c.target.top == c.height;
    // The per-rectangle way is used when another ROP is already chosen, on colour jobs, and for
    // same-size copies. Only a stretched copy on a monochrome job with a free ROP takes the XOR
    // way.
    if ((RopChosen(pdev) && pdev->hxl.cache.rop3 != kRopSourceCopy) || ColorJob(pdev) || sameSize)
        return SourceCopyRop(pdev) && HXLSourceCopyEx(pdev, clip, c.src, c.width, c.height, &c.point, &c.target, xlate);
    return HXLSourceCopyXOR(pdev, clip, c.src, c.width, c.height, &c.point, &c.target, xlate);
}

BOOL HXLSourceCopyEx(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                     const RECTL* trgRect, XLATEOBJ* xlate)
{
    // Simple and absent clips are refused here with FALSE.
    if (!IsComplex(clip))
        return FALSE;
    SOURCECOPY c{src, width, height, *srcPoint, *trgRect, xlate};
    const bool sameSize = c.target.right - c.target.left == width && c.target.bottom - c.target.top == height;
    return HXL_cliprectl(pdev, nullptr) &&
           EnumClipRects(pdev, clip, &c.target, sameSize ? CopyPiece : CopyUnderRect, &c);
}

BOOL HXLSourceCopyXOR(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                      const RECTL* trgRect, XLATEOBJ* xlate)
{
    if (!IsComplex(clip))
        return FALSE;
    // Without the clip's path nothing may be written: the first image would stay.
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (!path)
        return FALSE;
    const SOURCECOPY c{src, width, height, *srcPoint, *trgRect, xlate};
    BOOL segments = FALSE;
    // The image is XORed over the page, the clip path is filled black, then the image is XORed
    // again. Outside the path the two XORs cancel and the page is restored. Inside, the fill
    // erases the first XOR, so the second leaves the source.
    BOOL ok = XorImage(pdev, c) && HXL_setrop2(pdev, R2_BLACK);
    // When the path reaches past the target, a rectangle clip keeps the black fill within the
    // image area.
    if (ok && Outside(PathBounds(path), c.target))
        ok = HXL_cliprectl(pdev, &c.target);
    // The fill is sent only when the path produced segments.
    ok = ok && DrvCommonPath(pdev, path, FALSE, &segments) && (!segments || HXL_eofill(pdev));
    // The path is deleted whatever the earlier steps returned.
    EngDeletePath(path);
    // The second XOR is sent only if everything before it succeeded.
    return ok && XorImage(pdev, c);
}
