// Images in vector mode: source copies that become one HXL image command, the row filter
// chain that codes their rows, the row fetchers (translation, bit shifts, rotation for the
// page) and the rectangle helpers the drawing code shares.
#pragma once

#include "render/pdev.h"
#include "win/eng_objects.h"
#include "win/types.h"
#include "render/numbers.h"

// ---------------------------------------------------------------------------------------
// Rectangles. Each returns TRUE unless said otherwise.

BOOL SetRectl(RECTL* rect, LONG left, LONG top, LONG right, LONG bottom);
BOOL SetRectlEmpty(RECTL* rect);  // all zero
BOOL OffsetRectl(RECTL* rect, LONG dx, LONG dy);
// TRUE unless left < right and top < bottom.
BOOL IsRectlEmpty(const RECTL* rect);
BOOL EqualRectl(const RECTL* a, const RECTL* b);
// Largest left and top, smallest right and bottom; an empty result is set to all zero and
// gives FALSE. dest may be a or b.
BOOL IntersectRectl(RECTL* dest, const RECTL* a, const RECTL* b);
// Widens the rectangle to hold pixel (x, y).
BOOL PtRectl(RECTL* rect, LONG x, LONG y);

// ---------------------------------------------------------------------------------------
// Source copies. The target rectangle is in band coordinates; the source part is `width` x
// `height` pixels from `srcPoint`. FALSE when the image cannot be sent; nothing of it is
// written then unless the output itself failed.

// Applies the clip for the target and sends the image once, per clip rectangle, or (a
// stretched copy on a monochrome job) twice around the clip path.
BOOL DoSourceCopy(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                  const RECTL* trgRect, XLATEOBJ* xlate);
// One image command under the clip in force.
BOOL HXLSourceCopy(PDEV* pdev, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint, const RECTL* trgRect,
                   XLATEOBJ* xlate);
// Complex clips only: the image per clip rectangle.
BOOL HXLSourceCopyEx(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                     const RECTL* trgRect, XLATEOBJ* xlate);
// Complex clips only: image XOR, clip path filled with black, image XOR again.
BOOL HXLSourceCopyXOR(PDEV* pdev, CLIPOBJ* clip, SURFOBJ* src, LONG width, LONG height, const POINTL* srcPoint,
                      const RECTL* trgRect, XLATEOBJ* xlate);

// ---------------------------------------------------------------------------------------
// Row filter chain: grey reduction, run-length coding, chunk writer.

enum : DWORD {
    FILTER_RUNLENGTH = 0x10,  // compression byte 10
    FILTER_JPEG = 0x20,       // compression byte 20
    FILTER_GRAY = 0x100,      // RGB rows reduced to one ink byte a pixel
};

struct FILTERREC;
// Takes a row (NULL: the end of the image) and passes its result down the chain.
using FILTERWRITER = BOOL (*)(FILTERREC* filter, const BYTE* row, DWORD length);

constexpr int kFilterChainMax = 3;

struct FILTERREC {
    DWORD flags;  // FILTER_*
    PDEV* pdev;
    FILTERWRITER chain[kFilterChainMax + 1];  // in order, NULL after the last
    BYTE* gray;    // work rows from the record's heap, sized by FilterInit
    BYTE* packed;
    DWORD rowLimit;  // longest row the work rows take
};

// Row-filter flags for an image of `bits` output bits a pixel whose output rows are
// srcSize.cx pixels long: JPEG is kept as it is; grey reduction for 16 bits and more on a
// monochrome job; run-length coding below 16 bits when bits x width exceeds 32.
DWORD FilterGenerateFlags(const PDEV* pdev, LONG bits, SIZEL srcSize, SIZEL trgSize, DWORD flags);
// Builds the chain for the flags and takes its work rows for rows of up to rowBytes bytes
// (before grey reduction). FALSE without memory; nothing is held then.
BOOL FilterInit(PDEV* pdev, FILTERREC* filter, DWORD flags, DWORD rowBytes);
void FilterRelease(FILTERREC* filter);
// One row into the chain; NULL ends the image (the end mark of the data block).
BOOL FilterWrite(FILTERREC* filter, const BYTE* row, DWORD length);
BOOL FilterWriteGray(FILTERREC* filter, const BYTE* row, DWORD length);
BOOL FilterWritePackBits(FILTERREC* filter, const BYTE* row, DWORD length);
BOOL FilterWriteBinary(FILTERREC* filter, const BYTE* row, DWORD length);
// The compression byte of a chain.
BYTE FilterCompression(const FILTERREC* filter);

// Image header: moveto to the corner that becomes the top left on the page, the palette and
// image command for `bits` output bits (1, 4, 8 or 24), the compression byte of the filter.
BOOL BeginImageEx(PDEV* pdev, LONG width, LONG height, LONG bits, const RECTL* trgRect, XLATEOBJ* xlate,
                  const FILTERREC* filter);
// One-bit planes of the halftone path, width x height at (x, y) on the page: moveto to the
// corner that becomes the top left, then image(w h 1 w h) for one component or
// colorimage(w h 1 w h 3) for three (sizes turned with the page), and the compression byte.
// Builds the filter for rows of the turned image (components x its width bits); release it
// with FilterRelease.
BOOL BeginImage(PDEV* pdev, LONG x, LONG y, LONG width, LONG height, LONG components, FILTERREC* filter);

// ---------------------------------------------------------------------------------------
// Row fetchers.

enum : DWORD {
    FETCH_BITOFFSET = 0x1,  // the source starts inside a byte
    FETCH_XLATE = 0x2,      // pixels go through the translation object
    FETCH_SWAPRB = 0x4,     // first and third colour bytes exchanged
    FETCH_32TO24 = 0x8,     // a 32-bit pixel reduced to its first three bytes
    FETCH_ROTATED = 0x10,   // the page is turned by 90 or 270 degrees
    FETCH_FLIPPED = 0x20,   // the page is turned by 180 degrees
};

// Output bits per pixel for a source format: 1, 4, 8, or 24 for 16, 24 and 32 bits; 0 for
// any other format.
LONG OutputBits(LONG sourceBits);
// 0, FETCH_XLATE, FETCH_XLATE | FETCH_SWAPRB or FETCH_32TO24 for a translation.
DWORD CheckXlateObj(XLATEOBJ* xlate, LONG sourceBits);
// The fetch flags of a source: CheckXlateObj's, and the pixel reduction that 16- and 32-bit
// pixels always need to become three bytes, the page's turn and the bit offset.
DWORD SourceFetchFlags(XLATEOBJ* xlate, LONG sourceBits, LONG rotation, LONG bitOffset);
// count pixels of 16, 24 or 32 bits to three bytes each, red first.
void XlateColor(const BYTE* src, BYTE* dst, XLATEOBJ* xlate, DWORD flags, LONG sourceBits, DWORD count);
// The bits from bit `shift` of src on, moved to the start of dst.
void ShiftLeft(const BYTE* src, BYTE* dst, DWORD bits, DWORD shift);

// 8 x 8 one-bit blocks (one byte a block row, most significant bit leftmost) turned for the
// page. RotateByte (90 degrees): output byte k is block column 7 - k, its bit j block row j.
// InvRotateByte (270 degrees): output byte k is block column k, its bit j block row 7 - j.
void RotateByte(const BYTE in[8], BYTE out[8]);
void InvRotateByte(const BYTE in[8], BYTE out[8]);
// Only output bytes first .. last - 1 of the turned block are placed.
void ExtRotateByte(const BYTE in[8], BYTE* out, int first, int last);
void ExtInvRotateByte(const BYTE in[8], BYTE* out, int first, int last);
// TRUE when the page is turned by 90 or 270 degrees.
BOOL CheckRotate(const PDEV* pdev);

// The source of one image: where its first pixel is and how its output rows are formed.
struct IMAGESOURCE {
    const BYTE* first;  // the byte of the first pixel in its row
    LONG stride;        // bytes from one source row to the next (negative: bottom-up)
    LONG bitOffset;     // bit of the first pixel within *first
    LONG bits;          // source bits per pixel
    LONG width, height;  // source pixels taken
    LONG rotation;      // page rotation: 0, 90, 180 or 270
    XLATEOBJ* xlate;
    DWORD fetchFlags;   // FETCH_*
};

// Output rows of the image after rotation: length in pixels and count.
SIZEL ImageRowGeometry(const IMAGESOURCE* src);
// Output bits per pixel the fetchers produce (24 for translated pixels).
LONG FetchBits(const IMAGESOURCE* src);
// Output row bytes: (bits x length + 7) / 8.
DWORD FetchRowBytes(const IMAGESOURCE* src);
// Output rows delivered together by BitmapGetLine (8 for 1 bit and 2 for 4 bits on a turned
// page, else 1).
LONG FetchRowGroup(const IMAGESOURCE* src);

// Output rows row .. row + n - 1 (n up to FetchRowGroup and the rows left) into dest, each
// `rowBytes` bytes apart; returns the rows produced. Without translation.
LONG BitmapGetLine(const IMAGESOURCE* src, BYTE* dest, LONG row, DWORD rowBytes);
// One translated output row (three bytes a pixel); returns 1.
LONG XlateGetLine(const IMAGESOURCE* src, BYTE* dest, LONG row);
// Output rows from `row` on, as the source needs them fetched: translated or plain, turned
// or not; returns the rows produced (at least 1, at most FetchRowGroup).
LONG FetchRows(const IMAGESOURCE* src, BYTE* dest, LONG row, DWORD rowBytes);
