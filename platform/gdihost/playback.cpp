// Playback of a page description onto a surface: each operation becomes the DDI objects and
// the call the engine would make, on the driver when the surface hooks it, else (or when the
// driver hands it back) on the engine's own drawing.
#include <algorithm>
#include <memory>

#include "eng_draw_control.h"
#include "engine.h"
#include "win/gdihost.h"

namespace hxt::gdihost {
namespace {

// The iHatch value with which pattern brushes are realized (0 .. 5 are the hatches).
constexpr ULONG kPatternHatch = HS_DDI_MAX + 1;

const COLORADJUSTMENT kDefaultColorAdjustment = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// v - o held within [lo, hi]: far-out page coordinates saturate rather than wrap.
LONG Less(LONG v, LONG o, int64_t lo = INT32_MIN, int64_t hi = INT32_MAX)
{
    // v 2147483000 with origin -1000 gives 2147484000, which clamps to INT32_MAX instead of
    // wrapping negative.
    return LONG(std::clamp<int64_t>(int64_t(v) - o, lo, hi));
}

POINTFIX Fix(POINTL p, POINTL origin)
{
    constexpr int64_t kReach = INT32_MAX / FIX_ONE;  // the farthest point 28.4 fixed point holds
    // With FIX_ONE at 16 the reach is 134217727, so a point at 200000000 becomes 134217727 before
    // LTOFX scales it.
    return POINTFIX{LTOFX(Less(p.x, origin.x, -kReach, kReach)), LTOFX(Less(p.y, origin.y, -kReach, kReach))};
}

RECTL Offset(RECTL r, POINTL origin)
{
    // Moves a page rectangle into the band's target coordinates.
    return RECTL{Less(r.left, origin.x), Less(r.top, origin.y), Less(r.right, origin.x), Less(r.bottom, origin.y)};
}

RECTL Normal(const RECTL& r)
{
    // An inverted rectangle such as {10, 5, 2, 1} becomes {2, 1, 10, 5}.
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// An engine bitmap over a page bitmap's bits (the engine only reads them).
struct SourceSurface {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    explicit SourceSurface(const PageBitmap& b)
    {
        // The bits are wrapped, not copied, so the PageBitmap must outlive this object; bits
        // shorter than stride times height leave so null, which callers treat as failure.
        if (b.width <= 0 || b.height <= 0 || b.bits.size() < size_t(b.stride) * size_t(b.height))
            return;
        HBITMAP bm = EngCreateBitmap(SIZEL{b.width, b.height}, b.stride, b.format, b.topDown ? BMF_TOPDOWN : 0,
                                     const_cast<BYTE*>(b.bits.data()));
        h = reinterpret_cast<HSURF>(bm);
        so = h ? EngLockSurface(h) : nullptr;
    }
    ~SourceSurface()
    {
        // Unlocked before deletion, the reverse of how it was set up.
        if (so)
            EngUnlockSurface(so);
        if (h)
            EngDeleteSurface(h);
    }
    SourceSurface(const SourceSurface&) = delete;
    SourceSurface& operator=(const SourceSurface&) = delete;
};

eng::PaletteDesc PaletteOfBitmap(const PageBitmap& b, COLORREF fore, COLORREF back)
{
    // 16-bit bitmaps are read as 5-5-5 bitfields and 24- and 32-bit ones as BGR; other formats use
    // their own palette when they have one.
    switch (b.format) {
    case BMF_16BPP: return eng::Bitfields555();
    case BMF_24BPP:
    case BMF_32BPP: return eng::BgrPalette();
    default: break;
    }
    if (!b.palette.empty())
        return eng::IndexedPalette(std::vector<ULONG>(b.palette.begin(), b.palette.end()));
    // A one-bit bitmap without a palette maps index 0 to fore and 1 to back.
    if (b.format == BMF_1BPP)
        return eng::IndexedPalette({fore, back});
    // A bitmap without colours: a grey ramp.
    const ULONG n = b.format == BMF_4BPP ? 16 : 256;
    std::vector<ULONG> grey;
    for (ULONG i = 0; i < n; ++i) {
        // In a 4-bit ramp, index 1 gives 1 * 255 / 15 = 17, stored as 0x111111.
        ULONG v = i * 255 / (n - 1);
        grey.push_back(v | (v << 8) | (v << 16));
    }
    return eng::IndexedPalette(grey);
}

struct Xlate {
    XLATEOBJ* xo = nullptr;
    // Owns an engine colour translation from a source palette to the target's, freed together with
    // this object.
    Xlate(const eng::PaletteDesc& from, const eng::PaletteDesc& to) : xo(eng::MakeXlate(from, to)) {}
    ~Xlate() { eng::FreeXlate(xo); }
    Xlate(const Xlate&) = delete;
    Xlate& operator=(const Xlate&) = delete;
};

// A brush with what its pattern needs.
struct Brush {
    // bo may stay null, meaning no brush: this happens for a Null kind and when a hatch or pattern
    // surface could not be made.
    BRUSHOBJ* bo = nullptr;
    HSURF hatch = nullptr;
    std::unique_ptr<SourceSurface> pattern;
    std::unique_ptr<Xlate> xlate;
    POINTL origin{};
    ~Brush()
    {
        // The body frees the brush before the members pattern and xlate are destroyed, so the
        // engine brush never outlives the surface and translation it refers to.
        eng::FreeBrush(bo);
        if (hatch)
            EngDeleteSurface(hatch);
    }
};

struct Player {
    // A Player lives for one PlayPage call: a clip set by a clip operation carries over to the
    // later operations of that call only, so each band starts unclipped.
    SURFOBJ* so = nullptr;
    POINTL origin{};
    Device* device = nullptr;
    eng::PaletteDesc palette;
    FLONG hooks = 0;
    bool clipped = false;
    std::vector<RECTL> clip;  // page coordinates

    PFN Hooked(FLONG hook, ULONG index) const
    {
        // A driver function is used only when the surface hooks that call; with no device or no
        // hook bit, the caller falls back to the engine's own function.
        return device && (hooks & hook) ? DriverFunction(device->driver, index) : nullptr;
    }

    // Maps a COLORREF to an index in the target device's palette, for solid brushes.
    ULONG Index(COLORREF c) const { return eng::IndexOfColor(palette, c); }

    RECTL Target() const { return RECTL{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}; }

    // The clip for a drawing inside bounds (target coordinates); nullptr when nothing of it
    // is visible.
    CLIPOBJ* ClipFor(const RECTL& bounds) const
    {
        std::vector<RECTL> region;
        if (clipped)
            for (const RECTL& r : clip)
                region.push_back(Offset(r, origin));
        else
            region.push_back(Target());
        // The region is either the stored clip moved into this band or the whole target. When the
        // engine clip's bounds miss the drawing's bounds, the clip is freed and nullptr returned,
        // which callers count as drawn; a returned clip is freed by the caller.
        CLIPOBJ* co = eng::MakeClip(region, Target(), bounds);
        RECTL visible{std::max(bounds.left, co->rclBounds.left), std::max(bounds.top, co->rclBounds.top),
                      std::min(bounds.right, co->rclBounds.right), std::min(bounds.bottom, co->rclBounds.bottom)};
        if (visible.left >= visible.right || visible.top >= visible.bottom) {
            eng::FreeClip(co);
            return nullptr;
        }
        return co;
    }

    std::unique_ptr<Brush> MakeBrush(const PageBrush& pb) const
    {
        auto b = std::make_unique<Brush>();
        // The brush origin moves with the band, so a pattern stays aligned with the page across
        // bands.
        b->origin = POINTL{Less(pb.origin.x, origin.x), Less(pb.origin.y, origin.y)};
        auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(device ? DriverFunction(device->driver, INDEX_DrvRealizeBrush) : nullptr);
        switch (pb.kind) {
        case BrushKind::Null: break;
        case BrushKind::Solid: b->bo = eng::MakeSolidBrush(Index(pb.color)); break;
        case BrushKind::Hatch: {
            b->hatch = eng::MakeHatchSurface(pb.hatch);
            SURFOBJ* hs = b->hatch ? EngLockSurface(b->hatch) : nullptr;
            if (!hs)
                break;
            // The monochrome hatch maps index 0 to the background colour and 1 to the foreground.
            b->xlate = std::make_unique<Xlate>(eng::IndexedPalette({pb.back, pb.color}), palette);
            b->bo = eng::MakePatternBrush(hs, b->xlate->xo, pb.hatch, so, realize);
            break;
        }
        case BrushKind::Pattern:
            if (!pb.pattern)
                break;
            b->pattern = std::make_unique<SourceSurface>(*pb.pattern);
            if (!b->pattern->so)
                break;
            b->xlate = std::make_unique<Xlate>(PaletteOfBitmap(*pb.pattern, pb.color, pb.back), palette);
            // kPatternHatch as iHatch marks a bitmap pattern apart from the hatch styles; the
            // driver's DrvRealizeBrush, when exported, is handed along for realization.
            b->bo = eng::MakePatternBrush(b->pattern->so, b->xlate->xo, kPatternHatch, so, realize);
            break;
        }
        return b;
    }

    PATHOBJ* MakePath(const PagePath& path, bool ellipse = false) const
    {
        PATHOBJ* po = EngCreatePath();
        for (size_t i = 0; i < path.steps.size(); ++i) {
            const PathStep& s = path.steps[i];
            switch (s.kind) {
            case PathStep::Move: PATHOBJ_bMoveTo(po, Fix(s.p[0], origin)); break;
            case PathStep::Line: {
                std::vector<POINTFIX> pts{Fix(s.p[0], origin)};
                // Consecutive Line steps become one polyline: Move, Line, Line, Line, Close gives
                // a MoveTo, one PolyLineTo of three points and a CloseFigure.
                while (i + 1 < path.steps.size() && path.steps[i + 1].kind == PathStep::Line)
                    pts.push_back(Fix(path.steps[++i].p[0], origin));
                PATHOBJ_bPolyLineTo(po, pts.data(), ULONG(pts.size()));
                break;
            }
            case PathStep::Bezier: {
                POINTFIX pts[3] = {Fix(s.p[0], origin), Fix(s.p[1], origin), Fix(s.p[2], origin)};
                PATHOBJ_bPolyBezierTo(po, pts, 3);
                break;
            }
            case PathStep::Close: PATHOBJ_bCloseFigure(po); break;
            }
        }
        if (ellipse)
            po->fl |= PO_ELLIPSE;
        // The caller deletes the returned path.
        return po;
    }

    BOOL FillRect(const PageOp& op)
    {
        RECTL rect = Offset(Normal(op.rect), origin);
        CLIPOBJ* co = ClipFor(rect);
        if (!co)
            return TRUE;
        const ULONG rop3 = op.rop3 & 0xFF;
        // A ROP3 reads the pattern only when its high nibble, the results with the pattern bit
        // set, differs from its low nibble. 0xF0 needs the brush, while 0xAA and 0xCC do not and
        // get an empty Brush.
        const bool pattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
        std::unique_ptr<Brush> b = pattern ? MakeBrush(op.brush) : std::make_unique<Brush>();
        const bool transparent = pattern && op.brush.kind == BrushKind::Hatch && op.brush.transparent;
        // The high byte is the background ROP: rop3 0xF0 gives 0xF0F0, or 0xAAF0 for a transparent
        // hatch, which keeps the destination behind the hatch.
        const ROP4 rop4 = transparent ? (0xAA00 | rop3) : (rop3 | (rop3 << 8));
        BOOL ok = FALSE;
        if (auto drv = reinterpret_cast<PFN_DrvBitBlt>(Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)))
            ok = drv(so, nullptr, nullptr, co, nullptr, &rect, nullptr, nullptr, b->bo, &b->origin, rop4);
        else
            ok = EngBitBlt(so, nullptr, nullptr, co, nullptr, &rect, nullptr, nullptr, b->bo, &b->origin, rop4);
        eng::FreeClip(co);
        return ok;
    }

    BOOL Path(const PageOp& op)
    {
        PATHOBJ* po = MakePath(op.path);
        RECTFX fx;
        PATHOBJ_vGetBounds(po, &fx);
        const LONG grow = op.stroke ? op.pen.width / 2 * 10 + 2 : 1;
        // Fixed-point bounds are shifted by 4 to pixels and then grown. A stroke of width 10 grows
        // them by 10 / 2 * 10 + 2 = 52 pixels and a fill by 1, and right and bottom gain 1 more as
        // exclusive edges.
        RECTL bounds{(fx.xLeft >> 4) - grow, (fx.yTop >> 4) - grow, (fx.xRight >> 4) + grow + 1, (fx.yBottom >> 4) + grow + 1};
        CLIPOBJ* co = ClipFor(bounds);
        if (!co) {
            EngDeletePath(po);
            return TRUE;
        }
        std::unique_ptr<Brush> fill = op.fill ? MakeBrush(op.brush) : nullptr;
        const bool transparent = op.fill && op.brush.kind == BrushKind::Hatch && op.brush.transparent;
        // A transparent hatch fill keeps the destination for its background through R2_NOP in the
        // high byte; otherwise op.rop2 serves both.
        const MIX mix = (transparent ? (R2_NOP << 8) : (op.rop2 << 8)) | op.rop2;
        const FLONG options = op.winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
        // The pen becomes a solid brush of its colour, and the transform is identity because the
        // path is already in target coordinates.
        std::unique_ptr<Brush> pen = op.stroke ? MakeBrush(SolidBrush(op.pen.color)) : nullptr;
        std::vector<FLOAT_LONG> style;
        LINEATTRS la = LineOf(op.pen, &style);
        XFORMOBJ* xo = eng::MakeXform(XFORML{1, 0, 0, 1, 0, 0});
        BOOL ok = FALSE;
        if (op.fill && op.stroke) {
            if (auto drv = reinterpret_cast<PFN_DrvStrokeAndFillPath>(Hooked(HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath)))
                ok = drv(so, po, co, xo, pen->bo, &la, fill->bo, &fill->origin, mix, options);
            else
                ok = EngStrokeAndFillPath(so, po, co, xo, pen->bo, &la, fill->bo, &fill->origin, mix, options);
        } else if (op.fill) {
            if (auto drv = reinterpret_cast<PFN_DrvFillPath>(Hooked(HOOK_FILLPATH, INDEX_DrvFillPath)))
                ok = drv(so, po, co, fill->bo, &fill->origin, mix, options);
            else
                ok = EngFillPath(so, po, co, fill->bo, &fill->origin, mix, options);
        } else if (op.stroke) {
            if (auto drv = reinterpret_cast<PFN_DrvStrokePath>(Hooked(HOOK_STROKEPATH, INDEX_DrvStrokePath)))
                ok = drv(so, po, co, xo, pen->bo, &pen->origin, &la, mix);
            else
                ok = EngStrokePath(so, po, co, xo, pen->bo, &pen->origin, &la, mix);
        } else {
            // With neither fill nor stroke nothing is drawn, and the operation counts as done.
            ok = TRUE;
        }
        eng::FreeXform(xo);
        eng::FreeClip(co);
        EngDeletePath(po);
        return ok;
    }

    // style is filled alongside because la.pstyle points into it, so it must outlive every use of
    // the returned attributes.
    static LINEATTRS LineOf(const PagePen& pen, std::vector<FLOAT_LONG>* style)
    {
        LINEATTRS la{};
        const bool geometric = pen.width > 0;
        la.fl = geometric ? LA_GEOMETRIC : 0;
        la.iJoin = pen.join;
        la.iEndCap = pen.cap;
        la.eMiterLimit = pen.miterLimit;
        if (geometric)
            la.elWidth.e = FLOATL(pen.width);
        else
            la.elWidth.l = 1;
        // Dash patterns: geometric ones in multiples of the width, cosmetic ones in pixels.
        const LONG u = geometric ? pen.width : 3;
        // A width-4 Dash pen gives {24, 8} as FLOATL lengths, while a cosmetic Dash gives {18, 6}
        // pixels; Custom dashes are taken as they are.
        std::vector<LONG> dashes;
        switch (pen.style) {
        case PenStyle::Solid: break;
        case PenStyle::Dash: dashes = {6 * u, 2 * u}; break;
        case PenStyle::Dot: dashes = {u, u}; break;
        case PenStyle::DashDot: dashes = {6 * u, 2 * u, u, 2 * u}; break;
        case PenStyle::DashDotDot: dashes = {6 * u, 2 * u, u, 2 * u, u, 2 * u}; break;
        case PenStyle::Custom: dashes = pen.dashes; break;
        }
        for (LONG d : dashes) {
            FLOAT_LONG v{};
            if (geometric)
                v.e = FLOATL(d);
            else
                v.l = d;
            style->push_back(v);
        }
        if (!style->empty()) {
            // With no dashes the line stays unstyled, that is, solid.
            la.fl |= LA_STYLED;
            la.cstyle = ULONG(style->size());
            la.pstyle = style->data();
        }
        return la;
    }

    BOOL Bitmap(const PageOp& op)
    {
        // A missing bitmap, or bits too short to wrap, fails the page.
        if (!op.bitmap)
            return FALSE;
        const PageBitmap& bm = *op.bitmap;
        SourceSurface src(bm);
        if (!src.so)
            return FALSE;
        RECTL srcRect = op.srcRect;
        if (srcRect.left >= srcRect.right || srcRect.top >= srcRect.bottom)
            srcRect = RECTL{0, 0, bm.width, bm.height};
        RECTL dst = Offset(Normal(op.dstRect), origin);
        CLIPOBJ* co = ClipFor(dst);
        if (!co)
            return TRUE;
        // For one-bit bitmaps without a palette, index 0 is black and 1 is white.
        Xlate xlate(PaletteOfBitmap(bm, 0, 0xFFFFFF), palette);
        const bool sameSize = dst.right - dst.left == srcRect.right - srcRect.left &&
                              dst.bottom - dst.top == srcRect.bottom - srcRect.top;
        const ULONG rop3 = op.rop3 & 0xFF;
        std::unique_ptr<SourceSurface> mask = op.mask ? std::make_unique<SourceSurface>(*op.mask) : nullptr;
        // A mask that cannot be wrapped fails the page after the clip is freed.
        if (mask && !mask->so) {
            eng::FreeClip(co);
            return FALSE;
        }
        SURFOBJ* mo = mask ? mask->so : nullptr;
        POINTL mp{0, 0};
        BOOL ok = FALSE;
        // The mask is read from its own top-left corner (mp is 0,0), while the source starts at
        // srcRect's corner.
        if (sameSize && mo) {
            // Where the mask is 0 the page stays: the background ROP3 leaves the destination.
            POINTL sp{srcRect.left, srcRect.top};
            const bool pattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
            std::unique_ptr<Brush> b = pattern ? MakeBrush(op.brush) : std::make_unique<Brush>();
            const ROP4 rop4 = 0xAA00 | rop3;
            if (auto drv = reinterpret_cast<PFN_DrvBitBlt>(Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)))
                ok = drv(so, src.so, mo, co, xlate.xo, &dst, &sp, &mp, b->bo, &b->origin, rop4);
            else
                ok = EngBitBlt(so, src.so, mo, co, xlate.xo, &dst, &sp, &mp, b->bo, &b->origin, rop4);
        } else if (sameSize) {
            POINTL sp{srcRect.left, srcRect.top};
            // A plain copy, ROP3 0xCC, goes through CopyBits; other ROPs go through BitBlt with
            // the same ROP in both bytes.
            if (rop3 == 0xCC) {
                if (auto drv = reinterpret_cast<PFN_DrvCopyBits>(Hooked(HOOK_COPYBITS, INDEX_DrvCopyBits)))
                    ok = drv(so, src.so, co, xlate.xo, &dst, &sp);
                else
                    ok = EngCopyBits(so, src.so, co, xlate.xo, &dst, &sp);
            } else {
                const bool pattern = ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F);
                std::unique_ptr<Brush> b = pattern ? MakeBrush(op.brush) : std::make_unique<Brush>();
                const ROP4 rop4 = rop3 | (rop3 << 8);
                if (auto drv = reinterpret_cast<PFN_DrvBitBlt>(Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)))
                    ok = drv(so, src.so, nullptr, co, xlate.xo, &dst, &sp, nullptr, b->bo, &b->origin, rop4);
                else
                    ok = EngBitBlt(so, src.so, nullptr, co, xlate.xo, &dst, &sp, nullptr, b->bo, &b->origin, rop4);
            }
        } else {
            // A stretch ignores rop3 and the brush, though the mask is still passed when there is
            // one.
            COLORADJUSTMENT ca = kDefaultColorAdjustment;
            POINTL ht{0, 0};
            if (auto drv = reinterpret_cast<PFN_DrvStretchBlt>(Hooked(HOOK_STRETCHBLT, INDEX_DrvStretchBlt)))
                ok = drv(so, src.so, mo, co, xlate.xo, &ca, &ht, &dst, &srcRect, mo ? &mp : nullptr, op.stretchMode);
            else
                ok = EngStretchBlt(so, src.so, mo, co, xlate.xo, &ca, &ht, &dst, &srcRect, mo ? &mp : nullptr,
                                   op.stretchMode);
        }
        eng::FreeClip(co);
        return ok;
    }

    BOOL Text(const PageOp& op)
    {
        // The text origin in band coordinates.
        POINTL at{Less(op.origin.x, origin.x), Less(op.origin.y, origin.y)};
        // The ink of text reaches past its background box (marks above the ascent, marks that
        // do not advance, overhangs): it is looked for within an em of the box each way.
        const LONG reach = std::clamp<LONG>(op.fontSize, 0, 1 << 20);
        // reach is the font size held between 0 and 2^20, so a negative size adds nothing; with
        // size 12, a box {100, 50, 200, 70} is looked at as {88, 38, 212, 82}.
        auto inked = [reach](RECTL b) {
            return RECTL{Less(b.left, reach), Less(b.top, reach), Less(b.right, -reach), Less(b.bottom, -reach)};
        };
        // Text whose ink misses this band is left before a font object is made for it.
        RECTL bounds;
        // When TextBounds cannot measure the text, it is drawn in full without the early skip.
        if (eng::TextBounds(op.fontName, op.fontSize, op.angle, op.bold, op.italic, op.text, at, op.advances, &bounds,
                            op.glyphIndices)) {
            bounds = inked(bounds);
            const RECTL t = Target();
            if (std::max(bounds.left, t.left) >= std::min(bounds.right, t.right) ||
                std::max(bounds.top, t.top) >= std::min(bounds.bottom, t.bottom))
                return TRUE;
        }
        FONTOBJ* fo = eng::MakeFont(op.fontName, op.fontSize, op.angle, op.bold, op.italic);
        // A font that cannot be made fails the page; a string that cannot be built fails it too,
        // since ok stays FALSE.
        if (!fo)
            return FALSE;
        STROBJ* str = eng::MakeString(fo, op.text, at, false, 32, op.advances, op.glyphIndices);
        BOOL ok = FALSE;
        if (str) {
            RECTL box = str->rclBkGround;
            if (CLIPOBJ* co = ClipFor(inked(box))) {
                std::unique_ptr<Brush> fore = MakeBrush(SolidBrush(op.textColor));
                std::unique_ptr<Brush> back = MakeBrush(SolidBrush(op.back));
                // With op.opaque, the string's background box is filled with the back brush.
                RECTL* opaque = op.opaque ? &box : nullptr;
                POINTL org{0, 0};
                const MIX mix = (R2_COPYPEN << 8) | R2_COPYPEN;
                if (auto drv = reinterpret_cast<PFN_DrvTextOut>(Hooked(HOOK_TEXTOUT, INDEX_DrvTextOut)))
                    ok = drv(so, str, fo, co, nullptr, opaque, fore->bo, back->bo, &org, mix);
                else
                    ok = EngTextOut(so, str, fo, co, nullptr, opaque, fore->bo, back->bo, &org, mix);
                eng::FreeClip(co);
            } else {
                ok = TRUE;
            }
            eng::FreeString(str);
        }
        eng::FreeFont(fo);
        return ok;
    }

    void SetClip(const PageOp& op)
    {
        switch (op.kind) {
        case OpKind::ClipRects:
            clipped = true;
            // Rectangle clips replace any earlier clip with the union of their rectangles.
            clip = eng::UnionOfRects(op.clipRects);
            break;
        case OpKind::ClipPath: {
            // The region of the path on this band only (page coordinates).
            PATHOBJ* po = MakePath(op.path);
            std::vector<RECTL> inside = eng::RegionOfPath(po, op.winding, Target());
            for (RECTL& r : inside)
                r = Offset(r, POINTL{-origin.x, -origin.y});
            // The new region is intersected with the current clip only when asked and a clip is
            // set; otherwise it replaces the clip.
            clip = op.intersect && clipped ? eng::IntersectRegion(clip, inside) : std::move(inside);
            clipped = true;
            EngDeletePath(po);
            break;
        }
        default:
            // ClipReset, and any other kind that reaches here, removes the clip.
            clipped = false;
            clip.clear();
            break;
        }
    }

    BOOL Play(const PageOp& op)
    {
        switch (op.kind) {
        case OpKind::FillRect: return FillRect(op);
        case OpKind::Path: return Path(op);
        case OpKind::Bitmap: return Bitmap(op);
        case OpKind::Text: return Text(op);
        // Every kind not drawn is treated as a clip change and never fails.
        default: SetClip(op); return TRUE;
        }
    }
};

}  // namespace

BOOL PlayPage(const Page& page, SURFOBJ* target, POINTL origin, Device* device)
{
    // A missing or empty target fails before any driver callback is installed.
    if (!target || target->sizlBitmap.cx <= 0 || target->sizlBitmap.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Player p;
    p.so = target;
    p.origin = origin;
    p.device = device;
    if (device) {
        eng::SetDriverCopyBits(device->hdev, reinterpret_cast<PFN_DrvCopyBits>(DriverFunction(device->driver, INDEX_DrvCopyBits)));
        p.palette = eng::PaletteOf(device->info.hpalDefault);
        // Hooks come only from drawing on the device's own surface; any other target still gets
        // the device palette but engine drawing.
        if (device->surface && target->hsurf == device->surface)
            p.hooks = eng::SurfaceHooks(device->surface);
        // What the engine breaks down on the device surface goes to the hooked DrvBitBlt.
        eng::SetDriverBitBlt(device->hdev, reinterpret_cast<PFN_DrvBitBlt>(p.Hooked(HOOK_BITBLT, INDEX_DrvBitBlt)));
    }
    // The first drawing call that fails ends the page, as the engine aborts a job whose
    // drawing failed: nothing of the page is left out silently.
    BOOL ok = TRUE;
    for (const PageOp& op : page.ops)
        if (!p.Play(op)) {
            ok = FALSE;
            break;
        }
    // The driver's DrvCopyBits serves halftoning only while its page is played.
    if (device) {
        // Both driver callbacks are cleared on every path that installed them.
        eng::SetDriverCopyBits(device->hdev, nullptr);
        eng::SetDriverBitBlt(device->hdev, nullptr);
    }
    return ok;
}

BOOL PlayPageBand(Device* device, const Page& page, POINTL origin)
{
    // Called once per band; each call replays the whole operation list at that band's origin with
    // a fresh Player.
    SURFOBJ* so = DeviceSurface(device);
    if (!so) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return PlayPage(page, so, origin, device);
}

}  // namespace hxt::gdihost
