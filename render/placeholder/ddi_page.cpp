// Documents, pages and bands: neutral answers until the page sequence lands.
#include "ddi.h"
#include "pdev.h"

extern "C" {

BOOL DrvStartDoc(SURFOBJ* so, LPWSTR, DWORD) { return PdevFromSurface(so) ? TRUE : FALSE; }
BOOL DrvEndDoc(SURFOBJ* so, FLONG) { return PdevFromSurface(so) ? TRUE : FALSE; }
BOOL DrvStartPage(SURFOBJ* so) { return PdevFromSurface(so) ? TRUE : FALSE; }
BOOL DrvSendPage(SURFOBJ* so) { return PdevFromSurface(so) ? TRUE : FALSE; }

BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin)
{
    if (!PdevFromSurface(so) || !origin)
        return FALSE;
    *origin = {0, 0};
    return TRUE;
}

BOOL DrvNextBand(SURFOBJ* so, POINTL* origin)
{
    if (!PdevFromSurface(so) || !origin)
        return FALSE;
    *origin = {-1, -1};
    return TRUE;
}

}  // extern "C"
