// DrvRealizeBrush: the driver's copy of a pattern or hatch brush with its palette.
#include <cstring>

#include "render/brush/brush.h"
#include "render/ddi.h"
#include "render/numbers.h"

namespace {

// Largest realization taken; patterns are used 8 x 8 at most, but kept whole.
constexpr uint64_t kMaxRealization = 0x1000000;
// Palettes longer than this are cut to their first 256 entries.
constexpr ULONG kMaxPalette = 256;

// Realized format and its bits per pixel for a pattern surface format; 0 when unsupported.
DWORD RealizedFormat(ULONG format, DWORD* bpp)
{
    // Patterns of 16, 24 and 32 bits are all realized as three bytes per pixel. Formats not listed
    // give 0 and are refused.
    DWORD realized = 0;
    switch (format) {
    case BMF_1BPP:
    case BMF_4BPP:
    case BMF_8BPP: realized = format; break;
    case BMF_16BPP:
    case BMF_24BPP:
    case BMF_32BPP: realized = BMF_24BPP; break;
    default: break;
    }
    *bpp = DWORD(FormatBits(realized));
    return realized;
}

ULONG PixelAt(const BYTE* row, ULONG format, LONG x)
{
    switch (format) {
    // Bytes are assembled low first; the fourth byte of a 32-bit pixel is dropped.
    case BMF_16BPP: return ULONG(row[2 * x]) | ULONG(row[2 * x + 1]) << 8;
    case BMF_24BPP: return ULONG(row[3 * x]) | ULONG(row[3 * x + 1]) << 8 | ULONG(row[3 * x + 2]) << 16;
    default: return ULONG(row[4 * x]) | ULONG(row[4 * x + 1]) << 8 | ULONG(row[4 * x + 2]) << 16;
    }
}

// 16- and 32-bit pixels, and 24-bit ones whose colours need translating, become three
// bytes (red, green, blue of the device colour) in top-down rows.
bool NeedsTranslation(ULONG format, const XLATEOBJ* xlate)
{
    if (format == BMF_16BPP || format == BMF_32BPP)
        return true;
    return format == BMF_24BPP && xlate && !(xlate->flXlate & XO_TRIVIAL);
}

// Reads row y at pvScan0 + y * lDelta, so the output starts with the surface's first scan line
// whatever the stride's sign. The caller therefore marks the result top-down.
void TranslateRows(BYTE* out, DWORD rowBytes, const SURFOBJ* pattern, XLATEOBJ* xlate)
{
    const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
    for (LONG y = 0; y < h; ++y) {
        const BYTE* row = static_cast<const BYTE*>(pattern->pvScan0) + ptrdiff_t(y) * pattern->lDelta;
        BYTE* o = out + size_t(y) * rowBytes;
        for (LONG x = 0; x < w; ++x) {
            const ULONG c = XLATEOBJ_iXlate(xlate, PixelAt(row, pattern->iBitmapFormat, x));
            o[3 * x] = BYTE(c);
            o[3 * x + 1] = BYTE(c >> 8);
            o[3 * x + 2] = BYTE(c >> 16);
        }
    }
}

// Rows in their memory order, as many bytes of each as both sides hold.
void CopyRows(BYTE* out, DWORD rowBytes, const SURFOBJ* pattern)
{
    const LONG h = pattern->sizlBitmap.cy;
    const LONG delta = pattern->lDelta;
    // With a negative stride the copy starts at the lowest address. The rows then stay in memory
    // order, and fjBitmap, copied unchanged, tells the reader which way they run.
    const size_t stride = size_t(delta < 0 ? -int64_t(delta) : delta);
    const BYTE* base = static_cast<const BYTE*>(pattern->pvScan0);
    if (delta < 0)
        base -= stride * size_t(h - 1);
    // Copies no more than either side's row length.
    const size_t n = stride < rowBytes ? stride : rowBytes;
    for (LONG y = 0; y < h; ++y)
        std::memcpy(out + size_t(y) * rowBytes, base + size_t(y) * stride, n);
}

}  // namespace

extern "C" BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* trg, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
                                ULONG hatch)
{
    PDEV* pdev = PdevFromSurface(trg);
    if (!pdev)
        return FALSE;
    if (!brush || !pattern || !pattern->pvScan0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD bpp = 0;
    const DWORD format = RealizedFormat(pattern->iBitmapFormat, &bpp);
    const LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
    // Indices below HS_DDI_MAX are hatches; they store no bits, only the palette.
    const bool isPattern = hatch >= HS_DDI_MAX;
    if (!format || (isPattern && (w <= 0 || h <= 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Sizes use 64 bits so that large patterns cannot wrap. A 16 x 16 8-bit pattern has 16-byte
    // rows and 256 bytes of bits.
    const uint64_t rowBytes = isPattern ? (uint64_t(w) * bpp + 31) / 32 * 4 : 0;
    const uint64_t bits = isPattern ? rowBytes * uint64_t(h) : 0;
    const bool table = xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate;
    const ULONG entries = table ? (xlate->cEntries < kMaxPalette ? xlate->cEntries : kMaxPalette) : 0;
    // The record is laid out as header, then bits, then palette entries of one DWORD each.
    const uint64_t size = sizeof(RBRUSH) + bits + uint64_t(entries) * sizeof(DWORD);
    if (size > kMaxRealization) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The memory belongs to the brush; the driver does not free it.
    auto* rb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(brush, ULONG(size)));
    if (!rb)
        return FALSE;
    rb->width = isPattern ? DWORD(w) : 0;
    rb->height = isPattern ? DWORD(h) : 0;
    rb->format = format;
    // The source's bitmap flags are kept. BMF_TOPDOWN is added below only when rows are
    // translated.
    rb->flags = pattern->fjBitmap;
    rb->paletteCount = entries;
    rb->paletteOffset = DWORD(sizeof(RBRUSH) + bits);
    rb->hatch = hatch;
    BYTE* out = reinterpret_cast<BYTE*>(rb + 1);
    if (isPattern) {
        if (NeedsTranslation(pattern->iBitmapFormat, xlate)) {
            TranslateRows(out, DWORD(rowBytes), pattern, xlate);
            rb->flags |= BMF_TOPDOWN;
        } else {
            CopyRows(out, DWORD(rowBytes), pattern);
        }
    }
    // Palette entries are copied as the translation table gives them, 0x00BBGGRR, for Entry to
    // unpack.
    if (entries)
        std::memcpy(reinterpret_cast<BYTE*>(rb) + rb->paletteOffset, xlate->pulXlate, entries * sizeof(DWORD));
    // HXL_brush later fetches this record through BRUSHOBJ_pvGetRbrush.
    brush->pvRbrush = rb;
    return TRUE;
}
