// Documents, pages and bands: the job of the layout engine, the job header and page framing,
// the page's place on its sheet, the band walk in the page's rotation and abort handling.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/ddi.h"
#include "render/form/formclient.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/output/stream.h"
#include "render/page/banddata.h"
#include "render/pdev.h"
#include "render/pjl/pjl.h"
#include "render/numbers.h"

namespace {

constexpr LONG kMaxShortOperand = 0x7FFF;


size_t RowBytes(LONG w) { return w > 0 ? (size_t(w + 1) * 3) & ~size_t(3) : 0; }

bool Raster(const PDEV* pdev) { return pdev->rasterMode != 0; }
bool Banded(const PDEV* pdev) { return (pdev->flags & PDEVF_BANDED) != 0; }

// A band of at least one pixel each way, so the walk always moves on.
SIZEL BandSize(const PDEV* pdev) { return {std::max<LONG>(pdev->bandSize.cx, 1), std::max<LONG>(pdev->bandSize.cy, 1)}; }

RECTL Intersect(const RECTL& a, const RECTL& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

RECTL Offset(RECTL r, LONG dx, LONG dy)
{
    return {Clamp32(int64_t(r.left) + dx), Clamp32(int64_t(r.top) + dy), Clamp32(int64_t(r.right) + dx),
            Clamp32(int64_t(r.bottom) + dy)};
}

RECTL BandAt(const PDEV* pdev, POINTL origin)
{
    const SIZEL b = BandSize(pdev);
    return {origin.x, origin.y, Clamp32(int64_t(origin.x) + b.cx), Clamp32(int64_t(origin.y) + b.cy)};
}

// A band rectangle in page coordinates on the sheet: moved into the page's frame, turned
// onto the paper and clipped to the sheet's printable area (still in sheet coordinates).
RECTL OnSheet(const PDEV* pdev, const RECTL& band)
{
    const PAPERFORMAT& sf = pdev->sheetFormat;
    const RECTL r = PageRectOnSheet(pdev, band);
    const RECTL printable = {sf.leftDots, sf.topDots, Clamp32(int64_t(sf.leftDots) + sf.printXDots),
                             Clamp32(int64_t(sf.topDots) + sf.printYDots)};
    return Intersect(r, printable);
}

// The part of a band that lands on the sheet, back in page coordinates; empty past the page.
RECTL ClipBand(const PDEV* pdev, const RECTL& band)
{
    const RECTL r = OnSheet(pdev, band);
    if (Empty(r)) return {0, 0, 0, 0};
    return SheetRectOnPage(pdev, r);
}

// A vector band that starts past the page's end in the page's own units: under the printer's
// scale() a magnified page holds only the first bands of the surface. Bands run across the
// sheet from its top (or its left), so the first one past the end ends the page.
bool BeyondPage(const PDEV* pdev, RECTL band)
{
    HXL_RotateRectForBanding(pdev, &band);
    return band.top >= pdev->printHeight || band.left >= pdev->printWidth;
}

// The zoom buffer is erased at the page's start only: it carries a slot from band to band.
void EraseBand(PDEV* pdev, LONG w, LONG h, bool zoomToo = true)
{
    if (pdev->surfaceBits && w > 0 && h > 0) std::memset(pdev->surfaceBits, 0xFF, RowBytes(w) * size_t(h));
    if (zoomToo && pdev->zoomBuffer && pdev->zoomNum != pdev->zoomDen) {
        // Rows of the buffer run along the band either way; the smaller count fits both.
        const SIZEL b = pdev->bandSize;
        const size_t bw = size_t(std::max<LONG>(b.cx, 0)), bh = size_t(std::max<LONG>(b.cy, 0));
        std::memset(pdev->zoomBuffer, 0xFF, std::min(RowBytes(b.cx) * bh, RowBytes(b.cy) * bw));
    }
}

// Opens a vector band: its rectangle turned into sheet coordinates.
BOOL StartVectorBand(PDEV* pdev)
{
    RECTL r = pdev->bandRect;
    HXL_RotateRectForBanding(pdev, &r);
    return HXL_startband(pdev, pdev->bandCount, Clamp32(int64_t(pdev->printOffsetY) + r.top), r.bottom - r.top,
                         nullptr) &&
           HXL_resetclip(pdev, nullptr);
}

// Printing with a stored form, or recording a new one (the form-overlay client).
BOOL StartPageOverlay(PDEV* pdev) { return StartFormOverlay(pdev); }

// Drawing origin, printable offset and size from the sheet format and the page's offset.
void SetPlacement(PDEV* pdev, POINTL offset)
{
    const PAPERFORMAT& sf = pdev->sheetFormat;
    const bool zoomed = PrinterZooms(pdev);
    auto unzoom = [&](int64_t v) { return zoomed ? Clamp32(v * 100 / pdev->zoomPercent) : Clamp32(v); };
    pdev->originX = unzoom(int64_t(pdev->leftOffsetDots) + offset.x);
    // A page whose format the driver scaled has the sheet's proportions: the offset the layout
    // engine centres it by along the feed is a row of rounding, dropped so that the page's
    // bands fill whole band slots from the sheet's first row.
    pdev->originY = PageFormatScaled(pdev) ? 0 : unzoom(offset.y);
    pdev->printWidth = unzoom(sf.printXDots);
    pdev->printHeight = unzoom(sf.printYDots);
    pdev->printOffsetX = unzoom(sf.leftDots);
    pdev->printOffsetY = unzoom(sf.topDots);

    const int64_t w = pdev->paperFormat.sizeDots.x, h = pdev->paperFormat.sizeDots.y;
    pdev->hxl.longOperand = zoomed && (w * 100 / pdev->zoomPercent > kMaxShortOperand ||
                                       h * 100 / pdev->zoomPercent > kMaxShortOperand);
}

// The job header and the form handling, once per document.
BOOL StartFirstPage(PDEV* pdev)
{
    pdev->feedDirection = pdev->sheetFormat.rotated;
    if (Spool_StartDocument(pdev) <= 0) return FALSE;
    pdev->flags |= PDEVF_JOBHEADER;
    return StartPageOverlay(pdev);
}

}  // namespace

extern "C" {

BOOL DrvStartDoc(SURFOBJ* so, LPWSTR docName, DWORD)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev) return FALSE;
    pdev->flags |= PDEVF_INDOC;
    if (pdev->flags & PDEVF_RESETDOC) return TRUE;

    pdev->pageCount = 0;
    pdev->flags &= ~DWORD(PDEVF_JOBHEADER | PDEVF_PAGEOPEN | PDEVF_PRIVESCAPE);
    LPWSTR copy = nullptr;
    if (docName && !(copy = HeapDupString(pdev->heap, docName))) return FALSE;
    HEAPFREE(pdev->heap, pdev->docName);
    pdev->docName = copy;

    // A refused job keeps its code as the handle: every later call of the document fails.
    const LONG_PTR job = Kvix_OpenJob(pdev->printer, &pdev->layout, &pdev->paperFormat);
    pdev->job = reinterpret_cast<HANDLE>(job);
    if (job <= 0) {
        EngSetLastError(job == -5 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DrvStartPage(SURFOBJ* so)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev) return FALSE;
    if (pdev->flags & PDEVF_FAILED) return FALSE;
    if (pdev->flags & (PDEVF_PAGEOPEN | PDEVF_PRIVESCAPE)) return TRUE;

    if (Kvix_StartSpoolPage(pdev->job) <= 0) return FALSE;
    if (pdev->pageCount == 0) Kvix_ChangeLayoutData(pdev->job, &pdev->layout);
    Kvix_ChangePaperFormat(pdev->job, &pdev->paperFormat);

    POINTL offset{0, 0};
    LONG rotation = 0, side = 0;
    Kvix_GetOrientation(pdev->job, &pdev->pageFormat, &pdev->sheetFormat);
    Kvix_GetOffset(pdev->job, &pdev->pageFormat, &offset);
    Kvix_GetPageOrientation(pdev->job, &pdev->pageFormat, &rotation);
    Kvix_GetPageSide(pdev->job, &side);
    if (pdev->devmode.main.rotate180 == 2) rotation = (rotation + 180) % 360;
    pdev->rotation = rotation;
    pdev->sheetSide = side;

    if (pdev->pageCount == 0 && !(pdev->flags & PDEVF_JOBHEADER) && !StartFirstPage(pdev)) return FALSE;

    SetPlacement(pdev, offset);
    pdev->flags |= PDEVF_PAGEOPEN;
    ++pdev->pageCount;

    if (Raster(pdev) && !Banded(pdev)) EraseBand(pdev, pdev->pageFormat.printXDots, pdev->pageFormat.printYDots);
    pdev->whitePieces = 0;
    pdev->plainPieces = 0;

    if (Spool_StartPage(pdev) <= 0) return FALSE;
    pdev->bandCount = 1;
    HXL_InitStatus(pdev);
    ClearFontCharCodeAll(pdev->fontCache);
    return TRUE;
}

BOOL DrvStartBanding(SURFOBJ* so, POINTL* origin)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev || !origin) return FALSE;
    const PAPERFORMAT& pf = pdev->pageFormat;
    RECTL page{0, 0, pf.printXDots, pf.printYDots};
    if (pdev->devmode.main.rotate180 == 2)
        page = Offset(page, Clamp32(int64_t(pf.sizeXDots) - 2 * int64_t(pf.leftDots) - pf.printXDots),
                      Clamp32(int64_t(pf.sizeYDots) - 2 * int64_t(pf.topDots) - pf.printYDots));

    const SIZEL b = BandSize(pdev);
    switch (pdev->rotation) {
    case 90:
        pdev->bandOrigin = {Clamp32(int64_t(page.right) - b.cx), page.top};
        pdev->bandStep = {-b.cx, 0};
        break;
    case 180:
        pdev->bandOrigin = {page.left, Clamp32(int64_t(page.bottom) - b.cy)};
        pdev->bandStep = {0, -b.cy};
        break;
    case 270:
        pdev->bandOrigin = {page.left, page.top};
        pdev->bandStep = {b.cx, 0};
        break;
    default:
        pdev->bandOrigin = {page.left, page.top};
        pdev->bandStep = {0, b.cy};
        break;
    }
    // A page larger than the sheet (its format scaled up) may begin off the sheet: the bands
    // before the first that meets the sheet are passed over.
    if (PageFormatScaled(pdev)) {
        POINTL o = pdev->bandOrigin;
        while (!Empty(Intersect(BandAt(pdev, o), page)) && Empty(ClipBand(pdev, BandAt(pdev, o))))
            o = {Clamp32(int64_t(o.x) + pdev->bandStep.x), Clamp32(int64_t(o.y) + pdev->bandStep.y)};
        if (!Empty(Intersect(BandAt(pdev, o), page))) pdev->bandOrigin = o;
    }
    pdev->bandRect = BandAt(pdev, pdev->bandOrigin);
    pdev->bandCount = 1;

    if (Raster(pdev)) {
        EraseBand(pdev, pdev->bandSize.cx, pdev->bandSize.cy);
    } else if (!StartVectorBand(pdev)) {
        return FALSE;
    }
    *origin = {std::max<LONG>(pdev->bandOrigin.x, 0), std::max<LONG>(pdev->bandOrigin.y, 0)};
    return TRUE;
}

BOOL DrvNextBand(SURFOBJ* so, POINTL* origin)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev || !origin) return FALSE;
    const POINTL prev = pdev->bandOrigin;
    const RECTL finished = pdev->bandRect;
    pdev->bandOrigin = {Clamp32(int64_t(prev.x) + pdev->bandStep.x), Clamp32(int64_t(prev.y) + pdev->bandStep.y)};
    const RECTL next = ClipBand(pdev, BandAt(pdev, pdev->bandOrigin));
    const bool done = Empty(next) || (!Raster(pdev) && BeyondPage(pdev, next));

    if (Raster(pdev)) {
        const PAPERFORMAT& pf = pdev->pageFormat;
        const RECTL onSheet = OnSheet(pdev, BandAt(pdev, prev));
        const RECTL part = Intersect(RECTL{0, 0, pf.printXDots, pf.printYDots}, finished);
        if (!Spool_SendBandData(pdev, &part, LONG(RowBytes(pdev->bandSize.cx)), pdev->surfaceBits, &onSheet,
                                done ? TRUE : FALSE))
            return FALSE;
    } else if (!HXL_endband(pdev, nullptr)) {
        return FALSE;
    }

    if (done) {
        *origin = {-1, -1};
        return DrvSendPage(so);
    }
    pdev->bandRect = next;
    if (Raster(pdev)) {
        EraseBand(pdev, pdev->bandSize.cx, pdev->bandSize.cy, false);
    } else {
        ++pdev->bandCount;
        if (!StartVectorBand(pdev)) return FALSE;
    }
    *origin = {std::max<LONG>(pdev->bandOrigin.x, 0), std::max<LONG>(pdev->bandOrigin.y, 0)};
    return TRUE;
}

BOOL DrvSendPage(SURFOBJ* so)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev) return FALSE;
    if (EngCheckAbort(so)) pdev->flags |= PDEVF_FAILED;
    if (pdev->flags & PDEVF_FAILED) return FALSE;

    if (Raster(pdev) && !Banded(pdev)) {
        const PAPERFORMAT& pf = pdev->pageFormat;
        const PAPERFORMAT& sf = pdev->sheetFormat;
        const RECTL page{0, 0, pf.printXDots, pf.printYDots};
        const RECTL sheet{sf.leftDots, sf.topDots, Clamp32(int64_t(sf.leftDots) + sf.printXDots),
                          Clamp32(int64_t(sf.topDots) + sf.printYDots)};
        if (!Spool_SendBandData(pdev, &page, LONG(RowBytes(pf.printXDots)), pdev->surfaceBits, &sheet, FALSE))
            return FALSE;
    }
    if (!(pdev->flags & PDEVF_PAGEOPEN)) ++pdev->pageCount;

    const bool flushed = Spool_Flush(pdev) != 0;
    const bool footer = Spool_EndPage(pdev) > 0;
    const LONG ended = Kvix_EndSpoolPage(pdev->job);
    pdev->flags &= ~DWORD(PDEVF_PAGEOPEN);
    return flushed && footer && ended > 0 ? TRUE : FALSE;
}

BOOL DrvEndDoc(SURFOBJ* so, FLONG fl)
{
    PDEV* pdev = PdevFromSurface(so);
    if (!pdev) return FALSE;
    BOOL result = TRUE;
    if ((pdev->flags & PDEVF_FAILED) || (fl & ED_ABORTDOC)) {
        // Failed or aborted: the job is discarded and the document reports that it did not print.
        EndFormOverlay(pdev, TRUE);
        Kvix_DeleteJob(pdev->job);
        result = FALSE;
    } else if (CreatingForm(pdev)) {
        result = EndFormOverlay(pdev, FALSE);
        Kvix_DeleteJob(pdev->job);
    } else {
        const LONG footer = Spool_EndDocument(pdev);
        const LONG closed = Kvix_CloseJob(pdev->job);
        result = footer > 0 && closed > 0 ? TRUE : FALSE;
        if (!result) Kvix_DeleteJob(pdev->job);
    }
    pdev->job = nullptr;
    pdev->flags &= ~DWORD(PDEVF_INDOC | PDEVF_JOBHEADER | PDEVF_RESETDOC);
    return result;
}

}  // extern "C"
