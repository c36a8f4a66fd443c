// The band path of one Spool_SendBandData call: the page's slot geometry, the buffers it
// works in, and the steps from a piece of 24-bit rows to a written data band.
#pragma once

#include <cstddef>

#include "render/pdev.h"

// Band numbers travel in one byte.
constexpr LONG kMaxBandNumber = 255;

struct BANDPATH {
    PDEV* pdev;
    LONG width;       // pixels of every data band, paper orientation
    LONG skip;        // blank pixels of every data band ahead of the rows' pixels
    LONG columns;     // of them, the pixels that the band's rows hold (at most width - skip)
    LONG slotHeight;  // rows of one band slot
    LONG pageTop;     // page row of the first slot's first row
    LONG pageHeight;  // rows of the page; slots are counted within them
    LONG lastSlot;    // number of the page's last slot
    LONG planes;      // 1 monochrome, else the ink set
    bool mask;        // a mask plane goes ahead of the colour planes
    bool preview;     // every piece is recorded into the form being created
    BYTE* spare;      // receives the preview, the mask and planes converted in strips
    size_t spareBytes;
    BYTE* work;  // the 12-bit work band, then the compressed planes
    size_t workBytes;
};

// Lines of one data band that the buffers can carry for rows of `stride` bytes: at most
// `lines`, 0 when not even one line fits.
LONG PieceLineLimit(const BANDPATH& bp, LONG lines, LONG stride);

// Converts lines x columns pixels (rows of `stride` bytes; the rows may be overwritten) into
// bit planes, plane after plane, each line PlaneLineBytes(columns) bytes, under the colour
// library's lock. yOrigin: the first line's row within the page. The planes lie over the
// rows themselves, or in the spare buffer behind the mask when the band had to be converted
// in strips; NULL when the library is not bound or the lines do not fit.
const BYTE* ConvertPiece(BANDPATH& bp, BYTE* rgb, LONG stride, LONG lines, LONG yOrigin);

// Converts `lines` whole rows of the band's columns (RasterRowBytes(columns) apart) in one call
// pair: the 12-bit band in `work` (its lines plus three), the planes, plane after plane, into
// `planes`. The caller holds the colour library's lock. False when the halftoner does not take
// rows that wide or that many, or the library is not bound.
bool ConvertRows(BANDPATH& bp, BYTE* rgb, LONG lines, LONG yOrigin, BYTE* work, BYTE* planes);

// Where ConvertPiece leaves the planes of the piece: over its rows, or in the spare buffer.
BYTE* PlanesPlace(const BANDPATH& bp, BYTE* rgb, LONG stride, LONG lines);

// Bytes at the work buffer's start that hold the planes (and the mask) of `lines` lines
// widened to the data bands' width; 0 when the rows are the bands' whole width.
size_t WidenedBytes(const BANDPATH& bp, LONG lines);

// Writes empty bands for the slots before `slot` that have not been sent yet.
bool WriteEmptyBandsBefore(BANDPATH& bp, LONG slot);
// Writes one data band of `lines` rows at page row y (relative to the page top) from the
// planes (and the mask when the path sends one), lines of the data bands' width, after the
// empty bands it needs.
bool WriteDataBand(BANDPATH& bp, LONG y, LONG lines, const BYTE* planes, const BYTE* mask);

// Step 5 for a piece of rows at row y of the page: preview, mask, conversion, data band;
// a piece longer than the buffers carry goes as several data bands.
bool SendPiece(BANDPATH& bp, LONG y, LONG lines, BYTE* rgb, LONG stride);

// Marks the record failed (a later write reports it) and sets the last error.
bool FailBandPath(BANDPATH& bp, ULONG error);
