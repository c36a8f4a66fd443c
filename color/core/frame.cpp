// The stage calls: conversion and halftoning of one band, and the process-wide buffers.
#include <cstring>

#include "color/core/core.h"
#include "color/core/lines.h"

namespace vayo3 {

// Per-plane flags that Vayo3Halftone hands to the halftoners; each Execute zeroes all six before
// converting.
BYTE ColorFlag[6];
// Process-wide; Init fills it through Vayo3DitherInit, and every ordered-dither record shares it.
WORD DitherMaskTbl[kVayo3DitherMatrices * kVayo3DitherRows * kVayo3DitherWidth];
// Process-wide error table that Vayo3NedInit fills for diffusion records.
LONG ErrTbl[4 * 4096];
// Init sets this for effect records; a later Init overwrites it.
signed char EffectVal[3];

namespace {

bool g_portable = false;
int g_walker = kChosenWalker;
int g_conversion = kChosenWalker;

}  // namespace

void UsePortableKernels(bool portable) { g_portable = portable; }
bool PortableKernels() { return g_portable; }
void UseWalker(int walker) { g_walker = walker; }
int ForcedWalker() { return g_walker; }
void UseConversion(int build) { g_conversion = build; }
int ForcedConversion() { return g_conversion; }

namespace {

LONG Execute(BYTE* in, WORD* out, Input form, PCMMINFO info)
{
    // Execute returns 1 in every case, a null record included.
    if (!info)
        return 1;
    for (BYTE& f : ColorFlag)
        f = 0;
    if (info->wMono != 1 && (info->wEffect == 1 || info->wPhotoLift == 1)) {
        // The tint follows the record's own effect kind, so records never share a tint.
        signed char tint[3] = {0, 0, 0};
        // An effect kind of 6 or more leaves the tint at zero.
        TintOffsets(info->wEffectKind, tint);
        const DWORD layout = form == Input::Lines ? VAYO3_LINE_BY_LINE : VAYO3_INTERLEAVED;
        const DWORD step = form == Input::Rgb4 ? 4 : 3;
        // Both ends are the same buffer, so the effect works in place. A negative result skips
        // conversion, while 0 still converts.
        if (Vayo3Effect(layout, layout, in, in, step, step, info, tint) < 0)
            return 1;
    }
    Convert(in, out, form, info);
    return 1;
}

}  // namespace
}  // namespace vayo3

extern "C" {

LONG Vayo3Execution(BYTE* rgb, WORD* work, PCMMINFO info) { return vayo3::Execute(rgb, work, vayo3::Input::Rgb3, info); }
LONG Vayo3Exec32(BYTE* rgbx, WORD* work, PCMMINFO info) { return vayo3::Execute(rgbx, work, vayo3::Input::Rgb4, info); }
LONG Vayo3ExecSen(BYTE* lines, WORD* work, PCMMINFO info) { return vayo3::Execute(lines, work, vayo3::Input::Lines, info); }

LONG Vayo3Halftone(WORD* work, BYTE* planes, PCMMINFO info)
{
    using namespace vayo3;
    if (!info || !planes)
        return 1;
    const DWORD count = PlaneCount(info);
    // Only the low byte names the layout. Interleaved example: width 100 and four planes make 13 x
    // 4 = 52 bytes a line before padding.
    const DWORD outLayout = info->dwLayout & 0xFF;
    // An interleaved band pads each line of all planes once, not each plane line.
    if (outLayout == VAYO3_INTERLEAVED)
        std::memset(planes, 0, PadLine((size_t(info->wWidth) + 7) / 8 * count, info->wOutAlign) * info->wLines);
    else
        ClearAlignBuffer(planes, info->wWidth, info->wLines, count, info->wOutAlign);
    // 0 is the ordered dither. 2 pairs planes with Vayo3NedCM only when there is more than one
    // plane. Other values leave the band cleared.
    switch (info->wHalftone) {
    case 0:
        Vayo3Dither(VAYO3_LINE_BY_LINE, outLayout, work, planes, info, count, static_cast<const WORD*>(info->pDither),
                    kVayo3DitherWidth, kVayo3DitherRows, kVayo3DitherMatrices, ColorFlag);
        break;
    case 1:
    case 2:
        ((info->wHalftone == 2 && count > 1) ? Vayo3NedCM : Vayo3Ned)(VAYO3_LINE_BY_LINE, outLayout, work, planes, info,
                                                                      count, static_cast<const LONG*>(info->pErrTbl),
                                                                      static_cast<LONG*>(info->pErrLine), ColorFlag);
        break;
    default:
        break;
    }
    return 1;
}

}  // extern "C"
