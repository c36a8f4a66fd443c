// Paths: refused until the path and clipping code lands.
#include "ddi.h"
#include "pdev.h"

// Weak: the module that implements these entry points replaces them.
#define HXT_PLACEHOLDER __attribute__((weak))

extern "C" {

HXT_PLACEHOLDER BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX)
{
    PdevFromSurface(so);
    return FALSE;
}

HXT_PLACEHOLDER BOOL DrvFillPath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG)
{
    PdevFromSurface(so);
    return FALSE;
}

HXT_PLACEHOLDER BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                          MIX, FLONG)
{
    PdevFromSurface(so);
    return FALSE;
}

}  // extern "C"
