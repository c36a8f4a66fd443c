// Table codings, masking products and the selection of stored tables.
#include <algorithm>
#include <cstdint>

#include "color/core/core.h"

namespace vayo3 {

const char* TableType(int kind, bool sixInks)
{
    switch (kind) {
    case kGammaKind: return "VAYO3GAMMA";
    case kInputKind: return "VAYO3CURVE";
    case kMaskKind: return "VAYO3MASK";
    case kUcaBgKind: return sixInks ? "VAYO3UCABG6" : "VAYO3UCABG4";
    case kInkKind: return "VAYO3INK";
    case kToneKind: return "VAYO3TRC";
    case kDitherKind: return "VAYO3DITHER";
    default: return "";
    }
}

// Out-of-range sets fall back to 0, and any nonzero code counts as diffusion: an ink table with
// code 0 and set 2 resolves to 143 + 5 + 2 = 150.
WORD TableId(int kind, int code, int set, bool sixInks)
{
    static const WORD kGamma[4] = {104, 102, 103, 101};
    static const WORD kInput[5] = {108, 112, 110, 106, 163};
    if (set < 0 || set > 4)
        set = 0;
    const bool diffusion = code != 0;
    switch (kind) {
    // Out-of-range codes fall back to the first entry.
    case kGammaKind: return kGamma[code >= 0 && code < 4 ? code : 0];
    case kInputKind: return kInput[code >= 0 && code < 5 ? code : 0];
    case kMaskKind: return WORD((code == 0 ? 124 : 114) + 2 * set);
    case kUcaBgKind: return WORD((sixInks ? 165 : 133) + (diffusion ? 0 : 5) + set);
    case kInkKind: return WORD(143 + (diffusion ? 0 : 5) + set);
    case kToneKind: return WORD(153 + (diffusion ? 0 : 5) + set);
    case kDitherKind: return 164;
    default: return 0;
    }
}

}  // namespace vayo3

extern "C" {

// Each table takes entries / 2 bytes; entry 0 is 0 and entry i adds the high nibble of byte i / 2
// when i is odd, the low one when even.
LONG Vayo3TblUnpack4Bit(const BYTE* packed, WORD* out, DWORD entries, DWORD tables)
{
    if (!packed || !out)
        return 0;
    for (DWORD t = 0; t < tables; ++t, packed += entries / 2, out += entries) {
        // A table of no entries ends the loop.
        if (entries == 0)
            break;
        int v = 0;
        out[0] = 0;
        for (DWORD i = 1; i < entries; ++i) {
            BYTE b = packed[i / 2];
            int nibble = (i & 1) ? (b >> 4) : (b & 15);
            // Nibbles 8 to 15 stand for -8 to -1: nibbles 3 then 15 give entries 3 and 2.
            v += nibble >= 8 ? nibble - 16 : nibble;
            out[i] = WORD(v);
        }
    }
    return 1;
}

LONG Vayo3TblUnpack8Bit(const BYTE* packed, WORD* out, DWORD entries, DWORD tables)
{
    if (!packed || !out)
        return 0;
    for (DWORD t = 0; t < tables; ++t, packed += entries, out += entries) {
        if (entries == 0)
            break;
        int v = 0;
        out[0] = 0;
        for (DWORD i = 1; i < entries; ++i) {
            // Byte i is the signed step to entry i; byte 0 is read by no entry.
            v += int8_t(packed[i]);
            out[i] = WORD(v);
        }
    }
    return 1;
}

// Fills 28 product tables of 4096 entries (4 rows of 7 terms); term 2 is taken through curve when
// one is given.
LONG Vayo3MaskInit(const LONG* coefficients, SHORT* products, const WORD* curve)
{
    if (!coefficients || !products)
        return 0;
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 7; ++k) {
            const int64_t c = coefficients[r * 7 + k];
            SHORT* row = products + (r * 7 + k) * 4096;
            for (int v = 0; v < 4096; ++v) {
                // Wide products: coefficients are any 32-bit value; positive entries stop at 4095,
                // negative ones at the entry's range.
                int64_t p = c * ((curve && k == 2) ? curve[v] : v);
                // Products of 2^24 or more become 4095; below that, p >> 12 is at most 4095: c =
                // 4096 and v = 4095 give 4095.
                int64_t e = p >= (int64_t(1) << 24) ? 4095 : std::max<int64_t>(p >> 12, INT16_MIN);
                row[v] = SHORT(e);
            }
        }
    }
    return 1;
}

}  // extern "C"
