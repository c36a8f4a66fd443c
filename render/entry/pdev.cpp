// Validation and release of the device record.
#include "pdev.h"

#include "render/form/formclient.h"
#include "render/font/fontcache.h"

BOOL bValidatePDEV(const PDEV* pdev)
{
    return pdev && pdev->signature == kPdevSignature && pdev->signature2 == kPdevSignature;
}

PDEV* PdevFromSurface(SURFOBJ* so)
{
    if (so) {
        if (auto* pdev = reinterpret_cast<PDEV*>(so->dhpdev); bValidatePDEV(pdev))
            return pdev;
        if (auto* pdev = reinterpret_cast<PDEV*>(so->dhsurf); bValidatePDEV(pdev))
            return pdev;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

void FreePdevMemory(PDEV* pdev)
{
    if (!pdev)
        return;
    EndFormOverlay(pdev, TRUE);  // a recording never closed by its document is not kept
    FreeDownloadFontCache(pdev);
    EngFreeMem(pdev->ttSubst);
    EngFreeMem(pdev->headShading);
    EngFreeMem(pdev->printerProperties);
    pdev->ttSubst = nullptr;
    pdev->headShading = nullptr;
    pdev->printerProperties = nullptr;
    HEAPDESTROY(pdev->heap);  // the record itself is one of its blocks
}
