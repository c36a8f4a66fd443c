// Exports of vayo25, the eight-bit edition of the colour-correction library: the main
// library's record and the ordinal slots of its four calls (1 init, 3 halftone, 4 close,
// 11 separate-line conversion), with 8-bit ink amounts.
#pragma once

#include "common/cmminfo.h"
#include "win/types.h"

// Ink sets of dwColors (monochrome goes by wMono).
constexpr DWORD kVayo25FourInks = 0x80000000u;
constexpr DWORD kVayo25SixInks = 0x80000001u;
constexpr WORD kVayo25TableSets = 5;
constexpr WORD kVayo25MonoCurves = 4;

extern "C" {

LONG Vayo25Init(PCMMINFO info);
LONG Vayo25ExecSen(BYTE* lines, BYTE* work, PCMMINFO info);
LONG Vayo25Halftone(BYTE* work, BYTE* planes, PCMMINFO info);
LONG Vayo25Close(PCMMINFO info);

}  // extern "C"

using PFN_Vayo25Init = LONG (*)(PCMMINFO);
using PFN_Vayo25ExecSen = LONG (*)(BYTE*, BYTE*, PCMMINFO);
using PFN_Vayo25Halftone = LONG (*)(BYTE*, BYTE*, PCMMINFO);
using PFN_Vayo25Close = LONG (*)(PCMMINFO);
