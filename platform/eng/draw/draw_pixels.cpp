// Pixel access on engine bitmaps and the raster-operation core.
#include <cstring>

#include "draw_engine.h"

namespace hxt::eng {

// A surface counts as an engine bitmap only if it is a bitmap with scan-line memory, a pixel
// format that BitsPerPixel knows and a positive width and height. The pixel helpers below are only
// meant for such surfaces.
bool IsEngineBitmap(const SURFOBJ* so)
{
    return so && so->iType == STYPE_BITMAP && so->pvScan0 && BitsPerPixel(so->iBitmapFormat) != 0 &&
           so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0;
}

RECTL SurfaceRect(const SURFOBJ* so) { return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}; }

// The mask keeps the low bits that one pixel holds, so a 4 bpp surface gives 0xF. Rop and colour
// results are ANDed with it before they are written.
ULONG PixelMask(const SURFOBJ* so)
{
    ULONG bpp = BitsPerPixel(so->iBitmapFormat);
    // The 32 bpp case is handled apart because shifting a 32-bit 1u left by 32 is undefined in
    // C++.
    return bpp >= 32 ? 0xFFFFFFFF : (1u << bpp) - 1;
}

namespace {

BYTE* Row(const SURFOBJ* so, LONG y)
{
    // The multiply is done in ptrdiff_t so that a negative lDelta (rows stored bottom-up) moves
    // backwards and a large y times the pitch cannot overflow LONG.
    return static_cast<BYTE*>(so->pvScan0) + ptrdiff_t(y) * ptrdiff_t(so->lDelta);
}

}  // namespace

// No bounds are checked here, so x and y must lie inside the bitmap. Multi-byte pixels are put
// together least significant byte first, and formats not listed read as 0.
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y)
{
    const BYTE* r = Row(so, y);
    switch (so->iBitmapFormat) {
    // The most significant bit is the leftmost pixel. For x = 10 this reads byte 1, shifted right
    // by 7 - 2 = 5.
    case BMF_1BPP: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    // An even x is the high nibble and an odd x is the low nibble.
    case BMF_4BPP: return (x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4;
    case BMF_8BPP: return r[x];
    case BMF_16BPP: return ULONG(r[2 * x]) | (ULONG(r[2 * x + 1]) << 8);
    case BMF_24BPP: {
        const BYTE* p = r + 3 * size_t(x);
        return ULONG(p[0]) | (ULONG(p[1]) << 8) | (ULONG(p[2]) << 16);
    }
    case BMF_32BPP: {
        const BYTE* p = r + 4 * size_t(x);
        return ULONG(p[0]) | (ULONG(p[1]) << 8) | (ULONG(p[2]) << 16) | (ULONG(p[3]) << 24);
    }
    default: return 0;
    }
}

// Pixels are stored in the same bit and byte order that ReadPixel reads. Bits of v above the pixel
// width are dropped, and unknown formats are left untouched.
void WritePixel(SURFOBJ* so, LONG x, LONG y, ULONG v)
{
    BYTE* r = Row(so, y);
    switch (so->iBitmapFormat) {
    case BMF_1BPP: {
        BYTE bit = BYTE(0x80 >> (x & 7));
        r[x >> 3] = (v & 1) ? BYTE(r[x >> 3] | bit) : BYTE(r[x >> 3] & ~bit);
        break;
    }
    case BMF_4BPP:
        r[x >> 1] = (x & 1) ? BYTE((r[x >> 1] & 0xF0) | (v & 0x0F)) : BYTE((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case BMF_8BPP: r[x] = BYTE(v); break;
    case BMF_16BPP:
        r[2 * x] = BYTE(v);
        r[2 * x + 1] = BYTE(v >> 8);
        break;
    case BMF_24BPP: {
        BYTE* p = r + 3 * size_t(x);
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
        p[2] = BYTE(v >> 16);
        break;
    }
    case BMF_32BPP: {
        BYTE* p = r + 4 * size_t(x);
        p[0] = BYTE(v);
        p[1] = BYTE(v >> 8);
        p[2] = BYTE(v >> 16);
        p[3] = BYTE(v >> 24);
        break;
    }
    default: break;
    }
}

// The span is half-open, [x0, x1). For example, x0 = 3 and x1 = 7 write pixels 3 to 6, and an
// empty or reversed span writes nothing.
void FillSpan(SURFOBJ* so, LONG y, LONG x0, LONG x1, ULONG v)
{
    if (x0 >= x1)
        return;
    BYTE* r = Row(so, y);
    switch (so->iBitmapFormat) {
    case BMF_8BPP: std::memset(r + x0, int(v & 0xFF), size_t(x1 - x0)); return;
    case BMF_24BPP: {
        const BYTE b0 = BYTE(v), b1 = BYTE(v >> 8), b2 = BYTE(v >> 16);
        // A value whose three bytes are equal, such as 0x00FFFFFF, is the same byte repeated, so a
        // single memset fills the whole run.
        if (b0 == b1 && b1 == b2) {
            std::memset(r + 3 * size_t(x0), b0, 3 * size_t(x1 - x0));
            return;
        }
        for (BYTE *p = r + 3 * size_t(x0), *end = r + 3 * size_t(x1); p < end; p += 3)
            p[0] = b0, p[1] = b1, p[2] = b2;
        return;
    }
    // Formats without a fast path fall back to one WritePixel per pixel.
    default:
        for (LONG x = x0; x < x1; ++x)
            WritePixel(so, x, y, v);
    }
}

// Each of the 8 bits of the low byte gives the result for one mix of pattern, source and
// destination bits. Common codes return at once, and all others go through the general sum of
// terms below.
ULONG Rop3(ULONG rop, ULONG p, ULONG s, ULONG d)
{
    switch (rop & 0xFF) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFF;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    default: break;
    }
    ULONG out = 0;
    // Bit i selects the term where p is bit 2 of i, s is bit 1 and d is bit 0. For 0xCC the set
    // bits are 2, 3, 6 and 7, and their terms OR together to s, which matches the fast case.
    for (ULONG i = 0; i < 8; ++i) {
        if (!((rop >> i) & 1))
            continue;
        out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return out;
}

ULONG Rop2ToRop3(ULONG rop2)
{
    static const ULONG table[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                    0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    // Only the low 4 bits of the mix index the table, so any value from 0 to 15 selects an entry.
    return table[rop2 & 15];
}

// The source matters only if some result bit with s = 1 differs from the bit with s = 0 and the
// same p and d. For 0xF0, both sides are 0x30, so the source is not used. For 0xCC, the sides are
// 0x33 and 0x00, so it is.
bool RopUsesSource(ULONG rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }

// The pattern is tested the same way: the high nibble holds the p = 1 results and the low nibble
// the p = 0 results. For 0xAA both nibbles are 0xA, so the pattern is not used.
bool RopUsesPattern(ULONG rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

}  // namespace hxt::eng
