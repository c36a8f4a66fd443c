// Fill masks and fill patterns: turned with the page, compared with the copy last sent.
#include <cstdint>
#include <cstring>

#include "render/hxl/emit.h"
#include "render/output/format.h"

using namespace hxlw;

namespace {

// Bits are counted from the most significant bit of each byte, so bit 9 is the 0x40 bit of row[1].
bool GetBit(const BYTE* row, int64_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

void SetBit(BYTE* row, int64_t bit, bool on)
{
    // For bit 9 the mask is 0x80 >> 1 = 0x40; only that bit of the byte is changed.
    BYTE mask = BYTE(0x80 >> (bit & 7));
    row[bit >> 3] = on ? BYTE(row[bit >> 3] | mask) : BYTE(row[bit >> 3] & ~mask);
}

// Rounds up to whole bytes: a width of 10 at 1 bit per pixel gives 2 bytes, and at 3 bits per
// pixel gives (30 + 7) / 8 = 4 bytes.
size_t RowBytes(int64_t width, int64_t bitsPerPixel) { return size_t((width * bitsPerPixel + 7) / 8); }

// Sends one fill command when the turned copy differs from the cached one.
// size[0..1] are the turned width and height; head holds the remaining size operands.
BOOL SendFill(PDEV* pdev, BYTE*& cached, DWORD* cachedSize, const DWORD* size, size_t sizeWords, BYTE* copy,
              size_t bytes, const Command& head, const char* text)
{
    // The copies match only when the cache holds a buffer, the size operands agree word for word
    // and, for a non-empty image, the bits agree as well. With bytes 0 the size comparison alone
    // decides.
    bool same = cached && std::memcmp(cachedSize, size, sizeWords * sizeof(DWORD)) == 0 &&
                (bytes == 0 || std::memcmp(cached, copy, bytes) == 0);
    // SendFill owns copy in every case. On a match the new copy is freed, the cached one stays and
    // nothing is written.
    if (same) {
        HEAPFREE(pdev->heap, copy);
        return TRUE;
    }
    // The cache takes over copy, so the data block below is sent from the buffer now held in the
    // cache. The previous cached buffer is released first.
    HEAPFREE(pdev->heap, cached);
    cached = copy;
    std::memcpy(cachedSize, size, sizeWords * sizeof(DWORD));
    Out out(pdev, nullptr);
    if (Binary(pdev))
        out.Put(head);
    else
        out.Text(text);
    // The bits follow as one uncompressed data block in chunks of at most 32767 bytes.
    // HXL_imageend then closes the text form.
    return out.Ok() && HXL_datablock(pdev, hxl::kCompressNone, copy, bytes, 32767) && HXL_imageend(pdev);
}

// A heap copy of the bits turned for the page; nullptr when out of memory.
BYTE* TurnedCopy(PDEV* pdev, LONG width, LONG height, LONG bpp, const BYTE* bits, size_t bytes)
{
    // At least one byte is allocated, so an empty image still yields a non-null buffer the cache
    // can hold. Nothing is copied into it then.
    BYTE* copy = static_cast<BYTE*>(HEAPALLOC(pdev->heap, bytes ? bytes : 1));
    if (copy && bytes)
        BitmapRotate(copy, bits, width, height, bpp, pdev->rotation);
    return copy;
}

}  // namespace

void BitmapRotate(BYTE* dest, const BYTE* src, LONG width, LONG height, LONG bpp, LONG rotation)
{
    // Source rows are padded to whole bytes. For 90 and 270, dstRow is computed from the height
    // instead.
    size_t srcRow = RowBytes(width, bpp);
    // The destination is cleared first because SetBit only touches the addressed bits, so the
    // padding at row ends stays zero.
    if (rotation == 180) {
        // Row k is source row H - 1 - k read right to left.
        std::memset(dest, 0, srcRow * size_t(height));
        // For width 3 and height 2, destination row 0 pixel 0 comes from source row 1 pixel 2.
        for (LONG k = 0; k < height; ++k) {
            const BYTE* in = src + size_t(height - 1 - k) * srcRow;
            BYTE* out = dest + size_t(k) * srcRow;
            for (LONG j = 0; j < width; ++j)
                for (LONG b = 0; b < bpp; ++b)
                    SetBit(out, int64_t(j) * bpp + b, GetBit(in, int64_t(width - 1 - j) * bpp + b));
        }
        return;
    }
    if (rotation != 90 && rotation != 270) {
        // Every other rotation value, 0 included, copies the padded rows unchanged.
        std::memcpy(dest, src, srcRow * size_t(height));
        return;
    }
    // Output: height pixels across, width rows.
    size_t dstRow = RowBytes(height, bpp);
    // The destination is cleared so the padding bits of each turned row are zero.
    std::memset(dest, 0, dstRow * size_t(width));
    for (LONG k = 0; k < width; ++k) {
        BYTE* out = dest + size_t(k) * dstRow;
        // For 90, destination row k is source column width - 1 - k read top to bottom. For 270 it
        // is source column k read bottom to top. For example, at width 4, height 2 and rotation
        // 90, row 0 holds column 3, with pixel j taken from source row j.
        LONG column = rotation == 90 ? width - 1 - k : k;
        for (LONG j = 0; j < height; ++j) {
            LONG row = rotation == 90 ? j : height - 1 - j;
            const BYTE* in = src + size_t(row) * srcRow;
            for (LONG b = 0; b < bpp; ++b)
                SetBit(out, int64_t(j) * bpp + b, GetBit(in, int64_t(column) * bpp + b));
        }
    }
}

BOOL HXL_setfillmask(PDEV* pdev, LONG width, LONG height, const BYTE* bits)
{
    // Negative sizes are refused. A null bits pointer is refused unless width or height is 0.
    if ((pdev->flags & PDEVF_FAILED) || width < 0 || height < 0 || (!bits && width && height))
        return FALSE;
    POINTL size{width, height};
    // On a 90 or 270 page the size is exchanged, so the operands and the row padding describe the
    // turned mask.
    HXL_ConvertPoint(pdev, &size);
    // For width 10 and height 3 at rotation 90, the size becomes 3 x 10, giving rows of 1 byte and
    // 10 bytes in all.
    size_t bytes = RowBytes(size.x, 1) * size_t(size.y);
    // TurnedCopy is given the unturned size, because BitmapRotate does the exchange itself.
    BYTE* copy = TurnedCopy(pdev, width, height, 1, bits, bytes);
    if (!copy)
        return FALSE;
    // These words are compared with the cached size to decide whether the mask is sent again.
    DWORD s[2] = {DWORD(size.x), DWORD(size.y)};
    Command c;
    c.Byte(hxl::kSetFillMask);
    c.Word(size.x);
    c.Word(size.y);
    char text[64];
    // The text form is left open at "[" and is closed by HXL_imageend after the data block.
    SPRINTF(text, sizeof text, "setfillmask(%l %l [", size.x, size.y);
    HXLCACHE& cache = pdev->hxl.cache;
    return SendFill(pdev, cache.fillMask, cache.fillMaskSize, s, 2, copy, bytes, c, text);
}

BOOL HXL_setfillpattern(PDEV* pdev, LONG width, LONG height, LONG bitsPerComponent, LONG components, const BYTE* bits)
{
    // The product is formed in 64 bits so large operands cannot overflow before the range check.
    // For example, 8 bits and 3 components give 24.
    int64_t bpp = int64_t(bitsPerComponent) * components;
    // Bits per pixel must lie in 1..64, and a null bits pointer is accepted only for an empty
    // pattern.
    if ((pdev->flags & PDEVF_FAILED) || width < 0 || height < 0 || bpp <= 0 || bpp > 64 ||
        (!bits && width && height))
        return FALSE;
    POINTL size{width, height};
    HXL_ConvertPoint(pdev, &size);
    size_t bytes = RowBytes(size.x, bpp) * size_t(size.y);
    BYTE* copy = TurnedCopy(pdev, width, height, LONG(bpp), bits, bytes);
    if (!copy)
        return FALSE;
    // All four operands are compared with the cache, so a change of depth alone forces a resend
    // even when the bytes match.
    DWORD s[4] = {DWORD(size.x), DWORD(size.y), DWORD(bitsPerComponent), DWORD(components)};
    Command c;
    c.Byte(hxl::kSetFillPattern);
    c.Word(size.x);
    c.Word(size.y);
    c.Byte(bitsPerComponent);
    c.Byte(components);
    char text[64];
    SPRINTF(text, sizeof text, "setfillpattern(%d %d %d %d [", size.x, size.y, bitsPerComponent, components);
    HXLCACHE& cache = pdev->hxl.cache;
    return SendFill(pdev, cache.fillPattern, cache.fillPatternSize, s, 4, copy, bytes, c, text);
}
