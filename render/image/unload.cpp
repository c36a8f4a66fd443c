// What the image keeps for the whole process, released when the engine unloads the image:
// the layout engine made by DrvEnableDriver and the paper table loaded by the first device
// record. The function table has no disable entry, so the image's own unload is the hook.
#include "render/layout/kvix.h"
#include "render/setup/papertable.h"

namespace {

__attribute__((destructor)) void ReleaseImageState()
{
    ReleaseLayouter();
    ReleasePaperTable();
}

}  // namespace
