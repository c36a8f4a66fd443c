// Records of the Windows 3.x printer-driver interface as the 16-bit driver hands them to
// the recording entry points (flat pointers; numbers in 16-bit shapes are signed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

struct POINT16 {
    int16_t x;
    int16_t y;
};
static_assert(sizeof(POINT16) == 4);

struct RECT16 {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};
static_assert(sizeof(RECT16) == 8);

#pragma pack(push, 1)
// A device bitmap; bmBits is a 16:16 protected-mode address.
struct BITMAP16 {
    int16_t bmType;
    int16_t bmWidth;
    int16_t bmHeight;
    int16_t bmWidthBytes;  // of one plane
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    DWORD bmBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAP16) == 14);
static_assert(offsetof(BITMAP16, bmPlanes) == 8);
static_assert(offsetof(BITMAP16, bmBits) == 10);

#pragma pack(push, 2)
// The driver's physical pen (22 bytes as cached; compared on its first 18).
struct PEN16 {
    WORD style;   // 0-6 as GDI's pen styles, 5 none
    WORD length;  // of the record in bytes
    int16_t width;
    WORD reserved;
    DWORD color;  // 0x00BBGGRR
    BYTE rest[10];
};
static_assert(sizeof(PEN16) == 22);
static_assert(offsetof(PEN16, color) == 8);

// The driver's physical brush: its length word first, pattern bits from offset 20.
struct BRUSH16 {
    WORD length;  // of the record in bytes
    WORD style;   // 0 solid, 1 hollow, 2 hatched, 4 monochrome pattern, 6 24-bit pattern
    WORD reserved;
    DWORD color;
    WORD hatch;
    BYTE reserved2[4];
    int16_t patternWidth;
    int16_t patternHeight;
    BYTE pattern[200];
};
static_assert(sizeof(BRUSH16) == 220);
static_assert(offsetof(BRUSH16, color) == 6);
static_assert(offsetof(BRUSH16, hatch) == 10);
static_assert(offsetof(BRUSH16, patternWidth) == 16);
static_assert(offsetof(BRUSH16, pattern) == 20);

// The 42-byte draw mode.
struct DRAWMODE16 {
    int16_t rop2;    // mix mode
    int16_t bkMode;  // 1 transparent
    DWORD bkColorPhysical;
    DWORD textColorPhysical;
    BYTE breaks[12];
    DWORD bkColor;    // colour values
    DWORD textColor;
    BYTE rest[10];
};
#pragma pack(pop)
static_assert(sizeof(DRAWMODE16) == 42);
static_assert(offsetof(DRAWMODE16, textColorPhysical) == 8);
static_assert(offsetof(DRAWMODE16, bkColor) == 24);
static_assert(offsetof(DRAWMODE16, textColor) == 28);

// Fonts are cached and copied into comments only.
constexpr DWORD kFont16Size = 54;
