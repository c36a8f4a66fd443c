// Glyph bitmaps on their way out: scaling, turning and the coded rows of the data block.
#include <cstring>
#include <utility>
#include <vector>

#include "render/codec/rle.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"

namespace {

// Applies to compression 0 only, where the bits go out without coding.
constexpr size_t kMaxPlainChunk = 32767;  // uncoded glyph bits per chunk

// Source index of each destination index: ceil(old * (i + 1) / new) - 1, by accumulation.
void NearestIndexes(LONG oldSize, LONG newSize, LONG* map)
{
    // Trace for 10 to 4: acc goes 10→2 (src 2), 12→4 (src 4), 14→2 (src 7), 12→4 (src 9). The
    // loop's strict `>` keeps an exact multiple on the lower index.
    LONG src = 0;
    int64_t acc = 0;  // old * (i + 1) so far, less what src has taken
    for (LONG i = 0; i < newSize; ++i) {
        acc += oldSize;
        while (acc > newSize) {
            acc -= newSize;
            ++src;
        }
        map[i] = src;
    }
}

// Bits are read most significant first: pixel 0 is 0x80 of byte 0.
bool BitAt(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Chunks of delta-coded rows; a zero coded length is a chunk of its own.
bool SendDeltaRows(PDEV* pdev, const BYTE* bits, DWORD r, LONG height, BYTE* work, bool firstRowPlain)
{
    // `work` holds 2r bytes of coded output followed by a 2r zero row, zeroed when allocated. The
    // first row is therefore coded against zeros unless it went out plain.
    BYTE* zero = work + 2 * r;
    const BYTE* seed = zero;
    LONG y = 0;
    if (firstRowPlain && height > 0) {
        if (!HXL_datachunk(pdev, bits, r))
            return false;
        seed = bits;
        y = 1;
    }
    for (; y < height; ++y) {
        const BYTE* row = bits + size_t(y) * r;
        const DWORD n = encode_deltarow(work, row, seed, r);
        if (!HXL_datachunk(pdev, work, n))
            return false;
        // Each later row is coded against the source row before it, not against the coded bytes.
        seed = row;
    }
    return true;
}

// Each row is run-length coded into `work` on its own and sent as one chunk.
bool SendPackedRows(PDEV* pdev, const BYTE* bits, DWORD r, LONG height, BYTE* work)
{
    for (LONG y = 0; y < height; ++y)
        if (!HXL_datachunk(pdev, work, encode_packbits(work, bits + size_t(y) * r, r)))
            return false;
    return true;
}

}  // namespace

// Any non-positive size leaves dest untouched. Otherwise dest is zeroed, and only set bits are
// copied through the row and column maps.
void StretchDIB(LONG newWidth, LONG newHeight, BYTE* dest, LONG oldWidth, LONG oldHeight, const BYTE* src)
{
    if (newWidth <= 0 || newHeight <= 0 || oldWidth <= 0 || oldHeight <= 0)
        return;
    const DWORD newRow = GlyphRowBytes(newWidth), oldRow = GlyphRowBytes(oldWidth);
    std::memset(dest, 0, size_t(newRow) * newHeight);
    std::vector<LONG> cols(static_cast<size_t>(newWidth)), rows(static_cast<size_t>(newHeight));
    NearestIndexes(oldWidth, newWidth, cols.data());
    NearestIndexes(oldHeight, newHeight, rows.data());
    for (LONG i = 0; i < newHeight; ++i) {
        const BYTE* s = src + size_t(rows[i]) * oldRow;
        BYTE* d = dest + size_t(i) * newRow;
        for (LONG j = 0; j < newWidth; ++j)
            if (BitAt(s, cols[j]))
                d[j >> 3] |= BYTE(0x80 >> (j & 7));
    }
}

// The boundaries: width 32 gives 0; width 33 gives 10 at height 1 and 1 otherwise.
BYTE GlyphCompression(LONG width, LONG height)
{
    if (width <= 32)
        return 0;
    return height == 1 ? 10 : 1;
}

BOOL PrepareGlyph(PDEV* pdev, BOOL zoom, const BYTE* src, LONG width, LONG height, GLYPHOUT* out)
{
    *out = GLYPHOUT{};
    // Compression is picked from the engine's size, before any scaling or turning.
    out->compression = GlyphCompression(width, height);
    out->bits = src;
    LONG w = width, h = height;
    // Scaling is skipped when numerator equals denominator, or when the denominator is not
    // positive. The division truncates, with a floor of 1: an 81-wide glyph at 1/2 becomes 40.
    if (zoom && pdev->zoomNum != pdev->zoomDen && pdev->zoomDen > 0) {
        LONG zw = LONG(int64_t(w) * pdev->zoomNum / pdev->zoomDen), zh = LONG(int64_t(h) * pdev->zoomNum / pdev->zoomDen);
        zw = zw < 1 ? 1 : zw;
        zh = zh < 1 ? 1 : zh;
        // A zoom that rounds back to the same size makes no copy.
        if (zw != w || zh != h) {
            auto* scaled = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(GlyphRowBytes(zw)) * zh));
            if (!scaled)
                return FALSE;
            StretchDIB(zw, zh, scaled, w, h, src);
            out->bits = out->copy = scaled;
            w = zw, h = zh;
        }
    }
    // Any other rotation sends the bits as they are.
    if (pdev->rotation == 90 || pdev->rotation == 180 || pdev->rotation == 270) {
        const bool across = pdev->rotation != 180;
        // For 90 and 270 the width and height trade places: the buffer holds w rows of h pixels.
        auto* turned = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(GlyphRowBytes(across ? h : w)) * (across ? w : h)));
        if (!turned) {
            ReleaseGlyph(pdev, out);
            return FALSE;
        }
        BitmapRotate(turned, out->bits, w, h, 1, pdev->rotation);
        // Once the turned copy replaces it, the scaled copy, if one was made, is no longer needed.
        HEAPFREE(pdev->heap, out->copy);
        out->bits = out->copy = turned;
        if (across)
            std::swap(w, h);
    }
    out->width = w, out->height = h;
    // Compression 0 sends the bits without coding, so it takes no coding buffer.
    if (out->compression != 0) {
        // Delta rows: 2r of output, then a zero row of 2r; run-length rows: 2r of output.
        const DWORD r = GlyphRowBytes(w);
        out->work = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, out->compression == 1 ? 4 * r : 2 * r, kMemTag));
        if (!out->work) {
            ReleaseGlyph(pdev, out);
            return FALSE;
        }
    }
    return TRUE;
}

// The fields are reset afterwards, so the struct holds no pointers to freed memory.
void ReleaseGlyph(PDEV* pdev, GLYPHOUT* glyph)
{
    HEAPFREE(pdev->heap, glyph->copy);
    EngFreeMem(glyph->work);
    *glyph = GLYPHOUT{};
}

BOOL SendGlyphData(PDEV* pdev, const GLYPHOUT& g, BOOL firstRowPlain)
{
    if (!HXL_datastart(pdev, g.compression))
        return FALSE;
    const DWORD r = GlyphRowBytes(g.width);
    bool ok = true;
    if (g.compression == 0) {
        const size_t total = size_t(r) * g.height;
        for (size_t done = 0; ok && done < total;) {
            // Example: r = 10 and height 5000 give 50000 bytes, sent as 32767 and then 17233.
            const DWORD n = DWORD(total - done < kMaxPlainChunk ? total - done : kMaxPlainChunk);
            ok = HXL_datachunk(pdev, g.bits + done, n) != FALSE;
            done += n;
        }
    } else {
        ok = g.compression == 1 ? SendDeltaRows(pdev, g.bits, r, g.height, g.work, firstRowPlain)
                                : SendPackedRows(pdev, g.bits, r, g.height, g.work);
    }
    // The end mark and image end go out only after every row was written.
    return ok && HXL_dataend(pdev) && HXL_imageend(pdev);
}
