/*
 * Empties the writer's graphics-state cache: frees its three heap copies, sets every byte to 0xFF,
 * then nulls those pointers.
 */
#include <cstring>

#include "render/hxl/hxl.h"

BOOL HXL_InitStatus(PDEV* pdev)
{
    HXLCACHE& c = pdev->hxl.cache;
    HEAPFREE(pdev->heap, c.fillMask);
    HEAPFREE(pdev->heap, c.fillPattern);
    HEAPFREE(pdev->heap, c.clipPath);
    std::memset(&c, 0xFF, sizeof c);
    c.fillMask = nullptr;
    c.fillPattern = nullptr;
    c.clipPath = nullptr;
    return TRUE;
}
