// Hand-over of a finished raster band to the band output.
#pragma once

#include "render/pdev.h"

// pageRect: the band's part of the page; bits/stride: its 24-bit rows; sheetRect: where it
// lands on the sheet; last: the page's final band. TRUE unless the record has failed.
BOOL Spool_SendBandData(PDEV* pdev, const RECTL* pageRect, LONG stride, const BYTE* bits, const RECTL* sheetRect,
                        BOOL last);

// Where the page's printable area lies for the band walk: at (left, top) in a frame of
// width x height pixels in the page's orientation, which the page rotation turns onto the
// sheet. A page at its paper's size has its paper format as the frame; a page whose format
// the driver scaled sits where the layout engine placed it on the sheet, as in vector mode.
struct PAGEFRAME {
    LONG width, height, left, top;
};
PAGEFRAME BandPageFrame(const PDEV* pdev);
// A rectangle of the page's printable area (page coordinates) on the sheet, and back.
RECTL PageRectOnSheet(const PDEV* pdev, const RECTL& rect);
RECTL SheetRectOnPage(const PDEV* pdev, const RECTL& rect);
