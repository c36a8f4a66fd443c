// Glyph bitmaps on their way out: scaling, turning and the coded rows of the data block.
#include <cstring>
#include <utility>
#include <vector>

#include "render/codec/rle.h"
#include "render/font/fontcache.h"
#include "render/hxl/hxl.h"

namespace {

constexpr size_t kMaxPlainChunk = 32767;  // uncoded glyph bits per chunk

// Source index of each destination index: ceil(old * (i + 1) / new) - 1, by accumulation.
void NearestIndexes(LONG oldSize, LONG newSize, LONG* map)
{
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

bool BitAt(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Chunks of delta-coded rows; a zero coded length is a chunk of its own.
bool SendDeltaRows(PDEV* pdev, const BYTE* bits, DWORD r, LONG height, BYTE* work, bool firstRowPlain)
{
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
        seed = row;
    }
    return true;
}

bool SendPackedRows(PDEV* pdev, const BYTE* bits, DWORD r, LONG height, BYTE* work)
{
    for (LONG y = 0; y < height; ++y)
        if (!HXL_datachunk(pdev, work, encode_packbits(work, bits + size_t(y) * r, r)))
            return false;
    return true;
}

}  // namespace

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

BYTE GlyphCompression(LONG width, LONG height)
{
    if (width <= 32)
        return 0;
    return height == 1 ? 10 : 1;
}

BOOL PrepareGlyphBits(PDEV* pdev, BOOL zoom, const BYTE* src, LONG* width, LONG* height, const BYTE** bits,
                      BYTE** copy)
{
    *bits = src;
    *copy = nullptr;
    LONG w = *width, h = *height;
    if (zoom && pdev->zoomNum != pdev->zoomDen && pdev->zoomDen > 0) {
        LONG zw = LONG(int64_t(w) * pdev->zoomNum / pdev->zoomDen), zh = LONG(int64_t(h) * pdev->zoomNum / pdev->zoomDen);
        zw = zw < 1 ? 1 : zw;
        zh = zh < 1 ? 1 : zh;
        if (zw != w || zh != h) {
            auto* scaled = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(GlyphRowBytes(zw)) * zh));
            if (!scaled)
                return FALSE;
            StretchDIB(zw, zh, scaled, w, h, src);
            *bits = *copy = scaled;
            w = zw, h = zh;
        }
    }
    if (pdev->rotation == 90 || pdev->rotation == 270) {
        auto* turned = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(GlyphRowBytes(h)) * w));
        if (!turned) {
            HEAPFREE(pdev->heap, *copy);
            *copy = nullptr;
            return FALSE;
        }
        BitmapRotate(turned, *bits, w, h, 1, pdev->rotation);
        HEAPFREE(pdev->heap, *copy);
        *bits = *copy = turned;
        std::swap(w, h);
    }
    *width = w, *height = h;
    return TRUE;
}

BOOL SendGlyphData(PDEV* pdev, BYTE compression, const BYTE* bits, LONG width, LONG height, BOOL firstRowPlain)
{
    if (!HXL_datastart(pdev, compression))
        return FALSE;
    const DWORD r = GlyphRowBytes(width);
    bool ok = true;
    if (bits && width > 0 && height > 0) {
        if (compression == 0) {
            const size_t total = size_t(r) * height;
            for (size_t done = 0; ok && done < total;) {
                const DWORD n = DWORD(total - done < kMaxPlainChunk ? total - done : kMaxPlainChunk);
                ok = HXL_datachunk(pdev, bits + done, n) != FALSE;
                done += n;
            }
        } else {
            // Delta rows: 2r of output, then a zero row of 2r; run-length rows: 2r of output.
            const DWORD workBytes = compression == 1 ? 4 * r : 2 * r;
            auto* work = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, workBytes, kMemTag));
            if (work) {
                ok = compression == 1 ? SendDeltaRows(pdev, bits, r, height, work, firstRowPlain)
                                      : SendPackedRows(pdev, bits, r, height, work);
                EngFreeMem(work);
            }
        }
    }
    return ok && HXL_dataend(pdev) && HXL_imageend(pdev);
}
