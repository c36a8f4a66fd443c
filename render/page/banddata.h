// Hand-over of a finished raster band to the band output.
#pragma once

#include "render/pdev.h"

// pageRect: the band's part of the page; bits/stride: its 24-bit rows; sheetRect: where it
// lands on the sheet; last: the page's final band. TRUE unless the record has failed.
BOOL Spool_SendBandData(PDEV* pdev, const RECTL* pageRect, LONG stride, const BYTE* bits, const RECTL* sheetRect,
                        BOOL last);
