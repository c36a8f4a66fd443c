// Pixel translation and bit shifts of source rows.
#include <cstring>

#include "render/image_vector/image.h"

namespace {

// A 5-5-5 pixel as 0x00BBGGRR, for 16-bit sources that come without a translation.
ULONG Color555(ULONG v)
{
    // Widens 5 bits to 8 by repeating the top bits below: 0x1F becomes 0xF8 | 0x07 = 0xFF, 0x10
    // becomes 0x80 | 0x04 = 0x84.
    auto channel = [](ULONG field) { return (field << 3) | (field >> 2); };
    // The field at bits 10 to 14 lands in the low byte and the field at bits 0 to 4 in bits 16 to
    // 23.
    return channel((v >> 10) & 0x1F) | (channel((v >> 5) & 0x1F) << 8) | (channel(v & 0x1F) << 16);
}

void PutColor(BYTE* dst, ULONG c)
{
    // Writes the low byte first, in the order of the ULONG's bytes.
    dst[0] = BYTE(c);
    dst[1] = BYTE(c >> 8);
    dst[2] = BYTE(c >> 16);
}

}  // namespace

LONG OutputBits(LONG sourceBits)
{
    // Indexed depths keep their bits; 16, 24 and 32-bit sources are fetched as 24-bit colour; any
    // other depth gives 0.
    switch (sourceBits) {
    case 1:
    case 4:
    case 8: return sourceBits;
    case 16:
    case 24:
    case 32: return 24;
    default: return 0;
    }
}

DWORD CheckXlateObj(XLATEOBJ* xlate, LONG sourceBits)
{
    // Indexed sources, or no translation, return no flags.
    if (!xlate || sourceBits < 16)
        return 0;
    if (sourceBits == 24 || sourceBits == 32) {
        // Sends each channel mask alone through the translation to learn how it maps channels.
        const ULONG r = XLATEOBJ_iXlate(xlate, 0xFF), g = XLATEOBJ_iXlate(xlate, 0xFF00),
                    b = XLATEOBJ_iXlate(xlate, 0xFF0000), a = XLATEOBJ_iXlate(xlate, 0xFF000000);
        // An identity mapping needs no per-pixel call: nothing for 24 bits, and for 32 bits only
        // dropping the fourth byte.
        if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && a == 0)
            return sourceBits == 24 ? DWORD(0) : DWORD(FETCH_32TO24);
        // A mapping that trades the red and blue masks is marked for byte swapping.
        if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0)
            return FETCH_XLATE | FETCH_SWAPRB;
    }
    return FETCH_XLATE;
}

void XlateColor(const BYTE* src, BYTE* dst, XLATEOBJ* xlate, DWORD flags, LONG sourceBits, DWORD count)
{
    // Bytes per source pixel: 2, 3 or 4.
    const size_t step = size_t(sourceBits) / 8;
    for (DWORD i = 0; i < count; ++i, src += step, dst += 3) {
        if (sourceBits == 16) {
            const ULONG v = ULONG(src[0]) | ULONG(src[1]) << 8;
            PutColor(dst, xlate ? XLATEOBJ_iXlate(xlate, v) : Color555(v));
        } else if (flags & FETCH_SWAPRB) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        } else if (flags & FETCH_32TO24) {
            std::memcpy(dst, src, 3);
        } else {
            ULONG v = ULONG(src[0]) | ULONG(src[1]) << 8 | ULONG(src[2]) << 16;
            if (sourceBits == 32)
                v |= ULONG(src[3]) << 24;
            PutColor(dst, xlate ? XLATEOBJ_iXlate(xlate, v) : v);
        }
    }
}

void ShiftLeft(const BYTE* src, BYTE* dst, DWORD bits, DWORD shift)
{
    const DWORD bytes = (bits + 7) / 8;
    if (shift == 0) {
        std::memcpy(dst, src, bytes);
        return;
    }
    // The last source byte that holds one of the bits.
    const DWORD last = (shift + bits - 1) / 8;
    for (DWORD k = 0; k < bytes; ++k) {
        const BYTE next = k + 1 <= last ? src[k + 1] : 0;
        dst[k] = BYTE(src[k] << shift | next >> (8 - shift));
    }
}

DWORD SourceFetchFlags(XLATEOBJ* xlate, LONG sourceBits, LONG rotation, LONG bitOffset)
{
    // Starts from what the translation needs, then adds depth, rotation and bit-offset flags.
    DWORD flags = CheckXlateObj(xlate, sourceBits);
    if (sourceBits == 16)
        flags |= FETCH_XLATE;
    else if (sourceBits == 32 && !(flags & (FETCH_XLATE | FETCH_SWAPRB)))
        flags |= FETCH_32TO24;
    if (rotation == 90 || rotation == 270)
        flags |= FETCH_ROTATED;
    else if (rotation == 180)
        flags |= FETCH_FLIPPED;
    if (bitOffset)
        flags |= FETCH_BITOFFSET;
    return flags;
}
