// Interim stages so that enable works before their modules land: the output stream only
// keeps its buffer, the layout engine and the font cache do nothing. The definitions are weak:
// a module's own definition replaces them, and the module takes them out of this file.
#include <cstring>

#include "htstate.h"
#include "stages.h"

#define HXT_INTERIM __attribute__((weak))

// ---------------------------------------------------------------------------------------
// Output stream

HXT_INTERIM void Spool_InitBuf(PDEV* pdev)
{
    pdev->outbuf.capacity = kOutBufCapacity;
    pdev->outbuf.length = 0;
    pdev->outbuf.writePtr = pdev->outbuf.data;
}

HXT_INTERIM int Spool_Flush(PDEV* pdev)
{
    Spool_InitBuf(pdev);  // no sink yet
    return 1;
}

// ---------------------------------------------------------------------------------------
// Layout engine and font cache

HXT_INTERIM int InitLayouter() { return 1; }

HXT_INTERIM void FreeDownloadFontCache(PDEV* pdev)
{
    EngFreeMem(pdev->fontCache);
    pdev->fontCache = nullptr;
}
