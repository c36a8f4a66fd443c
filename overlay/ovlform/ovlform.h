// ovlform: the user-mode form-overlay module (ANSI paths, 16-bit-compatible file calls).
#pragma once

#include "overlay/container/formexports.h"
#include "overlay/container/formfile.h"
#include "overlay/ovlform/record16.h"
#include "win/gdi.h"
#include "win/wingdi.h"
#include "win/types.h"

extern "C" {

HFORM WINAPI Form_Create(LPCSTR path, LPCSTR title, LPCSTR subTitle, const void* info1, DWORD info1Length,
                         const void* info2, DWORD info2Length);
HFORM WINAPI Form_Open(LPCSTR path);
// TRUE when the form is complete; a created form whose writes fell short (data or picture)
// is not put in place, what was at its path stays, and FALSE is returned. FALSE for a NULL
// handle.
BOOL WINAPI Form_Close(HFORM form);
LONG WINAPI Form_WriteEMF(HFORM form, const void* record, LONG size);
BOOL WINAPI Form_CheckExist(LPCSTR path);

// Plays an opened form's picture onto the context: its pictures are scaled into the page's
// printable area of `rectangle` (device units), under the pens, brushes, modes and clip
// regions recorded with them. 1 when every record up to the end was handled; 0 for a NULL
// handle or context, a created form, a form without picture or with page sizes that cannot
// scale, a record that does not fit in the picture or a drawing call that fails. Selections
// of objects other than the recorded pens and brushes and the stock pens and brushes are
// passed over. The data section's read position is kept.
BOOL WINAPI Form_PlayEMF(HFORM form, HDC dc, const RECT* rectangle);
// The same for the 16-bit driver: its context handle is mapped to the context it stands for.
BOOL WINAPI Form_PlayEMF16(HFORM form, WORD dc16, const RECT16* rectangle);

// Recording entry points of the 16-bit driver: each records one drawing call into the
// picture of a form being created. A NULL handle (or an opened form) records nothing and
// returns 0.

// Blits of a device bitmap, whose bits are a 16:16 address. Without a source bitmap: a
// rectangle with the brush. Return 1.
LONG WINAPI Form_BitBlt(HFORM form, LONG destX, LONG destY, const BITMAP16* sourceBitmap, LONG sourceX,
                        LONG sourceY, LONG width, LONG height, DWORD rop, const BRUSH16* brush,
                        const DRAWMODE16* drawMode);
LONG WINAPI Form_StretchBlt(HFORM form, LONG destX, LONG destY, LONG destWidth, LONG destHeight,
                            const BITMAP16* sourceBitmap, LONG sourceX, LONG sourceY, LONG sourceWidth,
                            LONG sourceHeight, DWORD rop, const BRUSH16* brush, const DRAWMODE16* drawMode,
                            const RECT16* clipRect);
// get and translate are ignored. Returns 1.
LONG WINAPI Form_StretchDIBits(HFORM form, LONG get, LONG destX, LONG destY, LONG destWidth, LONG destHeight,
                               LONG sourceX, LONG sourceY, LONG sourceWidth, LONG sourceHeight, const void* bits,
                               const BITMAPINFO* bitmapInfo, const void* translate, DWORD rop,
                               const BRUSH16* brush, const DRAWMODE16* drawMode, const RECT16* clipRect);
// 1 when recorded (0 for scan lines without a segment or too few points), -1 for a style
// not listed. Style 5 takes blocks of scan lines (a 16-bit count n, n / 2 + 1 points, the
// next block 2 × n + 8 bytes on); styles 0x4014 and 0x4016 take `count` 16-bit point counts
// followed by the points of every polygon.
LONG WINAPI Form_Output(HFORM form, LONG style, LONG count, const void* points, const PEN16* pen,
                        const BRUSH16* brush, const DRAWMODE16* drawMode, const RECT16* clipRect);
LONG WINAPI Form_Pixel(HFORM form, LONG x, LONG y, DWORD color, const DRAWMODE16* drawMode);
// count 8-bit characters at (x, y); returns count, 0 when count is 0 or less.
LONG WINAPI Form_ExtTextOut(HFORM form, LONG x, LONG y, const RECT16* clipRect, const char* string, LONG count,
                            const void* font, const DRAWMODE16* drawMode, const void* textTransform,
                            const int16_t* charWidths, const RECT16* opaqueRect, DWORD options);

}  // extern "C"
