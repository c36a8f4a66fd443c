// The device record's output stream buffer and the HXL writer's state: encoding, grey
// reduction and the cached graphics state.
#pragma once

#include "win/types.h"

constexpr DWORD kOutBufCapacity = 3686;

struct OUTBUF {
    DWORD capacity;  // 3686
    BYTE* writePtr;  // next free byte of data
    DWORD length;    // bytes held
    BYTE data[kOutBufCapacity];
};

// Colour record: grey {0, 0, 255 - level, 1}, else {blue, green, red, 0}.
struct HXLCOLOR {
    BYTE c[4];
};
static_assert(sizeof(HXLCOLOR) == 4);

constexpr DWORD kHxlFontNameSize = 64;  // 63 characters and the NUL
constexpr DWORD kHxlPaletteSize = 256;

// The graphics state last sent; HXL_InitStatus fills it with 0xFF bytes (unknown) and
// empties the three heap copies.
struct HXLCACHE {
    HXLCOLOR color;
    HXLCOLOR backColor;
    DWORD backColorMode;
    DWORD lineStyle;
    DWORD lineWidth;
    DWORD lineCap;
    DWORD lineJoin;
    DWORD miterLimit;
    DWORD fillStyle;
    DWORD hatchPattern;
    DWORD rop2;
    DWORD rop3;
    RECTL clip;      // all -1 while an eoclip path is in force, all 0 after resetclip
    void* clipPath;  // heap copy of the last eoclip path
    char fontName[kHxlFontNameSize];
    LONG fontMatrix[4];
    DWORD paletteCount;
    HXLCOLOR palette[kHxlPaletteSize];
    DWORD fillMaskSize[2];  // width, height
    BYTE* fillMask;         // heap copy of its bits
    DWORD fillPatternSize[4];  // width, height, bits per component, components
    BYTE* fillPattern;         // heap copy of its bits
    LONG bitmapFont[2];        // font id, sub-id; -1, -1 after a findfont
};

// Encoding state of the HXL command writer.
struct HXLSTATE {
    BOOL binary;       // binary encoding for this job
    BOOL longOperand;  // coordinates travel as 32-bit operands
    DWORD grey;        // 2: every colour is reduced to a grey level
    HXLCACHE cache;
};
