// Enhanced-metafile records that playback reads beyond those of win/gdi.h, the transform and
// path values they carry, and the metafile handle.
#pragma once

#include <cstddef>

#include "win/gdi.h"
#include "win/types.h"

HXT_DECLARE_HANDLE(HENHMETAFILE);

enum : DWORD {
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_SETBRUSHORGEX = 13,
    EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_EXTCREATEPEN = 95,
    EMR_SETICMMODE = 98,
};

// Mapping modes.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

#define GM_ADVANCED 2
#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3

// Text alignment beyond TA_UPDATECP and TA_BASELINE.
#define TA_TOP 0
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_BOTTOM 8

// Extended pens.
#define PS_STYLE_MASK 0x0000000Fu
#define PS_ENDCAP_ROUND 0x00000000u
#define PS_ENDCAP_SQUARE 0x00000100u
#define PS_ENDCAP_FLAT 0x00000200u
#define PS_ENDCAP_MASK 0x00000F00u
#define PS_JOIN_ROUND 0x00000000u
#define PS_JOIN_BEVEL 0x00001000u
#define PS_JOIN_MITER 0x00002000u
#define PS_JOIN_MASK 0x0000F000u
#define PS_COSMETIC 0x00000000u
#define PS_GEOMETRIC 0x00010000u
#define PS_TYPE_MASK 0x000F0000u

struct XFORM {
    FLOATL eM11, eM12, eM21, eM22, eDx, eDy;
};
static_assert(sizeof(XFORM) == 24);

struct EMRSETEXTEX {  // SETWINDOWEXTEX, SETVIEWPORTEXTEX, SETWINDOWORGEX, SETVIEWPORTORGEX
    EMR emr;
    LONG cx;
    LONG cy;
};
static_assert(sizeof(EMRSETEXTEX) == 16);

struct EMRRESTOREDC {
    EMR emr;
    LONG iRelative;
};
static_assert(sizeof(EMRRESTOREDC) == 12);

struct EMRXFORM {  // SETWORLDTRANSFORM; MODIFYWORLDTRANSFORM adds iMode
    EMR emr;
    XFORM xform;
    DWORD iMode;
};
static_assert(offsetof(EMRXFORM, xform) == 8);
static_assert(sizeof(EMRXFORM) == 36);

struct EMRINTERSECTCLIPRECT {
    EMR emr;
    RECTL rclClip;
};
static_assert(sizeof(EMRINTERSECTCLIPRECT) == 24);

struct EMRPOLY {  // POLYBEZIER, POLYGON, POLYLINE, POLYBEZIERTO, POLYLINETO; cptl POINTLs follow
    EMR emr;
    RECTL rclBounds;
    DWORD cptl;
};
static_assert(sizeof(EMRPOLY) == 28);

struct EMRFILLPATH {  // FILLPATH, STROKEANDFILLPATH, STROKEPATH
    EMR emr;
    RECTL rclBounds;
};
static_assert(sizeof(EMRFILLPATH) == 24);

// EXTCREATEFONTINDIRECTW: the LOGFONTW at offset 12, possibly followed by more (the extended
// record), which playback does not read.
struct EMREXTCREATEFONTINDIRECTW {
    EMR emr;
    DWORD ihFont;
    LOGFONTW elfw;
};
static_assert(offsetof(EMREXTCREATEFONTINDIRECTW, elfw) == 12);
static_assert(sizeof(EMREXTCREATEFONTINDIRECTW) == 104);

struct EMREXTCREATEPEN {  // the brush's bitmap and the style entries follow
    EMR emr;
    DWORD ihPen;
    DWORD offBmi;
    DWORD cbBmi;
    DWORD offBits;
    DWORD cbBits;
    DWORD elpPenStyle;
    DWORD elpWidth;
    DWORD elpBrushStyle;
    DWORD elpColor;
    DWORD elpHatch;  // a ULONG_PTR of the platform, 32 bits in the file
    DWORD elpNumEntries;
};
static_assert(sizeof(EMREXTCREATEPEN) == 52);
static_assert(offsetof(EMREXTCREATEPEN, elpPenStyle) == 28);
