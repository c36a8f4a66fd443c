// GDI records kept in files: device-independent bitmaps and enhanced-metafile records.
#pragma once

#include <cstddef>

#include "win/types.h"

#pragma pack(push, 1)
// Packed to one byte so that bfSize follows the two-byte bfType directly. With natural alignment
// it would start at offset 4 and the struct would be 16 bytes, not the 14 the file format uses and
// the assert checks.
struct BITMAPFILEHEADER {
    WORD bfType;  // "BM"
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows stored bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
// These offsets pin the fields a reader takes from raw header bytes to the file layout.
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

// Blue comes first in memory, the reverse of a COLORREF, whose low byte is red.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// Declared with one colour entry, so sizeof is 44. A real colour table of n entries runs past it:
// it takes 40 + 4 * n bytes.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
// Bits 16 to 23 hold the rop3 0xCC, the same code BitmapOp uses by default.
#define SRCCOPY 0x00CC0020u
#define HALFTONE 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

// Describes nCount RECTLs that follow the header. nRgnSize is their byte size, 16 per rectangle.
struct RGNDATAHEADER {
    DWORD dwSize;  // 32
    DWORD iType;   // RDH_RECTANGLES
    DWORD nCount;
    DWORD nRgnSize;
    RECTL rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

struct RGNDATA {
    RGNDATAHEADER rdh;
    // The rectangles start here, at offset 32, right after the header.
    char Buffer[1];  // nCount RECTLs
};

// Enhanced-metafile records.
enum : DWORD {
    // These values go in EMR.iType. enhmeta.h declares more in another unnamed enum at global
    // scope, so names must not repeat across the two.
    EMR_HEADER = 1,
    EMR_POLYPOLYGON = 8,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_SETARCDIRECTION = 57,
    EMR_GDICOMMENT = 70,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTTEXTOUTA = 83,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
};

// Stock objects, as selected in a metafile: ENHMETA_STOCK_OBJECT | index.
#define ENHMETA_STOCK_OBJECT 0x80000000u
#define WHITE_BRUSH 0
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17

#define PS_SOLID 0
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define AD_COUNTERCLOCKWISE 1
#define TA_UPDATECP 1
#define TA_BASELINE 24
#define GM_COMPATIBLE 1
// The value dSignature must hold in the header record.
#define ENHMETA_SIGNATURE 0x464D4520u

// Every record begins with this. nSize counts the whole record, these 8 bytes included, so a
// reader moves to the next record by adding nSize.
struct EMR {
    DWORD iType;
    DWORD nSize;
};
static_assert(sizeof(EMR) == 8);

// The first record of a metafile, with iType EMR_HEADER. nBytes is the whole file's size, and
// offDescription is counted from the start of this record.
struct ENHMETAHEADER {
    DWORD iType;
    DWORD nSize;
    RECTL rclBounds;  // device units, inclusive
    RECTL rclFrame;   // hundredths of a millimetre
    DWORD dSignature;
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;  // UTF-16 units
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;       // pixels
    SIZEL szlMillimeters;  // millimetres
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108);
static_assert(offsetof(ENHMETAHEADER, rclFrame) == 24);
static_assert(offsetof(ENHMETAHEADER, dSignature) == 40);
static_assert(offsetof(ENHMETAHEADER, nHandles) == 56);
static_assert(offsetof(ENHMETAHEADER, nDescription) == 60);
static_assert(offsetof(ENHMETAHEADER, szlDevice) == 72);
static_assert(offsetof(ENHMETAHEADER, cbPixelFormat) == 88);
static_assert(offsetof(ENHMETAHEADER, szlMicrometers) == 100);

struct EMRGDICOMMENT {
    EMR emr;
    DWORD cbData;
    // cbData bytes run from here. sizeof rounds this one byte up to 16.
    BYTE Data[1];
};
static_assert(sizeof(EMRGDICOMMENT) == 16);

struct EMRSETSTRETCHBLTMODE {
    EMR emr;
    DWORD iMode;
};
// The same layout as EMRSETVALUE, with iMode as the one value.
static_assert(sizeof(EMRSETSTRETCHBLTMODE) == 12);

struct EMREXTSELECTCLIPRGN {
    EMR emr;
    DWORD cbRgnData;
    DWORD iMode;
    // Holds cbRgnData bytes of an RGNDATA. iMode combines it with the current clip, for example
    // RGN_COPY.
    BYTE RgnData[1];
};
static_assert(offsetof(EMREXTSELECTCLIPRGN, RgnData) == 16);

struct EMRSTRETCHDIBITS {
    EMR emr;
    RECTL rclBounds;
    LONG xDest;
    LONG yDest;
    LONG xSrc;
    LONG ySrc;
    LONG cxSrc;
    LONG cySrc;
    // The offsets are counted from the start of the record. iUsageSrc is DIB_RGB_COLORS or
    // DIB_PAL_COLORS.
    DWORD offBmiSrc;
    DWORD cbBmiSrc;
    DWORD offBitsSrc;
    DWORD cbBitsSrc;
    DWORD iUsageSrc;
    DWORD dwRop;
    LONG cxDest;
    LONG cyDest;
};
static_assert(sizeof(EMRSTRETCHDIBITS) == 80);
static_assert(offsetof(EMRSTRETCHDIBITS, offBmiSrc) == 48);
static_assert(offsetof(EMRSTRETCHDIBITS, dwRop) == 68);

struct EMREOF {
    EMR emr;
    DWORD nPalEntries;
    DWORD offPalEntries;
    // Repeats the record's own size. Without palette entries that is 20.
    DWORD nSizeLast;
};
static_assert(sizeof(EMREOF) == 20);

// The drawing records the form recorder writes.
struct EMRSETVALUE {  // SETBKMODE, SETPOLYFILLMODE, SETROP2, SETSTRETCHBLTMODE, SETTEXTALIGN,
    EMR emr;          // SETTEXTCOLOR, SETBKCOLOR, SELECTOBJECT, DELETEOBJECT, SETARCDIRECTION
    DWORD value;
};
static_assert(sizeof(EMRSETVALUE) == 12);

struct EMRPOINT {  // MOVETOEX, LINETO
    EMR emr;
    POINTL ptl;
};
static_assert(sizeof(EMRPOINT) == 16);

struct EMRSETPIXELV {
    EMR emr;
    POINTL ptlPixel;
    DWORD crColor;
};
static_assert(sizeof(EMRSETPIXELV) == 20);

struct EMRBOX {  // ELLIPSE, RECTANGLE
    EMR emr;
    RECTL rclBox;
};
static_assert(sizeof(EMRBOX) == 24);

struct EMRROUNDRECT {
    EMR emr;
    RECTL rclBox;
    SIZEL szlCorner;
};
static_assert(sizeof(EMRROUNDRECT) == 32);

struct EMRARC {  // ARC, CHORD, PIE
    EMR emr;
    RECTL rclBox;
    POINTL ptlStart;
    // The arc runs between the rays from the box's centre through these two points.
    POINTL ptlEnd;
};
static_assert(sizeof(EMRARC) == 40);

struct LOGPEN {
    DWORD lopnStyle;
    // Only x is used. y is carried in the file but has no meaning.
    POINTL lopnWidth;  // x is the width
    DWORD lopnColor;
};

struct EMRCREATEPEN {
    EMR emr;
    DWORD ihPen;
    LOGPEN lopn;
};
static_assert(sizeof(EMRCREATEPEN) == 28);

struct LOGBRUSH32 {
    DWORD lbStyle;
    DWORD lbColor;
    // Kept at 32 bits as the file stores it.
    DWORD lbHatch;
};

struct EMRCREATEBRUSHINDIRECT {
    EMR emr;
    DWORD ihBrush;
    LOGBRUSH32 lb;
};
static_assert(sizeof(EMRCREATEBRUSHINDIRECT) == 24);

struct EMRCREATEDIBBRUSH {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT; the bitmap follows
    EMR emr;
    DWORD ihBrush;
    DWORD iUsage;
    // The offsets are counted from the start of the record.
    DWORD offBmi;
    DWORD cbBmi;
    DWORD offBits;
    DWORD cbBits;
};
static_assert(sizeof(EMRCREATEDIBBRUSH) == 32);

struct EMRPOLY16 {  // POLYBEZIER16, POLYGON16, POLYLINE16; cpts POINTS follow
    EMR emr;
    RECTL rclBounds;
    // Each POINTS is two 16-bit coordinates, so the points take 4 * cpts bytes after the 28-byte
    // header.
    DWORD cpts;
};
static_assert(sizeof(EMRPOLY16) == 28);

// For two triangles: nPolys 2, counts 3 and 3, cptl 6. The record is then 32 + 8 + 48 = 88 bytes.
struct EMRPOLYPOLY {  // POLYPOLYGON; nPolys counts, then cptl POINTLs follow
    EMR emr;
    RECTL rclBounds;
    DWORD nPolys;
    DWORD cptl;
};
static_assert(sizeof(EMRPOLYPOLY) == 32);

struct EMRTEXT {
    POINTL ptlReference;
    DWORD nChars;
    // offString and offDx are counted from the start of the enclosing record, not from this
    // struct.
    DWORD offString;
    DWORD fOptions;
    RECTL rcl;
    DWORD offDx;
};
static_assert(sizeof(EMRTEXT) == 40);

struct EMREXTTEXTOUTA {
    EMR emr;
    RECTL rclBounds;
    DWORD iGraphicsMode;
    // These scales apply when iGraphicsMode is GM_COMPATIBLE.
    float exScale;
    float eyScale;
    EMRTEXT emrtext;
};
static_assert(sizeof(EMREXTTEXTOUTA) == 76);
static_assert(offsetof(EMREXTTEXTOUTA, emrtext) == 36);
