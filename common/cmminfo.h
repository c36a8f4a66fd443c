// tagCMMInfo: the colour info record shared by the rendering driver and the colour library.
// Fields keep their order and natural alignment; the record never leaves the process.
#pragma once

#include <cstddef>

#include "win/types.h"

struct tagCMMInfo {
    DWORD dwColors;        // 0 four inks, 1 six inks (low byte kept by Vayo3Init)
    WORD wWidth;           // band width in pixels, <= 32700
    WORD wLines;           // lines in the band, <= 32700
    WORD wYOrigin;         // page row of the band's first line
    WORD wInAlign;         // input line alignment: 2 or 4, else packed
    WORD wOutAlign;        // output line alignment: 2 or 4, else packed
    SHORT sAdjust[4];      // cyan, magenta, yellow, black adjustments in percent
    SHORT sAdjustAll;      // added to each sAdjust by Vayo3Init
    WORD wMatching;        // 0 photo, 1 graphics, 2 none
    WORD wInput;           // 0 CG, 1 video, 2 scanner, 3 digital camera, 4 none
    WORD wGamma;           // 0 = 1.0, 1 = 1.4, 2 = 1.8, 3 = 2.2
    WORD wHalftone;        // 0 ordered dither, 1 error diffusion, 2 diffusion with C/M pairing
    WORD wTableSet;        // media table set 0..4
    WORD wICM;             // 1 = input already colour-matched
    WORD wMono;            // 1 = one plane
    WORD wMonoTRC;         // tone curve of the mono plane 0..3
    WORD wEffect;          // 1 = tint effect on
    WORD wEffectKind;      // tint 0..5
    WORD wPhotoLift;       // set by Vayo3Init: 1 when wMatching is 0
    WORD* pGamma;          // 4096 entries
    SHORT* pMask;          // 4 x 7 x 4096
    WORD* pUCABG;          // 4 x 4096
    WORD* pInk;            // 4 x 4096 (six inks only)
    WORD* pTRC;            // 6 x 4096
    DWORD dwMaxDensity;    // total density limit 0..4095; 0 = the table set's default
    void* pDither;         // dither thresholds (ordered dither)
    void* pErrTbl;         // error weights (error diffusion)
    void* pErrLine;        // error lines (error diffusion)
    DWORD dwLayout;        // 0 plane after plane, 1 line by line, 2 interleaved
    WORD wShadeOffset[6];  // column offset of each ink's shading row
    WORD wShade;           // 1 = head-shading correction on
    WORD wShadeRowLen;     // length of one shading row (2432 when on)
    signed char* pShade;   // six rows of signed percentages
};

// The field order is the record's interface: check the start and the pointer block.
static_assert(offsetof(tagCMMInfo, dwColors) == 0);
static_assert(offsetof(tagCMMInfo, wWidth) == 4);
static_assert(offsetof(tagCMMInfo, sAdjust) == 14);
static_assert(offsetof(tagCMMInfo, wPhotoLift) == 44);
static_assert(offsetof(tagCMMInfo, pGamma) == 48);

using CMMINFO = tagCMMInfo;
using PCMMINFO = tagCMMInfo*;
