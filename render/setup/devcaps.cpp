// The engine's GDIINFO and DEVINFO, and the halftone defaults behind them.
#include <cstring>

#include "render/htstate.h"
#include "render/setup/setup.h"

// Fallback halftone setup. When GetDeviceHalftoneSetup fails, FillHXLDevCaps takes only its
// ColorInfo and DevPelsDPI; the pattern size is worked out from the print quality instead.
const DEVHTINFO DefDevHTInfo = {
    2, 5, 0,
    {
        {6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0}, {5210, 2100, 0}, {4750, 5100, 0},
        {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000,
    },
};

// Copied whole into the halftone state's colorAdjust by PrepareHalftoneState; its first field
// holds the structure's own size.
const COLORADJUSTMENT DefHTClrAdj = {sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

namespace {

constexpr ULONG kTextCaps = 0x19F7;
constexpr ULONG kColors = 0x1000000;
constexpr ULONG kHTOutputFormat = 6;
constexpr ULONG kHTFlags = 2;
constexpr FLONG kGraphicsCaps = 0x210F;

// The device halftone state's colour-adjustment part and formats.
void PrepareHalftoneState(PDEV* pdev)
{
    DEVHTSTATE* ht = pdev->halftone;
    // With no halftone state the caps are still filled; only this colour preparation is skipped.
    if (!ht) return;
    ht->colorAdjust = DefHTClrAdj;
    const bool colour = pdev->devmode.dmPublic.dmColor == DMCOLOR_COLOR;
    // The colour setting of the device mode picks each of these pairs; any mode other than
    // DMCOLOR_COLOR takes the second value.
    ht->paletteLimit = colour ? 8 : 2;
    ht->compatFormat = colour ? 2 : 1;
    ht->altFormat = colour ? 1 : 255;
    ht->flags = 0;
    ht->paletteCodes[0] = 255;
    ht->paletteCount = 0;
}

}  // namespace

ULONG PickDefaultHTPatSize(ULONG xDpi, ULONG yDpi, BOOL less)
{
    // The smaller resolution decides the size. For 600 x 1200 it gives 7, or 5 with less set; 0
    // gives 3, so less never takes the size below 1.
    const ULONG m = xDpi < yDpi ? xDpi : yDpi;
    ULONG size = m >= 2400 ? 15 : m >= 1800 ? 13 : m >= 1200 ? 11 : m >= 900 ? 9 : m >= 400 ? 7 : m >= 180 ? 5 : 3;
    if (less) size -= 2;
    return size;
}

void FillHXLDevCaps(PDEV* pdev, ULONG capsSize, GDIINFO* caps)
{
    const PAPERFORMAT& pf = pdev->pageFormat;
    GDIINFO g;
    std::memset(&g, 0, sizeof g);
    g.ulVersion = GDIINFO_VERSION_NT4;
    g.ulTechnology = DT_RASPRINTER;
    g.ulHorzSize = ULONG(pf.printX / 10);
    g.ulVertSize = ULONG(pf.printY / 10);
    g.ulHorzRes = ULONG(pf.printXDots);
    g.ulVertRes = ULONG(pf.printYDots);
    g.cBitsPixel = 8;
    g.cPlanes = 3;
    g.ulNumColors = kColors;
    g.flRaster = 0;
    g.ulLogPixelsX = g.ulLogPixelsY = 600;
    g.flTextCaps = kTextCaps;
    g.ulAspectX = g.ulAspectY = ULONG(pf.resX);
    // resX times 1.414 (about the square root of 2) in integer arithmetic, e.g. 600 gives 848400 /
    // 1000 = 848.
    g.ulAspectXY = ULONG(int64_t(pf.resX) * 1414 / 1000);
    g.xStyleStep = 1;
    g.yStyleStep = 1;
    // For example, 600 gives 24; integer division drops any remainder.
    g.denStyleStep = pf.resX / 25;
    g.ptlPhysOffset = {pf.leftDots, pf.topDots};
    g.szlPhysSize = {pf.sizeXDots, pf.sizeYDots};

    DEVHTINFO ht;
    if (GetDeviceHalftoneSetup(pdev->printer, &ht)) {
        g.ciDevice = ht.ColorInfo;
        g.ulDevicePelsDPI = ht.DevPelsDPI;
        g.ulHTPatternSize = ht.HTPatternSize;
    } else {
        const SHORT q = pdev->devmode.dmPublic.dmPrintQuality;
        // A non-positive print quality counts as 0 dpi, which gives the smallest pattern size, 3.
        const ULONG dpi = q > 0 ? ULONG(q) : 0;
        g.ciDevice = DefDevHTInfo.ColorInfo;
        g.ulDevicePelsDPI = DefDevHTInfo.DevPelsDPI;
        g.ulHTPatternSize = PickDefaultHTPatSize(dpi, dpi, FALSE);
    }
    // A size above 15 from the device setup falls back to 5.
    if (g.ulHTPatternSize > 15) g.ulHTPatternSize = 5;
    g.ulPrimaryOrder = 0;
    g.ulHTOutputFormat = kHTOutputFormat;
    g.flHTFlags = kHTFlags;

    // Only the first capsSize bytes reach the caller, so a smaller GDIINFO gets a prefix. A null
    // caps skips the copy, but the halftone state is still prepared.
    if (caps) std::memcpy(caps, &g, capsSize < sizeof g ? capsSize : sizeof g);
    PrepareHalftoneState(pdev);
}

int FillHXLDevInfo(PDEV* pdev, ULONG devInfoSize, DEVINFO* devInfo)
{
    // The old palette is deleted before a new one is made, so repeated calls keep one. If creation
    // fails, palette stays null and 0 is returned.
    if (pdev->palette) {
        EngDeletePalette(pdev->palette);
        pdev->palette = nullptr;
    }
    pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    if (!pdev->palette) return 0;
    DEVINFO info;
    std::memset(&info, 0, sizeof info);
    info.flGraphicsCaps = kGraphicsCaps;
    info.iDitherFormat = BMF_24BPP;
    info.hpalDefault = pdev->palette;
    // As with the caps, the copy is cut to devInfoSize bytes, and a null devInfo skips it.
    if (devInfo) std::memcpy(devInfo, &info, devInfoSize < sizeof info ? devInfoSize : sizeof info);
    return 1;
}
