// The device record: one per device context the engine enables, allocated from its own
// private heap and handed to the engine as the driver's device handle.
#pragma once

#include <cstddef>

#include "color/vayo3.h"
#include "common/cmminfo.h"
#include "common/devmode.h"
#include "layout/layout.h"
#include "outbuf.h"
#include "paperformat.h"
#include "win/eng.h"
#include "win/types.h"

// "HXTD", first character in the most significant byte.
constexpr DWORD kPdevSignature = DWORD('H') << 24 | DWORD('X') << 16 | DWORD('T') << 8 | DWORD('D');

// Pool tags: blocks of the private heap, and every other engine allocation of the driver.
constexpr ULONG kHeapTag = MakePoolTag("Dpsh");
constexpr ULONG kMemTag = MakePoolTag("Dpsm");

// Flags of the device record.
enum : DWORD {
    PDEVF_INDOC = 0x4,             // inside a document
    PDEVF_FAILED = 0x8,            // output failed or job aborted; later writes and drawing fail
    PDEVF_BANDED = 0x100,          // the raster surface is banded
    PDEVF_JOBHEADER = 0x4000,      // the job header has been written
    PDEVF_PAGEOPEN = 0x8000,       // a page is open
    PDEVF_RESETDOC = 0x100000,     // continues the document of a record that was reset
    PDEVF_PRIVESCAPE = 0x400000,   // the private escape was received; DrvStartPage does nothing
    PDEVF_ROPCHOSEN = 0x2000000,   // the raster operation has already been chosen
};

// The private heap: a pointer to the newest block; each block carries a link to the one
// before it in front of the caller's bytes.
struct DRVHEAP {
    void* newest;
};
using HHEAP = DRVHEAP*;

// State of later stages, owned by their own modules.
struct PRINTERPROPERTIES;
struct TTSUBSTTABLE;
struct FONTCACHE;
struct FORMCLIENT;
struct DEVHTSTATE;

// Colour library entry points kept in the record.
using PFN_Vayo3Init = decltype(&Vayo3Init);
using PFN_Vayo3Execution = decltype(&Vayo3Execution);
using PFN_Vayo3Halftone = decltype(&Vayo3Halftone);
using PFN_Vayo3Close = decltype(&Vayo3Close);

// What the job does with forms: the device mode's overlay mode, decoded at set-up.
enum FORMMODE : LONG {
    kFormNone,           // 1 (and anything unknown): no form
    kFormPrint,          // 2: a stored form is sent ahead of the pages, laid under each
    kFormHeld,           // 5: the printer holds the form already
    kFormRecordPreview,  // 3: the job is recorded into a form, with a preview of each band
    kFormRecord,         // 4: the job is recorded into a form
};
FORMMODE DecodeFormMode(WORD overlayMode);

struct PDEV {
    DWORD signature;  // kPdevSignature
    DRIVERDEVMODE devmode;  // the working device mode: the job's merged into the printer's
    PRINTERPROPERTIES* printerProperties;  // engine allocation
    HHEAP heap;
    HANDLE printer;  // engine's printer handle: printer data, EngWritePrinter, layout-engine job key
    HANDLE job;      // layout-engine job handle (or its negative refusal code)
    LPWSTR docName;     // heap copy
    LPWSTR logAddress;  // heap copy of the port name
    LONG resolution;    // always 600
    LONG copies;        // copies the job header sends
    HDEV hdev;
    HSURF surface;
    HPALETTE palette;
    BYTE* surfaceBits;
    BYTE* convBuffer;  // band conversion buffer
    BYTE* zoomBuffer;
    DWORD flags;  // PDEVF_*
    LAYOUT layout;
    PAPERFORMAT pageFormat;   // the page on which the engine draws
    PAPERFORMAT sheetFormat;  // the sheet returned by the layout engine
    PAPERFORMAT2 paperFormat; // the paper handed to the layout engine
    // Band state.
    LONG bandCount;
    SIZEL bandSize;  // pixels
    POINTL bandOrigin;
    POINTL bandStep;
    RECTL bandRect;
    LONG feedDirection;  // 0 short edge first, 1 long edge first; recorded at the first page
    LONG paperIndex;     // row in the paper table
    LONG pageCount;      // pages started in this document
    TTSUBSTTABLE* ttSubst;
    DEVHTSTATE* halftone;
    FONTCACHE* fontCache;
    BYTE* headShading;
    FORMCLIENT* form;
    FORMMODE formMode;
    // Colour library.
    HANDLE colorImage;
    PFN_Vayo3Execution vayo3Execution;
    PFN_Vayo3Halftone vayo3Halftone;
    tagCMMInfo cmmInfo;
    BYTE* colorWork;
    // This page's white pieces (band rows of white only, no diffusion error carried into
    // them): 0 none converted yet, 1 the first came out as no ink and left no error behind,
    // so the others are sent as empty bands unconverted; -1 it did not, every one is converted.
    LONG whitePieces;
    // This page's pieces of black and white pixels only, as text and line art are drawn (no
    // error carried into them, a diffusion halftone): 0 not tried yet, 1 the library turned
    // rows of black and white in every column into dots exactly on the black pixels in the
    // black plane and left no error behind, so these pieces are made so without it and white
    // pieces go as empty bands; -1 it did not, every one is converted.
    LONG plainPieces;
    // Output settings.
    LONG rasterMode;  // non-zero = raster
    LONG zoomPercent;
    LONG zoomNum, zoomDen;
    LONG sheetSide;
    LONG pjlPaperWidth;
    LONG leftOffsetDots;
    LONG jpegQuality;  // -1 = JPEG off
    LONG printSpeed;
    LONG cutterMode;  // 0 none, 1 cutter, 2 rotary cutter
    // Page placement scaled by the zoom.
    LONG originX, originY;
    LONG printOffsetX, printOffsetY;
    LONG printWidth, printHeight;
    LONG rotation;  // 0, 90, 180, 270
    HXLSTATE hxl;
    OUTBUF outbuf;
    DWORD signature2;  // kPdevSignature
};
using PPDEV = PDEV*;

inline bool CreatingForm(const PDEV* pdev) { return pdev->formMode == kFormRecordPreview || pdev->formMode == kFormRecord; }
// The printer scales the page by the HXL scale command (placement in the page's own units).
inline bool PrinterZooms(const PDEV* pdev) { return pdev->devmode.palette.zoomMethod == 2 && pdev->zoomPercent > 0; }
// The driver scaled the page format (zoom method 1): the engine draws a page larger or smaller
// than the sheet's printable area.
inline bool PageFormatScaled(const PDEV* pdev)
{
    const auto& z = pdev->devmode.palette;
    return z.zoomMethod == 1 && z.zoomOn == 2 && z.zoomPercent >= 1 && z.zoomPercent <= 1000 && z.zoomPercent != 100;
}
// A form lies under the pages: printed with the job or held by the printer.
inline bool FormUnderPages(const PDEV* pdev) { return pdev->formMode == kFormPrint || pdev->formMode == kFormHeld; }

// TRUE when the pointer is non-null and both signatures hold.
BOOL bValidatePDEV(const PDEV* pdev);
// The record behind a surface: its device handle first, then its driver surface handle.
// Sets last error 87 and returns NULL when neither is valid.
PDEV* PdevFromSurface(SURFOBJ* so);

// The private heap.
HHEAP HEAPCREATE();
void* HEAPALLOC(HHEAP heap, size_t size);
void HEAPFREE(HHEAP heap, void* block);
void HEAPDESTROY(HHEAP heap);
// Heap copy of a NUL-terminated UTF-16 string; NULL without memory or for a NULL source.
LPWSTR HeapDupString(HHEAP heap, LPCWSTR text);

// Frees what the record owns outside the heap, then the heap with the record.
void FreePdevMemory(PDEV* pdev);
