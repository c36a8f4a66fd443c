// The recorder's state cache: comments and EMF state records of pens, brushes, draw modes,
// fonts and clip regions, each written only when it changed.
#include "overlay/ovlform/recordstate.h"

#include <cstring>

#include "overlay/container/formcomment.h"
#include "overlay/raster/formraster.h"
#include "win/kernel.h"

namespace {

// Covers style, length, width, the reserved word, colour and the first 8 bytes of the rest.
constexpr DWORD kPenCompared = 18;
constexpr LONG kMaxPattern = 256;  // a pattern brush's record holds 200 bytes of pattern

// Works on a local copy, so comparisons and comments use one snapshot of the caller's record.
PEN16 PenOf(const PEN16* pen)
{
    PEN16 p{};
    if (pen)
        std::memcpy(&p, pen, sizeof p);
    return p;
}

bool SamePen(const PEN16& a, const PEN16& b) { return std::memcmp(&a, &b, kPenCompared) == 0; }

// The brush's fixed fields and as much of its pattern as its length word covers.
BRUSH16 BrushOf(const BRUSH16* brush)
{
    BRUSH16 b{};
    if (!brush)
        return b;
    // The 20 fixed bytes are always copied. Pattern bytes follow only as far as the length word
    // reaches.
    std::memcpy(&b, brush, offsetof(BRUSH16, pattern));
    // Length 52 copies 32 pattern bytes, and length 300 is capped at 200. The rest stays zero so
    // that comparisons are stable.
    if (b.length > offsetof(BRUSH16, pattern))
        std::memcpy(b.pattern, brush->pattern, (b.length < sizeof b ? b.length : sizeof b) - offsetof(BRUSH16, pattern));
    return b;
}

// The length word capped at 220, the size of the record.
DWORD BrushBytes(const BRUSH16& b) { return b.length < sizeof b ? b.length : DWORD(sizeof b); }

bool SameBrush(const BRUSH16& a, const BRUSH16& b)
{
    // The lengths must match. Only the bytes the length covers are then compared.
    return a.length == b.length && std::memcmp(&a, &b, BrushBytes(a)) == 0;
}

DRAWMODE16 DrawModeOf(const DRAWMODE16* drawMode)
{
    DRAWMODE16 d{};
    if (drawMode)
        std::memcpy(&d, drawMode, sizeof d);
    return d;
}

FORMCLIPREGION RegionOf(const RECT16* clip)
{
    FORMCLIPREGION r{};
    // A region with exactly one rectangle. A null clip leaves that rectangle and its bounds all
    // zero.
    r.rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECTL), {}};
    if (clip) {
        RECT16 c;
        std::memcpy(&c, clip, sizeof c);
        r.rect = {c.left, c.top, c.right, c.bottom};
        r.rdh.rcBound = r.rect;
    }
    return r;
}

bool SameRegion(const FORMCLIPREGION& a, const FORMCLIPREGION& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Built from the colour values, not the physical ones, with the text colour first.
FORMDRAWCOLORS ColorsOf(const DRAWMODE16& d) { return {d.textColor, d.bkColor}; }

// A pattern brush: the pattern converted to a DIB, then created and selected.
void SelectPatternBrush(OVLFORM* f, const BRUSH16& b, const DRAWMODE16* drawMode)
{
    LONG w = b.patternWidth, h = b.patternHeight;
    // Patterns that are empty, negative or wider or taller than 256 select nothing. The cache has
    // already been updated by BrushState.
    if (w <= 0 || h <= 0 || w > kMaxPattern || h > kMaxPattern)
        return;
    // Style 4 is treated as monochrome and every other style as 24-bit colour.
    bool mono = b.style == 4;
    DWORD size = mono ? MonoPatternDibSize(w, h) : ColorPatternDibSize(w, h);
    auto* dib = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!dib)
        return;  // the brush is dropped
    // The pattern bytes the length word covers past offset 20. Length 52 gives 32, and a length of
    // 20 or less gives 0.
    DWORD patternBytes = BrushBytes(b) > offsetof(BRUSH16, pattern) ? BrushBytes(b) - offsetof(BRUSH16, pattern) : 0;
    DRAWMODE16 d = DrawModeOf(drawMode);
    FORMDRAWCOLORS colors = ColorsOf(d);
    // The monochrome pattern takes its colours from the draw mode only when one is given. A brush
    // is selected only if the conversion succeeds.
    if (mono && MonoPatternToDib(w, h, b.pattern, patternBytes, drawMode ? &colors : nullptr, dib, size))
        EmrSelectMonoBrush(&f->emf, dib, size);
    else if (!mono && ColorPatternToDib(w, h, b.pattern, patternBytes, dib, size))
        EmrSelectPatternBrush(&f->emf, dib, size);
    GlobalFree(dib);
}

}  // namespace

OVLFORM* RecordingForm(HFORM h)
{
    OVLFORM* f = AsForm(h);
    // Forms that were opened rather than created, and handles that are not forms, give NULL.
    return f && f->core.created ? f : nullptr;
}

void PenComment(OVLFORM* f, const PEN16* pen)
{
    PEN16 p = PenOf(pen);
    if (SamePen(p, f->cache.pen))
        return;
    static const BYTE kNone[3] = {};
    // The comment carries the pen's length word worth of bytes, at most 22. A null pen writes 3
    // zero bytes under the NO_PEN code.
    if (pen)
        EmrFormComment(&f->emf, FORMCOMMENT_PEN, &p, p.length < sizeof p ? p.length : DWORD(sizeof p));
    else
        EmrFormComment(&f->emf, FORMCOMMENT_NO_PEN, kNone, sizeof kNone);
}

void BrushComment(OVLFORM* f, const BRUSH16* brush)
{
    BRUSH16 b = BrushOf(brush);
    if (SameBrush(b, f->cache.brush))
        return;
    static const BYTE kNone[3] = {};
    if (brush)
        EmrFormComment(&f->emf, FORMCOMMENT_BRUSH, &b, BrushBytes(b));
    else
        EmrFormComment(&f->emf, FORMCOMMENT_NO_BRUSH, kNone, sizeof kNone);
}

void DrawModeComment(OVLFORM* f, const DRAWMODE16* drawMode)
{
    DRAWMODE16 d = DrawModeOf(drawMode);
    // All 42 bytes are compared.
    if (std::memcmp(&d, &f->cache.drawMode, sizeof d) != 0)
        EmrFormComment(&f->emf, FORMCOMMENT_DRAWMODE, &d, sizeof d);
}

void FontComment(OVLFORM* f, const void* font)
{
    BYTE bytes[kFont16Size] = {};
    if (font)
        std::memcpy(bytes, font, sizeof bytes);
    if (std::memcmp(bytes, f->cache.font, sizeof bytes) == 0)
        return;
    // Unlike the other comments, this one updates the cache, because no state record follows for
    // fonts.
    std::memcpy(f->cache.font, bytes, sizeof bytes);
    EmrFormComment(&f->emf, FORMCOMMENT_FONT, bytes, sizeof bytes);
}

void PenState(OVLFORM* f, const PEN16* pen)
{
    PEN16 p = PenOf(pen);
    if (SamePen(p, f->cache.pen))
        return;
    f->cache.pen = p;
    if (!pen)
        EmrSelectStock(&f->emf, ENHMETA_STOCK_OBJECT | NULL_PEN);
    else
        EmrSelectPen(&f->emf, p.style, p.width, p.color);
}

void BrushState(OVLFORM* f, const BRUSH16* brush, const DRAWMODE16* drawMode)
{
    BRUSH16 b = BrushOf(brush);
    if (SameBrush(b, f->cache.brush))
        return;
    f->cache.brush = b;
    if (!brush) {
        EmrSelectStock(&f->emf, ENHMETA_STOCK_OBJECT | NULL_BRUSH);
        return;
    }
    // Hatched brushes pass their hatch index, and solid brushes pass 0 for it.
    switch (b.style) {
    case BS_SOLID: EmrSelectBrush(&f->emf, BS_SOLID, b.color, 0); break;
    case BS_HOLLOW: EmrSelectStock(&f->emf, ENHMETA_STOCK_OBJECT | NULL_BRUSH); break;
    case BS_HATCHED: EmrSelectBrush(&f->emf, BS_HATCHED, b.color, b.hatch); break;
    case 4:
    case 6: SelectPatternBrush(f, b, drawMode); break;
    default: break;  // other kinds record no brush
    }
}

void DrawModeState(OVLFORM* f, const DRAWMODE16* drawMode)
{
    DRAWMODE16 d = DrawModeOf(drawMode);
    if (std::memcmp(&d, &f->cache.drawMode, sizeof d) == 0)
        return;
    f->cache.drawMode = d;
    // A null draw mode is cached as zeros but writes no records.
    if (!drawMode)
        return;
    // Any background mode other than transparent is recorded as opaque.
    EmrValue(&f->emf, EMR_SETBKMODE, d.bkMode == TRANSPARENT ? TRANSPARENT : OPAQUE);
    // The colour values are used here, not the physical colours.
    EmrValue(&f->emf, EMR_SETTEXTCOLOR, d.textColor);
    EmrValue(&f->emf, EMR_SETBKCOLOR, d.bkColor);
    EmrValue(&f->emf, EMR_SETROP2, DWORD(d.rop2));
}

void ClipState(OVLFORM* f, const RECT16* clip)
{
    FORMCLIPREGION r = RegionOf(clip);
    if (SameRegion(r, f->cache.clip))
        return;
    f->cache.clip = r;
    EmrClip(&f->emf, r);
}

void ClipReset(OVLFORM* f) { ClipState(f, nullptr); }

void RecordPicture(OVLFORM* f, const EMFBLIT& blit, const BYTE* info, const BYTE* bits)
{
    BITMAPINFOHEADER h;
    std::memcpy(&h, info, sizeof h);
    auto* palette = static_cast<FORMPALETTE*>(GlobalAlloc(GPTR, sizeof(FORMPALETTE)));
    if (!palette)
        return;  // no memory to convert: the picture is dropped
    // A size of 0 sends the picture through unreduced.
    DWORD bitsSize = EmfDibBitsSize(h);
    if (bitsSize && CountColors(h, bits, bitsSize, palette)) {
        DWORD cbBmi = ReducedInfoSize(palette->count);
        DWORD cbBits = ReducedBitsSize(h, palette->count);
        auto* reduced = static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(cbBmi) + cbBits));
        // If the allocation or ReducePalette fails, no picture record is written.
        if (reduced && ReducePalette(h, bits, bitsSize, *palette, FALSE, reduced, cbBmi, reduced + cbBmi, cbBits))
            EmrStretchDIBits(&f->emf, blit, reduced, reduced + cbBmi);
        if (reduced)
            GlobalFree(reduced);
    } else {
        // The caller's header and bits are recorded as they are.
        EmrStretchDIBits(&f->emf, blit, info, bits);
    }
    GlobalFree(palette);
}

void RecordStart(OVLFORM* f)
{
    // Clears the cache, then gives it the empty clip region so that ClipReset has something to
    // compare against.
    f->cache = {};
    f->cache.clip = RegionOf(nullptr);
    EmrFormComment(&f->emf, FORMCOMMENT_START);
    // The form starts with a black solid pen 1 unit wide and a white solid brush, and later calls
    // are compared against these.
    PEN16 pen{};
    pen.style = PS_SOLID;
    pen.width = 1;
    pen.color = 0x000000;
    PenState(f, &pen);
    BRUSH16 brush{};  // its length word is 0
    brush.style = BS_SOLID;
    brush.color = 0xFFFFFF;
    BrushState(f, &brush, nullptr);
    // Written directly, because ClipState would find the region just cached unchanged and write
    // nothing.
    EmrClip(&f->emf, f->cache.clip);
    EmrFormComment(&f->emf, FORMCOMMENT_END);
}
