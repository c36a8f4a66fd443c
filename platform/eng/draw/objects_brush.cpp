// Brush objects: solid colours and patterns, the engine's own pattern and the driver's lazy
// realization.
#include "draw_engine.h"

namespace hxt::eng {
namespace {

// The registry is created on first use and never deleted, so it stays valid even while static
// objects are being destroyed.
Live<Brush>& Brushes()
{
    static auto* live = new Live<Brush>;
    return *live;
}

// C++ % keeps the sign of v, so a negative remainder is moved into range. For example, Wrap(-3, 8)
// gives 5. n must be positive.
LONG Wrap(LONG v, LONG n)
{
    LONG m = v % n;
    return m < 0 ? m + n : m;
}

// Rows of the standard 8 x 8 hatches, most significant bit leftmost.
const BYTE kHatches[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

}  // namespace

Brush* BrushOf(BRUSHOBJ* bo) { return Brushes().Find(bo); }

// A pattern brush repeats every w by h pixels, counted from origin, so the pattern lines up with
// the origin and not with the surface corner.
ULONG PatternSource::At(LONG x, LONG y) const
{
    if (!brush)
        return solid;
    return brush->px[size_t(Wrap(y - origin.y, brush->h)) * size_t(brush->w) + size_t(Wrap(x - origin.x, brush->w))];
}

bool PatternSource::Foreground(LONG x, LONG y) const
{
    // When the pattern has no background, every pixel counts as foreground, so the foreground rop
    // applies everywhere.
    if (!HasBackground())
        return true;
    return brush->fg[size_t(Wrap(y - origin.y, brush->h)) * size_t(brush->w) + size_t(Wrap(x - origin.x, brush->w))] != 0;
}

// A registered brush with a non-empty pattern comes first. Otherwise the brush's solid colour is
// used. The value 0xFFFFFFFF means there is no solid colour, so false is returned.
bool PatternOfBrush(BRUSHOBJ* bo, POINTL* origin, PatternSource* out)
{
    *out = PatternSource{};
    if (!bo)
        return false;
    if (origin)
        out->origin = *origin;
    Brush* b = BrushOf(bo);
    if (b && b->w > 0 && b->h > 0) {
        out->brush = b;
        return true;
    }
    if (bo->iSolidColor == 0xFFFFFFFF)
        return false;
    out->solid = bo->iSolidColor;
    return true;
}

BRUSHOBJ* MakeSolidBrush(ULONG color)
{
    auto* b = new Brush;
    b->bo.iSolidColor = color;
    Brushes().Add(&b->bo, b);
    return &b->bo;
}

BRUSHOBJ* MakePatternBrush(SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch, SURFOBJ* target,
                           PFN_DrvRealizeBrush realize)
{
    if (!IsEngineBitmap(pattern)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new Brush;
    // 0xFFFFFFFF marks the brush as having no solid colour, so PatternOfBrush and
    // BRUSHOBJ_ulGetBrushColor report it as a pattern.
    b->bo.iSolidColor = 0xFFFFFFFF;
    b->pattern = pattern;
    b->xlate = xlate;
    b->hatch = hatch;
    b->target = target;
    b->realize = realize;
    b->w = pattern->sizlBitmap.cx;
    b->h = pattern->sizlBitmap.cy;
    b->px.resize(size_t(b->w) * size_t(b->h));
    // The raw 0/1 pattern bits are kept as foreground flags only for a hatch index with a 1 bpp
    // pattern. Other patterns keep only their translated colours in px.
    const bool hatched = hatch < HS_DDI_MAX && pattern->iBitmapFormat == BMF_1BPP;
    if (hatched)
        b->fg.resize(b->px.size());
    const Translator translate(xlate);
    for (LONG y = 0; y < b->h; ++y)
        for (LONG x = 0; x < b->w; ++x) {
            const size_t i = size_t(y) * size_t(b->w) + size_t(x);
            const ULONG v = ReadPixel(pattern, x, y);
            b->px[i] = translate(v);
            if (hatched)
                b->fg[i] = BYTE(v);
        }
    Brushes().Add(&b->bo, b);
    return &b->bo;
}

// Returns an 8 by 8, 1 bpp, top-down surface holding one standard hatch, or null for an
// out-of-range index or when the bitmap cannot be made or locked. The caller owns the returned
// surface.
HSURF MakeHatchSurface(ULONG hatch)
{
    if (hatch >= HS_DDI_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HBITMAP bm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* so = bm ? EngLockSurface(reinterpret_cast<HSURF>(bm)) : nullptr;
    if (!so)
        return nullptr;
    for (int y = 0; y < 8; ++y)
        static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = kHatches[hatch][y];
    EngUnlockSurface(so);
    return reinterpret_cast<HSURF>(bm);
}

// Blocks handed out by BRUSHOBJ_pvAllocRbrush are freed together with the brush. A brush that is
// not registered is ignored.
void FreeBrush(BRUSHOBJ* bo)
{
    Brush* b = Brushes().Remove(bo);
    if (!b)
        return;
    for (void* block : b->blocks)
        EngFreeMem(block);
    delete b;
}

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* bo, ULONG size)
{
    Brush* b = BrushOf(bo);
    if (!b || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The memory is zeroed and recorded in blocks, so FreeBrush releases it.
    void* block = EngAllocMem(FL_ZERO_MEMORY, size, 0x62747868);  // 'hxtb'
    if (block)
        b->blocks.push_back(block);
    return block;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* bo)
{
    if (!bo)
        return nullptr;
    if (bo->pvRbrush)
        return bo->pvRbrush;
    Brush* b = BrushOf(bo);
    // Realization is tried at most once per brush. After a failure, later calls return null at
    // once and do not call the driver again.
    if (!b || !b->realize || !b->pattern || b->realizeTried)
        return nullptr;
    b->realizeTried = true;
    if (!b->realize(bo, b->target, b->pattern, nullptr, b->xlate, b->hatch)) {
        bo->pvRbrush = nullptr;
        return nullptr;
    }
    // If the driver allocated through BRUSHOBJ_pvAllocRbrush but did not set pvRbrush, its most
    // recent block becomes the realized brush.
    if (!bo->pvRbrush && !b->blocks.empty())
        bo->pvRbrush = b->blocks.back();
    return bo->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* bo) { return bo ? bo->iSolidColor : 0xFFFFFFFF; }

}  // extern "C"
