// Text and fonts: no device fonts until the text code lands.
#include "ddi.h"
#include "pdev.h"

// Weak: the module that implements these entry points replaces them.
#define HXT_PLACEHOLDER __attribute__((weak))

namespace {

// Checks the record's pointer and both signatures; on failure it sets ERROR_INVALID_PARAMETER as
// last error.
bool ValidRecord(DHPDEV dhpdev)
{
    if (bValidatePDEV(reinterpret_cast<PDEV*>(dhpdev)))
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace

extern "C" {

// The surface lookup runs only for its last-error effect; the text is always refused.
HXT_PLACEHOLDER BOOL DrvTextOut(SURFOBJ* so, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX)
{
    PdevFromSurface(so);
    return FALSE;
}

// The font queries below report no device fonts: null metrics and trees, a glyph mode of 0, and
// refused widths. Each checks the record first, and the callers ignore that result.
HXT_PLACEHOLDER IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG_PTR*)
{
    ValidRecord(dhpdev);
    return nullptr;
}

HXT_PLACEHOLDER PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG, ULONG_PTR*)
{
    ValidRecord(dhpdev);
    return nullptr;
}

HXT_PLACEHOLDER LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG)
{
    ValidRecord(dhpdev);
    return -1;  // FD_ERROR
}

HXT_PLACEHOLDER ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*)
{
    ValidRecord(dhpdev);
    return 0;
}

HXT_PLACEHOLDER ULONG DrvFontManagement(SURFOBJ* so, FONTOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID)
{
    PdevFromSurface(so);
    return 0;
}

HXT_PLACEHOLDER BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG)
{
    ValidRecord(dhpdev);
    return FALSE;
}

}  // extern "C"
