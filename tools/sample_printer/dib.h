// Device-independent bitmaps as the sample printer hands them to the printer context.
#pragma once

#include "win/wingdi.h"

// The header of a top-down 24-bit picture (rows of blue, green, red) of w x h pixels.
inline BITMAPINFO TopDownDib24(int w, int h)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
