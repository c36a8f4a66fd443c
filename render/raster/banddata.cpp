// Spool_SendBandData: a finished surface band becomes the printer's data bands. The band
// is turned for the paper, walked in chunks of one slot height, zoomed into the zoom
// buffer when the driver scales the page, and cut into pieces along the page's band slots;
// slots that get no data are sent as empty bands. The slots are fixed by the page, not by
// the engine's bands: the printer numbers at most 255 bands a page and expects each slot
// once, in order, so a zoomed band that fills only part of a slot leaves it in the zoom
// buffer until the next surface band (or the page's end) completes it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/page/banddata.h"
#include "render/raster/bandpath.h"
#include "render/numbers.h"
#include "render/raster/raster.h"

namespace {

bool Sideways(const PDEV* pdev) { return pdev->rotation == 90 || pdev->rotation == 270; }

bool Zoomed(const PDEV* pdev)
{
    return pdev->zoomBuffer && pdev->zoomNum > 0 && pdev->zoomDen > 0 && pdev->zoomNum != pdev->zoomDen;
}

LONG Zoom(const PDEV* pdev, LONG v) { return LONG(int64_t(v) * pdev->zoomNum / pdev->zoomDen); }

RECTL Intersect(const RECTL& a, const RECTL& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool Empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// The band's pixels in paper orientation: rows of `stride` bytes covering `rect` (sheet
// coordinates).
struct PAPERBAND {
    BYTE* bits;
    LONG stride;
    RECTL rect;
};

// What DrvEnableSurface allocated, in paper orientation: one band slot is width x slot
// rows; the surface holds the whole page when it is not banded.
struct BUFFERSIZES {
    LONG bandWidth, slotHeight;
    LONG surfaceWidth, surfaceHeight;
    size_t surface, rotation, zoom, work;
};

BUFFERSIZES BufferSizes(const PDEV* pdev)
{
    BUFFERSIZES s{};
    const SIZEL band{std::max<LONG>(pdev->bandSize.cx, 1), std::max<LONG>(pdev->bandSize.cy, 1)};
    const bool banded = (pdev->flags & PDEVF_BANDED) != 0;
    s.surfaceWidth = banded ? band.cx : pdev->pageFormat.printXDots;
    s.surfaceHeight = banded ? band.cy : pdev->pageFormat.printYDots;
    s.bandWidth = Sideways(pdev) ? band.cy : band.cx;
    s.slotHeight = Sideways(pdev) ? band.cx : band.cy;
    s.surface = RasterRowBytes(s.surfaceWidth) * size_t(std::max<LONG>(s.surfaceHeight, 0));
    s.rotation = Sideways(pdev) ? RasterRowBytes(s.surfaceHeight) * size_t(std::max<LONG>(s.surfaceWidth, 0)) : s.surface;
    s.zoom = RasterRowBytes(s.bandWidth) * size_t(s.slotHeight);
    s.work = RasterWorkBytes(pdev, s.bandWidth, s.slotHeight);
    return s;
}

// Step 1: the band turned into the rotation buffer, or the surface band itself.
PAPERBAND TurnBand(PDEV* pdev, const BUFFERSIZES& s, const RECTL& pageRect, LONG stride, const BYTE* bits,
                   const RECTL& sheetRect, BANDPATH& bp)
{
    // The output covers the band where it lies on the sheet, and never outgrows the turned
    // surface.
    const RECTL placed = PageRectOnSheet(pdev, pageRect);
    RECTL out = Intersect(sheetRect, placed);
    const LONG turnedW = Sideways(pdev) ? s.surfaceHeight : s.surfaceWidth;
    const LONG turnedH = Sideways(pdev) ? s.surfaceWidth : s.surfaceHeight;
    out.right = std::min<LONG>(out.right, Clamp32(int64_t(out.left) + turnedW));
    out.bottom = std::min<LONG>(out.bottom, Clamp32(int64_t(out.top) + turnedH));
    if (!Empty(out) && pdev->convBuffer &&
        ConvertOutputBandData(pdev, pdev->convBuffer, &out, bits, &pageRect, stride)) {
        bp.spare = pdev->surfaceBits;
        bp.spareBytes = s.surface;
        return {pdev->convBuffer, LONG(RasterRowBytes(out.right - out.left)), out};
    }
    bp.spare = pdev->convBuffer;
    bp.spareBytes = s.rotation;
    const RECTL r = Intersect(placed, sheetRect);
    if (Empty(r))
        return {nullptr, stride, {0, 0, 0, 0}};
    BYTE* first = const_cast<BYTE*>(bits) + ptrdiff_t(r.top - placed.top) * stride + ptrdiff_t(r.left - placed.left) * 3;
    return {first, stride, r};
}

class BandWalk {
public:
    BandWalk(BANDPATH& bp, const PAPERBAND& band, LONG sheetTop, LONG sheetLeft)
        : bp_(bp), band_(band), sheetTop_(sheetTop), sheetLeft_(sheetLeft)
    {
    }

    // One part: rows [top, bottom) of the band (sheet rows).
    bool Part(LONG top, LONG bottom, bool last)
    {
        BYTE* rows = band_.bits + ptrdiff_t(top - band_.rect.top) * band_.stride;
        const LONG srcTop = top - sheetTop_, srcBottom = bottom - sheetTop_;
        if (Zoomed(bp_.pdev))
            return ZoomedPart(rows, srcTop, srcBottom, last);
        const LONG d0 = std::clamp<LONG>(srcTop, 0, bp_.pageHeight), d1 = std::clamp<LONG>(srcBottom, d0, bp_.pageHeight);
        for (LONG y = d0; y < d1; y += bp_.slotHeight) {
            const LONG lines = std::min(bp_.slotHeight, d1 - y);
            if (!SendPiece(bp_, y, lines, rows + ptrdiff_t(y - srcTop) * band_.stride, band_.stride))
                return false;
        }
        return true;
    }

private:
    LONG ZoomStride() const { return LONG(RasterRowBytes(bp_.width)); }
    void ClearZoom() { std::memset(bp_.pdev->zoomBuffer, 0xFF, size_t(ZoomStride()) * size_t(bp_.slotHeight)); }

    // The slot held by the zoom buffer, sent whole unless it went out already.
    bool SendSlot(LONG slotTop)
    {
        const LONG slot = slotTop / bp_.slotHeight + 1;
        const LONG lines = std::min(bp_.slotHeight, bp_.pageHeight - slotTop);
        const bool ok = bp_.pdev->bandCount > slot || SendPiece(bp_, slotTop, lines, bp_.pdev->zoomBuffer, ZoomStride());
        ClearZoom();
        return ok;
    }

    bool ZoomedPart(BYTE* rows, LONG srcTop, LONG srcBottom, bool last)
    {
        PDEV* pdev = bp_.pdev;
        const LONG H = bp_.slotHeight;
        if (srcTop <= 0)
            ClearZoom();  // the page's first rows: no slot is pending
        const LONG x = band_.rect.left - sheetLeft_;
        const RECTL scaled{Zoom(pdev, x), Zoom(pdev, srcTop), Zoom(pdev, x + bp_.width), Zoom(pdev, srcBottom)};
        const LONG d0 = std::clamp<LONG>(scaled.top, 0, bp_.pageHeight);
        const LONG d1 = std::clamp<LONG>(scaled.bottom, d0, bp_.pageHeight);
        for (LONG y = d0; y < d1;) {
            const LONG slotTop = y / H * H, slotBottom = std::min(slotTop + H, bp_.pageHeight);
            const LONG end = std::min(d1, slotBottom);
            ZoomBand(pdev, pdev->zoomBuffer + ptrdiff_t(y - slotTop) * ZoomStride(), 0, y, bp_.width, end - y,
                     ZoomStride(), rows, bp_.width, srcBottom - srcTop, band_.stride, &scaled);
            y = end;
            if ((y == slotBottom || (last && y == d1)) && !SendSlot(slotTop))
                return false;
        }
        // A slot begun by earlier rows still waits for the end of the page.
        if (last && d0 == d1 && d0 < bp_.pageHeight && d0 % H)
            return SendSlot(d0 / H * H);
        return true;
    }

    BANDPATH& bp_;
    PAPERBAND band_;
    LONG sheetTop_, sheetLeft_;
};

}  // namespace

BOOL Spool_SendBandData(PDEV* pdev, const RECTL* pageRect, LONG stride, const BYTE* bits, const RECTL* sheetRect,
                        BOOL last)
{
    if (pdev->flags & PDEVF_FAILED)
        return FALSE;
    if (!pageRect || !bits || !sheetRect || Empty(*pageRect) || pdev->printHeight <= 0)
        return TRUE;

    const BUFFERSIZES sizes = BufferSizes(pdev);
    BANDPATH bp{};
    bp.pdev = pdev;
    bp.slotHeight = sizes.slotHeight;
    bp.pageTop = pdev->printOffsetY;
    bp.pageHeight = pdev->printHeight;
    bp.lastSlot = LONG((int64_t(bp.pageHeight) + bp.slotHeight - 1) / bp.slotHeight);
    bp.planes = pdev->cmmInfo.wMono == 1 ? 1 : (pdev->cmmInfo.dwColors & 0xFF) ? 6 : 4;
    bp.mask = FormUnderPages(pdev) && pdev->devmode.main.overlayLogic == 4;
    bp.preview = pdev->formMode == kFormRecordPreview && pdev->form;
    bp.work = pdev->colorWork;
    bp.workBytes = sizes.work;
    // Every slot of the page needs a band number of its own.
    if (bp.lastSlot > kMaxBandNumber) {
        FailBandPath(bp, ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!bp.work) {
        FailBandPath(bp, ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    // A band that puts nothing on the sheet (a page larger than the sheet) still ends the page
    // when it is the last.
    auto nothing = [&]() {
        if (last)
            WriteEmptyBandsBefore(bp, bp.lastSlot + 1);
        return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
    };
    const PAPERBAND band = TurnBand(pdev, sizes, *pageRect, stride, bits, *sheetRect, bp);
    if (!band.bits || !bp.spare)
        return nothing();
    // Data bands carry the page's width in its own units: under the printer's scale() that is
    // the printable width divided by the zoom. Magnified, the columns beyond it are not on the
    // page; reduced, the page reaches beyond the surface's columns and is blank there. A page
    // whose format the driver scaled has the sheet's printable width: the columns it does not
    // cover, left and right of it, are blank. So are those of a page at its own size that the
    // sheet's printable area does not meet everywhere: turned by 180 degrees, a paper whose
    // margins differ left and right puts the page beside the printable area by their
    // difference.
    const PAPERFORMAT& sf = pdev->sheetFormat;
    const bool ownSize = !PageFormatScaled(pdev) && !PrinterZooms(pdev) && !Zoomed(pdev);
    if (PageFormatScaled(pdev) || ownSize)
        bp.skip = std::clamp<LONG>(band.rect.left - sf.leftDots, 0, pdev->printWidth);
    bp.columns = std::min({band.rect.right - band.rect.left, sizes.bandWidth, pdev->printWidth - bp.skip});
    if (PageFormatScaled(pdev) || ownSize)
        bp.width = pdev->printWidth;
    else
        bp.width = PrinterZooms(pdev) && !Zoomed(pdev) ? std::max(bp.columns, pdev->printWidth) : bp.columns;
    if (bp.columns <= 0)
        return nothing();

    // Step 2: chunks of one slot height; the page's end sets the last-band flag.
    int64_t sheetBottom = int64_t(sf.topDots) + sf.printYDots;
    // A page the driver scaled down ends above the sheet's bottom: its last row ends the page.
    if (PageFormatScaled(pdev)) {
        const PAPERFORMAT& pf = pdev->pageFormat;
        sheetBottom = std::min<int64_t>(sheetBottom, PageRectOnSheet(pdev, RECTL{0, 0, pf.printXDots, pf.printYDots}).bottom);
    }
    BandWalk walk(bp, band, sf.topDots, sf.leftDots);
    bool bandLast = false, ok = true;
    const LONG H = bp.slotHeight;
    for (LONG top = band.rect.top; ok && top < band.rect.bottom; top = Clamp32(int64_t(top) + H)) {
        const LONG bottom = Clamp32(std::min<int64_t>(int64_t(top) + H, band.rect.bottom));
        const bool final = bottom == band.rect.bottom;
        if (bottom - top < H || pdev->bandCount == bp.lastSlot || bottom >= sheetBottom || (last && final))
            bandLast = true;
        ok = walk.Part(top, bottom, bandLast);
    }
    // The rest of the page's slots.
    if (ok && bandLast)
        WriteEmptyBandsBefore(bp, bp.lastSlot + 1);
    return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
}
