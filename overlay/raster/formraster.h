// Raster conversion for forms: Windows 3.x device bitmaps and pattern brushes to DIBs,
// colour counting and palette reduction of 24-bit pictures to 1, 4 or 8 bits per pixel.
#pragma once

#include "win/gdi.h"
#include "win/types.h"

// A device bitmap as the recording entry points hand it over (numbers already widened).
// Rows are top-down; bitsSize is how many bytes may be read at bits.
struct FORMDEVBITMAP {
    DWORD type;
    LONG width;
    LONG height;
    DWORD bytesPerRow;  // of one plane
    DWORD planes;
    DWORD bitsPerPixel;
    const BYTE* bits;
    DWORD bitsSize;
};

// Colour values (0x00BBGGRR) of the draw mode that colour 1-bit pictures.
struct FORMDRAWCOLORS {
    DWORD textColor;        // colour-table entry 0
    DWORD backgroundColor;  // entry 1
};

// Bytes the DIB of a device bitmap takes (header, colour table, bits); 0 for a kind that is
// not converted (only 1 plane of 1 bit and 3 planes of 8 bits are).
DWORD DeviceBitmapDibSize(const FORMDEVBITMAP& bitmap);
// Writes the bottom-up DIB; colors NULL means black and white. Bytes written, 0 on failure.
DWORD DeviceBitmapToDib(const FORMDEVBITMAP& bitmap, const FORMDRAWCOLORS* colors, BYTE* out, DWORD outSize);
// Scan line `row` of a device bitmap, plane `plane`: offset from the bits pointer, with the
// 64 KB segment rule.
ULONGLONG DeviceBitmapRowOffset(const FORMDEVBITMAP& bitmap, LONG row, DWORD plane);

// Pattern brushes: a monochrome pattern (one byte per row, rows packed as a bit stream) and
// a 24-bit pattern (3 × width bytes per row). Bytes beyond patternSize read as zero.
DWORD MonoPatternDibSize(LONG width, LONG height);
DWORD MonoPatternToDib(LONG width, LONG height, const BYTE* pattern, DWORD patternSize,
                       const FORMDRAWCOLORS* colors, BYTE* out, DWORD outSize);
DWORD ColorPatternDibSize(LONG width, LONG height);
DWORD ColorPatternToDib(LONG width, LONG height, const BYTE* pattern, DWORD patternSize, BYTE* out, DWORD outSize);

// Padded bytes of one DIB row.
DWORD DibRowBytes(LONG width, DWORD bitCount);

// Decodes the run-length codes (codesSize bytes) of an RLE8 or RLE4 picture into its plain
// bottom-up rows at its bit count (rowsSize bytes, all of them written). Pixels the codes
// skip or leave out are index 0; pixels beyond the picture are dropped. FALSE when the
// header is not such a picture, rowsSize is not its rows' size or a code runs past the codes.
BOOL DecodeRle(const BITMAPINFOHEADER& header, const BYTE* codes, DWORD codesSize, BYTE* rows, DWORD rowsSize);

// Colours of a picture in order of first appearance, at most 256.
struct FORMPALETTE {
    DWORD count;
    RGBQUAD colors[256];
};

// Counts the colours of an uncompressed 24-bit picture (bitsSize bytes at bits). FALSE when
// it holds more than 256 colours, is of another kind or its bits are shorter than its rows.
BOOL CountColors(const BITMAPINFOHEADER& header, const BYTE* bits, DWORD bitsSize, FORMPALETTE* palette);

// Bits per pixel of the reduced picture: 1, 4 or 8.
DWORD PaletteBitCount(DWORD colors);
// Bytes of the reduced picture's header and colour table, and of its bits.
DWORD ReducedInfoSize(DWORD colors);
DWORD ReducedBitsSize(const BITMAPINFOHEADER& header, DWORD colors);
// Writes the reduced header and colour table to info and the index rows to outBits. The
// kernel build sets the header's image size to 0, the user build divides it.
BOOL ReducePalette(const BITMAPINFOHEADER& header, const BYTE* bits, DWORD bitsSize, const FORMPALETTE& palette,
                   BOOL kernelBuild, BYTE* info, DWORD infoSize, BYTE* outBits, DWORD outBitsSize);
