// Blits and brushes: refused until the vector image and brush code lands.
#include "ddi.h"
#include "pdev.h"

extern "C" {

BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
               POINTL*, ROP4)
{
    PdevFromSurface(trg);
    return FALSE;
}

BOOL DrvStretchBlt(SURFOBJ* trg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG)
{
    PdevFromSurface(trg);
    return FALSE;
}

BOOL DrvCopyBits(SURFOBJ* trg, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)
{
    PdevFromSurface(trg);
    return FALSE;
}

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ* trg, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG)
{
    PdevFromSurface(trg);
    return FALSE;
}

}  // extern "C"
