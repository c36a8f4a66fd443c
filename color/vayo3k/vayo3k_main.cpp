// vayo3k, the kernel build: compiled-in tables (table sets 0..2), non-cached kernel memory,
// and only the main calls exported.
#include "color/core/core.h"
#include "vayo3_tables.h"

using namespace vayo3tbl;

namespace {

struct Sized {
    const BYTE* data;
    DWORD size;
};

template <size_t N>
Sized S(const BYTE (&t)[N])
{
    return {t, DWORD(N)};
}

// The compiled-in table that the selection rules name; kind 0 gamma, 1 input curve,
// 2 masking, 3 UCA/BG, 4 ink split, 5 tone curves, 6 thresholds. Table sets beyond 2 use
// the set-0 tables; codes beyond their row the row's first table.
Sized GetStaticTable(int code, int set, int kind, bool six)
{
    if (set < 0 || set > 2)
        set = 0;
    const bool diffusion = code != 0;
    switch (kind) {
    case 0: {
        const Sized t[4] = {S(Gamma10_Table), S(Gamma14_Table), S(Gamma18_Table), S(Gamma22_Table)};
        return t[code >= 0 && code < 4 ? code : 0];
    }
    case 1: {
        const Sized t[5] = {S(CG_Table), S(Video_Table), S(Scanner_Table), S(DC_Table), S(None_Table)};
        return t[code >= 0 && code < 5 ? code : 0];
    }
    case 2: {
        const Sized photo[3] = {S(MASK_PC), S(MASK_PG), S(MASK_PM)}, graphics[3] = {S(MASK_GC), S(MASK_GG), S(MASK_GM)};
        return code == 0 ? photo[set] : graphics[set];
    }
    case 3: {
        const Sized e4[3] = {S(UCABG_EC4), S(UCABG_EG4), S(UCABG_EM4)}, d4[3] = {S(UCABG_DC4), S(UCABG_DG4), S(UCABG_DM4)};
        const Sized e6[3] = {S(UCABG_EC6), S(UCABG_EG6), S(UCABG_EM6)}, d6[3] = {S(UCABG_DC6), S(UCABG_DG6), S(UCABG_DM6)};
        return six ? (diffusion ? e6 : d6)[set] : (diffusion ? e4 : d4)[set];
    }
    case 4: {
        const Sized e[3] = {S(INK_EC), S(INK_EG), S(INK_EM)}, d[3] = {S(INK_DC), S(INK_DG), S(INK_DM)};
        return (diffusion ? e : d)[set];
    }
    case 5: {
        const Sized e[3] = {S(TRC_EC), S(TRC_EG), S(TRC_EM)}, d[3] = {S(TRC_DC), S(TRC_DG), S(TRC_DM)};
        return (diffusion ? e : d)[set];
    }
    case 6: return S(Dither_Table);
    default: return {nullptr, 0};
    }
}

const BYTE* StaticTable(int kind, int code, int set, bool six, DWORD* size)
{
    Sized t = GetStaticTable(code, set, kind, six);
    *size = t.size;
    return t.data;
}

void* NonCachedBlock(size_t bytes) { return MmAllocateNonCachedMemory(bytes); }
bool ReleaseNonCachedBlock(void* block, size_t bytes)
{
    MmFreeNonCachedMemory(block, bytes);
    return true;
}

const vayo3::Backend kKernelBackend = {StaticTable, NonCachedBlock, ReleaseNonCachedBlock, false};

}  // namespace

extern "C" {

LONG DriverEntry(void*, void*) { return 0; }

LONG Vayo3Init(PCMMINFO info) { return vayo3::Init(info, kKernelBackend); }

LONG Vayo3Close(PCMMINFO info)
{
    vayo3::Close(info, kKernelBackend);
    return 1;
}

}  // extern "C"
