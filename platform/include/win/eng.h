// The graphics engine (win32k) as a printer graphics driver sees it: the DDI records and
// constants, and the Eng* services.
//
// Images. EngLoadImage takes a Windows path "<folder>\<Name>.DLL" and loads the shared
// library "lib<name>.so" (name lower-cased, extension dropped) from the folder the path maps
// to in the sandbox; when it is not there, from the folder named by $HXT_BIN (where the
// build puts every image). A path without a folder is looked up in $HXT_BIN only.
#pragma once

#include <cstddef>

#include "win/kernel.h"
#include "win/spool.h"
#include "win/types.h"

// ---------------------------------------------------------------------------------------
// Handles

HXT_DECLARE_HANDLE(HDEV);
HXT_DECLARE_HANDLE(DHPDEV);
HXT_DECLARE_HANDLE(HSURF);
HXT_DECLARE_HANDLE(DHSURF);
HXT_DECLARE_HANDLE(HBITMAP);
HXT_DECLARE_HANDLE(HPALETTE);

// Any function of the table; void (*)() so that casts to the real types stay warning-free.
using PFN = void (*)();

// ---------------------------------------------------------------------------------------
// Driver entry: the function table

struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};
using PDRVENABLEDATA = DRVENABLEDATA*;

#define DDI_DRIVER_VERSION_NT4 0x00020000

enum : ULONG {
    INDEX_DrvEnablePDEV = 0,
    INDEX_DrvCompletePDEV = 1,
    INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3,
    INDEX_DrvDisableSurface = 4,
    INDEX_DrvResetPDEV = 7,
    INDEX_DrvRealizeBrush = 12,
    INDEX_DrvStrokePath = 14,
    INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16,
    INDEX_DrvBitBlt = 18,
    INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20,
    INDEX_DrvTextOut = 23,
    INDEX_DrvEscape = 24,
    INDEX_DrvDrawEscape = 25,
    INDEX_DrvQueryFont = 26,
    INDEX_DrvQueryFontTree = 27,
    INDEX_DrvQueryFontData = 28,
    INDEX_DrvSendPage = 32,
    INDEX_DrvStartPage = 33,
    INDEX_DrvEndDoc = 34,
    INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
    INDEX_DrvFontManagement = 47,
    INDEX_DrvQueryAdvanceWidths = 53,
    INDEX_DrvStartBanding = 57,
    INDEX_DrvNextBand = 58,
    INDEX_LAST = 89,
};

// ---------------------------------------------------------------------------------------
// Device capabilities: GDIINFO and DEVINFO

using LDECI4 = LONG;

struct CIECHROMA {
    LDECI4 x, y, Y;
};

struct COLORINFO {
    CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
    LDECI4 RedGamma, GreenGamma, BlueGamma;
    LDECI4 MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye, YellowInMagentaDye, CyanInYellowDye,
        MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
};
using PGDIINFO = GDIINFO*;
static_assert(sizeof(GDIINFO) == 264);

// Halftone set-up of a device (printer data "CurDevHTInfo").
struct DEVHTINFO {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DEVHTINFO) == 132);

struct COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);

#define DT_RASPRINTER 2
#define GDIINFO_VERSION_NT4 0x4000

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[32];
};
static_assert(sizeof(LOGFONTW) == 92);

struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
};
using PDEVINFO = DEVINFO*;

// ---------------------------------------------------------------------------------------
// Surfaces

struct SURFOBJ {
    DHSURF dhsurf;  // the driver's surface handle
    HSURF hsurf;
    DHPDEV dhpdev;  // the driver's device record, once associated
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

// DrvEndDoc flags.
#define ED_ABORTDOC 0x00000001

#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6

#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004

#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400

// ---------------------------------------------------------------------------------------
// Palettes

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// ---------------------------------------------------------------------------------------
// Drawing objects (filled in by the areas that use them)

struct BRUSHOBJ;
struct CLIPOBJ;
struct XLATEOBJ;
struct PATHOBJ;
struct XFORMOBJ;
struct LINEATTRS;
struct FONTOBJ;
struct STROBJ;
struct IFIMETRICS;
struct GLYPHDATA;
using ROP4 = ULONG;
using MIX = ULONG;
using HGLYPH = ULONG;

// ---------------------------------------------------------------------------------------
// DDI entry points a driver exports through its table (as the engine calls them)

using PFN_DrvEnableDriver = BOOL (*)(ULONG engineVersion, ULONG size, DRVENABLEDATA* data);
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW* dm, LPWSTR logAddress, ULONG patternCount, HSURF* patterns,
                                     ULONG capsSize, ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo,
                                     HDEV hdev, LPWSTR deviceName, HANDLE printer);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV oldPdev, DHPDEV newPdev);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* so, LPWSTR docName, DWORD jobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* so, FLONG flags);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* so);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* so);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* so, POINTL* origin);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* so, POINTL* origin);

// ---------------------------------------------------------------------------------------
// Eng services

extern "C" {

// Memory: tagged engine allocations (counted as MemKind::Engine).
#define FL_ZERO_MEMORY 0x00000001
#define FL_NONPAGED_MEMORY 0x00000002
PVOID EngAllocMem(ULONG flags, ULONG bytes, ULONG tag);
void EngFreeMem(PVOID block);

// Last error: the calling thread's (GetLastError/SetLastError).
void EngSetLastError(ULONG error);
ULONG EngGetLastError();

// Printer information and printer data through the spooler handle the engine passed.
BOOL EngGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
DWORD EngGetPrinterData(HANDLE printer, LPWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                        LPDWORD needed);
BOOL EngWritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);

// The driver file's full Windows path for an engine device; NULL for an unknown device.
LPWSTR EngGetDriverName(HDEV hdev);

// Images (see the naming rule at the top). NULL when the image cannot be loaded.
HANDLE EngLoadImage(LPWSTR imageName);
PVOID EngFindImageProcAddress(HANDLE image, LPSTR procName);
void EngUnloadImage(HANDLE image);

// Surfaces. A bitmap over the caller's bits (bits NULL: the engine allocates and zeroes
// them) with lDelta = width bytes; a device surface the driver draws itself.
HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits);
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks);
BOOL EngMarkBandingSurface(HSURF surface);
BOOL EngDeleteSurface(HSURF surface);
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* so);

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue);
BOOL EngDeletePalette(HPALETTE palette);

// TRUE when the job of the surface's device was aborted.
BOOL EngCheckAbort(SURFOBJ* so);

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Module files: data files loaded, written and mapped by name (platform/eng/module_file.cpp).
// A name without a folder is a temporary file of the process, kept in a private folder of
// the sandbox and created exclusively by its first write; other names map into the sandbox.

extern "C" {

// Opens a file for reading; NULL when it cannot be opened.
HANDLE EngLoadModule(LPWSTR name);
// Opens a file for writing, created if missing and grown to at least size bytes.
HANDLE EngLoadModuleForWrite(LPWSTR name, ULONG size);
// Maps the whole file of an open module; its size in bytes goes to *size.
PVOID EngMapModule(HANDLE module, PULONG size);
// Releases the mapping and closes the module.
void EngFreeModule(HANDLE module);
BOOL EngDeleteFile(LPWSTR name);

}  // extern "C"
#include "win/eng_objects.h"
