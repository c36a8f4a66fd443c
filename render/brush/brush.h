// Brushes, pens, colours and raster operations in vector mode: the engine's terms turned
// into the HXL fill, line and colour state, the blit decision, and the engine-halftone path.
#pragma once

#include "render/pdev.h"
#include "win/eng_objects.h"

// The driver's realization of a pattern or hatch brush, in memory the engine allocates with
// the brush: this header, the pattern bits (rows padded to 4 bytes), then the palette.
struct RBRUSH {
    DWORD width;         // pattern size in pixels; 0 for hatches
    DWORD height;
    DWORD format;        // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
    DWORD flags;         // bitmap flags; BMF_TOPDOWN: rows run top-down
    DWORD paletteCount;  // entries (0x00BBGGRR) of the translation table
    DWORD paletteOffset; // bytes from the start of the record
    DWORD hatch;         // 0..5 the standard hatches, 6 and above a pattern
};
static_assert(sizeof(RBRUSH) == 28);

// Fill styles of setfillstyle.
enum : DWORD { kFillSolid = 0, kFillHatch = 1, kFillMask = 2, kFillPattern = 3 };

// ROP3 of the sixteen pattern/destination codes to the setrop2 code (1..16), else -1.
LONG Rop3ToRop2(ULONG rop3);
// TRUE unless the ROP3 ignores the pattern.
BOOL IsPatternUse_Rop3(ULONG rop3);
// TRUE unless the ROP3 ignores the source.
BOOL IsSourceUse_Rop3(ULONG rop3);
// Foreground ROP2 in bits 0..3 and background ROP2 in bits 8..11, as a rop4.
ROP4 MixToRop4(MIX mix);

// The fill state for a brush; a brush whose solid colour is not 0xFFFFFFFF is solid.
BOOL HXL_brush(PDEV* pdev, BRUSHOBJ* brush, const POINTL* origin, ROP4 rop4, BOOL swap);
// The line state for a stroke: 1, or -1 when the engine must draw the line.
LONG HXL_pen(PDEV* pdev, const LINEATTRS* line, BRUSHOBJ* brush, XFORMOBJ* xform);
// Current and back colour, written only when they change.
BOOL HXL_textcolor(PDEV* pdev, BYTE red, BYTE green, BYTE blue);
BOOL HXL_bkcolor(PDEV* pdev, BYTE red, BYTE green, BYTE blue);

// A rectangle filled with a brush under the HXL clip in force; per clip rectangle
// (complex clips only); or by XOR passes that cancel outside the clip's path.
BOOL DoPatCopy(PDEV* pdev, SURFOBJ* so, const RECTL* rect, BRUSHOBJ* brush, const POINTL* origin, ROP4 rop4,
               BOOL swap);
BOOL DoPatCopyEx(PDEV* pdev, SURFOBJ* so, CLIPOBJ* clip, const RECTL* rect, BRUSHOBJ* brush, const POINTL* origin,
                 ROP4 rop4, BOOL swap);
BOOL DoPatCopyXOR(PDEV* pdev, SURFOBJ* so, CLIPOBJ* clip, const RECTL* rect, BRUSHOBJ* brush,
                  const POINTL* origin, ROP4 rop4, BOOL swap);

// Engine halftoning of images to eight colours, delivered back through DrvCopyBits.
BOOL HalftoneBlt(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                 COLORADJUSTMENT* ca, POINTL* origin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint);
// TRUE when the source is a plain bitmap in the halftone formats with a palette of pure
// colours; stores the palette's codes.
BOOL IsHTCompatibleSurfObj(PDEV* pdev, SURFOBJ* src, XLATEOBJ* xlate);
// Sends such a source as a one-bit image (1 bit) or three one-bit planes (4 bits) at (x, y).
BOOL OutputHTCompatibleBits(PDEV* pdev, SURFOBJ* src, CLIPOBJ* clip, LONG x, LONG y);
