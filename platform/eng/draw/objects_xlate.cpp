// Palettes and colour translation objects.
#include <algorithm>
#include <atomic>

#include "draw_engine.h"
#include "engine.h"

namespace hxt::eng {
namespace {

struct Xlate {
    XLATEOBJ xo{};
    PaletteDesc src, dst;
    std::vector<ULONG> table;
};

Live<Xlate>& Xlates()
{
    static auto* live = new Live<Xlate>;
    return *live;
}

// Exchanges the low and high bytes and drops bits above 23, e.g. 0x00112233 becomes 0x00332211;
// applying it twice gives back the low 24 bits.
ULONG SwapRB(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Counts trailing zero bits, which is the shift of a field mask, e.g. 0x7C00 gives 10; a zero mask
// gives 0.
int LowBit(ULONG mask)
{
    int n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// A colour channel (0..255) to and from its bit field.
ULONG FromField(ULONG value, ULONG mask)
{
    if (!mask)
        return 0;
    int shift = LowBit(mask);
    ULONG max = mask >> shift;
    // Rounds to the nearest 0..255 value: with mask 0x7C00 (max 31) a field of 16 gives
    // (16*255+15)/31 = 132, and a full field of 31 gives 255.
    return (((value & mask) >> shift) * 255 + max / 2) / max;
}

ULONG ToField(ULONG channel, ULONG mask)
{
    if (!mask)
        return 0;
    int shift = LowBit(mask);
    ULONG max = mask >> shift;
    // Inverse of FromField with rounding: channel 132 under mask 0x7C00 gives (132*31+127)/255 =
    // 16, shifted back to bit 10, so the value round-trips.
    return ((channel * max + 127) / 255) << shift;
}

// Indexed palettes must match entry for entry and bitfield palettes on all three masks; for any
// other mode, an equal mode is enough.
bool SamePalette(const PaletteDesc& a, const PaletteDesc& b)
{
    if (a.mode != b.mode)
        return false;
    if (a.mode == PAL_INDEXED)
        return a.colors == b.colors;
    if (a.mode == PAL_BITFIELDS)
        return a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2];
    return true;
}

}  // namespace

PaletteDesc IndexedPalette(std::vector<ULONG> colors)
{
    PaletteDesc p;
    p.mode = PAL_INDEXED;
    p.colors = std::move(colors);
    return p;
}

PaletteDesc RgbPalette() { return PaletteDesc{}; }

PaletteDesc BgrPalette()
{
    PaletteDesc p;
    p.mode = PAL_BGR;
    return p;
}

PaletteDesc Bitfields555()
{
    PaletteDesc p;
    p.mode = PAL_BITFIELDS;
    return p;
}

PaletteDesc PaletteOf(HPALETTE palette)
{
    PaletteDesc p;
    ULONG mode = 0;
    std::vector<ULONG> colors;
    // An unknown handle leaves the default PaletteDesc rather than reporting a failure.
    if (PaletteColors(palette, &mode, &colors)) {
        p.mode = mode;
        p.colors = std::move(colors);
    }
    return p;
}

ULONG ColorOfIndex(const PaletteDesc& p, ULONG index)
{
    switch (p.mode) {
    // An index past the end of the entries maps to black (0).
    case PAL_INDEXED: return index < p.colors.size() ? p.colors[index] & 0xFFFFFF : 0;
    case PAL_BGR: return SwapRB(index & 0xFFFFFF);
    case PAL_BITFIELDS:
        // masks[0] feeds the low byte, masks[1] the middle byte and masks[2] the high byte of the
        // colour.
        return FromField(index, p.masks[0]) | (FromField(index, p.masks[1]) << 8) | (FromField(index, p.masks[2]) << 16);
    default: return index & 0xFFFFFF;
    }
}

ULONG IndexOfColor(const PaletteDesc& p, ULONG color)
{
    color &= 0xFFFFFF;
    switch (p.mode) {
    case PAL_INDEXED: {
        // Nearest entry by squared distance; the strict < keeps the earliest of equal matches, and
        // an empty palette yields index 0.
        ULONG best = 0;
        long bestDist = -1;
        for (size_t i = 0; i < p.colors.size(); ++i) {
            ULONG c = p.colors[i];
            long dr = long(c & 0xFF) - long(color & 0xFF);
            long dg = long((c >> 8) & 0xFF) - long((color >> 8) & 0xFF);
            long db = long((c >> 16) & 0xFF) - long((color >> 16) & 0xFF);
            long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = ULONG(i);
            }
        }
        return best;
    }
    // SwapRB is its own inverse, so the same call serves both directions.
    case PAL_BGR: return SwapRB(color);
    case PAL_BITFIELDS:
        return ToField(color & 0xFF, p.masks[0]) | ToField((color >> 8) & 0xFF, p.masks[1]) |
               ToField((color >> 16) & 0xFF, p.masks[2]);
    default: return color;
    }
}

// Indexed sources get a precomputed table; equal palettes are marked trivial; any other pair keeps
// flXlate at zero and is translated per pixel through the registry. The record is owned by the
// registry until FreeXlate.
XLATEOBJ* MakeXlate(const PaletteDesc& source, const PaletteDesc& target)
{
    auto* x = new Xlate;
    x->src = source;
    x->dst = target;
    XLATEOBJ& xo = x->xo;
    static std::atomic<ULONG> uniq{0};
    xo.iUniq = ++uniq;
    xo.iSrcType = USHORT(source.mode);
    xo.iDstType = USHORT(target.mode);
    if (source.mode == PAL_INDEXED) {
        for (ULONG c : source.colors)
            x->table.push_back(IndexOfColor(target, c));
        xo.flXlate = XO_TABLE;
        xo.cEntries = ULONG(x->table.size());
        // An empty table leaves pulXlate null, so Translate returns 0 for every index.
        xo.pulXlate = x->table.empty() ? nullptr : x->table.data();
    } else if (SamePalette(source, target)) {
        xo.flXlate = XO_TRIVIAL;
    }
    if (target.mode == PAL_INDEXED && target.colors.size() == 2)
        xo.flXlate |= XO_TO_MONO;
    // Registered last, so Find only ever sees a fully built record.
    Xlates().Add(&x->xo, x);
    return &x->xo;
}

// Deleting the record also frees its table, so any pulXlate pointer taken from it is no longer
// valid.
void FreeXlate(XLATEOBJ* xo) { delete Xlates().Remove(xo); }

Translator::Translator(XLATEOBJ* xo) : xo_(xo)
{
    if (!xo || (xo->flXlate & XO_TRIVIAL))
        return;
    if (xo->flXlate & XO_TABLE) {
        kind_ = xo->pulXlate ? Kind::Table : Kind::General;
        if (kind_ == Kind::Table)
            return;
    }
    Xlate* x = Xlates().Find(xo);
    if (!x)
        return;
    const ULONG a = x->src.mode, b = x->dst.mode;
    // RGB and BGR differ only in channel order, so a byte swap is enough.
    if ((a == PAL_BGR && b == PAL_RGB) || (a == PAL_RGB && b == PAL_BGR)) {
        kind_ = Kind::Swap;
        return;
    }
    kind_ = Kind::General;
    // These point into the registered record, so they are only valid until FreeXlate.
    src_ = &x->src;
    dst_ = &x->dst;
}

ULONG Translate(XLATEOBJ* xo, ULONG index)
{
    if (!xo || (xo->flXlate & XO_TRIVIAL))
        return index;
    if (xo->flXlate & XO_TABLE)
        return xo->pulXlate && index < xo->cEntries ? xo->pulXlate[index] : 0;
    Xlate* x = Xlates().Find(xo);
    // A non-table object that the registry does not know passes the index through; otherwise the
    // index is turned into a colour and then into a target index.
    return x ? IndexOfColor(x->dst, ColorOfIndex(x->src, index)) : index;
}

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

ULONG XLATEOBJ_iXlate(XLATEOBJ* xo, ULONG color) { return Translate(xo, color); }

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* xo, ULONG which, ULONG count, ULONG* palette)
{
    Xlate* x = Xlates().Find(xo);
    if (!x || (which != XO_SRCPALETTE && which != XO_DESTPALETTE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PaletteDesc& p = which == XO_SRCPALETTE ? x->src : x->dst;
    // Only indexed palettes have entries to copy, so other modes return 0 without setting an
    // error.
    if (p.mode != PAL_INDEXED)
        return 0;
    // A null buffer asks for the size: the full entry count comes back.
    if (!palette)
        return ULONG(p.colors.size());
    // Copies at most count entries, e.g. a 16-entry palette with count 4 copies and returns 4.
    ULONG n = std::min<ULONG>(count, ULONG(p.colors.size()));
    for (ULONG i = 0; i < n; ++i)
        palette[i] = p.colors[i];
    return n;
}

}  // extern "C"
