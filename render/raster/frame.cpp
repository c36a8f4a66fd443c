// The page's frame on the sheet for the band walk. A page printed at its paper's own
// size sits in its paper format: its printable area at the format's offsets, the paper turned
// onto the sheet by the page rotation. A page whose format the driver scaled (zoom method 1)
// has no paper of its own: its printable area goes where the drawing origin places it on the
// sheet, as vector mode draws it, in a frame the size of the sheet; whatever of it lies
// beyond the sheet's printable area is cut.
#include <algorithm>
#include <cstdint>

#include "render/numbers.h"
#include "render/page/banddata.h"

namespace {

bool Quarter(LONG rotation) { return rotation == 90 || rotation == 270; }

template <class F>
RECTL TurnRect(const RECTL& r, F turn)
{
    const POINTL a = turn(POINTL{r.left, r.top}), b = turn(POINTL{r.right, r.bottom});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

RECTL Offset(const RECTL& r, LONG dx, LONG dy)
{
    return {Clamp32(int64_t(r.left) + dx), Clamp32(int64_t(r.top) + dy), Clamp32(int64_t(r.right) + dx),
            Clamp32(int64_t(r.bottom) + dy)};
}

}  // namespace

PAGEFRAME BandPageFrame(const PDEV* pdev)
{
    const PAPERFORMAT& pf = pdev->pageFormat;
    if (!PageFormatScaled(pdev)) return {pf.sizeXDots, pf.sizeYDots, pf.leftDots, pf.topDots};
    const PAPERFORMAT& sf = pdev->sheetFormat;
    const LONG rotation = pdev->rotation;
    // The printable area on the sheet: the sheet's printable offset plus the page offset of the
    // drawing origin (without the liner blank), the area turned.
    const LONG x = Clamp32(int64_t(sf.leftDots) + pdev->originX - pdev->leftOffsetDots);
    const LONG y = Clamp32(int64_t(sf.topDots) + pdev->originY);
    const LONG w = Quarter(rotation) ? pf.printYDots : pf.printXDots;
    const LONG h = Quarter(rotation) ? pf.printXDots : pf.printYDots;
    const RECTL onSheet{x, y, Clamp32(int64_t(x) + w), Clamp32(int64_t(y) + h)};
    const RECTL inFrame =
        TurnRect(onSheet, [&](POINTL p) { return TurnBack(rotation, sf.sizeXDots, sf.sizeYDots, p); });
    return {Quarter(rotation) ? sf.sizeYDots : sf.sizeXDots, Quarter(rotation) ? sf.sizeXDots : sf.sizeYDots,
            inFrame.left, inFrame.top};
}

RECTL PageRectOnSheet(const PDEV* pdev, const RECTL& rect)
{
    const PAGEFRAME f = BandPageFrame(pdev);
    return TurnRect(Offset(rect, f.left, f.top),
                    [&](POINTL p) { return Turn(pdev->rotation, f.width, f.height, p); });
}

RECTL SheetRectOnPage(const PDEV* pdev, const RECTL& rect)
{
    const PAGEFRAME f = BandPageFrame(pdev);
    const PAPERFORMAT& sf = pdev->sheetFormat;
    const RECTL r = TurnRect(rect, [&](POINTL p) { return TurnBack(pdev->rotation, sf.sizeXDots, sf.sizeYDots, p); });
    return Offset(r, -f.left, -f.top);
}
