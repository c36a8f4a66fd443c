// The device halftone state: how the engine halftones images for the driver in vector mode.
#pragma once

#include "win/eng.h"
#include "win/types.h"

struct DEVHTSTATE {
    BYTE flags;          // bit 0: busy while a halftoning blit runs
    BYTE paletteLimit;   // source palette limit: 8 colour, 2 monochrome
    BYTE compatFormat;   // 2 (4 bits per pixel) colour, 1 (1 bit) monochrome
    BYTE altFormat;      // 1 colour, 255 none
    DWORD paletteCount;  // entries of the last accepted palette
    DWORD* pixelCodes;   // 256 entries from the heap, colour jobs only
    BYTE paletteCodes[8];  // 3-bit codes of the last accepted palette; 255 until one was seen
    COLORADJUSTMENT colorAdjust;
};

constexpr BYTE kHtFormatColor = 2;
constexpr size_t kHtPixelCodeBytes = 1024;
