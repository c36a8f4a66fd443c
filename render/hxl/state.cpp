// Line and fill state commands, each written only when its value changes.
#include "render/hxl/emit.h"

using namespace hxlw;

BOOL HXL_setlinewidth(PDEV* pdev, DWORD w)
{
    // CachedState compares w with the cached line width and writes only when they differ. The true
    // argument is passed here and for the miter limit only.
    return CachedState(pdev, pdev->hxl.cache.lineWidth, w, hxl::kSetLineWidth, true, "setlinewidth(%d)\r\n");
}

BOOL HXL_setlinecap(PDEV* pdev, DWORD c)
{
    // Passing a cap equal to the cached one writes nothing and still succeeds.
    return CachedState(pdev, pdev->hxl.cache.lineCap, c, hxl::kSetLineCap, false, "setlinecap(%d)\r\n");
}

BOOL HXL_setlinejoin(PDEV* pdev, DWORD j)
{
    return CachedState(pdev, pdev->hxl.cache.lineJoin, j, hxl::kSetLineJoin, false, "setlinejoin(%d)\r\n");
}

BOOL HXL_setlinestyle(PDEV* pdev, DWORD s)
{
    return CachedState(pdev, pdev->hxl.cache.lineStyle, s, hxl::kSetLineStyle, false, "setlinestyle(%d)\r\n");
}

BOOL HXL_setmiterlimit(PDEV* pdev, DWORD m)
{
    // Limits below 100 are raised to 100 before the cache compare, so a call with 40 after one
    // with 100 sends nothing.
    return CachedState(pdev, pdev->hxl.cache.miterLimit, m < 100 ? 100 : m, hxl::kSetMiterLimit, true,
                       "setmiterlimit(%d)\r\n");
}

BOOL HXL_setfillstyle(PDEV* pdev, DWORD s)
{
    // The fill style is cached apart from the hatch pattern, so each is resent only when its own
    // value changes.
    return CachedState(pdev, pdev->hxl.cache.fillStyle, s, hxl::kSetFillStyle, false, "setfillstyle(%d)\r\n");
}

BOOL HXL_sethatchpattern(PDEV* pdev, DWORD h)
{
    return CachedState(pdev, pdev->hxl.cache.hatchPattern, h, hxl::kSetHatchPattern, false,
                       "sethatchpattern(%d)\r\n");
}

BOOL HXL_setrop2(PDEV* pdev, DWORD r)
{
    // The rop2 and rop3 values have separate cache slots, so setting one does not affect whether
    // the other is resent.
    return CachedState(pdev, pdev->hxl.cache.rop2, r, hxl::kSetRop2, false, "setrop2(%d)\r\n");
}

BOOL HXL_setrop3(PDEV* pdev, DWORD r)
{
    return CachedState(pdev, pdev->hxl.cache.rop3, r, hxl::kSetRop3, false, "setrop3(%d)\r\n");
}

int HXL_setbackcolormode(PDEV* pdev, DWORD m, HXLBUF* buffer)
{
    // This is the only state writer with a buffer argument, so its result follows the buffer
    // convention: bytes placed, or -1.
    return CachedState(pdev, pdev->hxl.cache.backColorMode, m, hxl::kSetBackColorMode, false,
                       "setbackcolormode(%d)\r\n", buffer);
}
