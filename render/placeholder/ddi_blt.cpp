// Image blits: refused until the vector image code lands.
#include "ddi.h"
#include "pdev.h"

// Weak: the module that implements these entry points replaces them.
#define HXT_PLACEHOLDER __attribute__((weak))

extern "C" {

HXT_PLACEHOLDER BOOL DrvStretchBlt(SURFOBJ* trg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                   RECTL*, POINTL*, ULONG)
{
    PdevFromSurface(trg);
    return FALSE;
}

HXT_PLACEHOLDER BOOL DrvCopyBits(SURFOBJ* trg, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)
{
    PdevFromSurface(trg);
    return FALSE;
}

}  // extern "C"
