// Escapes: none supported until the escape code lands.
#include "ddi.h"
#include "pdev.h"

extern "C" {

ULONG DrvEscape(SURFOBJ* so, ULONG, ULONG, PVOID, ULONG, PVOID)
{
    PdevFromSurface(so);
    return 0;
}

ULONG DrvDrawEscape(SURFOBJ* so, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID)
{
    PdevFromSurface(so);
    return 0;
}

}  // extern "C"
