// The device has no fonts of its own: every query answers with none, and glyphs come as
// bitmaps.
#include <cstring>

#include "render/ddi.h"
#include "render/escape/escape.h"
#include "render/pdev.h"

namespace {

// Sets ERROR_INVALID_PARAMETER when the record fails validation; callers that ignore the result
// still answer with no font.
bool ValidRecord(DHPDEV dhpdev)
{
    if (bValidatePDEV(reinterpret_cast<PDEV*>(dhpdev)))
        return true;
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

constexpr ULONG FO_QUERY_GLYPHBITS = 1;

}  // namespace

extern "C" {

// Always returns no metrics and sets the id to 0 when one is given; the record check only sets the
// last error.
IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG, ULONG_PTR* id)
{
    if (id)
        *id = 0;
    ValidRecord(dhpdev);
    return nullptr;
}

// Sets the error without checking the record at all.
PVOID DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR* id)
{
    if (id)
        *id = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG)
{
    ValidRecord(dhpdev);
    return -1;
}

// Every font is asked for as glyph bitmaps.
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*)
{
    ValidRecord(dhpdev);
    return FO_QUERY_GLYPHBITS;
}

// Only QUERYESCSUPPORT is answered: the queried escape is read as a ULONG, or as a WORD when fewer
// bytes come, and only QUERYESCSUPPORT itself gives TRUE. Any other mode returns FALSE after
// PdevFromSurface, which sets the error for a bad surface.
ULONG DrvFontManagement(SURFOBJ* so, FONTOBJ*, ULONG mode, ULONG inSize, PVOID in, ULONG, PVOID)
{
    if (mode != QUERYESCSUPPORT) {
        PdevFromSurface(so);
        return FALSE;
    }
    ULONG queried = 0;
    if (in && inSize >= sizeof(ULONG)) {
        std::memcpy(&queried, in, sizeof queried);
    } else if (in && inSize >= sizeof(WORD)) {
        WORD w;
        std::memcpy(&w, in, sizeof w);
        queried = w;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return queried == QUERYESCSUPPORT ? TRUE : FALSE;
}

// Modes above 1 are refused; otherwise only an empty request succeeds, because no widths are ever
// written.
BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ*, ULONG mode, HGLYPH*, PVOID, ULONG count)
{
    if (!ValidRecord(dhpdev))
        return FALSE;
    if (mode > 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return count == 0 ? TRUE : FALSE;
}

}  // extern "C"
