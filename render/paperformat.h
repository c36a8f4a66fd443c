// Page and paper formats at 600 dpi, shared by the device set-up, the page sequence and
// the layout engine.
#pragma once

#include <cstddef>

#include "win/types.h"

// The page as the engine draws it.
struct PAPERFORMAT {
    LONG sizeX, sizeY;            // paper size, 0.1 mm
    LONG sizeXDots, sizeYDots;    // paper size, dots
    LONG printX, printY;          // printable size, 0.1 mm
    LONG printXDots, printYDots;  // printable size, dots
    LONG leftDots, topDots;       // offset of the printable area
    LONG resX, resY;              // dpi
    LONG rotated;                 // 1 = the page is turned against the paper
};
static_assert(sizeof(PAPERFORMAT) == 13 * 4);

// An (x, y) pair, first for the paper as fed, then turned.
struct PAIRPAIR {
    LONG x, y;
    LONG xTurned, yTurned;
};

// The paper as handed to the layout engine.
struct PAPERFORMAT2 {
    LONG sizeX, sizeY;  // 0.1 mm
    PAIRPAIR sizeDots;
    PAIRPAIR printSize;  // 0.1 mm
    PAIRPAIR printDots;
    PAIRPAIR offsetDots;
    PAIRPAIR res;
    LONG feedTurned;  // 1 = the paper is fed turned
};
static_assert(sizeof(PAPERFORMAT2) == 23 * 4);
static_assert(offsetof(PAPERFORMAT2, feedTurned) == 22 * 4);
