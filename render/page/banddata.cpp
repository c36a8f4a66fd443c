// The raster band output converts bands into ink planes; until it is built a band adds
// nothing to its page, which then prints blank.
#include "render/page/banddata.h"

BOOL Spool_SendBandData(PDEV* pdev, const RECTL*, LONG, const BYTE*, const RECTL*, BOOL)
{
    return (pdev->flags & PDEVF_FAILED) ? FALSE : TRUE;
}
