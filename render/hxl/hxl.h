// The HXL command writer: one writer per command, in the job's text or binary encoding.
// Writers with a buffer argument append to it when it is not NULL and return the bytes
// placed (-1 when they do not fit; nothing is placed then); otherwise they write to the
// output stream and return TRUE, or FALSE once the stream has failed.
#pragma once

#include <cstddef>

#include "common/hxl.h"
#include "render/pdev.h"

// A caller's buffer: bytes go to data + length, never beyond size.
struct HXLBUF {
    BYTE* data;
    DWORD size;
    DWORD length;
};

// The common sink; a negative length means the length of the NUL-terminated text.
int WriteDataCommand(PDEV* pdev, const void* bytes, int length, HXLBUF* buffer);

BOOL HXL_InitStatus(PDEV* pdev);

// Page and band commands.
int HXL_scale(PDEV* pdev, LONG sx, LONG sy, HXLBUF* buffer);
int HXL_sethxlunit(PDEV* pdev, LONG unit, HXLBUF* buffer);
int HXL_bhxl(PDEV* pdev, HXLBUF* buffer);
int HXL_endofbhxl(PDEV* pdev, HXLBUF* buffer);
int HXL_endofjob(PDEV* pdev, HXLBUF* buffer);
int HXL_escape(PDEV* pdev, HXLBUF* buffer);
int HXL_startpage(PDEV* pdev, HXLBUF* buffer);
int HXL_endpage(PDEV* pdev, HXLBUF* buffer);
int HXL_startband(PDEV* pdev, LONG band, LONG y, LONG height, HXLBUF* buffer);
int HXL_endband(PDEV* pdev, HXLBUF* buffer);
int HXL_startdataband(PDEV* pdev, LONG band, LONG y, LONG height, HXLBUF* buffer);
BOOL HXL_writedata(PDEV* pdev, DWORD total);
BOOL HXL_imageend(PDEV* pdev);

// Data blocks following a command: the compression byte, chunks of at most 0xFFFE bytes
// (a longer chunk is refused and nothing is written), the end mark.
BOOL HXL_datastart(PDEV* pdev, BYTE compression);
BOOL HXL_datachunk(PDEV* pdev, const void* bytes, DWORD length);
BOOL HXL_dataend(PDEV* pdev);
// A whole block of bytes cut into chunks of at most maxChunk bytes.
BOOL HXL_datablock(PDEV* pdev, BYTE compression, const void* bytes, size_t length, DWORD maxChunk);

// Line and fill state; each writes only when the value changes.
BOOL HXL_setlinewidth(PDEV* pdev, DWORD width);
BOOL HXL_setlinecap(PDEV* pdev, DWORD cap);
BOOL HXL_setlinejoin(PDEV* pdev, DWORD join);
BOOL HXL_setlinestyle(PDEV* pdev, DWORD style);
BOOL HXL_setmiterlimit(PDEV* pdev, DWORD limit);
BOOL HXL_setfillstyle(PDEV* pdev, DWORD style);
BOOL HXL_sethatchpattern(PDEV* pdev, DWORD pattern);
BOOL HXL_setrop2(PDEV* pdev, DWORD rop);
BOOL HXL_setrop3(PDEV* pdev, DWORD rop);
int HXL_setbackcolormode(PDEV* pdev, DWORD mode, HXLBUF* buffer);
// Rows padded to whole bytes; the bits are turned for the page rotation.
BOOL HXL_setfillmask(PDEV* pdev, LONG width, LONG height, const BYTE* bits);
BOOL HXL_setfillpattern(PDEV* pdev, LONG width, LONG height, LONG bitsPerComponent, LONG components,
                        const BYTE* bits);

// Colour.
HXLCOLOR MakeColor(const PDEV* pdev, BYTE red, BYTE green, BYTE blue);
int HXL_setgray(PDEV* pdev, LONG level, HXLBUF* buffer);
int HXL_setrgbcolor(PDEV* pdev, LONG red, LONG green, LONG blue, HXLBUF* buffer);
int HXL_setbackgray(PDEV* pdev, LONG level, HXLBUF* buffer);
int HXL_setrgbbackcolor(PDEV* pdev, LONG red, LONG green, LONG blue, HXLBUF* buffer);
// entries: 4 bytes each (blue, green, red, reserved); at most 256.
BOOL HXL_setcolorpalette(PDEV* pdev, DWORD count, const BYTE* entries);
// entries: 0x00BBGGRR each; at most 256.
BOOL HXL_setcolorpalette2(PDEV* pdev, DWORD count, const DWORD* entries);

// Clipping.
BOOL HXL_setclip(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom);
int HXL_resetclip(PDEV* pdev, HXLBUF* buffer);

// Path.
int HXL_newpath(PDEV* pdev, HXLBUF* buffer);
int HXL_moveto(PDEV* pdev, LONG x, LONG y, HXLBUF* buffer);
int HXL_lineto(PDEV* pdev, LONG x, LONG y, HXLBUF* buffer);
BOOL HXL_curveto(PDEV* pdev, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3);
BOOL HXL_closepath(PDEV* pdev);
BOOL HXL_rectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom);
BOOL HXL_polyline(PDEV* pdev, DWORD count, const POINTL* points);
BOOL HXL_fill(PDEV* pdev);
BOOL HXL_eofill(PDEV* pdev);
BOOL HXL_stroke(PDEV* pdev);

// Fonts and text. A font name holds at most 63 printable characters; others are refused.
int HXL_findfont(PDEV* pdev, const char* name, HXLBUF* buffer);
int HXL_scalefont(PDEV* pdev, LONG size, HXLBUF* buffer);
BOOL HXL_makefont(PDEV* pdev, LONG a, LONG b, LONG c, LONG d);
int HXL_show(PDEV* pdev, const BYTE* text, DWORD length, BOOL dbcs, HXLBUF* buffer);
// One position per byte of text.
BOOL HXL_xyshow(PDEV* pdev, const POINTL* positions, const BYTE* text, DWORD length, BOOL dbcs);
// Size, origin and advance of the unturned glyph in device pixels, the origin's y counted
// upwards (the bitmap's top left lies cellY above the reference point).
BOOL HXL_setbitmapfont(PDEV* pdev, LONG fontId, DWORD code, LONG width, LONG height, LONG cellX, LONG cellY,
                       LONG advanceX, LONG advanceY);
BOOL HXL_findbitmapfont(PDEV* pdev, LONG fontId, LONG subId);

// Image headers; the caller positions with moveto and writes the data block and
// HXL_imageend. A source row longer than one chunk can carry is refused.
BOOL HXL_image(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight);
BOOL HXL_imagemask(PDEV* pdev, LONG width, LONG height, LONG polarity, LONG destWidth, LONG destHeight);
BOOL HXL_paletteimage(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight);
BOOL HXL_colorimage(PDEV* pdev, LONG width, LONG height, LONG bits, LONG destWidth, LONG destHeight,
                    LONG components);

// Placement. Absolute points: band origin, page rotation, zoom, drawing origin and
// printable offset. Rectangles are normalised after rotation.
BOOL HXL_RotatePoint(const PDEV* pdev, POINTL* point);
BOOL HXL_RotateRect(const PDEV* pdev, RECTL* rect);
// Text vectors: rotation and zoom (the writers send y negated).
BOOL HXL_RotatePointForText(const PDEV* pdev, POINTL* vector);
BOOL HXL_RotateRectForText(const PDEV* pdev, RECTL* rect);
// Sizes: width and height exchanged on a page turned by 90 or 270 degrees.
BOOL HXL_ConvertPoint(const PDEV* pdev, POINTL* size);
// The corner of a rectangle that becomes its top left after rotation.
BOOL HXL_ConvertRect(const PDEV* pdev, const RECTL* rect, POINTL* corner);
// A font matrix turned with the page.
BOOL HXL_AddAngle2(const PDEV* pdev, LONG matrix[4]);
// Rotation alone within the page; within the sheet (and back) for the paper variants.
BOOL HXL_RotatePointForBanding(const PDEV* pdev, POINTL* point);
BOOL HXL_RotateRectForBanding(const PDEV* pdev, RECTL* rect);
BOOL HXL_RotatePointForPaper(const PDEV* pdev, POINTL* point);
BOOL HXL_RotateRectForPaper(const PDEV* pdev, RECTL* rect);
BOOL HXL_DeRotatePointForPaper(const PDEV* pdev, POINTL* point);
BOOL HXL_DeRotateRectForPaper(const PDEV* pdev, RECTL* rect);
// v x numerator / denominator of the zoom, truncated toward zero.
LONG HXL_Zoom(const PDEV* pdev, LONG v);

// Turns the bits of a width x height image of bitsPerPixel for a rotation of 90, 180 or 270
// degrees (0 copies). Rows are padded to whole bytes on both sides.
void BitmapRotate(BYTE* dest, const BYTE* src, LONG width, LONG height, LONG bitsPerPixel, LONG rotation);
