// The engine's blits on engine bitmaps: raster operations with pattern, source and mask,
// copies, stretches (halftone mode averages the source) and erasing.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "draw_engine.h"

namespace hxt::eng {
namespace {

// Swaps the corners where needed so that left <= right and top <= bottom, e.g. {10, 5, 2, 1}
// becomes {2, 1, 10, 5}; callers keep the unordered rectangle where its direction still matters.
RECTL Ordered(const RECTL& r)
{
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// Records a call made on a device surface; true when it was one.
bool RecordOnDevice(SURFOBJ* trg, const char* name, const RECTL& bounds, ULONG rop4, BRUSHOBJ* bo, CLIPOBJ* clip,
                    ULONG mode)
{
    // Engine bitmaps are drawn directly, so false tells the caller to go on with its own drawing.
    if (IsEngineBitmap(trg))
        return false;
    test::EngDrawCall call;
    call.function = name;
    call.bounds = bounds;
    call.rop4 = rop4;
    // Without a brush the colour is logged as 0xFFFFFFFF.
    call.color = bo ? bo->iSolidColor : 0xFFFFFFFF;
    call.clip = clip ? clip->iDComplexity : DC_TRIVIAL;
    call.mode = mode;
    RecordCall(call);
    return true;
}

// Right and bottom edges are exclusive: on a 4x3 bitmap, (3, 2) is inside and (4, 2) is not.
bool Inside(const SURFOBJ* so, LONG x, LONG y) { return x >= 0 && y >= 0 && x < so->sizlBitmap.cx && y < so->sizlBitmap.cy; }

// Source pixels of a rectangle, translated to the target, read before the target changes.
struct SourceCopy {
    RECTL r{};
    std::vector<ULONG> px;
    // Stays false for pixels of the rectangle that lie off the source surface, so the blit can
    // skip those target pixels.
    std::vector<bool> valid;
    // Pixels are stored row by row at (y - top) * width + (x - left); for rect {2, 3, 6, 5}, width
    // is 4 and pixel (4, 4) lands at 1 * 4 + 2 = 6.
    void Load(SURFOBJ* src, XLATEOBJ* xlate, const RECTL& rect)
    {
        r = rect;
        size_t w = size_t(rect.right - rect.left), h = size_t(rect.bottom - rect.top);
        px.assign(w * h, 0);
        valid.assign(w * h, false);
        const Translator translate(xlate);
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x)
                if (Inside(src, x, y)) {
                    size_t i = size_t(y - rect.top) * w + size_t(x - rect.left);
                    px[i] = translate(ReadPixel(src, x, y));
                    valid[i] = true;
                }
    }
    // Gives false outside the loaded rectangle without touching *v, and false inside it where the
    // source had no pixel.
    bool At(LONG x, LONG y, ULONG* v) const
    {
        if (x < r.left || y < r.top || x >= r.right || y >= r.bottom)
            return false;
        size_t i = size_t(y - r.top) * size_t(r.right - r.left) + size_t(x - r.left);
        *v = px[i];
        return valid[i];
    }
};

// 24-bit copies, row by row: as they stand, or with red and blue exchanged.
BOOL Copy24(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& rect, LONG dx, LONG dy)
{
    // No translation is needed when there is no translation object or it is flagged trivial, and
    // rows are then copied byte for byte.
    const bool same = !xlate || (xlate->flXlate & XO_TRIVIAL);
    const Translator translate(xlate);
    // The translator is probed with two colours; only if both come back with their outer bytes
    // exchanged is the byte-swapping loop used, and any other translation goes pixel by pixel.
    const bool swap = !same && translate(0x010203) == 0x030201 && translate(0xFF0000) == 0x0000FF;
    RECTL from;
    // The target rectangle moved into source coordinates and cut to the source surface; if nothing
    // of it is on the source, nothing is drawn and the call still succeeds.
    if (!IntersectRect(RECTL{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy}, SurfaceRect(src), &from))
        return TRUE;
    // The cut source area moved back to target coordinates, so every row and column visited below
    // has a real source pixel.
    const RECTL reach{from.left - dx, from.top - dy, from.right - dx, from.bottom - dy};
    for (const RECTL& r : ClipRects(clip, reach, trg->sizlBitmap))
        for (LONG y = r.top; y < r.bottom; ++y) {
            // Rows are lDelta bytes apart and a pixel is 3 bytes, so the row starts at scan0 + y *
            // lDelta + 3 * x.
            BYTE* out = static_cast<BYTE*>(trg->pvScan0) + ptrdiff_t(y) * trg->lDelta + 3 * ptrdiff_t(r.left);
            const BYTE* in =
                static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(y + dy) * src->lDelta + 3 * ptrdiff_t(r.left + dx);
            const size_t n = size_t(r.right - r.left);
            if (same) {
                // The caller sends only distinct source and target surfaces here, so the two rows
                // never overlap.
                std::memcpy(out, in, 3 * n);
            } else if (swap) {
                for (size_t i = 0; i < n; ++i, in += 3, out += 3)
                    out[0] = in[2], out[1] = in[1], out[2] = in[0];
            } else {
                for (LONG x = r.left; x < r.right; ++x)
                    WritePixel(trg, x, y, translate(ReadPixel(src, x + dx, y + dy)));
            }
        }
    return TRUE;
}

BOOL Blt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL& rect,
         POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* bo, POINTL* origin, ROP4 rop4)
{
    // The low byte of rop4 is the foreground ROP3 and the next byte the background ROP3, e.g.
    // 0xAACC gives fore 0xCC and back 0xAA; a mask is only consulted when the two differ.
    const ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
    const bool useMask = fore != back;
    const bool useSource = RopUsesSource(fore) || RopUsesSource(back);
    const bool usePattern = RopUsesPattern(fore) || RopUsesPattern(back);
    PatternSource pat;
    // A raster operation that reads the pattern needs a brush with a solid colour or an engine
    // pattern; otherwise the call fails.
    if (usePattern && !PatternOfBrush(bo, origin, &pat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without a mask surface a hatch brush is its own mask: its lines are the foreground.
    const bool hatchMask = useMask && !mask && pat.HasBackground();
    // A mask, unless a hatch serves as one, must be a 1-bit engine bitmap, and a source must be an
    // engine bitmap with a source point.
    if ((useMask && !hatchMask && (!IsEngineBitmap(mask) || mask->iBitmapFormat != BMF_1BPP)) ||
        (useSource && (!IsEngineBitmap(src) || !srcPoint))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Offset from target to source: with rect.left 10 and srcPoint.x 4, dx is -6, so target x 12
    // reads source x 6.
    const LONG dx = useSource ? srcPoint->x - rect.left : 0, dy = useSource ? srcPoint->y - rect.top : 0;
    // A plain source copy (0xCC) between two different 24-bit surfaces with no mask takes the
    // row-copy path.
    if (fore == 0xCC && !useMask && src != trg && src->iBitmapFormat == BMF_24BPP && trg->iBitmapFormat == BMF_24BPP)
        return Copy24(trg, src, clip, xlate, rect, dx, dy);
    // The mask origin falls back to the source point, then to the rectangle's top-left corner.
    const POINTL mp = maskPoint ? *maskPoint : (srcPoint ? *srcPoint : POINTL{rect.left, rect.top});
    SourceCopy source;
    // The source is captured once, before any write, so a blit whose source is its own target
    // reads the original pixels.
    if (useSource)
        source.Load(src, xlate, RECTL{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy});
    // Every result is cut to the target's pixel width with this mask.
    const ULONG pixMask = PixelMask(trg);
    // Solid fills that do not read the destination: whole spans at once.
    const bool constant = !useMask && !useSource && !pat.brush && (fore == 0xF0 || fore == 0x00 || fore == 0xFF || fore == 0x0F);
    for (const RECTL& r : ClipRects(clip, rect, trg->sizlBitmap))
        for (LONG y = r.top; y < r.bottom; ++y) {
            if (constant) {
                // With no source, mask or pattern bitmap and no use of the destination, the
                // operation yields one value, computed per row from the solid colour and filled as
                // a span.
                FillSpan(trg, y, r.left, r.right, Rop3(fore, pat.solid, 0, 0) & pixMask);
                continue;
            }
            for (LONG x = r.left; x < r.right; ++x) {
                ULONG s = 0;
                // Target pixels without a source pixel are left as they were.
                if (useSource && !source.At(x + dx, y + dy, &s))
                    continue;
                ULONG rop = fore;
                if (hatchMask) {
                    // A hatch chooses the operation per pixel: its lines take the foreground ROP,
                    // the rest the background ROP.
                    rop = pat.Foreground(x, y) ? fore : back;
                } else if (useMask) {
                    // The mask is read at the same offset from the mask origin as the target pixel
                    // has from the rectangle's corner.
                    LONG mx = mp.x + (x - rect.left), my = mp.y + (y - rect.top);
                    // Mask pixels outside the mask bitmap count as 0 and take the background
                    // operation.
                    rop = Inside(mask, mx, my) && ReadPixel(mask, mx, my) ? fore : back;
                }
                ULONG p = usePattern ? pat.At(x, y) : 0;
                // The destination is read at every pixel and combined with pattern and source
                // before being written back.
                WritePixel(trg, x, y, Rop3(rop, p, s, ReadPixel(trg, x, y)) & pixMask);
            }
        }
    return TRUE;
}

// Average of the translated source pixels in a box, byte by byte (24- and 32-bit targets).
ULONG AverageBox(SURFOBJ* src, const Translator& translate, LONG x0, LONG y0, LONG x1, LONG y1)
{
    // Each of the four bytes is summed separately over every pixel of the box.
    ULONG sum[4] = {0, 0, 0, 0}, n = 0;
    for (LONG y = y0; y < y1; ++y)
        for (LONG x = x0; x < x1; ++x) {
            ULONG v = translate(ReadPixel(src, x, y));
            for (int b = 0; b < 4; ++b)
                sum[b] += (v >> (8 * b)) & 0xFF;
            ++n;
        }
    // An empty box averages to 0.
    if (!n)
        return 0;
    ULONG out = 0;
    for (int b = 0; b < 4; ++b)
        out |= ((sum[b] + n / 2) / n) << (8 * b);
    return out;
}

// DrvCopyBits functions registered per device, guarded by one mutex.
struct CopyBitsTable {
    std::mutex lock;
    std::unordered_map<HDEV, PFN_DrvCopyBits> fns;
};

CopyBitsTable& CopyBitsOf()
{
    // Created on first use and never destroyed, so lookups made during process exit still find a
    // live table.
    static auto* t = new CopyBitsTable;
    return *t;
}

// Gives nullptr for a device with no registered function.
PFN_DrvCopyBits DriverCopyBits(HDEV hdev)
{
    std::lock_guard g(CopyBitsOf().lock);
    auto it = CopyBitsOf().fns.find(hdev);
    return it == CopyBitsOf().fns.end() ? nullptr : it->second;
}

// The source stretched to the target rectangle and ordered-dithered to the eight colours of
// bits 0 (red), 1 (green) and 2 (blue), handed to the driver as a 4-bit bitmap.
BOOL HalftoneToDriver(PFN_DrvCopyBits copyBits, SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate,
                      POINTL* htOrigin, const RECTL& d, const RECTL& s)
{
    // A 4x4 ordered-dither matrix of the values 0 to 15.
    static const BYTE kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const LONG w = d.right - d.left, h = d.bottom - d.top;
    RECTL inside;
    // An empty target rectangle or a source rectangle off the source surface draws nothing and
    // succeeds.
    if (w <= 0 || h <= 0 || !IntersectRect(s, SurfaceRect(src), &inside))
        return TRUE;
    // The stride rounds 4 bits per pixel up to whole 32-bit words: w = 5 needs 20 bits, which
    // gives one word, 4 bytes.
    HSURF tmp = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, LONG(((size_t(w) * 4 + 31) / 32) * 4), BMF_4BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* ht = tmp ? EngLockSurface(tmp) : nullptr;
    if (!ht)
        return FALSE;
    const Translator translate(xlate);
    const POINTL org = htOrigin ? *htOrigin : POINTL{0, 0};
    // 64-bit sizes keep the products y * sh and x * sw from overflowing.
    const long long sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = 0; y < h; ++y) {
        // Target row y averages source rows from floor(y * sh / h) to ceil((y + 1) * sh / h); with
        // sh = 3 and h = 2, row 0 takes rows 0 to 2 and row 1 takes rows 1 to 3.
        LONG sy0 = LONG(s.top + y * sh / h), sy1 = LONG(s.top + ((y + 1) * sh + h - 1) / h);
        sy0 = std::max(sy0, inside.top);
        // The box is at least one row high and is cut to the source surface.
        sy1 = std::min(std::max(sy1, sy0 + 1), inside.bottom);
        for (LONG x = 0; x < w; ++x) {
            LONG sx0 = LONG(s.left + x * sw / w), sx1 = LONG(s.left + ((x + 1) * sw + w - 1) / w);
            sx0 = std::max(sx0, inside.left);
            sx1 = std::min(std::max(sx1, sx0 + 1), inside.right);
            const ULONG v = AverageBox(src, translate, sx0, sy0, sx1, sy1);
            // The matrix cell is chosen from the target position relative to the halftone origin,
            // wrapped by & 3, and scaled to a threshold between 8 and 248.
            const int threshold = kBayer[(d.top + y - org.y) & 3][(d.left + x - org.x) & 3] * 16 + 8;
            ULONG index = 0;
            // Each of the low three bytes is compared with the threshold on its own, and byte c
            // sets bit c of the 4-bit index.
            for (int c = 0; c < 3; ++c)
                if (int((v >> (8 * c)) & 0xFF) > threshold)
                    index |= 1u << c;
            WritePixel(ht, x, y, index);
        }
    }
    std::vector<ULONG> colors;
    for (ULONG i = 0; i < 8; ++i)
        colors.push_back((i & 1 ? 0x0000FF : 0) | (i & 2 ? 0x00FF00 : 0) | (i & 4 ? 0xFF0000 : 0));
    XLATEOBJ* xo = MakeXlate(IndexedPalette(colors), RgbPalette());
    RECTL target = d;
    POINTL zero{0, 0};
    // The driver copies the whole dithered bitmap onto d, from its top-left corner, through the
    // caller's clip.
    const BOOL ok = copyBits(trg, ht, clip, xo, &target, &zero);
    FreeXlate(xo);
    EngUnlockSurface(ht);
    EngDeleteSurface(tmp);
    return ok;
}

}  // namespace

// A null function removes the device's entry; otherwise it replaces any earlier one.
void SetDriverCopyBits(HDEV hdev, PFN_DrvCopyBits copyBits)
{
    std::lock_guard g(CopyBitsOf().lock);
    if (copyBits)
        CopyBitsOf().fns[hdev] = copyBits;
    else
        CopyBitsOf().fns.erase(hdev);
}

}  // namespace hxt::eng

using namespace hxt::eng;

extern "C" {

BOOL EngBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect,
               POINTL* srcPoint, POINTL* maskPoint, BRUSHOBJ* bo, POINTL* origin, ROP4 rop4)
{
    return Guarded(FALSE, [&]() -> BOOL {
        if (!trg || !trgRect) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        RECTL rect = Ordered(*trgRect);
        // On a device surface the call is logged and then redrawn on the scratch bitmaps by
        // calling this function again with the original rectangle; those calls hit engine bitmaps,
        // so they are not logged again.
        if (RecordOnDevice(trg, "EngBitBlt", rect, rop4, bo, clip, 0))
            return DrawThroughDriver(trg, rect, [&](SURFOBJ* s) {
                return EngBitBlt(s, src, mask, clip, xlate, trgRect, srcPoint, maskPoint, bo, origin, rop4);
            });
        return Blt(trg, src, mask, clip, xlate, rect, srcPoint, maskPoint, bo, origin, rop4);
    });
}

BOOL EngCopyBits(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* trgRect, POINTL* srcPoint)
{
    return Guarded(FALSE, [&]() -> BOOL {
        if (!trg || !trgRect || !srcPoint) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        RECTL rect = Ordered(*trgRect);
        // A copy is logged as the source-copy ROP in both halves, 0xCCCC.
        if (RecordOnDevice(trg, "EngCopyBits", rect, 0xCCCC, nullptr, clip, 0))
            return DrawThroughDriver(trg, rect, [&](SURFOBJ* s) { return EngCopyBits(s, src, clip, xlate, trgRect, srcPoint); });
        return Blt(trg, src, nullptr, clip, xlate, rect, srcPoint, nullptr, nullptr, nullptr, 0xCCCC);
    });
}

BOOL EngStretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* ca, POINTL* htOrigin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint,
                   ULONG mode)
{
    return Guarded(FALSE, [&]() -> BOOL {
        if (!trg || !trgRect || !srcRect) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        RECTL d = Ordered(*trgRect), s = Ordered(*srcRect);
        if (RecordOnDevice(trg, "EngStretchBlt", d, 0xCCCC, nullptr, clip, mode)) {
            // Halftone stretches from an engine bitmap without a mask go to the device's
            // registered DrvCopyBits as a dithered bitmap; every other stretch is redrawn on
            // scratch bitmaps.
            PFN_DrvCopyBits copyBits = mode == HALFTONE && IsEngineBitmap(src) && !mask ? DriverCopyBits(trg->hdev) : nullptr;
            if (copyBits)
                return HalftoneToDriver(copyBits, trg, src, clip, xlate, htOrigin, d, s);
            return DrawThroughDriver(trg, d, [&](SURFOBJ* scratch) {
                return EngStretchBlt(scratch, src, mask, clip, xlate, ca, htOrigin, trgRect, srcRect, maskPoint, mode);
            });
        }
        if (!IsEngineBitmap(src) || (mask && (!IsEngineBitmap(mask) || mask->iBitmapFormat != BMF_1BPP))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        RECTL inside;
        // A source rectangle off the source surface or an empty target draws nothing and succeeds.
        if (!IntersectRect(s, SurfaceRect(src), &inside) || EmptyRect(d))
            return TRUE;
        // The image is mirrored when exactly one of the two rectangles, as passed in, runs
        // backwards, e.g. a target with left > right and an ordinary source.
        const bool flipX = (trgRect->left > trgRect->right) != (srcRect->left > srcRect->right);
        const bool flipY = (trgRect->top > trgRect->bottom) != (srcRect->top > srcRect->bottom);
        const long long dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
        const ULONG bpp = BitsPerPixel(trg->iBitmapFormat);
        // Halftone mode averages only on 24- and 32-bit targets; every other case copies one
        // sample pixel.
        const bool average = mode == HALFTONE && bpp >= 24;
        // The mask is indexed by the sample's offset from the source corner, starting at the mask
        // point or, without one, at the source corner.
        const POINTL mp = maskPoint ? *maskPoint : POINTL{s.left, s.top};
        const ULONG pixMask = PixelMask(trg);
        const Translator translate(xlate);
        for (const RECTL& r : ClipRects(clip, d, trg->sizlBitmap))
            for (LONG y = r.top; y < r.bottom; ++y) {
                // When flipped, the last target row maps to offset 0.
                long long oy = flipY ? d.bottom - 1 - y : y - d.top;
                LONG sy0 = LONG(s.top + oy * sh / dh), sy1 = LONG(s.top + ((oy + 1) * sh + dh - 1) / dh);
                // The sample is the source pixel under the target pixel's centre: with sh = 4, dh
                // = 2 and oy = 0 it is s.top + 4 / 4 = s.top + 1, and with oy = 1 it is s.top + 3.
                LONG syc = LONG(s.top + (2 * oy + 1) * sh / (2 * dh));
                for (LONG x = r.left; x < r.right; ++x) {
                    long long ox = flipX ? d.right - 1 - x : x - d.left;
                    LONG sxc = LONG(s.left + (2 * ox + 1) * sw / (2 * dw));
                    // Target pixels whose sample lies off the source stay unchanged, as do those
                    // the mask excludes.
                    if (!Inside(src, sxc, syc))
                        continue;
                    if (mask) {
                        LONG mx = mp.x + (sxc - s.left), my = mp.y + (syc - s.top);
                        if (!Inside(mask, mx, my) || !ReadPixel(mask, mx, my))
                            continue;
                    }
                    ULONG v;
                    if (average) {
                        LONG sx0 = LONG(s.left + ox * sw / dw), sx1 = LONG(s.left + ((ox + 1) * sw + dw - 1) / dw);
                        // The averaging box is at least one pixel wide and high and is cut to the
                        // source surface.
                        v = AverageBox(src, translate, std::max(sx0, inside.left), std::max(sy0, inside.top),
                                       std::min(std::max(sx1, sx0 + 1), inside.right),
                                       std::min(std::max(sy1, sy0 + 1), inside.bottom));
                    } else {
                        v = translate(ReadPixel(src, sxc, syc));
                    }
                    WritePixel(trg, x, y, v & pixMask);
                }
            }
        return TRUE;
    });
}

BOOL EngEraseSurface(SURFOBJ* so, RECTL* rect, ULONG color)
{
    return Guarded(FALSE, [&]() -> BOOL {
        if (!so) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // A null rectangle erases the whole surface.
        RECTL r = rect ? Ordered(*rect) : SurfaceRect(so);
        // On a device surface the erase is only logged, with the colour kept in the mode field,
        // and nothing is drawn.
        if (RecordOnDevice(so, "EngEraseSurface", r, 0, nullptr, nullptr, color))
            return TRUE;
        RECTL area;
        if (!IntersectRect(r, SurfaceRect(so), &area))
            return TRUE;
        // The colour is cut to the surface's pixel width before the spans are filled.
        const ULONG v = color & PixelMask(so);
        for (LONG y = area.top; y < area.bottom; ++y)
            FillSpan(so, y, area.left, area.right, v);
        return TRUE;
    });
}

}  // extern "C"
