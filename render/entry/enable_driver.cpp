// The image entry point and the driver's function table.
#include "ddi.h"
#include "render/layout/kvix.h"
#include "win/kernel.h"

namespace {

// Turns each typed entry point into the engine's generic PFN so all of them fit one DRVFN table.
template <typename F>
PFN Entry(F f)
{
    return reinterpret_cast<PFN>(f);
}

// The engine finds each function by the index paired with it, so the order of the entries does not
// matter.
const DRVFN kDrvFuncs[] = {
    {INDEX_DrvEnablePDEV, Entry(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Entry(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Entry(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Entry(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Entry(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Entry(DrvDisableSurface)},
    {INDEX_DrvBitBlt, Entry(DrvBitBlt)},
    {INDEX_DrvStretchBlt, Entry(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Entry(DrvCopyBits)},
    {INDEX_DrvTextOut, Entry(DrvTextOut)},
    {INDEX_DrvQueryFont, Entry(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Entry(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Entry(DrvQueryFontData)},
    {INDEX_DrvSendPage, Entry(DrvSendPage)},
    {INDEX_DrvStrokePath, Entry(DrvStrokePath)},
    {INDEX_DrvFillPath, Entry(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Entry(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Entry(DrvRealizeBrush)},
    {INDEX_DrvStartPage, Entry(DrvStartPage)},
    {INDEX_DrvStartDoc, Entry(DrvStartDoc)},
    {INDEX_DrvEscape, Entry(DrvEscape)},
    {INDEX_DrvDrawEscape, Entry(DrvDrawEscape)},
    {INDEX_DrvEndDoc, Entry(DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, Entry(DrvGetGlyphMode)},
    {INDEX_DrvFontManagement, Entry(DrvFontManagement)},
    {INDEX_DrvQueryAdvanceWidths, Entry(DrvQueryAdvanceWidths)},
    {INDEX_DrvStartBanding, Entry(DrvStartBanding)},
    {INDEX_DrvNextBand, Entry(DrvNextBand)},
};
// Pins the table at the 28 DDI functions declared besides DrvEnableDriver; adding an entry point
// means changing this count too.
static_assert(sizeof(kDrvFuncs) / sizeof(kDrvFuncs[0]) == 28);

}  // namespace

// The engine's entry into the image: it hands over the function table and starts the layout
// engine.
extern "C" BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data)
{
    // The record holds a pointer: its size here is sizeof, not the 12 bytes of a 32-bit engine.
    if (engineVersion < DDI_DRIVER_VERSION_NT4 || size < sizeof(DRVENABLEDATA) || !data) {
        // The engine may be older than the NT4 DDI, the record it passes may be too small, or the
        // record may be absent; each of these refuses the driver with last error
        // ERROR_BAD_DRIVER_LEVEL.
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    // The NT4 level is reported even to a newer engine, since the table only holds functions of
    // that level.
    data->iDriverVersion = DDI_DRIVER_VERSION_NT4;
    data->c = sizeof(kDrvFuncs) / sizeof(kDrvFuncs[0]);
    // The engine takes a non-const pointer, but the table lives in read-only data and is never
    // written.
    data->pdrvfn = const_cast<DRVFN*>(kDrvFuncs);
    InitLayouter();  // the layout engine's job list; its result is not needed here
    return TRUE;
}
