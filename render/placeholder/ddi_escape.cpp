// Escapes: none supported until the escape code lands.
#include "ddi.h"
#include "pdev.h"

// Weak: the module that implements these entry points replaces them.
#define HXT_PLACEHOLDER __attribute__((weak))

extern "C" {

HXT_PLACEHOLDER ULONG DrvEscape(SURFOBJ* so, ULONG, ULONG, PVOID, ULONG, PVOID)
{
    PdevFromSurface(so);
    return 0;
}

HXT_PLACEHOLDER ULONG DrvDrawEscape(SURFOBJ* so, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID)
{
    PdevFromSurface(so);
    return 0;
}

}  // extern "C"
