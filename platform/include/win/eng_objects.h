// The graphics engine's drawing objects as a driver sees them (brushes, clips, colour
// translations, paths, line attributes, transforms, fonts and strings) and the engine's own
// drawing services. On engine bitmaps the Eng* drawing calls really draw; on a device surface
// (one the driver draws itself) they only record what they were asked to do.
#pragma once

#include "win/eng.h"
#include "win/ntfile.h"

// ---------------------------------------------------------------------------------------
// Fixed point and floating point

using FIX = LONG;  // 28.4
#define FIX_SHIFT 4
#define FIX_ONE 16
#define LTOFX(x) (static_cast<FIX>(x) * FIX_ONE)

struct RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
};

union FLOAT_LONG {
    FLOATL e;
    LONG l;
};

using FLOATOBJ = FLOATL;

// ---------------------------------------------------------------------------------------
// Brushes

struct BRUSHOBJ {
    ULONG iSolidColor;  // 0xFFFFFFFF: not solid, realize it
    PVOID pvRbrush;     // the driver's realization, once made
    FLONG flColorType;
};

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define HS_DDI_MAX 6

// ---------------------------------------------------------------------------------------
// Clipping

struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3

#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

#define TC_RECTANGLES 0
#define TC_PATHOBJ 2

#define OC_BANK_CLIP 1

#define CT_RECTANGLES 0

#define CD_RIGHTDOWN 0
#define CD_LEFTDOWN 1
#define CD_RIGHTUP 2
#define CD_LEFTUP 3
#define CD_ANY 4

struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// ---------------------------------------------------------------------------------------
// Colour translation

struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;  // PAL_* of the source
    USHORT iDstType;  // PAL_* of the destination
    ULONG cEntries;   // entries of pulXlate
    ULONG* pulXlate;  // source index -> destination index (XO_TABLE)
};

#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004

#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2

// ---------------------------------------------------------------------------------------
// Paths

struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002

struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010

#define FP_ALTERNATEMODE 1
#define FP_WINDINGMODE 2

// ---------------------------------------------------------------------------------------
// Line attributes

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;  // geometric: e (world units); cosmetic: l (pixels)
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0
#define JOIN_BEVEL 1
#define JOIN_MITER 2

#define ENDCAP_ROUND 0
#define ENDCAP_SQUARE 1
#define ENDCAP_BUTT 2

// ---------------------------------------------------------------------------------------
// Transforms

struct XFORMOBJ {
    ULONG ulReserved;
};

struct XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
};

#define GX_IDENTITY 0
#define GX_OFFSET 1
#define GX_SCALE 2
#define GX_GENERAL 3

// ---------------------------------------------------------------------------------------
// Fonts and strings

struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
};

#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000

#define FO_HGLYPHS 0
#define FO_GLYPHBITS 1
#define FO_PATHOBJ 2

using FWORD = SHORT;
using PTRDIFF = LONG;

struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
};

// Font metrics; the names (dpwsz*) are UTF-16 strings at byte offsets from the record's start.
struct IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
};

#define ANSI_CHARSET 0
#define SHIFTJIS_CHARSET 128

#define FM_SEL_ITALIC 0x0001
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// A glyph's 1-bit image: rows padded to whole bytes, most significant bit leftmost; the
// origin is the image's top left relative to the glyph's reference point, in pixels.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

union GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
};

struct POINTQF {
    LARGE_INTEGER x;  // 28.36
    LARGE_INTEGER y;
};

struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;   // advance width
    FIX fxA;   // left side bearing
    FIX fxAB;  // advance minus right side bearing
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;  // advance vector
};

struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;  // the glyph's reference point on the surface
};

struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;  // all positions at once, or NULL: enumerate
    LPWSTR pwszOrg;
};

#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040

// ---------------------------------------------------------------------------------------
// Raster operations and stretch modes

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#ifndef HALFTONE
#define HALFTONE 4
#endif

#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

// ---------------------------------------------------------------------------------------
// Services

extern "C" {

// Brushes: the driver's realization, made on first use through its DrvRealizeBrush.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);

// Clips: rectangles in batches, or the region as a path (free it with EngDeletePath).
// cEnumStart returns the rectangle count, or 0xFFFFFFFF when it exceeds a non-zero limit.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer);
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* clip);

// Colour translation: a source colour index to a destination index.
ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* xlate, ULONG which, ULONG count, ULONG* palette);

// Paths: records in order (bEnum is TRUE while more follow); building; bounds of all points.
void PATHOBJ_vEnumStart(PATHOBJ* path);
BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
PATHOBJ* EngCreatePath();
void EngDeletePath(PATHOBJ* path);
BOOL PATHOBJ_bMoveTo(PATHOBJ* path, POINTFIX point);
BOOL PATHOBJ_bPolyLineTo(PATHOBJ* path, POINTFIX* points, ULONG count);
BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* path, POINTFIX* points, ULONG count);
BOOL PATHOBJ_bCloseFigure(PATHOBJ* path);

// Transforms.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* out);
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in, PVOID out);
#define XF_LTOL 0
#define XF_INV_LTOL 1
#define XF_LTOFX 2
#define XF_INV_FXTOL 3

LONG FLOATOBJ_GetLong(FLOATOBJ* f);
void FLOATOBJ_SetFloat(FLOATOBJ* f, FLOATL value);
void FLOATOBJ_SetLong(FLOATOBJ* f, LONG value);
void FLOATOBJ_MulFloat(FLOATOBJ* f, FLOATL value);
void FLOATOBJ_MulLong(FLOATOBJ* f, LONG value);

// Fonts and strings.
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
// Glyph data of one glyph (mode FO_GLYPHBITS or FO_PATHOBJ): 1 and *glyph set, 0 on failure.
// The data stays valid until the font is released.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, PVOID* glyph);
void STROBJ_vEnumStart(STROBJ* str);
BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions);

// Code pages for text: the system's OEM and ANSI code pages, and conversions whose lengths
// are in bytes on both sides; they return the bytes written, or -1 on failure.
void EngGetCurrentCodePage(USHORT* oemCodePage, USHORT* ansiCodePage);
INT EngWideCharToMultiByte(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multi, INT multiBytes);
INT EngMultiByteToWideChar(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multi, INT multiBytes);

// Drawing. On an engine bitmap they draw; on a device surface they record the call.
BOOL EngBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect, POINTL* srcPoint);
BOOL EngStretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint,
                   ULONG mode);
BOOL EngStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix);
BOOL EngFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL EngStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
                          LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mixFill, FLONG options);
BOOL EngTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix);
// Fills the rectangle (NULL: the whole surface) with a colour index.
BOOL EngEraseSurface(SURFOBJ* so, RECTL* rect, ULONG color);

// Driver entry points the engine calls with these objects.
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* brush, SURFOBJ* trg, SURFOBJ* pattern, SURFOBJ* mask,
                                     XLATEOBJ* xlate, ULONG hatch);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                               RECTL* trgRect, POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* brush,
                               POINTL* brushOrigin, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect,
                                 POINTL* srcPoint);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                   COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* trgRect, RECTL* srcRect,
                                   POINTL* maskPoint, ULONG mode);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                                   POINTL* brushOrigin, LINEATTRS* line, MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                                 MIX mix, FLONG options);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                          BRUSHOBJ* stroke, LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin,
                                          MIX mixFill, FLONG options);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* so, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                                RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix);

}  // extern "C"
