// Interim stages so that the entry points work before their modules land. The definitions
// are weak: a module's own definition replaces them, and the module takes them out of this
// file. The download-font cache: none is built yet, so freeing it frees the one block.
#include "stages.h"

#define HXT_INTERIM __attribute__((weak))

HXT_INTERIM void FreeDownloadFontCache(PDEV* pdev)
{
    EngFreeMem(pdev->fontCache);
    pdev->fontCache = nullptr;
}
