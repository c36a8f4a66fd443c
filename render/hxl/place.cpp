// Placement of coordinates on the page: band origin, rotation, zoom and offsets.
#include <algorithm>
#include <cstdint>

#include "render/hxl/hxl.h"
#include "render/numbers.h"

namespace {

bool Failed(const PDEV* pdev) { return (pdev->flags & PDEVF_FAILED) != 0; }

void Normalise(RECTL& r, POINTL a, POINTL b)
{
    // Taking min and max keeps left <= right and top <= bottom after a quarter or half turn.
    r = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

template <class F>
BOOL TurnRect(const PDEV* pdev, RECTL* rect, F turn)
{
    if (Failed(pdev))
        return FALSE;
    // Turning two opposite corners is enough, because the turns are multiples of 90 degrees.
    POINTL a = turn(POINTL{rect->left, rect->top});
    POINTL b = turn(POINTL{rect->right, rect->bottom});
    Normalise(*rect, a, b);
    return TRUE;
}

POINTL PageTurn(const PDEV* pdev, POINTL p)
{
    // The page turn works within the printable area, PaperTurn within the page size and
    // PaperTurnBack within the sheet size.
    return Turn(pdev->rotation, pdev->pageFormat.printXDots, pdev->pageFormat.printYDots, p);
}

POINTL PaperTurn(const PDEV* pdev, POINTL p)
{
    return Turn(pdev->rotation, pdev->pageFormat.sizeXDots, pdev->pageFormat.sizeYDots, p);
}

POINTL PaperTurnBack(const PDEV* pdev, POINTL p)
{
    return TurnBack(pdev->rotation, pdev->sheetFormat.sizeXDots, pdev->sheetFormat.sizeYDots, p);
}

// The band's origin as the engine was given it: a band reaching past the page's top or left
// edge is drawn from 0.
POINTL WithBand(const PDEV* pdev, POINTL p)
{
    // A negative band origin counts as 0. The sum is formed in 64 bits and clamped to 32.
    return {Clamp32(int64_t(p.x) + std::max<LONG>(pdev->bandOrigin.x, 0)),
            Clamp32(int64_t(p.y) + std::max<LONG>(pdev->bandOrigin.y, 0))};
}

// Zoom, then the drawing origin and the printable offset.
POINTL ToDevice(const PDEV* pdev, POINTL p)
{
    // Zoom comes first; the drawing origin and printable offset are then added in 64 bits and
    // clamped.
    return {Clamp32(int64_t(HXL_Zoom(pdev, p.x)) + pdev->originX + pdev->printOffsetX),
            Clamp32(int64_t(HXL_Zoom(pdev, p.y)) + pdev->originY + pdev->printOffsetY)};
}

}  // namespace

LONG HXL_Zoom(const PDEV* pdev, LONG v)
{
    // A zero denominator or a ratio of 1 leaves v unchanged. Otherwise 7 at 3/2 gives 21 / 2 = 10,
    // and -7 gives -10.
    if (pdev->zoomDen == 0 || pdev->zoomNum == pdev->zoomDen)
        return v;
    return Clamp32(int64_t(v) * pdev->zoomNum / pdev->zoomDen);
}

BOOL HXL_RotatePoint(const PDEV* pdev, POINTL* point)
{
    if (Failed(pdev))
        return FALSE;
    *point = ToDevice(pdev, PageTurn(pdev, WithBand(pdev, *point)));
    return TRUE;
}

BOOL HXL_RotateRect(const PDEV* pdev, RECTL* rect)
{
    if (!TurnRect(pdev, rect, [&](POINTL p) { return PageTurn(pdev, WithBand(pdev, p)); }))
        return FALSE;
    // The rectangle is normalised again after the device mapping.
    POINTL a = ToDevice(pdev, {rect->left, rect->top});
    POINTL b = ToDevice(pdev, {rect->right, rect->bottom});
    Normalise(*rect, a, b);
    return TRUE;
}

BOOL HXL_RotatePointForText(const PDEV* pdev, POINTL* v)
{
    if (Failed(pdev))
        return FALSE;
    POINTL p = *v;
    switch (pdev->rotation) {
    // At 90 degrees (x, y) becomes (y, -x), so (10, 0) becomes (0, -10). Negation is clamped, so
    // the most negative value becomes the largest positive one.
    case 90: p = {v->y, Clamp32(-int64_t(v->x))}; break;
    case 180: p = {Clamp32(-int64_t(v->x)), Clamp32(-int64_t(v->y))}; break;
    case 270: p = {Clamp32(-int64_t(v->y)), v->x}; break;
    default: break;
    }
    *v = {HXL_Zoom(pdev, p.x), HXL_Zoom(pdev, p.y)};
    return TRUE;
}

BOOL HXL_RotateRectForText(const PDEV* pdev, RECTL* rect)
{
    return TurnRect(pdev, rect, [&](POINTL p) {
        HXL_RotatePointForText(pdev, &p);
        return p;
    });
}

BOOL HXL_ConvertPoint(const PDEV* pdev, POINTL* size)
{
    if (Failed(pdev))
        return FALSE;
    // Rotations other than 90 and 270 leave the size as it is.
    if (pdev->rotation == 90 || pdev->rotation == 270)
        *size = {size->y, size->x};
    return TRUE;
}

BOOL HXL_ConvertRect(const PDEV* pdev, const RECTL* rect, POINTL* corner)
{
    if (Failed(pdev))
        return FALSE;
    switch (pdev->rotation) {
    // At 90 degrees the right-top corner of the rectangle becomes its top left.
    case 90: *corner = {rect->right, rect->top}; break;
    case 180: *corner = {rect->right, rect->bottom}; break;
    case 270: *corner = {rect->left, rect->bottom}; break;
    default: *corner = {rect->left, rect->top}; break;
    }
    return TRUE;
}

BOOL HXL_AddAngle2(const PDEV* pdev, LONG m[4])
{
    if (Failed(pdev))
        return FALSE;
    const LONG a = m[0], b = m[1], c = m[2], d = m[3];
    auto neg = [](LONG v) { return Clamp32(-int64_t(v)); };
    switch (pdev->rotation) {
    // At 90 degrees each pair (a, b) becomes (-b, a), and likewise each pair (c, d) becomes (-d,
    // c).
    case 90: m[0] = neg(b), m[1] = a, m[2] = neg(d), m[3] = c; break;
    case 180: m[0] = neg(a), m[1] = neg(b), m[2] = neg(c), m[3] = neg(d); break;
    case 270: m[0] = b, m[1] = neg(a), m[2] = d, m[3] = neg(c); break;
    default: break;
    }
    return TRUE;
}

BOOL HXL_RotatePointForBanding(const PDEV* pdev, POINTL* point)
{
    if (Failed(pdev))
        return FALSE;
    *point = PageTurn(pdev, *point);
    return TRUE;
}

BOOL HXL_RotateRectForBanding(const PDEV* pdev, RECTL* rect)
{
    return TurnRect(pdev, rect, [&](POINTL p) { return PageTurn(pdev, p); });
}

BOOL HXL_RotatePointForPaper(const PDEV* pdev, POINTL* point)
{
    if (Failed(pdev))
        return FALSE;
    *point = PaperTurn(pdev, *point);
    return TRUE;
}

BOOL HXL_RotateRectForPaper(const PDEV* pdev, RECTL* rect)
{
    return TurnRect(pdev, rect, [&](POINTL p) { return PaperTurn(pdev, p); });
}

BOOL HXL_DeRotatePointForPaper(const PDEV* pdev, POINTL* point)
{
    if (Failed(pdev))
        return FALSE;
    *point = PaperTurnBack(pdev, *point);
    return TRUE;
}

BOOL HXL_DeRotateRectForPaper(const PDEV* pdev, RECTL* rect)
{
    return TurnRect(pdev, rect, [&](POINTL p) { return PaperTurnBack(pdev, p); });
}
