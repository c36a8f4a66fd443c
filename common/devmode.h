// The driver's device mode: the standard DEVMODEW followed by the private part (DMEXTRA) in
// five sections, 3284 bytes in all. A stored and exchanged format: every offset is fixed.
#pragma once

#include <cstddef>

#include "win/spool.h"
#include "win/types.h"

constexpr WORD kDmSpecVersion = 0x401;
constexpr WORD kDmDriverVersion = 0x400;
constexpr WORD kDmPublicSize = 220;
constexpr WORD kDmExtraSize = 3064;  // dmDriverExtra of the private part
constexpr DWORD kDmExtraSignature = 0x35D9FA16;
constexpr DWORD kDmExtraOldSignature = 0x26C3EE18;  // older private layout; not merged
constexpr DWORD kDmPart4Signature = 0x304C6BA0;
constexpr DWORD kDmPresentFlags = 0x10601;
constexpr int kCustomPaperSlots = 25;
constexpr WORD kOutputPaperNone = 756;

// Presence bits of DMEXTRA_MAIN::presentFlags: which field groups a merge takes.
enum : DWORD {
    DMPRESENT_ROTATE180 = 0x1,
    DMPRESENT_ZOOM = 0x2,
    DMPRESENT_DITHER = 0x4,
    DMPRESENT_MEDIATYPE = 0x8,
    DMPRESENT_HEADSHADING = 0x100,
    DMPRESENT_OVERLAY = 0x200,
    DMPRESENT_CUTTER = 0x400,
    DMPRESENT_ROTARYCUTTER = 0x800,
    DMPRESENT_IMAGEEFFECT = 0x1000,
    DMPRESENT_MONOCOLOR = 0x2000,
    DMPRESENT_CUSTOMPAPER = 0x10000,
};

// One user paper slot.
struct CUSTOMPAPER {
    CHAR paperName[64];  // ANSI, NUL-terminated; the printer interface's
    WORD sheetType;      // 1 label with gap, 2 tag with marker, 3 no top-of-form, 4 normal, 5 envelope, 6 thick
    WORD gap;
    WORD width;
    WORD length;
    WORD marginTop;
    WORD marginBottom;
    WORD marginLeft;
    WORD marginRight;
    WORD blank;
    WORD spacing;
    WORD unit;  // 1 = 1/100 inch, else 0.1 mm
};
static_assert(sizeof(CUSTOMPAPER) == 86);
static_assert(offsetof(CUSTOMPAPER, sheetType) == 64);
static_assert(offsetof(CUSTOMPAPER, unit) == 84);

// A named preset of document settings.
struct AUTOPALETTEITEM {
    SHORT id;  // -1 ends a table
    CHAR title[64];
    CHAR description[256];
    WORD halftoneMode;  // 3 ordered dither, 257 error diffusion
    WORD mediaType;     // 257 MATCOAT .. 261 ENVELOPE
    WORD colorSetting3;
    SHORT adjust1;
    SHORT adjust2;
    SHORT adjust3;
    SHORT adjust4;
    WORD matching;     // 1 photo, 2 graphics, 3 none
    WORD inputSource;  // 1 CG, 2 video, 3 scanner, 4 digital camera
    WORD gamma;        // gamma x 10
    SHORT adjustOffset;
    WORD jpegOn;  // 2 = JPEG for images in vector mode
    WORD jpegQuality;
    WORD printSpeedOn;  // 2 = send printSpeed
    WORD printSpeed;
    WORD colorMode;  // 1 monochrome, 2 colour
    WORD imageEffectOn;
    WORD imageEffect;  // 1..6
    WORD monoColor;    // 1 cyan, 2 magenta, 3 yellow, other black
    WORD inkSet;       // 4 = four inks, other six
    WORD headShadingAdjust;  // 2 = apply the head-shading correction
};
static_assert(sizeof(AUTOPALETTEITEM) == 364);
static_assert(offsetof(AUTOPALETTEITEM, title) == 2);
static_assert(offsetof(AUTOPALETTEITEM, description) == 66);
static_assert(offsetof(AUTOPALETTEITEM, halftoneMode) == 322);
static_assert(offsetof(AUTOPALETTEITEM, mediaType) == 324);
static_assert(offsetof(AUTOPALETTEITEM, colorSetting3) == 326);
static_assert(offsetof(AUTOPALETTEITEM, adjust1) == 328);
static_assert(offsetof(AUTOPALETTEITEM, adjust4) == 334);
static_assert(offsetof(AUTOPALETTEITEM, matching) == 336);
static_assert(offsetof(AUTOPALETTEITEM, inputSource) == 338);
static_assert(offsetof(AUTOPALETTEITEM, gamma) == 340);
static_assert(offsetof(AUTOPALETTEITEM, adjustOffset) == 342);
static_assert(offsetof(AUTOPALETTEITEM, jpegOn) == 344);
static_assert(offsetof(AUTOPALETTEITEM, jpegQuality) == 346);
static_assert(offsetof(AUTOPALETTEITEM, printSpeedOn) == 348);
static_assert(offsetof(AUTOPALETTEITEM, printSpeed) == 350);
static_assert(offsetof(AUTOPALETTEITEM, colorMode) == 352);
static_assert(offsetof(AUTOPALETTEITEM, imageEffectOn) == 354);
static_assert(offsetof(AUTOPALETTEITEM, imageEffect) == 356);
static_assert(offsetof(AUTOPALETTEITEM, monoColor) == 358);
static_assert(offsetof(AUTOPALETTEITEM, inkSet) == 360);
static_assert(offsetof(AUTOPALETTEITEM, headShadingAdjust) == 362);

// Section 1 (record offset 220).
struct DMEXTRA_MAIN {
    DWORD extraSize;     // 2320 from the driver, 3064 from the printer interface; not read
    DWORD signature;     // kDmExtraSignature
    DWORD presentFlags;  // three presence bytes and a zero byte (DMPRESENT_*)
    WORD legacyMonoColor;
    WORD legacyImageEffect;
    WORD overlayMode;   // 1 no form, 2 print with form, 3/4 create form, 5 form held by the printer
    WORD overlayLogic;  // 1 OR, 2 AND, 3 XOR, 4 MASK
    CHAR overlayFormName[128];
    WORD cutterUse;  // 2 = cut
    WORD cutterReserved1;
    WORD cutterReserved2;
    WORD rotaryCutter;  // 2 = rotary cutter
    WORD cutInterval;
    WORD rotate180;         // 2 = turn every page by 180 degrees
    WORD headShadingPrint;  // 1 = head shading off for this job
    SHORT legacyZoom;       // negative = no zoom
    WORD legacyDither;
    WORD legacyMediaType;
    CUSTOMPAPER customPaper[kCustomPaperSlots];
    WORD reserved;
};
static_assert(sizeof(DMEXTRA_MAIN) == 2320);
static_assert(offsetof(DMEXTRA_MAIN, signature) == 4);
static_assert(offsetof(DMEXTRA_MAIN, presentFlags) == 8);
static_assert(offsetof(DMEXTRA_MAIN, legacyMonoColor) == 12);
static_assert(offsetof(DMEXTRA_MAIN, legacyImageEffect) == 14);
static_assert(offsetof(DMEXTRA_MAIN, overlayMode) == 16);
static_assert(offsetof(DMEXTRA_MAIN, overlayLogic) == 18);
static_assert(offsetof(DMEXTRA_MAIN, overlayFormName) == 20);
static_assert(offsetof(DMEXTRA_MAIN, cutterUse) == 148);
static_assert(offsetof(DMEXTRA_MAIN, cutterReserved1) == 150);
static_assert(offsetof(DMEXTRA_MAIN, cutterReserved2) == 152);
static_assert(offsetof(DMEXTRA_MAIN, rotaryCutter) == 154);
static_assert(offsetof(DMEXTRA_MAIN, cutInterval) == 156);
static_assert(offsetof(DMEXTRA_MAIN, rotate180) == 158);
static_assert(offsetof(DMEXTRA_MAIN, headShadingPrint) == 160);
static_assert(offsetof(DMEXTRA_MAIN, legacyZoom) == 162);
static_assert(offsetof(DMEXTRA_MAIN, legacyDither) == 164);
static_assert(offsetof(DMEXTRA_MAIN, legacyMediaType) == 166);
static_assert(offsetof(DMEXTRA_MAIN, customPaper) == 168);
static_assert(offsetof(DMEXTRA_MAIN, reserved) == 2318);

// Section 2 (record offset 2540).
struct DMEXTRA_PALETTE {
    WORD paletteSize;  // 640
    WORD reserved1;
    DWORD paletteReserved;
    WCHAR paletteName[64];
    WCHAR overlayTitle[32];
    WCHAR overlaySubtitle[32];
    WORD outputPaper;  // kOutputPaperNone = none
    WORD zoomOn;       // 2 = zoom by zoomPercent
    WORD zoomPercent;
    WORD rasterMode;  // 2 raster, 1 vector
    WORD binaryHxl;
    WORD zoomMethod;  // 1 paper format, 2 HXL scale command, 3 the driver scales
    AUTOPALETTEITEM palette;
};
static_assert(sizeof(DMEXTRA_PALETTE) == 640);
static_assert(offsetof(DMEXTRA_PALETTE, paletteReserved) == 4);
static_assert(offsetof(DMEXTRA_PALETTE, paletteName) == 8);
static_assert(offsetof(DMEXTRA_PALETTE, overlayTitle) == 136);
static_assert(offsetof(DMEXTRA_PALETTE, overlaySubtitle) == 200);
static_assert(offsetof(DMEXTRA_PALETTE, outputPaper) == 264);
static_assert(offsetof(DMEXTRA_PALETTE, zoomOn) == 266);
static_assert(offsetof(DMEXTRA_PALETTE, zoomPercent) == 268);
static_assert(offsetof(DMEXTRA_PALETTE, rasterMode) == 270);
static_assert(offsetof(DMEXTRA_PALETTE, binaryHxl) == 272);
static_assert(offsetof(DMEXTRA_PALETTE, zoomMethod) == 274);
static_assert(offsetof(DMEXTRA_PALETTE, palette) == 276);

// Sections 3 to 5: carried whole, not interpreted.
struct DMEXTRA_PART3 {
    WORD size;  // 12
    WORD reserved1;
    DWORD reserved2;
    SHORT value1;  // -1
    SHORT value2;  // -1
};
static_assert(sizeof(DMEXTRA_PART3) == 12);

struct DMEXTRA_PART4 {
    WORD size;  // 72
    WORD reserved1;
    DWORD signature;  // kDmPart4Signature
    BYTE reserved2[64];
};
static_assert(sizeof(DMEXTRA_PART4) == 72);

struct DMEXTRA_PART5 {
    WORD size;  // 20
    WORD reserved1;
    DWORD value;     // 198
    WORD words[6];   // 3, 0, 0, 1, 1, 0
};
static_assert(sizeof(DMEXTRA_PART5) == 20);

// The whole device mode.
struct DRIVERDEVMODE {
    DEVMODEW dmPublic;
    DMEXTRA_MAIN main;
    DMEXTRA_PALETTE palette;
    DMEXTRA_PART3 part3;
    DMEXTRA_PART4 part4;
    DMEXTRA_PART5 part5;
};
using PDRIVERDEVMODE = DRIVERDEVMODE*;
static_assert(sizeof(DRIVERDEVMODE) == 3284);
static_assert(offsetof(DRIVERDEVMODE, main) == 220);
static_assert(offsetof(DRIVERDEVMODE, main.presentFlags) == 228);
static_assert(offsetof(DRIVERDEVMODE, main.overlayFormName) == 240);
static_assert(offsetof(DRIVERDEVMODE, main.cutterUse) == 368);
static_assert(offsetof(DRIVERDEVMODE, main.legacyMediaType) == 386);
static_assert(offsetof(DRIVERDEVMODE, main.customPaper) == 388);
static_assert(offsetof(DRIVERDEVMODE, main.reserved) == 2538);
static_assert(offsetof(DRIVERDEVMODE, palette) == 2540);
static_assert(offsetof(DRIVERDEVMODE, palette.paletteName) == 2548);
static_assert(offsetof(DRIVERDEVMODE, palette.overlayTitle) == 2676);
static_assert(offsetof(DRIVERDEVMODE, palette.overlaySubtitle) == 2740);
static_assert(offsetof(DRIVERDEVMODE, palette.outputPaper) == 2804);
static_assert(offsetof(DRIVERDEVMODE, palette.zoomMethod) == 2814);
static_assert(offsetof(DRIVERDEVMODE, palette.palette) == 2816);
static_assert(offsetof(DRIVERDEVMODE, part3) == 3180);
static_assert(offsetof(DRIVERDEVMODE, part4) == 3192);
static_assert(offsetof(DRIVERDEVMODE, part5) == 3264);
static_assert(sizeof(DRIVERDEVMODE) - sizeof(DEVMODEW) == kDmExtraSize);

// Result of the base and merge calls when memory for a copy cannot be had: the record must not
// be used, since it would silently carry the defaults instead of the settings asked for.
constexpr int kDevModeNoMemory = -1;

// Fills the driver's fallback defaults. Returns 1.
int SetBaseDevMode(DRIVERDEVMODE* dm, LPCWSTR deviceName);
// The printer's stored device mode (PRINTER_INFO_2), converted into the fallback defaults;
// the fallback defaults when the printer has none or it cannot be read. Returns 1, or
// kDevModeNoMemory (the record holds the fallback defaults) when no buffer can be had.
int SetBaseDevModeFromReg(DRIVERDEVMODE* dm, LPCWSTR deviceName, BOOL metric, HANDLE printer);

// Version by dmSize (188 -> 0x320, 212 -> 0x400, 220 -> 0x401), else the record's own
// dmSpecVersion. 0 for a null record or a buffer too short to hold the size words.
WORD CheckDevmodeVersion(const DEVMODEW* dm, size_t bufferSize);

// Copies what the incoming record (inSize readable bytes) shares with the working copy
// (workSize bytes) and keeps the working copy's version and size words. Returns the bytes
// taken, or -1 for an unknown version or a record whose dmSize + dmDriverExtra does not fit
// its buffer.
LONG ConvertDevmode(const DEVMODEW* in, size_t inSize, DEVMODEW* work, size_t workSize);

// Merges the incoming record (inSize readable bytes, or NULL) into the working record by its
// presence bits and dmFields. Returns 1 merged or nothing to merge, 0 refused (work
// unchanged), kDevModeNoMemory when no scratch copy can be had (work unchanged).
int ValidateSetDevMode(DRIVERDEVMODE* work, const DEVMODEW* in, size_t inSize);

// True when a slot can stand for a paper: a terminated name, sheet type 1 to 6, sizes that
// leave a printable area, and lengths whose dots (pitch included) fit 16 bits.
bool CustomPaperFits(const CUSTOMPAPER& slot);

// Forces outputPaper to "none": fitting to another paper is never used by the driver.
void ModifyDevMode(DRIVERDEVMODE* dm);

// Section 1..5 of the private part; any other number gives the record itself.
void* GetPartsOffsetDevMode(DRIVERDEVMODE* dm, int section);

// Copies at most size - 1 characters and fills the rest of dst with zeros; size 0 copies
// nothing; a null source counts as empty.
void CopyStringW(LPWSTR dst, LPCWSTR src, size_t size);
