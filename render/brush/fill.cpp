// HXL_brush: the fill state for a solid, hatch, mask or pattern brush.
#include <algorithm>
#include <cstring>

#include "render/brush/brush.h"
#include "render/hxl/hxl.h"
#include "render/numbers.h"

namespace {

// Source pixels used per side of a pattern, and device dots per source pixel.
constexpr DWORD kPatternCells = 8;
// Each source pixel becomes a 4 x 4 block of dots, so an 8 x 8 pattern is sent as a 32 x 32 fill.
constexpr DWORD kDotsPerCell = 4;

// Maps the engine's hatch index to the HXL hatch code. kTurnedHatch is then applied to that code,
// not to the engine index, on pages turned by 90 or 270.
constexpr DWORD kHatchCode[HS_DDI_MAX] = {0, 1, 3, 2, 4, 5};
constexpr DWORD kTurnedHatch[HS_DDI_MAX] = {1, 0, 3, 2, 4, 5};

struct Rgb {
    BYTE r, g, b;
};

// Colours are 0x00BBGGRR, with red in the low byte: 0x0000FF unpacks to (255, 0, 0).
Rgb FromIndex(ULONG c) { return Rgb{BYTE(c), BYTE(c >> 8), BYTE(c >> 16)}; }

const BYTE* Bits(const RBRUSH* rb) { return reinterpret_cast<const BYTE*>(rb + 1); }

// A palette entry; an index beyond the palette is black, as the engine translates it.
Rgb Entry(const RBRUSH* rb, ULONG index)
{
    if (index >= rb->paletteCount)
        return Rgb{0, 0, 0};
    const auto* pal = reinterpret_cast<const BYTE*>(rb) + rb->paletteOffset;
    DWORD v;
    // Read through memcpy, so the palette offset needs no particular alignment.
    std::memcpy(&v, pal + size_t(index) * sizeof v, sizeof v);
    return FromIndex(v);
}

// Rows are padded to 32 bits. A width of 3 at 4 bits is 12 bits, so (12 + 31) / 32 * 4 = 4 bytes.
size_t RowBytes(const RBRUSH* rb) { return (size_t(rb->width) * size_t(FormatBits(rb->format)) + 31) / 32 * 4; }

const BYTE* MemoryRow(const RBRUSH* rb, DWORD row) { return Bits(rb) + size_t(row) * RowBytes(rb); }

bool TopDown(const RBRUSH* rb) { return (rb->flags & BMF_TOPDOWN) != 0; }

Rgb PixelColor(const RBRUSH* rb, const BYTE* row, DWORD x)
{
    switch (rb->format) {
    // In a 4-bit row the even pixel is the high nibble: byte 0xF1 gives index 15 at x = 0 and
    // index 1 at x = 1.
    case BMF_4BPP: return Entry(rb, (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    case BMF_8BPP: return Entry(rb, row[x]);
    // The default case covers BMF_24BPP, whose realized bytes are read as red, green, blue.
    default: return Rgb{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
}

// Brings any origin, negative ones included, into 0 .. size - 1. For origin -3 and size 8: -3 % 8
// = -3, then (8 - 3) % 8 = 5.
DWORD Phase(LONG origin, DWORD size) { return DWORD((LONG(size) + origin % LONG(size)) % LONG(size)); }

BOOL SetBack(PDEV* pdev, bool transparent, const Rgb& back)
{
    if (transparent)
        return HXL_setbackcolormode(pdev, 1, nullptr);
    // An opaque background turns the mode off and then sets the back colour; the colour is cached
    // like the current colour.
    return HXL_setbackcolormode(pdev, 0, nullptr) && HXL_bkcolor(pdev, back.r, back.g, back.b);
}

BOOL ColorPattern(PDEV* pdev, const RBRUSH* rb, DWORD px, DWORD py)
{
    const DWORD w = std::min(rb->width, kPatternCells), h = std::min(rb->height, kPatternCells);
    const size_t rowOut = size_t(kDotsPerCell) * w * 3;
    // Three bytes per dot, 4 * w dots per row and 4 * h rows. An 8 x 8 pattern needs 32 * 3 * 32 =
    // 3072 bytes.
    auto* buf = static_cast<BYTE*>(EngAllocMem(0, ULONG(rowOut * kDotsPerCell * h), kMemTag));
    if (!buf)
        return FALSE;  // the old fill would stand in for this one
    // Memory rows from the first (top-down) or the last (bottom-up) on, shifted by the phase
    // and wrapped at the rows used.
    for (DWORD k = 0; k < h; ++k) {
        // For a bottom-up 8 x 8 pattern with py = 2, k = 0 takes r = 7 and reads memory row (2 +
        // 7) % 8 = 1. The rows sent are 1 0 7 6 5 4 3 2.
        const DWORD r = TopDown(rb) ? k : rb->height - 1 - k;
        const BYTE* src = MemoryRow(rb, (py + r) % h);
        BYTE* out = buf + size_t(k) * kDotsPerCell * rowOut;
        for (DWORD x = 0; x < w; ++x) {
            // Columns wrap at the full pattern width; rows wrap at the rows used.
            const Rgb c = PixelColor(rb, src, (px + x) % rb->width);
            for (DWORD d = 0; d < kDotsPerCell; ++d) {
                BYTE* p = out + (size_t(x) * kDotsPerCell + d) * 3;
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        }
        // Only the first dot row of each cell is built; the other three rows are copies of it.
        for (DWORD d = 1; d < kDotsPerCell; ++d)
            std::memcpy(out + d * rowOut, out, rowOut);
    }
    // Width and height in dots, then 8 bits per component and 3 components.
    const BOOL ok = HXL_setfillpattern(pdev, LONG(kDotsPerCell * w), LONG(kDotsPerCell * h), 8, 3, buf) &&
                    HXL_setfillstyle(pdev, kFillPattern);
    EngFreeMem(buf);
    return ok;
}

BOOL MaskPattern(PDEV* pdev, const RBRUSH* rb, DWORD px, DWORD py, const Rgb& fore, const Rgb& back,
                 bool transparent)
{
    const DWORD w = std::min(rb->width, kPatternCells), h = std::min(rb->height, kPatternCells);
    const DWORD outW = kDotsPerCell * w, outH = kDotsPerCell * h;
    // One bit per dot, rows padded to whole bytes: 32 dots give 4 bytes. The buffer holds the 32 x
    // 32 maximum, 128 bytes.
    const size_t rowOut = (outW + 7) / 8;
    BYTE mask[kDotsPerCell * kPatternCells * kDotsPerCell * kPatternCells / 8] = {};
    // Output rows run downwards for a top-down pattern and upwards otherwise; row k reads
    // memory row k / 4 + py, wrapped at the pattern's height.
    for (DWORD i = 0; i < outH; ++i) {
        // For a bottom-up pattern, output row i = 0 is k = 31 and reads memory row (31 / 4 + py) %
        // height. With py = 2 and height 8 that is row 1.
        const DWORD k = TopDown(rb) ? i : outH - 1 - i;
        const BYTE* src = MemoryRow(rb, (k / kDotsPerCell + py) % rb->height);
        BYTE* out = mask + size_t(i) * rowOut;
        for (DWORD j = 0; j < outW; ++j) {
            const DWORD col = (px + j / kDotsPerCell) % rb->width;
            // Source bits are read most significant first. Each set bit lights four dots in each
            // of four rows.
            if (src[col / 8] & (0x80 >> (col % 8)))
                out[j / 8] |= BYTE(0x80 >> (j % 8));
        }
    }
    return HXL_textcolor(pdev, fore.r, fore.g, fore.b) && SetBack(pdev, transparent, back) &&
           HXL_setfillmask(pdev, LONG(outW), LONG(outH), mask) && HXL_setfillstyle(pdev, kFillMask);
}

}  // namespace

BOOL HXL_brush(PDEV* pdev, BRUSHOBJ* brush, const POINTL* origin, ROP4 rop4, BOOL swap)
{
    // Returns FALSE for a missing brush or a failed device, before anything is written.
    if (!brush || (pdev->flags & PDEVF_FAILED))
        return FALSE;
    if (brush->iSolidColor != 0xFFFFFFFF) {
        const Rgb c = FromIndex(brush->iSolidColor);
        return HXL_textcolor(pdev, c.r, c.g, c.b) && HXL_setfillstyle(pdev, kFillSolid);
    }
    const auto* rb = static_cast<const RBRUSH*>(BRUSHOBJ_pvGetRbrush(brush));
    if (!rb)
        return FALSE;
    // The background is transparent when the background ROP3 in bits 8..15 is 0xAA, the code that
    // keeps the destination.
    const bool transparent = ((rop4 >> 8) & 0xFF) == 0xAA;
    // Entry 0 is the background and entry 1 the line colour of a hatch. The solid case below takes
    // entry 1 before any swap.
    Rgb e0 = Entry(rb, 0), e1 = Entry(rb, 1);
    const Rgb solid = e1;
    if (swap)
        std::swap(e0, e1);
    if (rb->hatch < HS_DDI_MAX) {
        DWORD code = kHatchCode[rb->hatch];
        if (pdev->rotation == 90 || pdev->rotation == 270)
            code = kTurnedHatch[code];
        return HXL_textcolor(pdev, e1.r, e1.g, e1.b) && SetBack(pdev, transparent, e0) &&
               HXL_sethatchpattern(pdev, code) && HXL_setfillstyle(pdev, kFillHatch);
    }
    // Index HS_DDI_MAX paints the whole area in entry 1; swap does not affect it.
    if (rb->hatch == HS_DDI_MAX)
        return HXL_textcolor(pdev, solid.r, solid.g, solid.b) && HXL_setfillstyle(pdev, kFillSolid);
    // A pattern with no pixels is refused; the phase below would divide by zero.
    if (rb->width == 0 || rb->height == 0)
        return FALSE;
    const POINTL o = origin ? *origin : POINTL{0, 0};
    const DWORD px = Phase(o.x, rb->width), py = Phase(o.y, rb->height);
    // A 1-bit pattern paints set bits in entry 0 and clear bits in entry 1, the reverse of the
    // hatch order above.
    if (rb->format == BMF_1BPP)
        return MaskPattern(pdev, rb, px, py, e0, e1, transparent);
    return ColorPattern(pdev, rb, px, py);
}
