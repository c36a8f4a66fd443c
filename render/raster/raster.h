// Raster band output: bands of the engine's 24-bit surface turned for the paper, zoomed,
// converted and halftoned by the colour library, compressed and written as HXL data bands.
// Spool_SendBandData (render/page/banddata.h) is the entry; these are its steps.
#pragma once

#include <cstddef>

#include "render/pdev.h"

// Bytes of a 24-bit line padded to 4.
inline size_t RasterRowBytes(LONG width) { return width > 0 ? (size_t(width) * 3 + 3) & ~size_t(3) : 0; }
// Bytes of a 1-bit plane line: the width padded to 32 pixels.
inline size_t PlaneLineBytes(LONG width) { return width > 0 ? (size_t(width) + 31) / 32 * 4 : 0; }

// Bytes that one compressed plane of `planeBytes` may take: the worst case of the run-length
// code, padded to 4.
inline size_t PackedPlaneBytes(size_t planeBytes) { return (planeBytes + planeBytes / 128 + 1 + 3) & ~size_t(3); }

// Pixels of the data bands' rows for surface rows of `columns` pixels: the page's width in
// its own units. Under the printer's scale below 100 % that is wider than the surface; the
// columns beyond the surface are blank paper.
LONG DataBandWidth(const PDEV* pdev, LONG columns);

// Bytes of the colour work buffer for surface rows of `columns` pixels (paper orientation)
// in band slots of `slotLines` rows: the 12-bit work band of twelve bytes a pixel plus three
// spare lines, or, when the data bands are wider than the surface, their widened planes and
// mask with room for each compressed, whichever is more.
size_t RasterWorkBytes(const PDEV* pdev, LONG columns, LONG slotLines);

// Copies the band (bandRect on the page, rows of `stride` bytes) into `out` turned for the
// paper: out covers outRect on the sheet, lines padded to 4, white where the band does not
// reach. 0 (nothing written) when the page is not turned, else 1.
LONG ConvertOutputBandData(PDEV* pdev, BYTE* out, const RECTL* outRect, const BYTE* bits, const RECTL* bandRect,
                           LONG stride);

// Nearest-neighbour scaling of a source block of srcW x srcH pixels onto `scaled`, written
// into the destination piece of width x lines pixels whose top-left pixel is (x, y) in the
// same coordinates as `scaled`; piece pixels outside `scaled` become white. 1.
LONG ZoomBand(PDEV* pdev, BYTE* dest, LONG x, LONG y, LONG width, LONG lines, LONG destStride, const BYTE* src,
              LONG srcW, LONG srcH, LONG srcStride, const RECTL* scaled);

// One bit a pixel, 1 where the pixel is black (0, 0, 0), in the layout of a halftoned plane
// (PlaneLineBytes(columns) a line, zero padding), into `out`; false, with `out` left partly
// written, when a pixel is neither black nor white.
bool BlackPlaneOf(const BYTE* rgb, LONG stride, LONG columns, LONG lines, BYTE* out);

// One bit a pixel, 1 where the pixel is exactly white, in the layout of a halftoned plane.
void MakeMaskData(PDEV* pdev, BYTE* mask, const BYTE* band, LONG width, LONG lines, LONG stride);

// TRUE when the band holds a pixel that is not white: *box receives the bounding box of
// those pixels (band coordinates) and `out` the box as a bottom-up 24-bit DIB (blue first,
// lines padded to 4). `out` must hold RasterRowBytes(width) x lines bytes.
BOOL MakePreviewBitmap(PDEV* pdev, BYTE* out, RECTL* box, const BYTE* band, LONG width, LONG lines, LONG stride);
