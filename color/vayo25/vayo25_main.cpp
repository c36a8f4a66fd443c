// vayo25, the eight-bit edition: its tables are resources of the image and the record points
// straight into them; nothing is allocated.
#include "color/vayo25/edition.h"
#include "vayo25_tables.h"
#include "win/module.h"

namespace {

// The image holding this code.
HMODULE Module()
{
    static const char anchor = 0;
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &anchor, &m);
    return m;
}

constexpr DWORD kTrcBytes = 6 * 256, kInkBytes = 4 * 256, kDitherBytes = 2 * 16 * 2432;

// A table of the image, null when missing or shorter than its kind.
BYTE* Table(const char* type, WORD id, DWORD need)
{
    HMODULE m = Module();
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), type);
    if (!r || SizeofResource(m, r) < need)
        return nullptr;
    return static_cast<BYTE*>(LockResource(LoadResource(m, r)));
}

void ClearTables(PCMMINFO info)
{
    info->pGamma = nullptr;
    info->pMask = nullptr;
    info->pUCABG = nullptr;
    info->pInk = nullptr;
    info->pTRC = nullptr;
}

}  // namespace

extern "C" {

LONG Vayo25Init(PCMMINFO info)
{
    static const WORD kTrcId[kVayo25TableSets] = {110, 112, 113, 114, 115};
    static const WORD kInkId[kVayo25TableSets] = {117, 118, 119, 120, 121};
    if (!info)
        return 0;
    ClearTables(info);
    info->pDither = nullptr;
    // The conversion indexes its tables by these settings: refuse what has no table.
    const WORD set = info->wTableSet;
    if (set >= kVayo25TableSets)
        return 0;
    if (info->wMono == 1 ? info->wMonoTRC >= kVayo25MonoCurves
                         : info->dwColors != kVayo25FourInks && info->dwColors != kVayo25SixInks)
        return 0;
    BYTE* trc = Table("VAYO25TRC", kTrcId[set], kTrcBytes);
    BYTE* ink = info->dwColors == kVayo25SixInks ? Table("VAYO25INK", kInkId[set], kInkBytes) : nullptr;
    BYTE* dither = Table("VAYO25DITHER", 102, kDitherBytes);
    if (!trc || !dither || (info->dwColors == kVayo25SixInks && !ink))
        return 0;
    info->pInk = reinterpret_cast<WORD*>(ink);
    info->pTRC = reinterpret_cast<WORD*>(trc);
    info->pDither = dither;
    return 1;
}

LONG Vayo25Close(PCMMINFO info)
{
    if (info)
        ClearTables(info);
    return 1;
}

extern const HXT_ORDINAL hxt_ordinal_table[] = {
    {1, "Vayo25Init"},
    {3, "Vayo25Halftone"},
    {4, "Vayo25Close"},
    {11, "Vayo25ExecSen"},
    {0, nullptr},
};

}  // extern "C"
