// The record writers of ovlform: one per EMF record kind the recorder writes, each
// handing its record to the EMF writer. Each returns 1 when the record was handed over and
// reached the file, 0 otherwise.
#pragma once

#include "overlay/emf/emfrecord.h"
#include "overlay/ovlform/emfwriter.h"
#include "overlay/ovlform/record16.h"
#include "win/gdi.h"

// Comment overhead of ovlform: nSize = cbData + 13 rounded up to 4.
constexpr DWORD kFormCommentOverhead = 13;

// FORMCOMMENT: the code, then `length` data bytes.
BOOL EmrFormComment(EMFWRITER* w, BYTE code, const void* data = nullptr, DWORD length = 0);
// The one-value records: SETBKMODE, SETPOLYFILLMODE, SETROP2, SETSTRETCHBLTMODE,
// SETTEXTALIGN, SETTEXTCOLOR, SETBKCOLOR, SETARCDIRECTION.
BOOL EmrValue(EMFWRITER* w, DWORD type, DWORD value);
BOOL EmrSetPixelV(EMFWRITER* w, LONG x, LONG y, DWORD color);
// MOVETOEX, LINETO.
BOOL EmrPoint(EMFWRITER* w, DWORD type, LONG x, LONG y);
// ELLIPSE, RECTANGLE.
BOOL EmrBox(EMFWRITER* w, DWORD type, const RECTL& box);
BOOL EmrRoundRect(EMFWRITER* w, const RECTL& box, LONG cornerWidth, LONG cornerHeight);
// ARC, CHORD, PIE.
BOOL EmrArc(EMFWRITER* w, DWORD type, const RECTL& box, POINTL start, POINTL end);
// POLYBEZIER16, POLYGON16, POLYLINE16 of count 16-bit points.
BOOL EmrPoly16(EMFWRITER* w, DWORD type, const POINT16* points, DWORD count);
// POLYPOLYGON: polygons counts, then their points (the sum of the counts).
BOOL EmrPolyPolygon(EMFWRITER* w, const DWORD* counts, DWORD polygons, const POINTL* points);
// The recorder's clip region: a region of one rectangle. No clip is the same region with
// all-zero bounds and rectangle.
struct FORMCLIPREGION {
    RGNDATAHEADER rdh;
    RECTL rect;
};
static_assert(sizeof(FORMCLIPREGION) == 48);

// EXTSELECTCLIPRGN of the region; a region whose rectangle has right and bottom 0 resets
// clipping. Nothing for a region that is not one of rectangles.
BOOL EmrClip(EMFWRITER* w, const FORMCLIPREGION& region);
// STRETCHDIBITS of a DIB: its header and colour table at info (EmfDibInfoSize bytes), its
// bits (EmfDibBitsSize bytes).
BOOL EmrStretchDIBits(EMFWRITER* w, const EMFBLIT& blit, const BYTE* info, const BYTE* bits);
// EXTTEXTOUTA of count 8-bit characters with one advance each, placed through the current
// position; selects the stock system font first.
BOOL EmrExtTextOutA(EMFWRITER* w, LONG x, LONG y, DWORD options, const RECTL& opaque, const char* text,
                    DWORD count, const LONG* advances);

// Create and select: a pen (style 5 selects the stock null pen), a brush (style 1 selects
// the stock null brush), a monochrome pattern brush of a 1-bit DIB and a pattern brush of a
// 24-bit DIB (dib: header, colour table, bits; dibSize bytes); a stock object.
BOOL EmrSelectPen(EMFWRITER* w, DWORD style, LONG width, DWORD color);
BOOL EmrSelectBrush(EMFWRITER* w, DWORD style, DWORD color, DWORD hatch);
BOOL EmrSelectMonoBrush(EMFWRITER* w, const BYTE* dib, DWORD dibSize);
BOOL EmrSelectPatternBrush(EMFWRITER* w, const BYTE* dib, DWORD dibSize);
BOOL EmrSelectStock(EMFWRITER* w, DWORD stock);
