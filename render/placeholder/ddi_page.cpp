// Documents, pages and bands: neutral answers until the page sequence lands.
#include "ddi.h"
#include "pdev.h"

// Weak: the module that implements these entry points replaces them.
#define HXT_PLACEHOLDER __attribute__((weak))

extern "C" {

HXT_PLACEHOLDER BOOL DrvStartDoc(SURFOBJ* so, LPWSTR, DWORD) { return PdevFromSurface(so) ? TRUE : FALSE; }
HXT_PLACEHOLDER BOOL DrvEndDoc(SURFOBJ* so, FLONG) { return PdevFromSurface(so) ? TRUE : FALSE; }
HXT_PLACEHOLDER BOOL DrvStartPage(SURFOBJ* so) { return PdevFromSurface(so) ? TRUE : FALSE; }
HXT_PLACEHOLDER BOOL DrvSendPage(SURFOBJ* so) { return PdevFromSurface(so) ? TRUE : FALSE; }

HXT_PLACEHOLDER BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin)
{
    if (!PdevFromSurface(so) || !origin)
        return FALSE;
    *origin = {0, 0};
    return TRUE;
}

HXT_PLACEHOLDER BOOL DrvNextBand(SURFOBJ* so, POINTL* origin)
{
    if (!PdevFromSurface(so) || !origin)
        return FALSE;
    *origin = {-1, -1};
    return TRUE;
}

}  // extern "C"
