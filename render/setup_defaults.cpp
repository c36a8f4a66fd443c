// Interim stages so that enable works before their modules land: the output stream only
// keeps its buffer, the layout engine and the font cache do nothing. The definitions are weak:
// a module's own definition replaces them, and the module takes them out of this file.
#include <cstring>

#include "htstate.h"
#include "stages.h"

#define HXT_INTERIM __attribute__((weak))

// ---------------------------------------------------------------------------------------
// Font cache

HXT_INTERIM void FreeDownloadFontCache(PDEV* pdev)
{
    EngFreeMem(pdev->fontCache);
    pdev->fontCache = nullptr;
}
