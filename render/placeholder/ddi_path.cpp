// Paths: refused until the path and clipping code lands.
#include "ddi.h"
#include "pdev.h"

extern "C" {

BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX)
{
    PdevFromSurface(so);
    return FALSE;
}

BOOL DrvFillPath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG)
{
    PdevFromSurface(so);
    return FALSE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                          MIX, FLONG)
{
    PdevFromSurface(so);
    return FALSE;
}

}  // extern "C"
