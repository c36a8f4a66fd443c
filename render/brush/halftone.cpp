// The engine-halftone path: the engine reduces an image to eight colours and hands it back
// through DrvCopyBits; such bits go out as a one-bit image or three one-bit planes.
#include <cstring>

#include "render/brush/brush.h"
#include "render/hxl/hxl.h"
#include "render/htstate.h"
#include "render/image_vector/image.h"
#include "render/path/path.h"

namespace {

// Set in the halftone state while EngStretchBlt runs. A HalftoneBlt that arrives while it is set
// returns FALSE at once.
constexpr BYTE kHtBusy = 0x1;

// Each of the three colour bytes must be 0 or 0xFF, which leaves eight colours.
bool PureColor(ULONG c) { return ((c & 0xFF) == 0 || (c & 0xFF) == 0xFF) && ((c & 0xFF00) == 0 || (c & 0xFF00) == 0xFF00) &&
                                 ((c & 0xFF0000) == 0 || (c & 0xFF0000) == 0xFF0000); }

// Takes one bit from each byte: red gives bit 0, green bit 1 and blue bit 2. 0x00FF00 gives 2 and
// 0xFFFFFF gives 7.
BYTE CodeOf(ULONG c) { return BYTE(((c >> 16) & 4) | ((c >> 8) & 2) | (c & 1)); }

// The table that turns a byte of two 4-bit pixels into their colour bits, interleaved.
void BuildPixelCodes(DWORD* table, const ULONG* palette, ULONG count)
{
    // Indices wrap at 8, and entries at or beyond count give 0, which is black.
    auto entry = [&](ULONG n) -> DWORD { return n % 8 < count ? DWORD(palette[n % 8] & 0xFFFFFF) : 0; };
    for (ULONG b = 0; b < 256; ++b)
        table[b] = (entry(b >> 4) & 0xAAAAAAAA) | (entry(b & 0x0F) & 0x55555555);
}

struct HtImage {
    SURFOBJ* src;
    LONG x, y;
};

const BYTE* SourceRow(const SURFOBJ* src, LONG y)
{
    // lDelta is signed, so a bottom-up bitmap steps backwards from pvScan0.
    return static_cast<const BYTE*>(src->pvScan0) + ptrdiff_t(y) * src->lDelta;
}

// One output row: a 1-bit row (inverted unless entry 0 is black) or the three colour planes
// of a 4-bit row.
void MakeRow(const PDEV* pdev, const SURFOBJ* src, LONG y, BYTE* out)
{
    const LONG w = src->sizlBitmap.cx;
    const size_t r = size_t(w + 7) / 8;
    const BYTE* row = SourceRow(src, y);
    if (src->iBitmapFormat == BMF_1BPP) {
        // paletteCodes[0] is 0 for black or 7 for white, the only codes the check accepts for
        // 1-bit sources.
        const bool invert = pdev->halftone->paletteCodes[0] != 0;
        for (size_t i = 0; i < r; ++i)
            out[i] = invert ? BYTE(~row[i]) : row[i];
        return;
    }
    const DWORD* t = pdev->halftone->pixelCodes;
    // Two pixels per byte. Groups that run past the row's last byte read zeros.
    const size_t srcBytes = size_t(w + 1) / 2;
    for (size_t g = 0; g < r; ++g) {
        BYTE b[4];
        for (size_t k = 0; k < 4; ++k)
            b[k] = 4 * g + k < srcBytes ? row[4 * g + k] : 0;
        // Four bytes are eight pixels, and each byte supplies one bit pair per colour at masks C0,
        // 30, 0C, 03. Codes 0..7 in order give red 0x55, green 0x33, blue 0x0F.
        const DWORD v = (t[b[0]] & 0xC0C0C0C0) | (t[b[1]] & 0x30303030) | (t[b[2]] & 0x0C0C0C0C) | (t[b[3]] & 0x03030303);
        // Each group of eight pixels writes its red, green and blue plane bytes one after another.
        out[3 * g] = BYTE(v);
        out[3 * g + 1] = BYTE(v >> 8);
        out[3 * g + 2] = BYTE(v >> 16);
    }
}

// The image's output rows, turned with the page: each one-bit plane of a 4-bit source (a byte
// of each in turn per eight pixels) is turned on its own and the planes interleaved again.
BYTE* TurnedRows(PDEV* pdev, const SURFOBJ* src, LONG components)
{
    const LONG w = src->sizlBitmap.cx, h = src->sizlBitmap.cy;
    // Called only for turns of 90, 180 or 270. Quarter turns swap width and height.
    const bool across = pdev->rotation != 180;
    const LONG tw = across ? h : w, th = across ? w : h;
    const size_t plane = size_t(w + 7) / 8, turnedPlane = size_t(tw + 7) / 8, c = size_t(components);
    auto* rows = static_cast<BYTE*>(HEAPALLOC(pdev->heap, plane * c * size_t(h)));
    auto* one = static_cast<BYTE*>(HEAPALLOC(pdev->heap, plane * size_t(h)));
    auto* turnedOne = static_cast<BYTE*>(HEAPALLOC(pdev->heap, turnedPlane * size_t(th)));
    auto* out = static_cast<BYTE*>(HEAPALLOC(pdev->heap, turnedPlane * c * size_t(th)));
    if (rows && one && turnedOne && out) {
        for (LONG y = 0; y < h; ++y)
            MakeRow(pdev, src, y, rows + size_t(y) * plane * c);
        for (size_t p = 0; p < c; ++p) {
            // Gathers plane p out of the interleaved rows into a plain 1-bit bitmap.
            for (size_t i = 0; i < plane * size_t(h); ++i)
                one[i] = rows[(i / plane) * plane * c + (i % plane) * c + p];
            // Each plane is turned on its own as a 1-bit bitmap.
            BitmapRotate(turnedOne, one, w, h, 1, pdev->rotation);
            for (size_t i = 0; i < turnedPlane * size_t(th); ++i)
                out[(i / turnedPlane) * turnedPlane * c + (i % turnedPlane) * c + p] = turnedOne[i];
        }
    } else {
        // If any buffer is missing, out is freed and nullptr is returned. The working buffers are
        // freed on both paths.
        HEAPFREE(pdev->heap, out);
        out = nullptr;
    }
    HEAPFREE(pdev->heap, rows);
    HEAPFREE(pdev->heap, one);
    HEAPFREE(pdev->heap, turnedOne);
    return out;
}

BOOL SendImage(PDEV* pdev, const HtImage& im)
{
    const SURFOBJ* src = im.src;
    const LONG w = src->sizlBitmap.cx, h = src->sizlBitmap.cy;
    const LONG components = src->iBitmapFormat == BMF_1BPP ? 1 : 3;
    const bool turned = pdev->rotation == 90 || pdev->rotation == 180 || pdev->rotation == 270;
    // Rows and row width after the turn. A 16 x 3 one-bit source turned 90 gives 16 rows of (3 +
    // 7) / 8 = 1 byte.
    const LONG rows = pdev->rotation == 90 || pdev->rotation == 270 ? w : h;
    const LONG across = pdev->rotation == 90 || pdev->rotation == 270 ? h : w;
    const DWORD rowBytes = DWORD(size_t(across + 7) / 8 * size_t(components));
    // Upright pages make each row as it goes; turned ones turn the whole image first.
    BYTE* image = turned ? TurnedRows(pdev, src, components) : nullptr;
    BYTE* row = turned ? nullptr : static_cast<BYTE*>(HEAPALLOC(pdev->heap, rowBytes));
    // A turned page needs the whole turned image; an upright one needs one row buffer.
    if (!image && !row)
        return FALSE;
    FILTERREC filter;
    BOOL ok = BeginImage(pdev, im.x, im.y, w, h, components, &filter);
    if (ok) {
        // Stops at the first failed write or once the device has failed.
        for (LONG y = 0; ok && y < rows && !(pdev->flags & PDEVF_FAILED); ++y) {
            if (row)
                MakeRow(pdev, src, y, row);
            ok = FilterWrite(&filter, image ? image + size_t(y) * rowBytes : row, rowBytes);
        }
        // The null write ends the filtered data before the image is closed. The filter is released
        // whenever BeginImage succeeded.
        ok = ok && !(pdev->flags & PDEVF_FAILED) && FilterWrite(&filter, nullptr, 0) && HXL_imageend(pdev);
        FilterRelease(&filter);
    }
    HEAPFREE(pdev->heap, row);
    HEAPFREE(pdev->heap, image);
    return ok;
}

BOOL SendInRect(PDEV* pdev, const RECTL& rect, void* context)
{
    // Sets the HXL clip to one clip rectangle and sends the whole image, so the image goes out
    // once per rectangle.
    return HXL_cliprectl(pdev, &rect) && SendImage(pdev, *static_cast<const HtImage*>(context));
}

}  // namespace

BOOL HalftoneBlt(PDEV* pdev, SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                 COLORADJUSTMENT* ca, POINTL* origin, RECTL* trgRect, RECTL* srcRect, POINTL* maskPoint)
{
    DEVHTSTATE* ht = pdev->halftone;
    if (!ht || (ht->flags & kHtBusy))
        return FALSE;
    ht->flags |= kHtBusy;
    POINTL o = origin ? *origin : POINTL{0, 0};
    // Without a colour adjustment the halftone state's own is used. The origin is copied, so a
    // missing one becomes (0, 0).
    const BOOL ok = EngStretchBlt(trg, src, mask, clip, xlate, ca ? ca : &ht->colorAdjust, &o, trgRect, srcRect,
                                  maskPoint, HALFTONE);
    // The busy bit is cleared whatever EngStretchBlt returned.
    ht->flags &= BYTE(~kHtBusy);
    return ok;
}

BOOL IsHTCompatibleSurfObj(PDEV* pdev, SURFOBJ* src, XLATEOBJ* xlate)
{
    DEVHTSTATE* ht = pdev->halftone;
    if (!ht || !src || src->iType != STYPE_BITMAP || !src->pvScan0)
        return FALSE;
    const ULONG format = src->iBitmapFormat;
    // The format must be one the halftone state names, and it must also be 1 or 4 bits.
    if (format != ht->compatFormat && format != ht->altFormat)
        return FALSE;
    if (format != BMF_1BPP && format != BMF_4BPP)
        return FALSE;
    if (!xlate || !(xlate->flXlate & XO_TABLE) || !xlate->pulXlate || xlate->cEntries == 0)
        return FALSE;
    const ULONG count = xlate->cEntries;
    // The limit is capped at the size of the paletteCodes array.
    const ULONG limit = ht->paletteLimit < sizeof ht->paletteCodes ? ht->paletteLimit : sizeof ht->paletteCodes;
    if (count > limit)
        return FALSE;
    BYTE codes[sizeof ht->paletteCodes];
    for (ULONG i = 0; i < count; ++i) {
        if (!PureColor(xlate->pulXlate[i]))
            return FALSE;
        codes[i] = CodeOf(xlate->pulXlate[i]);
        // A 1-bit source may use only black (0) or white (7).
        if (format == BMF_1BPP && codes[i] != 0 && codes[i] != 7)
            return FALSE;
    }
    // The codes fix the pure colours, so the same codes mean the stored pixel table is still
    // valid.
    if (ht->paletteCount == count && std::memcmp(ht->paletteCodes, codes, count) == 0)
        return TRUE;
    if (format == BMF_4BPP) {
        // The table is allocated once and kept in the halftone state for later sources.
        if (!ht->pixelCodes)
            ht->pixelCodes = static_cast<DWORD*>(HEAPALLOC(pdev->heap, kHtPixelCodeBytes));
        if (!ht->pixelCodes)
            return FALSE;
        BuildPixelCodes(ht->pixelCodes, xlate->pulXlate, count);
    }
    std::memcpy(ht->paletteCodes, codes, count);
    ht->paletteCount = count;
    return TRUE;
}

BOOL OutputHTCompatibleBits(PDEV* pdev, SURFOBJ* src, CLIPOBJ* clip, LONG x, LONG y)
{
    if (!pdev->halftone || !src || !src->pvScan0 || (pdev->flags & PDEVF_FAILED))
        return FALSE;
    // A 4-bit source needs the pixel table that IsHTCompatibleSurfObj builds.
    if (src->iBitmapFormat != BMF_1BPP && !(src->iBitmapFormat == BMF_4BPP && pdev->halftone->pixelCodes))
        return FALSE;
    const LONG w = src->sizlBitmap.cx, h = src->sizlBitmap.cy;
    // An empty source counts as done; nothing is sent.
    if (w <= 0 || h <= 0)
        return TRUE;
    // Source copy (0xCC) is set unless a raster operation has already been chosen.
    if (!(pdev->flags & PDEVF_ROPCHOSEN) && !HXL_setrop3(pdev, 0xCC))
        return FALSE;
    const HtImage im{src, x, y};
    const RECTL bounds{x, y, x + w, y + h};
    // When an HXL clip is in force the image is sent once. Otherwise it goes once per clip
    // rectangle.
    if (flDoClipObj(pdev, clip, &bounds) & kClipInForce)
        return SendImage(pdev, im);
    return EnumClipRects(pdev, clip, &bounds, SendInRect, const_cast<HtImage*>(&im));
}
