// Exports of the colour-correction library (vayo3 user mode, vayo3k kernel mode).
// Every call returns a 32-bit signed result; the record is tagCMMInfo.
#pragma once

#include "common/cmminfo.h"
#include "win/types.h"

// Band layouts of the workers' layout arguments and of dwLayout.
enum : DWORD { VAYO3_PLANAR = 0, VAYO3_LINE_BY_LINE = 1, VAYO3_INTERLEAVED = 2 };

constexpr WORD kVayo3MaxBand = 32700;     // widths and line counts
constexpr WORD kVayo3DitherWidth = 2432;  // threshold matrix columns
constexpr WORD kVayo3DitherRows = 16;
constexpr WORD kVayo3DitherMatrices = 6;  // one a plane, in plane order
constexpr WORD kVayo3ErrLineLen = 5200;   // error-line entries per plane
constexpr WORD kVayo3MaxNedWidth = 5196;  // widest band the error lines serve
constexpr WORD kVayo4GridBytes = 9 * 9 * 9 * 3;

extern "C" {

LONG Vayo3Init(PCMMINFO info);
LONG Vayo3InitCallVB(PCMMINFO info, signed char* shade);
LONG Vayo3Execution(BYTE* rgb, WORD* work, PCMMINFO info);
LONG Vayo3Exec32(BYTE* rgbx, WORD* work, PCMMINFO info);
LONG Vayo3ExecSen(BYTE* lines, WORD* work, PCMMINFO info);
LONG Vayo3Halftone(WORD* work, BYTE* planes, PCMMINFO info);
LONG Vayo3Close(PCMMINFO info);

// Converters: (input, 12-bit output, input step, planes, record, ink-used flags).
#define VAYO3_CONVERTER(name) LONG name(const BYTE* in, WORD* out, DWORD step, DWORD planes, PCMMINFO info, BYTE* flags)
VAYO3_CONVERTER(Vayo3Fast4Colors);
VAYO3_CONVERTER(Vayo3Fast4ColorsSen);
VAYO3_CONVERTER(Vayo3Fast4ColorsICM);
VAYO3_CONVERTER(Vayo3Fast4ColorsICMSen);
VAYO3_CONVERTER(Vayo3Fast4ColorsNone);
VAYO3_CONVERTER(Vayo3Fast4ColorsNoneSen);
VAYO3_CONVERTER(Vayo3Fast6Colors);
VAYO3_CONVERTER(Vayo3Fast6ColorsSen);
VAYO3_CONVERTER(Vayo3Fast6ColorsICM);
VAYO3_CONVERTER(Vayo3Fast6ColorsICMSen);
VAYO3_CONVERTER(Vayo3Fast6ColorsNone);
VAYO3_CONVERTER(Vayo3Fast6ColorsNoneSen);
VAYO3_CONVERTER(Vayo3FastMonoColor);
VAYO3_CONVERTER(Vayo3FastMonoColorSen);
#undef VAYO3_CONVERTER

LONG Vayo3Effect(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, DWORD inStep, DWORD outStep,
                 PCMMINFO info, const signed char* tint);

LONG Vayo3Dither(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                 const WORD* thresholds, DWORD matrixWidth, DWORD matrixRows, DWORD matrices, BYTE* flags);
LONG Vayo3DitherCM(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                   const WORD* thresholds, DWORD matrixWidth, DWORD matrixRows, DWORD matrices, BYTE* flags);
LONG Vayo3DitherInit(const BYTE* thresholds8, WORD* thresholds12, DWORD width, DWORD rows, DWORD matrices);

LONG Vayo3Ned(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
              const LONG* errTables, LONG* errLines, BYTE* flags);
LONG Vayo3NedCM(DWORD inLayout, DWORD outLayout, const WORD* in, BYTE* out, PCMMINFO info, DWORD planes,
                const LONG* errTables, LONG* errLines, BYTE* flags);
LONG Vayo3NedInit(LONG* errTables, LONG* errLines, DWORD planes);

LONG Vayo3MaskInit(const LONG* coefficients, SHORT* products, const WORD* curve);
LONG Vayo3TblUnpack4Bit(const BYTE* packed, WORD* out, DWORD entries, DWORD tables);
LONG Vayo3TblUnpack8Bit(const BYTE* packed, WORD* out, DWORD entries, DWORD tables);

// Lookup-table conversion (user-mode build only): a caller's 9 x 9 x 9 grid of 3-byte nodes,
// and nine-level diffusion of three 8-bit planes with 256-entry weight tables.
LONG Vayo4CMMMain(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, DWORD inStep, DWORD outStep,
                  PCMMINFO info, const BYTE* grid);
LONG Vayo4CMMNed(DWORD inLayout, DWORD outLayout, const BYTE* in, BYTE* out, PCMMINFO info, const LONG* errTables,
                 LONG* errLines, BYTE* ignored);
LONG Vayo4CMMNedInit(LONG* errTables);

LONG DriverEntry(void* driverObject, void* registryPath);

}  // extern "C"

using PFN_Vayo3Init = LONG (*)(PCMMINFO);
using PFN_Vayo3Execution = LONG (*)(BYTE*, WORD*, PCMMINFO);
using PFN_Vayo3Halftone = LONG (*)(WORD*, BYTE*, PCMMINFO);
using PFN_Vayo3Close = LONG (*)(PCMMINFO);
