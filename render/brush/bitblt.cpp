// DrvBitBlt: a blit becomes a filled rectangle, an image under a ROP3, or goes back to the
// engine.
#include "render/brush/brush.h"
#include "render/ddi.h"
#include "render/hxl/hxl.h"
#include "render/path/path.h"

namespace {

// Any dmColor other than DMCOLOR_COLOR counts as monochrome.
bool MonochromeJob(const PDEV* pdev) { return pdev->devmode.dmPublic.dmColor != DMCOLOR_COLOR; }

// When a clip is in force, the ROP2 is set and the rectangle is filled with DoPatCopy. A copy-pen
// fill on a monochrome job goes to DoPatCopyXOR without setting the ROP2. Every other case sets
// the ROP2 and passes the clip object to DoPatCopyEx.
BOOL PatternFill(PDEV* pdev, SURFOBJ* trg, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* origin, ROP4 rop4,
                 LONG rop2)
{
    if (flDoClipObj(pdev, clip, rect) & kClipInForce)
        return HXL_setrop2(pdev, DWORD(rop2)) && DoPatCopy(pdev, trg, rect, brush, origin, rop4, FALSE);
    if (rop2 == R2_COPYPEN && MonochromeJob(pdev))
        return DoPatCopyXOR(pdev, trg, clip, rect, brush, origin, rop4, FALSE);
    return HXL_setrop2(pdev, DWORD(rop2)) && DoPatCopyEx(pdev, trg, clip, rect, brush, origin, rop4, FALSE);
}

}  // namespace

extern "C" BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect,
                          POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4)
{
    PDEV* pdev = PdevFromSurface(trg);
    // The call fails without a PDEV, with a PDEV marked failed, or without halftone data.
    if (!pdev || (pdev->flags & PDEVF_FAILED) || !pdev->halftone)
        return FALSE;
    if (!trgRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Bits 8–15 of rop4 are taken as the ROP3. If the low byte differs, the mask matters and the
    // engine does the blit; for example, 0xCCCC gives 0xCC in both bytes and stays here.
    const ULONG rop3 = (rop4 >> 8) & 0xFF;
    if ((rop4 & 0xFF) != rop3)
        return EngBitBlt(trg, src, mask, clip, xlate, trgRect, srcPoint, maskPoint, brush, brushOrigin, rop4);
    const LONG rop2 = Rop3ToRop2(rop3);
    // A ROP3 with a ROP2 form becomes a pattern fill, unless it needs a pattern that no brush
    // supplies.
    if (rop2 > 0 && (brush || !IsPatternUse_Rop3(rop3))) {
        // Blackness, whiteness and destination inversion need no brush: the ROP2 paints them.
        BRUSHOBJ black{0, nullptr, 0};
        // With no brush, R2_NOP leaves the target unchanged, so success is returned without
        // drawing.
        if (!brush && rop2 == R2_NOP)
            return TRUE;
        return PatternFill(pdev, trg, clip, trgRect, brush ? brush : &black, brushOrigin, rop4, rop2);
    }
    if (IsPatternUse_Rop3(rop3) && !brush)
        return EngBitBlt(trg, src, mask, clip, xlate, trgRect, srcPoint, maskPoint, brush, brushOrigin, rop4);
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The brush is set before the ROP3 so that the copy below can use it.
    if (IsPatternUse_Rop3(rop3) && !HXL_brush(pdev, brush, brushOrigin, rop4, FALSE))
        return FALSE;
    POINTL origin{0, 0};
    // The flag is raised only around DrvCopyBits and is cleared even when the copy fails. A null
    // srcPoint is replaced by (0,0).
    pdev->flags |= PDEVF_ROPCHOSEN;
    BOOL ok = HXL_setrop3(pdev, rop3);
    ok = ok && DrvCopyBits(trg, src, clip, xlate, trgRect, srcPoint ? srcPoint : &origin);
    pdev->flags &= ~DWORD(PDEVF_ROPCHOSEN);
    return ok;
}
