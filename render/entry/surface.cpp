// The drawing surface: a 24-bit engine bitmap in raster mode (the whole page when memory
// allows, else one band), a banded device surface in vector mode.
#include "ddi.h"
#include "htstate.h"
#include "layout/kvix.h"
#include "pdev.h"
#include "render/raster/raster.h"

namespace {

// Bands stay within this many bytes over their rows (surface, conversion and colour buffers).
constexpr LONG kBandBudget = 0x1FFFFF81;
constexpr FLONG kVectorHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                               HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
static_assert(kVectorHooks == 0x4EB);

// DWORD-aligned bytes of a 24-bit row.
size_t RowBytes(LONG w) { return (size_t(w + 1) * 3) & ~size_t(3); }

// Lines of w pixels that fit the band budget, within 0..limit.
LONG BandLines(LONG w, LONG limit)
{
    const int64_t rowCost = ((int64_t(w) + 31) & ~int64_t(31)) * 516;
    const int64_t lines = rowCost > 0 ? kBandBudget / rowCost : 0;
    return lines > limit ? limit : LONG(lines);
}

BOOL PrepareHalftoneState(PDEV* pdev)
{
    DEVHTSTATE* ht = pdev->halftone;
    if (!ht)
        return FALSE;
    if (ht->compatFormat == kHtFormatColor) {
        if (!ht->pixelCodes)
            ht->pixelCodes = static_cast<DWORD*>(HEAPALLOC(pdev->heap, kHtPixelCodeBytes));
        if (!ht->pixelCodes)
            return FALSE;
    } else {
        HEAPFREE(pdev->heap, ht->pixelCodes);
        ht->pixelCodes = nullptr;
    }
    ht->flags = 0;
    ht->paletteCodes[0] = 255;
    ht->paletteCount = 0;
    return TRUE;
}

void* Alloc(PDEV* pdev, size_t bytes) { return HEAPALLOC(pdev->heap, bytes); }

void FreeBuffer(PDEV* pdev, BYTE** buffer)
{
    HEAPFREE(pdev->heap, *buffer);
    *buffer = nullptr;
}

// Bands run across the page as the layout engine will turn it onto the sheet: full width for a
// page printed upright or upside down, full height for one turned a quarter, so that each band
// becomes whole rows of the sheet. Without the engine's answer the feed direction decides.
bool FullWidthBands(const PDEV* pdev)
{
    LONG rotation = 0;
    if (ConvertRotation(&pdev->layout, &pdev->pageFormat, &pdev->paperFormat, &rotation) != 1)
        return pdev->feedDirection == pdev->pageFormat.rotated || pdev->feedDirection == -1;
    if (pdev->devmode.main.rotate180 == 2)
        rotation = (rotation + 180) % 360;
    return rotation == 0 || rotation == 180;
}

HSURF RasterSurface(PDEV* pdev, LONG pageW, LONG pageH, bool horizontal)
{
    const LONG bandW = pdev->bandSize.cx, bandH = pdev->bandSize.cy;
    // Rows run along the band: across the page for horizontal bands, down it for vertical ones.
    const size_t bandBytes = horizontal ? RowBytes(bandW) * size_t(bandH) : RowBytes(bandH) * size_t(bandW);
    if (pdev->zoomNum != pdev->zoomDen && !(pdev->zoomBuffer = static_cast<BYTE*>(Alloc(pdev, bandBytes))))
        return nullptr;
    const size_t workBytes = horizontal ? RasterWorkBytes(pdev, bandW, bandH) : RasterWorkBytes(pdev, bandH, bandW);
    if (!(pdev->colorWork = static_cast<BYTE*>(Alloc(pdev, workBytes))))
        return nullptr;

    const size_t pageConv = horizontal ? RowBytes(pageW) * size_t(pageH) : RowBytes(pageH) * size_t(pageW);
    SIZEL size{pageW, pageH};
    // Memory allows the whole page while its surface and conversion buffer stay within the
    // band budget too: a page scaled far beyond the sheet is drawn in bands, not held whole.
    if (pageConv + RowBytes(pageW) * size_t(pageH) <= size_t(kBandBudget))
        pdev->convBuffer = static_cast<BYTE*>(Alloc(pdev, pageConv));
    if (pdev->convBuffer)
        pdev->surfaceBits = static_cast<BYTE*>(Alloc(pdev, RowBytes(pageW) * size_t(pageH)));
    bool banded = !pdev->surfaceBits;
    if (banded) {
        FreeBuffer(pdev, &pdev->convBuffer);
        pdev->convBuffer = static_cast<BYTE*>(Alloc(pdev, bandBytes));
        if (!pdev->convBuffer)
            return nullptr;
        size = {bandW, bandH};
        pdev->surfaceBits = static_cast<BYTE*>(Alloc(pdev, RowBytes(bandW) * size_t(bandH)));
        if (!pdev->surfaceBits)
            return nullptr;
    }
    auto surface = reinterpret_cast<HSURF>(
        EngCreateBitmap(size, LONG(RowBytes(size.cx)), BMF_24BPP, BMF_TOPDOWN, pdev->surfaceBits));
    if (!surface)
        return nullptr;
    if (banded) {
        EngMarkBandingSurface(surface);
        pdev->flags |= PDEVF_BANDED;
    }
    if (!EngAssociateSurface(surface, pdev->hdev, 0)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    return surface;
}

HSURF VectorSurface(PDEV* pdev)
{
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), pdev->bandSize, BMF_24BPP);
    if (!surface)
        return nullptr;
    EngMarkBandingSurface(surface);
    if (!EngAssociateSurface(surface, pdev->hdev, kVectorHooks)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace

extern "C" {

HSURF DrvEnableSurface(DHPDEV dhpdev)
{
    auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!PrepareHalftoneState(pdev))
        return nullptr;

    const LONG pageW = pdev->pageFormat.printXDots, pageH = pdev->pageFormat.printYDots;
    if (pageW <= 0 || pageH <= 0)
        return nullptr;
    const bool horizontal = FullWidthBands(pdev);
    pdev->bandSize = horizontal ? SIZEL{pageW, BandLines(pageW, pageH)} : SIZEL{BandLines(pageH, pageW), pageH};
    if (pdev->bandSize.cx <= 0 || pdev->bandSize.cy <= 0)
        return nullptr;

    HSURF surface = pdev->rasterMode ? RasterSurface(pdev, pageW, pageH, horizontal) : VectorSurface(pdev);
    pdev->surface = surface;
    return surface;
}

void DrvDisableSurface(DHPDEV dhpdev)
{
    auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    if (pdev->halftone) {
        HEAPFREE(pdev->heap, pdev->halftone->pixelCodes);
        pdev->halftone->pixelCodes = nullptr;
    }
    if (pdev->surface) {
        EngDeleteSurface(pdev->surface);
        pdev->surface = nullptr;
    }
    if (pdev->rasterMode) {
        FreeBuffer(pdev, &pdev->surfaceBits);
        FreeBuffer(pdev, &pdev->convBuffer);
        FreeBuffer(pdev, &pdev->zoomBuffer);
        FreeBuffer(pdev, &pdev->colorWork);
    }
}

}  // extern "C"
