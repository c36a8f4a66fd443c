// The engine's text output: glyph bitmaps painted with the foreground brush, the opaque
// box and the extra (underline, strike-out) rectangles.
#include <algorithm>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

// A glyph's bitmap and the surface position of its top-left pixel.
struct PlacedGlyph {
    POINTL at;
    const GLYPHBITS* bits;
};

// Glyph positions are taken from pgp when the string object gives them, and otherwise gathered
// through enumeration batches. Glyphs without bits are asked from the font one by one, and glyphs
// of zero size are dropped.
std::vector<PlacedGlyph> GlyphsOf(STROBJ* str, FONTOBJ* fo)
{
    std::vector<GLYPHPOS> all;
    if (str->pgp) {
        all.assign(str->pgp, str->pgp + str->cGlyphs);
    } else {
        STROBJ_vEnumStart(str);
        ULONG n = 0;
        GLYPHPOS* gp = nullptr;
        BOOL more;
        do {
            more = STROBJ_bEnum(str, &n, &gp);
            // A batch can come back without an array, and then it adds nothing.
            if (gp)
                all.insert(all.end(), gp, gp + n);
        } while (more);
    }
    std::vector<PlacedGlyph> out;
    for (GLYPHPOS& gp : all) {
        const GLYPHBITS* gb = gp.pgdf ? gp.pgdf->pgb : nullptr;
        if (!gb) {
            PVOID data = nullptr;
            if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &gp.hg, &data) == 1)
                gb = static_cast<GLYPHDATA*>(data)->gdf.pgb;
        }
        if (gb && gb->sizlBitmap.cx > 0 && gb->sizlBitmap.cy > 0)
            out.push_back({POINTL{gp.ptl.x + gb->ptlOrigin.x, gp.ptl.y + gb->ptlOrigin.y}, gb});
    }
    return out;
}

// The dots of one glyph inside `r`, in runs along its rows.
void PaintGlyph(SURFOBJ* so, const PlacedGlyph& g, const RECTL& r, ULONG value)
{
    // Rows are padded to whole bytes, so a glyph 10 dots wide uses 2 bytes per row.
    const LONG w = g.bits->sizlBitmap.cx, h = g.bits->sizlBitmap.cy, rowBytes = (w + 7) / 8;
    // The clip rectangle is turned into glyph coordinates and limited to the glyph's own size. An
    // empty result draws nothing.
    const LONG x0 = std::max(r.left - g.at.x, LONG(0)), x1 = std::min(r.right - g.at.x, w);
    const LONG y0 = std::max(r.top - g.at.y, LONG(0)), y1 = std::min(r.bottom - g.at.y, h);
    for (LONG y = y0; y < y1; ++y) {
        const BYTE* row = g.bits->aj + size_t(y) * size_t(rowBytes);
        auto dot = [row](LONG x) { return (row[x / 8] >> (7 - x % 8)) & 1; };
        for (LONG x = x0; x < x1; ++x) {
            if (!dot(x))
                continue;
            LONG end = x + 1;
            while (end < x1 && dot(end))
                ++end;
            FillSpan(so, g.at.y + y, g.at.x + x, g.at.x + end, value);
            // end is either a blank dot or x1, so the loop's increment safely steps past it.
            x = end;
        }
    }
}

// Glyph dots are painted with the foreground brush and the low byte of mix. An empty list or
// glyphs that miss the surface succeed without drawing. The call fails only when the brush gives
// neither a pattern nor a solid colour.
BOOL PaintGlyphs(SURFOBJ* so, const std::vector<PlacedGlyph>& glyphs, CLIPOBJ* clip, BRUSHOBJ* fore,
                 POINTL* origin, MIX mix)
{
    if (glyphs.empty())
        return TRUE;
    PatternSource pat;
    if (!PatternOfBrush(fore, origin, &pat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // bounds starts as an empty box at the first glyph and grows to hold every glyph's bitmap.
    RECTL bounds{glyphs[0].at.x, glyphs[0].at.y, glyphs[0].at.x, glyphs[0].at.y};
    for (const PlacedGlyph& g : glyphs) {
        bounds.left = std::min(bounds.left, g.at.x);
        bounds.top = std::min(bounds.top, g.at.y);
        bounds.right = std::max(bounds.right, g.at.x + g.bits->sizlBitmap.cx);
        bounds.bottom = std::max(bounds.bottom, g.at.y + g.bits->sizlBitmap.cy);
    }
    Coverage cov;
    if (!IntersectRect(bounds, SurfaceRect(so), &cov.box))
        return TRUE;
    const ULONG rop3 = Rop2ToRop3(mix & 0xFF);
    if (!pat.brush && rop3 == 0xF0) {
        // One colour copied: each glyph's runs of dots are filled where they lie, the same
        // pixels a mask of the whole run would give, without a mask of the run's box.
        const ULONG value = pat.solid & PixelMask(so);
        for (const RECTL& r : ClipRects(clip, cov.box, so->sizlBitmap))
            for (const PlacedGlyph& g : glyphs)
                PaintGlyph(so, g, r, value);
        return TRUE;
    }
    // With any other brush or rop, a mask of the whole box is built: one byte per pixel, stride
    // equal to the width and no margin. Dots become 255, which is what PaintCoverage treats as
    // covered.
    cov.paint = cov.box;
    cov.stride = cov.box.right - cov.box.left;
    cov.a.assign(size_t(cov.stride) * size_t(cov.box.bottom - cov.box.top), 0);
    for (const PlacedGlyph& g : glyphs) {
        const LONG w = g.bits->sizlBitmap.cx, h = g.bits->sizlBitmap.cy, rowBytes = (w + 7) / 8;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                LONG px = g.at.x + x, py = g.at.y + y;
                if (px < cov.box.left || py < cov.box.top || px >= cov.box.right || py >= cov.box.bottom)
                    continue;
                if ((g.bits->aj[size_t(y) * size_t(rowBytes) + size_t(x / 8)] >> (7 - x % 8)) & 1)
                    cov.a[size_t(py - cov.box.top) * size_t(cov.stride) + size_t(px - cov.box.left)] = 255;
            }
    }
    // Text has a single mix, so the same rop serves as both the foreground and background rop.
    PaintCoverage(so, cov, clip, pat, rop3, rop3);
    return TRUE;
}

}  // namespace
}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

BOOL EngTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* fo, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix)
{
    // Only the error value of the Guarded wrapper is given here, FALSE.
    return Guarded(FALSE, [&]() -> BOOL {
        if (!so || !str) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // On a surface that is not an engine bitmap, nothing is drawn. The call is recorded with
        // its bounds, mix, colour, clip kind and glyph count, and success is reported.
        if (!IsEngineBitmap(so)) {
            hxt::test::EngDrawCall call;
            call.function = "EngTextOut";
            call.bounds = str->rclBkGround;
            call.mix = mix;
            call.color = fore ? fore->iSolidColor : 0xFFFFFFFF;
            call.clip = clip ? clip->iDComplexity : DC_TRIVIAL;
            call.count = str->cGlyphs;
            RecordCall(call);
            return TRUE;
        }
        BOOL ok = TRUE;
        // The opaque box is drawn first with the background brush and rop4 0xF0F0 (pattern copy),
        // so the glyphs land on top of it.
        if (opaque && !EngBitBlt(so, nullptr, nullptr, clip, nullptr, opaque, nullptr, nullptr, back, origin, 0xF0F0))
            ok = FALSE;
        // A failed step does not stop the steps after it. ok reports whether any step failed.
        if (!PaintGlyphs(so, GlyphsOf(str, fo), clip, fore, origin, mix))
            ok = FALSE;
        const ULONG rop3 = Rop2ToRop3(mix & 0xFF);
        // extra is a list ended by an all-zero rectangle. Each rectangle is filled with the
        // foreground brush, and the rop3 is put in both bytes, so 0xF0 becomes 0xF0F0.
        for (RECTL* r = extra; r && (r->left || r->top || r->right || r->bottom); ++r)
            if (!EngBitBlt(so, nullptr, nullptr, clip, nullptr, r, nullptr, nullptr, fore, origin, rop3 * 0x101))
                ok = FALSE;
        return ok;
    });
}

}  // extern "C"
