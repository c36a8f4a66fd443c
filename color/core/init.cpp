// Vayo3Init and Vayo3Close: the prepared tables, the halftone buffers and the record's
// normalisation.
#include <algorithm>
#include <array>
#include <cstring>

#include "color/core/core.h"

namespace vayo3 {
namespace {

constexpr size_t kCurveBytes = 4096 * sizeof(WORD);
// 28 rows of 4096 products, the size Close releases.
constexpr size_t kMaskBytes = 4 * 7 * 4096 * sizeof(SHORT);
constexpr size_t kInkBytes = 4 * kCurveBytes;
constexpr size_t kToneBytes = 6 * kCurveBytes;
// Twenty-eight coefficients of four bytes each.
constexpr size_t kMaskStoredBytes = 28 * 4;
static_assert(kMaskBytes == 229376 && kToneBytes == 49152);

// Close must compute the size Init allocated, which holds because Init normalises dwColors to 0 or
// 1 before allocating.
size_t ErrLineBytes(const tagCMMInfo* info) { return size_t(info->dwColors ? 6 : 4) * kVayo3ErrLineLen * sizeof(LONG); }

bool InRange(const WORD* v, size_t n)
{
    return std::all_of(v, v + n, [](WORD x) { return x <= 4095; });
}

// Null when the backend has no such table or the table is shorter than need.
const BYTE* Stored(const Backend& b, int kind, int code, int set, bool six, size_t need)
{
    DWORD size = 0;
    const BYTE* p = b.table(kind, code, set, six, &size);
    return p && size >= need ? p : nullptr;
}

// Unpacks `tables` delta-coded curves of a kind; values outside 0..4095 refuse the table.
bool UnpackStored(const Backend& b, int kind, int code, int set, bool six, DWORD tables, bool fourBit, WORD* out)
{
    // A packed 4-bit curve takes 2048 bytes and an 8-bit one 4096.
    const BYTE* p = Stored(b, kind, code, set, six, tables * (fourBit ? 2048u : 4096u));
    if (!p)
        return false;
    (fourBit ? Vayo3TblUnpack4Bit : Vayo3TblUnpack8Bit)(p, out, 4096, tables);
    return InRange(out, size_t(tables) * 4096);
}

template <class T>
T* Allocate(const Backend& b, size_t bytes)
{
    return static_cast<T*>(b.alloc(bytes));
}

bool SetGammaTable(PCMMINFO info, const Backend& b)
{
    // With ICM, both gamma and input use code 0; with matching 2, only the input drops to 0.
    int gamma = info->wGamma, input = info->wInput;
    if (info->wICM == 1)
        gamma = 0, input = 0;
    else if (info->wMatching == 2)
        input = 0;
    std::array<WORD, 4096> g;
    if (!UnpackStored(b, kGammaKind, gamma, 0, false, 1, true, g.data()))
        return false;
    const BYTE* curve = Stored(b, kInputKind, input, 0, false, kCurveBytes);
    if (!curve)
        return false;
    std::array<WORD, 4096> c;
    // Little-endian 16-bit entries.
    for (int i = 0; i < 4096; ++i)
        c[i] = WORD(curve[2 * i] | curve[2 * i + 1] << 8);
    if (!InRange(c.data(), c.size()))
        return false;
    // Allocated only after both curves pass, so a refused table leaves pGamma null.
    info->pGamma = Allocate<WORD>(b, kCurveBytes);
    if (!info->pGamma)
        return false;
    // The gamma curve indexes the input curve. Its values were checked to lie in 0..4095, so every
    // index falls inside c. Example: g[i] of 2048 takes c[2048].
    for (int i = 0; i < 4096; ++i)
        info->pGamma[i] = c[g[i]];
    return true;
}

bool SetMaskingTable(PCMMINFO info, const Backend& b, int set)
{
    const BYTE* stored = Stored(b, kMaskKind, info->wMatching, set, false, kMaskStoredBytes);
    if (!stored)
        return false;
    LONG coeff[28];
    // Little-endian 32-bit words, assembled unsigned and then stored as LONG.
    for (int i = 0; i < 28; ++i)
        coeff[i] = LONG(uint32_t(stored[4 * i]) | uint32_t(stored[4 * i + 1]) << 8 | uint32_t(stored[4 * i + 2]) << 16 |
                        uint32_t(stored[4 * i + 3]) << 24);
    // Six inks take the same products as four: black is generated from the grey term, so no
    // under-colour curve could give back what a curve on yellow's single term would take.
    info->pMask = Allocate<SHORT>(b, kMaskBytes);
    if (!info->pMask)
        return false;
    Vayo3MaskInit(coeff, info->pMask, nullptr);
    return true;
}

// Allocates and fills one of the unpacked curve blocks.
bool SetUnpackTable(WORD*& field, const Backend& b, int kind, int code, int set, bool six, DWORD tables, bool fourBit)
{
    // The field holds the block before unpacking, so when the table is refused, Close still finds
    // and releases it.
    field = Allocate<WORD>(b, tables * kCurveBytes);
    return field && UnpackStored(b, kind, code, set, six, tables, fourBit, field);
}

bool PrepareTables(PCMMINFO info, const Backend& b)
{
    const int set = info->wTableSet;
    // 0 or 1, passed as the table code, so dither and diffusion records read different curves.
    const int diffusion = info->wHalftone != 0;
    const bool six = info->dwColors != 0;
    if (info->wMono != 1) {
        if (!SetGammaTable(info, b))
            return false;
        // Masking is prepared only without ICM and with matching 0 or 1.
        if (info->wICM != 1 && info->wMatching <= 1 && !SetMaskingTable(info, b, set))
            return false;
        // The matched-input converter uses the UCA/BG curves whatever the matching says.
        if ((info->wMatching != 2 || info->wICM == 1) && !SetUnpackTable(info->pUCABG, b, kUcaBgKind, diffusion, set, six, 4, true))
            return false;
        if (six && !SetUnpackTable(info->pInk, b, kInkKind, diffusion, set, six, 4, false))
            return false;
    }
    // The six tone curves are prepared for every record, mono included.
    return SetUnpackTable(info->pTRC, b, kToneKind, diffusion, set, six, 6, false);
}

bool PrepareHalftone(PCMMINFO info, const Backend& b)
{
    // Dither thresholds go to the process-wide table, and so does the error table, while each
    // diffusion record gets its own error lines. Other halftone values prepare nothing and
    // succeed.
    if (info->wHalftone == 0) {
        const BYTE* t = Stored(b, kDitherKind, 0, 0, false, kVayo3DitherMatrices * kVayo3DitherRows * kVayo3DitherWidth);
        if (!t)
            return false;
        Vayo3DitherInit(t, DitherMaskTbl, kVayo3DitherWidth, kVayo3DitherRows, kVayo3DitherMatrices);
        info->pDither = DitherMaskTbl;
    } else if (info->wHalftone == 1 || info->wHalftone == 2) {
        info->pErrTbl = ErrTbl;
        info->pErrLine = Allocate<LONG>(b, ErrLineBytes(info));
        if (!info->pErrLine)
            return false;
        Vayo3NedInit(ErrTbl, static_cast<LONG*>(info->pErrLine), info->dwColors ? 6 : 4);
    }
    return true;
}

DWORD DefaultDensity(WORD set)
{
    switch (set) {
    case 2:
    case 3: return 3071;
    case 4: return 2866;
    default: return 4095;
    }
}

// Shading stays on only with wShade 1 and a table. In that case any offset past the row length
// becomes 16.
void NormaliseShading(PCMMINFO info)
{
    if (info->wShade != 1) {
        info->pShade = nullptr;
        info->wShadeRowLen = 0;
    }
    if (!info->pShade) {
        info->wShade = 0;
        info->wShadeRowLen = 0;
    }
    if (info->wShade == 1) {
        for (WORD& off : info->wShadeOffset)
            if (off > info->wShadeRowLen)
                off = 16;
    }
}

}  // namespace

bool TintOffsets(WORD kind, signed char out[3])
{
    static const signed char kTint[6][3] = {{30, -30, -30}, {10, -20, 30}, {-20, 0, 30},
                                            {-20, 30, 0},   {20, 20, -30}, {30, 0, -20}};
    // Kinds 6 and above return false and leave out untouched.
    if (kind >= 6)
        return false;
    std::memcpy(out, kTint[kind], 3);
    return true;
}

// dwColors is normalised first, because PrepareTables, PrepareHalftone and ErrLineBytes all read
// it.
LONG Init(PCMMINFO info, const Backend& b)
{
    if (!info)
        return 0;
    // Any ink-set value other than 0 means six inks, so six-ink work always has its tables.
    info->dwColors = (info->dwColors & 0xFF) ? 1 : 0;
    // The pointers are cleared before any allocation, so after a failed Init only the blocks
    // actually allocated are non-null for Close.
    info->pGamma = nullptr;
    info->pMask = nullptr;
    info->pUCABG = nullptr;
    info->pInk = nullptr;
    info->pTRC = nullptr;
    // Photo lift follows matching 0, whatever it held before.
    info->wPhotoLift = info->wMatching == 0 ? 1 : 0;
    if (!PrepareTables(info, b))
        return 0;

    // Mono forces 4095, 0 takes the table set's default, and anything above 4095 is clamped.
    if (info->wMono == 1)
        info->dwMaxDensity = 4095;
    else if (info->dwMaxDensity == 0)
        info->dwMaxDensity = DefaultDensity(info->wTableSet);
    else if (info->dwMaxDensity > 4095)
        info->dwMaxDensity = 4095;

    if (!PrepareHalftone(info, b))
        return 0;
    // Layouts above 2 fall back to 0.
    if (info->dwLayout > 2)
        info->dwLayout = 0;
    NormaliseShading(info);
    if (info->sAdjustAll != 0) {
        // Each adjustment is clamped after the sum: 40 plus 20 gives 50, and -45 plus -20 gives
        // -50.
        for (SHORT& a : info->sAdjust)
            a = SHORT(std::clamp(a + info->sAdjustAll, -50, 50));
    }
    if (info->wEffect == 1)
        TintOffsets(info->wEffectKind, EffectVal);
    return 1;
}

namespace {

// Releases one block of the record and clears its pointer; false when it cannot be released.
template <class T>
bool ReleaseBlock(T*& field, size_t bytes, const Backend& b)
{
    // A null field counts as released.
    if (!field)
        return true;
    // When a release fails and stopAtFailedRelease is off, the pointer is cleared anyway. When it
    // is on, the pointer stays and false stops Close.
    if (!b.release(field, bytes) && b.stopAtFailedRelease)
        return false;
    field = nullptr;
    return true;
}

}  // namespace

// Returns 0 for a null record or for a stopping failure. The && chain ends there, so that block
// and the ones after it keep their pointers.
LONG Close(PCMMINFO info, const Backend& b)
{
    if (!info)
        return 0;
    // Every released pointer is cleared, the error lines too, so a second close or a late
    // halftone finds nothing to use.
    const bool ok = ReleaseBlock(info->pErrLine, ErrLineBytes(info), b) && ReleaseBlock(info->pGamma, kCurveBytes, b) &&
                    ReleaseBlock(info->pMask, kMaskBytes, b) && ReleaseBlock(info->pUCABG, 4 * kCurveBytes, b) &&
                    ReleaseBlock(info->pInk, kInkBytes, b) && ReleaseBlock(info->pTRC, kToneBytes, b);
    return ok ? 1 : 0;
}

}  // namespace vayo3
