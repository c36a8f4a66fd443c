// The form file (.olf): its header, its job-description records and the form handle.
#pragma once

#include <cstddef>

#include "win/types.h"

constexpr DWORD kFormMagic = 0x4D524F46;  // "FORM"
constexpr DWORD kFormVersion = 0x01000100;
constexpr DWORD kFormHeaderSize = 60;

struct FORMHEADER {
    DWORD dwMagic;
    DWORD dwVersion;
    DWORD dwHeaderSize;
    DWORD dwTitleOffset;
    DWORD dwTitleLength;  // with the terminating zero
    DWORD dwSubTitleOffset;
    DWORD dwSubTitleLength;
    DWORD dwInfo1Offset;
    DWORD dwInfo1Length;
    DWORD dwInfo2Offset;
    DWORD dwInfo2Length;
    DWORD dwDataOffset;
    DWORD dwDataLength;
    DWORD dwEmfOffset;
    DWORD dwEmfLength;
};
static_assert(sizeof(FORMHEADER) == 60);
static_assert(offsetof(FORMHEADER, dwTitleOffset) == 12);
static_assert(offsetof(FORMHEADER, dwInfo1Offset) == 28);
static_assert(offsetof(FORMHEADER, dwDataOffset) == 44);
static_assert(offsetof(FORMHEADER, dwEmfLength) == 56);

// Page description of the job a form was made for; a stored form is reused only when this
// record equals the job's byte for byte.
struct FORMINFO1 {
    int16_t wColors;
    int16_t wSheetType;
    int16_t wGapDots;
    int16_t wBlankDots;
    int16_t wPageWidth;
    int16_t wPageHeight;
    int16_t wPrintableWidth;
    int16_t wPrintableHeight;
    int16_t wLeft;
    int16_t wTop;
    int16_t wResolution;
    int16_t wUnit;
};
static_assert(sizeof(FORMINFO1) == 24);
static_assert(offsetof(FORMINFO1, wPageWidth) == 8);
static_assert(offsetof(FORMINFO1, wResolution) == 20);

// Document settings of the job a form was made for (not compared).
struct FORMINFO2 {
    WORD wSettings[11];
    WORD wImageEffect;
    WORD wMonoColor;
};
static_assert(sizeof(FORMINFO2) == 26);
static_assert(offsetof(FORMINFO2, wImageEffect) == 22);

// Handle of an open or created form; each module has its own object behind it.
HXT_DECLARE_HANDLE(HFORM);

constexpr DWORD Pad4(DWORD n) { return (n + 3) & ~DWORD(3); }
