// DrvCopyBits and DrvStretchBlt: bitmaps to the printer as HXL images, through the engine's
// halftoning when the printer properties ask for it, to the engine when HXL cannot say it.
#include <algorithm>
#include <cstdint>

#include "common/printerdata.h"
#include "render/brush/brush.h"
#include "render/ddi.h"
#include "render/htstate.h"
#include "render/image_vector/image.h"

namespace {

// The driver's record behind a device surface; last error 87 for anything else.
PDEV* DevicePdev(SURFOBJ* trg)
{
    if (!trg || trg->iType != STYPE_DEVICE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return PdevFromSurface(trg);
}

// The record of a drawing call, or NULL when it cannot draw: a bad target or missing
// arguments (last error 87), or a record whose output has failed.
PDEV* DrawingPdev(SURFOBJ* trg, bool argumentsGiven)
{
    PDEV* pdev = DevicePdev(trg);
    if (!pdev || (pdev->flags & PDEVF_FAILED))
        return nullptr;
    if (!argumentsGiven) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return pdev;
}

bool EngineHalftone(const PDEV* pdev)
{
    return pdev->printerProperties && (pdev->printerProperties->deviceFlags & PPF_DEVICE_HT);
}

bool IsBitmap(const SURFOBJ* so) { return so && so->iType == STYPE_BITMAP; }

bool Inverted(const RECTL& r) { return r.left > r.right || r.top > r.bottom; }

// The engine halftones a copy: the source part the target covers, cut to the bitmap with the
// target shortened by as much.
BOOL HalftoneCopy(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL rect, POINTL sp)
{
    const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (sp.x == 0 && sp.y == 0 && rect.left >= 0 && rect.top >= 0 && rect.right <= trg->sizlBitmap.cx &&
        rect.bottom <= trg->sizlBitmap.cy && w == src->sizlBitmap.cx && h == src->sizlBitmap.cy &&
        IsHTCompatibleSurfObj(pdev, src, xlate))
        return OutputHTCompatibleBits(pdev, src, clip, rect.left, rect.top);
    RECTL srcRect{sp.x, sp.y, LONG(std::min<int64_t>(int64_t(sp.x) + w, src->sizlBitmap.cx)),
                  LONG(std::min<int64_t>(int64_t(sp.y) + h, src->sizlBitmap.cy))};
    rect.right -= LONG(int64_t(sp.x) + w - srcRect.right);
    rect.bottom -= LONG(int64_t(sp.y) + h - srcRect.bottom);
    POINTL origin{0, 0};
    COLORADJUSTMENT* ca = pdev->halftone ? &pdev->halftone->colorAdjust : nullptr;
    return HalftoneBlt(pdev, trg, src, nullptr, clip, xlate, ca, &origin, &rect, &srcRect, nullptr);
}

}  // namespace

extern "C" {

BOOL DrvCopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect, POINTL* srcPoint)
{
    if (src && !IsBitmap(src)) {
        if (!trg || !trgRect) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return EngEraseSurface(trg, trgRect, 0xFFFFFFFF);
    }
    PDEV* pdev = DrawingPdev(trg, src && trgRect && srcPoint);
    if (!pdev)
        return FALSE;
    const RECTL rect{std::min(trgRect->left, trgRect->right), std::min(trgRect->top, trgRect->bottom),
                     std::max(trgRect->left, trgRect->right), std::max(trgRect->top, trgRect->bottom)};
    if (EngineHalftone(pdev))
        return HalftoneCopy(pdev, trg, src, clip, xlate, rect, *srcPoint);
    return DoSourceCopy(pdev, clip, src, rect.right - rect.left, rect.bottom - rect.top, srcPoint, &rect, xlate);
}

BOOL DrvStretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                   POINTL* htOrigin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint, ULONG mode)
{
    PDEV* pdev = DrawingPdev(trg, src && trgRect && srcRect);
    if (!pdev)
        return FALSE;
    // Masks, mirrored copies and sources the driver cannot read are the engine's work.
    if (mask || Inverted(*trgRect) || Inverted(*srcRect) || !IsBitmap(src))
        return EngStretchBlt(trg, src, mask, clip, xlate, ca, htOrigin, trgRect, srcRect, maskPoint, mode);
    if (EngineHalftone(pdev))
        return HalftoneBlt(pdev, trg, src, mask, clip, xlate, ca, htOrigin, trgRect, srcRect, maskPoint);
    const POINTL sp{srcRect->left, srcRect->top};
    return DoSourceCopy(pdev, clip, src, srcRect->right - srcRect->left, srcRect->bottom - srcRect->top, &sp, trgRect,
                        xlate);
}

}  // extern "C"
