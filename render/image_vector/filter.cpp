// The row filter chain (grey reduction, run-length coding, chunk writer) and the image
// headers that open a data block for it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/codec/rle.h"
#include "render/hxl/hxl.h"
#include "render/image_vector/image.h"

namespace {

bool ColorJob(const PDEV* pdev) { return pdev->devmode.dmPublic.dmColor == DMCOLOR_COLOR; }

// Worst case of the run-length coder for a row of n bytes.
DWORD PackedBound(DWORD n) { return n + n / 127 + 2; }

// Passes a writer's result to the writer after it in the chain.
BOOL Next(FILTERREC* filter, FILTERWRITER self, const BYTE* row, DWORD length)
{
    // Finds the calling writer and calls the one after it. The last writer's caller gets TRUE, and
    // a writer missing from the chain gets FALSE. The chain has one slot more than
    // kFilterChainMax, so chain[i + 1] stays in range.
    for (int i = 0; i < kFilterChainMax && filter->chain[i]; ++i)
        if (filter->chain[i] == self)
            return filter->chain[i + 1] ? filter->chain[i + 1](filter, row, length) : TRUE;
    return FALSE;
}

// A palette of the source's colours (0x00BBGGRR): the translation table, or each index
// through the translation (none: the index itself). Returns the entry count.
DWORD SourcePalette(XLATEOBJ* xlate, LONG bits, DWORD* entries)
{
    // For 8 bits the limit is 256 entries, the size of the array ImageCommand passes.
    const DWORD limit = 1u << bits;
    // A translation table is copied as it is, cut to the entries the bit depth can index.
    if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries) {
        const DWORD n = std::min<DWORD>(xlate->cEntries, limit);
        std::memcpy(entries, xlate->pulXlate, n * sizeof(DWORD));
        return n;
    }
    for (DWORD i = 0; i < limit; ++i)
        entries[i] = xlate ? XLATEOBJ_iXlate(xlate, i) : i;
    return limit;
}

// A one-bit source keeps black and white unless its table holds other colours.
bool BlackAndWhite(const XLATEOBJ* xlate)
{
    // With no table, or at most one entry, the two-colour palette is used.
    if (!xlate || !(xlate->flXlate & XO_TABLE) || !xlate->pulXlate || xlate->cEntries <= 1)
        return true;
    return xlate->cEntries == 2 && xlate->pulXlate[0] == 0 && xlate->pulXlate[1] == 0xFFFFFF;
}

BOOL ImageCommand(PDEV* pdev, LONG width, LONG height, LONG bits, LONG tw, LONG th, XLATEOBJ* xlate, DWORD flags)
{
    // 24-bit sources are described as 8 bits a component, as one grey component when the chain
    // reduces them, else three.
    if (bits == 24)
        return HXL_colorimage(pdev, width, height, 8, tw, th, (flags & FILTER_GRAY) ? 1 : 3);
    if (bits == 1 && BlackAndWhite(xlate)) {
        // Two four-byte entries: black for index 0, white for index 1.
        static const BYTE kBlackWhite[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
        if (!HXL_setcolorpalette(pdev, 2, kBlackWhite))
            return FALSE;
    } else {
        DWORD entries[256];
        if (!HXL_setcolorpalette2(pdev, SourcePalette(xlate, bits, entries), entries))
            return FALSE;
    }
    return HXL_paletteimage(pdev, width, height, bits, tw, th);
}

}  // namespace

DWORD FilterGenerateFlags(const PDEV* pdev, LONG bits, SIZEL srcSize, SIZEL, DWORD flags)
{
    // JPEG flags are returned unchanged, with no grey or run-length added.
    if (flags & FILTER_JPEG)
        return flags;
    if (bits >= 16 && !ColorJob(pdev))
        flags |= FILTER_GRAY;
    // The product is taken in 64 bits. For example, 1 bit over 33 pixels gets run-length coding,
    // while 4 bits over 8 pixels (32) does not.
    if (bits < 16 && int64_t(bits) * srcSize.cx > 32)
        flags |= FILTER_RUNLENGTH;
    return flags;
}

BOOL FilterInit(PDEV* pdev, FILTERREC* filter, DWORD flags, DWORD rowBytes)
{
    *filter = FILTERREC{};
    filter->flags = flags;
    filter->pdev = pdev;
    filter->rowLimit = rowBytes;
    int n = 0;
    DWORD coded = rowBytes;
    if (flags & FILTER_GRAY) {
        filter->chain[n++] = FilterWriteGray;
        // Grey reduction turns each three input bytes into one, so later writers see rows a third
        // as long. The extra byte is spare room.
        coded = rowBytes / 3;
        if (!(filter->gray = static_cast<BYTE*>(HEAPALLOC(pdev->heap, coded + 1))))
            return FALSE;
    }
    if (flags & FILTER_RUNLENGTH) {
        filter->chain[n++] = FilterWritePackBits;
        // The packed buffer holds twice the worst case for the row length it will receive.
        if (!(filter->packed = static_cast<BYTE*>(HEAPALLOC(pdev->heap, size_t(PackedBound(coded)) * 2)))) {
            FilterRelease(filter);
            return FALSE;
        }
    }
    // The chunk writer always ends the chain, so every row reaches the output.
    filter->chain[n] = FilterWriteBinary;
    return TRUE;
}

void FilterRelease(FILTERREC* filter)
{
    // A zeroed record has no pdev and holds nothing to free.
    if (!filter->pdev)
        return;
    HEAPFREE(filter->pdev->heap, filter->gray);
    HEAPFREE(filter->pdev->heap, filter->packed);
    // The pointers are cleared, so a second release frees nothing.
    filter->gray = filter->packed = nullptr;
}

BOOL FilterWrite(FILTERREC* filter, const BYTE* row, DWORD length)
{
    // An empty chain gives FALSE.
    return filter->chain[0] ? filter->chain[0](filter, row, length) : FALSE;
}

BOOL FilterWriteGray(FILTERREC* filter, const BYTE* row, DWORD length)
{
    // The end mark passes down unchanged, so the chunk writer closes the data block.
    if (!row)
        return Next(filter, FilterWriteGray, nullptr, 0);
    const DWORD n = length / 3;
    // A row longer than rowLimit is refused, because the grey buffer was sized from it.
    if (!filter->gray || length > filter->rowLimit)
        return FALSE;
    for (DWORD i = 0; i < n; ++i, row += 3)
        filter->gray[i] = BYTE(((77 * row[0] + 151 * row[1] + 28 * row[2]) / 256) ^ 0xFF);
    return Next(filter, FilterWriteGray, filter->gray, n);
}

BOOL FilterWritePackBits(FILTERREC* filter, const BYTE* row, DWORD length)
{
    if (!row)
        return Next(filter, FilterWritePackBits, nullptr, 0);
    if (!filter->packed || length > filter->rowLimit)
        return FALSE;
    // encode_packbits returns the coded length, and that length is what goes down the chain.
    return Next(filter, FilterWritePackBits, filter->packed, encode_packbits(filter->packed, row, length));
}

BOOL FilterWriteBinary(FILTERREC* filter, const BYTE* row, DWORD length)
{
    // Each row becomes one data chunk, and the NULL row becomes the data end.
    return row ? HXL_datachunk(filter->pdev, row, length) : HXL_dataend(filter->pdev);
}

BYTE FilterCompression(const FILTERREC* filter)
{
    if (filter->flags & FILTER_JPEG)
        return hxl::kCompressJpeg;
    return (filter->flags & FILTER_RUNLENGTH) ? hxl::kCompressRunLength : hxl::kCompressNone;
}

BOOL BeginImageEx(PDEV* pdev, LONG width, LONG height, LONG bits, const RECTL* trgRect, XLATEOBJ* xlate,
                  const FILTERREC* filter)
{
    POINTL corner;
    // The image starts at the converted corner, so a failed conversion or moveto writes no image
    // command.
    if (!HXL_ConvertRect(pdev, trgRect, &corner) || !HXL_moveto(pdev, corner.x, corner.y, nullptr))
        return FALSE;
    // The target size in band units lets the printer scale the source to it.
    const LONG tw = trgRect->right - trgRect->left, th = trgRect->bottom - trgRect->top;
    return ImageCommand(pdev, width, height, bits, tw, th, xlate, filter->flags) &&
           HXL_datastart(pdev, FilterCompression(filter));
}

BOOL BeginImage(PDEV* pdev, LONG x, LONG y, LONG width, LONG height, LONG components, FILTERREC* filter)
{
    if (width <= 0 || height <= 0 || (components != 1 && components != 3))
        return FALSE;
    // At 90 or 270 degrees the output rows run along the image's height.
    const bool across = pdev->rotation == 90 || pdev->rotation == 270;
    const SIZEL turned{across ? height : width, across ? width : height};
    // Each component takes a bit per pixel, rounded up to bytes. For example, a turned width of
    // 100 with 3 components gives 3 * 13 = 39 bytes.
    const DWORD rowBytes = DWORD(components) * DWORD((int64_t(turned.cx) + 7) / 8);
    // Components are passed as bits, so 1 or 3 never gets grey reduction. Run-length coding
    // applies once components times width exceeds 32.
    const DWORD flags = FilterGenerateFlags(pdev, components, turned, turned, 0);
    if (!FilterInit(pdev, filter, flags, rowBytes))
        return FALSE;
    const RECTL rect{x, y, LONG(int64_t(x) + width), LONG(int64_t(y) + height)};
    POINTL corner;
    if (HXL_ConvertRect(pdev, &rect, &corner) && HXL_moveto(pdev, corner.x, corner.y, nullptr) &&
        (components == 1 ? HXL_image(pdev, width, height, 1, width, height)
                         : HXL_colorimage(pdev, width, height, 1, width, height, 3)) &&
        HXL_datastart(pdev, FilterCompression(filter)))
        return TRUE;
    // On any failure the filter's work rows are freed; on success the caller holds them.
    FilterRelease(filter);
    return FALSE;
}
