// Internals shared by the user-mode and the kernel build of the colour library.
#pragma once

#include <cstddef>

#include "color/vayo3.h"

namespace vayo3 {

enum TableKind { kGammaKind = 0, kInputKind = 1, kMaskKind = 2, kUcaBgKind = 3, kInkKind = 4, kToneKind = 5, kDitherKind = 6 };

// Where a build finds its tables and memory.
struct Backend {
    // The stored table of a kind; code is the setting that picks it (gamma, input, matching,
    // or 1 for error diffusion). Null when missing; size receives its byte count.
    const BYTE* (*table)(int kind, int code, int set, bool sixInks, DWORD* size);
    void* (*alloc)(size_t bytes);
    bool (*release)(void* block, size_t bytes);
    bool stopAtFailedRelease;  // user mode: Close stops and returns 0 at the first failure
};

// Resource type name and id of a table as the user-mode build stores it.
const char* TableType(int kind, bool sixInks);
WORD TableId(int kind, int code, int set, bool sixInks);

LONG Init(PCMMINFO info, const Backend& backend);
LONG Close(PCMMINFO info, const Backend& backend);

// Process-wide buffers.
extern BYTE ColorFlag[6];
extern WORD DitherMaskTbl[kVayo3DitherMatrices * kVayo3DitherRows * kVayo3DitherWidth];
extern LONG ErrTbl[4 * 4096];
extern signed char EffectVal[3];

// Tint offsets of an effect kind; false for kinds outside 0..5.
bool TintOffsets(WORD kind, signed char out[3]);

// Bytes of a line padded to 2 or 4 (other alignments: packed).
inline size_t PadLine(size_t bytes, WORD align)
{
    return (align == 2 || align == 4) ? (bytes + align - 1) / align * align : bytes;
}

// Planes of the halftone output: 1 for monochrome, else 4 or 6.
inline DWORD PlaneCount(const tagCMMInfo* info) { return info->wMono == 1 ? 1 : (info->dwColors ? 6 : 4); }

// Kernels are chosen by what the processor offers; each fast kernel has a portable twin
// that gives the same results. With portable set only the twins run (for comparing them).
void UsePortableKernels(bool portable);
bool PortableKernels();
// The builds of the diffusion walker of groups of planes: the portable walker, and the vector
// walkers in 256-bit and 512-bit lanes. For tests and benchmarks, UseWalker makes the
// halftoners walk with the build given (where the processor runs it) instead of the one
// chosen at run time; kChosenWalker returns to the choice.
enum Walker { kPortableWalker = 0, kAvx2Walker = 1, kAvx512Walker = 2, kChosenWalker = -1 };
void UseWalker(int walker);
int ForcedWalker();
// The same for the masking converter of large bands, in the same numbers (kAvx2Walker: the
// AVX2 build, kAvx512Walker: the AVX-512 one, kChosenWalker: the run-time choice).
void UseConversion(int build);
int ForcedConversion();
// The conversion build large bands take here (kAvx2Walker or kAvx512Walker; kPortableWalker
// without vectors), once a large band has been converted.
int ConversionInUse();

// Converter of a record's settings, as Vayo3Execution picks it.
enum class Input { Rgb3, Rgb4, Lines };
LONG Convert(const BYTE* in, WORD* out, Input form, PCMMINFO info);

}  // namespace vayo3
