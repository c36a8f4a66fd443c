// LAYOUT: the layout record handed to the layout engine.
#pragma once

#include "win/types.h"

struct LAYOUT {
    LONG layoutVersion;  // 0x101
    LONG layoutSize;     // bytes of the record taken, at most 64
    LONG copies;
    LONG collate;
    LONG collateJob;
    LONG simplex;
    LONG forwardOrder;
    LONG usePrintable;
    LONG printableOnly;
    LONG pagesPerSheet;
    LONG nUpOrder;
    LONG marginLeft, marginTop, marginRight, marginBottom;
    LONG bookletSide;  // -1 = no booklet
};
static_assert(sizeof(LAYOUT) == 64);

constexpr LONG kLayoutVersion = 0x101;
