// The line state of a stroke: style, join, cap, miter limit, width and colour.
#include <cmath>

#include "render/brush/brush.h"
#include "render/hxl/hxl.h"

namespace {

DWORD HxlJoin(ULONG join) { return join == JOIN_ROUND ? 1 : join == JOIN_BEVEL ? 2 : 0; }
DWORD HxlCap(ULONG cap) { return cap == ENDCAP_ROUND ? 1 : cap == ENDCAP_SQUARE ? 2 : 0; }

// Cosmetic dash patterns by their number of entries.
DWORD CosmeticStyle(ULONG count)
{
    switch (count) {
    case 2: return 1;
    case 4: return 3;
    case 6: return 4;
    case 8: return 2;
    default: return 0;
    }
}

// A geometric width in device pixels through the transform.
DWORD DeviceWidth(FLOATL width, XFORMOBJ* xform)
{
    XFORML m{1, 0, 0, 1, 0, 0};
    const ULONG kind = xform ? XFORMOBJ_iGetXform(xform, &m) : GX_IDENTITY;
    double w = width;
    if (kind == GX_SCALE)
        w *= (std::fabs(m.eM11) + std::fabs(m.eM22)) / 2;
    else if (kind != GX_IDENTITY)
        w *= ((std::fabs(m.eM11) + std::fabs(m.eM12)) + (std::fabs(m.eM21) + std::fabs(m.eM22))) / 2;
    if (!(w > 0))
        return 0;
    return w >= 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(w);
}

// A geometric width takes the page's zoom ratio as coordinates do, so that a zoomed line
// keeps its thickness relative to the drawing; a line that had a width keeps at least one
// pixel. The ratio is 1:1 unless the driver itself scales coordinates.
DWORD ZoomedWidth(const PDEV* pdev, DWORD width)
{
    if (width == 0)
        return 0;
    const LONG z = HXL_Zoom(pdev, LONG(width));
    return z < 1 ? 1 : DWORD(z);
}

}  // namespace

LONG HXL_pen(PDEV* pdev, const LINEATTRS* line, BRUSHOBJ* brush, XFORMOBJ* xform)
{
    if (!line)
        return -1;
    // Only solid colours become HXL line colours; the engine draws pattern pens.
    if (brush && brush->iSolidColor == 0xFFFFFFFF)
        return -1;
    const bool styled = line->pstyle && line->cstyle;
    BYTE r = 0, g = 0, b = 0;
    if (brush) {
        r = BYTE(brush->iSolidColor);
        g = BYTE(brush->iSolidColor >> 8);
        b = BYTE(brush->iSolidColor >> 16);
    }
    if (line->fl & LA_GEOMETRIC) {
        if (styled)
            return -1;
        const double miter = double(line->eMiterLimit) * 100;
        HXL_setlinestyle(pdev, 0);
        HXL_setlinejoin(pdev, HxlJoin(line->iJoin));
        HXL_setlinecap(pdev, HxlCap(line->iEndCap));
        HXL_setmiterlimit(pdev, miter > 0 && miter < 0x7FFFFFFF ? DWORD(miter) : 0);
        HXL_setlinewidth(pdev, ZoomedWidth(pdev, DeviceWidth(line->elWidth.e, xform)));
    } else {
        if (line->fl & LA_ALTERNATE) {
            r >>= 1;
            g >>= 1;
            b >>= 1;
        }
        HXL_setlinestyle(pdev, styled ? CosmeticStyle(line->cstyle) : 0);
        // A cosmetic line is one device pixel at any zoom.
        HXL_setlinewidth(pdev, DWORD(line->elWidth.l));
    }
    if (brush)
        HXL_textcolor(pdev, r, g, b);
    return 1;
}
