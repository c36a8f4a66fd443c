// Creation, completion, reset and destruction of the device record.
#include <cstring>

#include "ddi.h"
#include "entry/colorlib.h"
#include "htstate.h"
#include "pdev.h"
#include "render/font/fontcache.h"
#include "render/output/stream.h"
#include "render/setup/setup.h"

namespace {

PDEV* CreatePdev(HANDLE printer)
{
    HHEAP heap = HEAPCREATE();
    if (!heap)
        return nullptr;
    auto* pdev = static_cast<PDEV*>(HEAPALLOC(heap, sizeof(PDEV)));
    if (!pdev) {
        HEAPDESTROY(heap);
        return nullptr;
    }
    std::memset(pdev, 0, sizeof(PDEV));
    pdev->heap = heap;
    pdev->printer = printer;
    return pdev;
}

// Replaces the record's heap copy of a string by a copy of another; FALSE without memory.
BOOL ReplaceString(PDEV* pdev, LPWSTR* field, LPCWSTR text)
{
    LPWSTR copy = nullptr;
    if (text && !(copy = HeapDupString(pdev->heap, text)))
        return FALSE;
    HEAPFREE(pdev->heap, *field);
    *field = copy;
    return TRUE;
}

}  // namespace

extern "C" {

DHPDEV DrvEnablePDEV(DEVMODEW* dm, LPWSTR logAddress, ULONG patternCount, HSURF* patterns, ULONG capsSize,
                     ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev, LPWSTR deviceName,
                     HANDLE printer)
{
    // Every failure but a colour library that cannot be loaded (which says so itself) is a
    // block the heap could not give.
    PDEV* pdev = CreatePdev(printer);
    if (!pdev) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pdev->halftone = static_cast<DEVHTSTATE*>(HEAPALLOC(pdev->heap, sizeof(DEVHTSTATE)));
    bool ok = pdev->halftone != nullptr;
    if (ok) {
        std::memset(pdev->halftone, 0, sizeof(DEVHTSTATE));
        ok = !logAddress || (pdev->logAddress = HeapDupString(pdev->heap, logAddress)) != nullptr;
    }
    try {
        if (ok) {
            InitCustomDefault(printer);
            ok = FillHXLDevData(pdev, dm, deviceName) != 0;
        }
        if (ok) {
            FillHXLDevCaps(pdev, capsSize, reinterpret_cast<GDIINFO*>(caps));
            ok = FillHXLDevInfo(pdev, devInfoSize, devInfo) != 0;
        }
    } catch (...) {
        ok = false;  // out of memory inside the set-up: nothing leaves the entry point
    }
    if (!ok)
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    if (ok && pdev->rasterMode)
        ok = BindColorLibrary(pdev, hdev) != FALSE;
    if (!ok) {
        // The palette is the engine's object, not the heap's: a failed enable deletes it.
        if (pdev->palette)
            EngDeletePalette(pdev->palette);
        FreePdevMemory(pdev);
        return nullptr;
    }
    Spool_InitBuf(pdev);
    for (ULONG i = 0; patterns && i < patternCount; ++i)
        patterns[i] = nullptr;
    return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev)
{
    auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    pdev->hdev = hdev;
}

BOOL DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev)
{
    auto* from = reinterpret_cast<PDEV*>(oldPdev);
    auto* to = reinterpret_cast<PDEV*>(newPdev);
    if (!bValidatePDEV(from) || !bValidatePDEV(to)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (from->flags & PDEVF_INDOC) {
        to->pageCount = from->pageCount;
        to->flags |= (from->flags & (PDEVF_INDOC | PDEVF_JOBHEADER)) | PDEVF_RESETDOC;
        to->job = from->job;
        if (!ReplaceString(to, &to->docName, from->docName) || !ReplaceString(to, &to->logAddress, from->logAddress))
            return FALSE;
        to->feedDirection = from->feedDirection;
        MoveDownloadFontCache(to, from);
    }
    return Spool_Flush(from) ? TRUE : FALSE;
}

void DrvDisablePDEV(DHPDEV dhpdev)
{
    auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    if (pdev->palette) {
        EngDeletePalette(pdev->palette);
        pdev->palette = nullptr;
    }
    if (pdev->rasterMode)
        ReleaseColorLibrary(pdev);
    Spool_InitBuf(pdev);
    FreePdevMemory(pdev);
}

}  // extern "C"
