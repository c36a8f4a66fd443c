// The strip loop of the DCT coder.
#include "dct.h"

#include "dct_huffman.h"
#include "win/kernel.h"

#include <utility>

namespace {

// Where the rows of an image come from.
struct ROWSOURCE {
    void* pdev;
    const BYTE* source;
    void* xlate;
    DWORD fetchFlags;
    DWORD sourceBits;
    LONG stride;
    DCTROWFETCH fetch;
    BYTE* buffer;       // eight fetched rows, or NULL when reading the source directly
    size_t rowBytes;    // bytes of one buffered row
};

// Points rows[0..7] at the strip starting at row y0; rows below the image repeat its last row.
BOOL load_strip(const ROWSOURCE& src, DWORD y0, DWORD width, DWORD height, const BYTE* rows[8])
{
    DWORD real = height - y0 < 8 ? height - y0 : 8;
    for (DWORD r = 0; r < 8; ++r) {
        DWORD y = y0 + (r < real ? r : real - 1);
        if (!src.buffer) {
            rows[r] = src.source + ptrdiff_t(y) * src.stride;
            continue;
        }
        BYTE* dst = src.buffer + size_t(r < real ? r : real - 1) * src.rowBytes;
        if (r < real && !src.fetch(src.pdev, dst, y, width, src.source, src.xlate, src.fetchFlags,
                                   src.sourceBits, src.stride))
            return FALSE;
        rows[r] = dst;
    }
    return TRUE;
}

LONGLONG code_image(const ROWSOURCE& src, DWORD width, DWORD height, DWORD pixelBytes, LONG quality,
                    BYTE* out, size_t size)
{
    DCTQUANT luma, chroma;
    dct_build_quant(kDctLumaQuant, quality, &luma);
    dct_build_quant(kDctChromaQuant, quality, &chroma);
    // One group a kernel call, or two where the processor has the wide kernel.
    DCTKERNEL kernel = dct_kernel_wide();
    const DWORD groups = kernel ? 2 : 1;
    if (!kernel)
        kernel = dct_kernel();
    BITWRITER w;
    bits_init(&w, out, size);
    DCTGROUP group[2];
    for (DWORD y0 = 0; y0 < height && !w.overflow; y0 += 8) {
        const BYTE* rows[8];
        if (!load_strip(src, y0, width, height, rows))
            return -1;
        LONG predictor[3] = {0, 0, 0};
        for (DWORD x0 = 0; x0 < width && !w.overflow; x0 += 64 * groups) {
            kernel(rows, x0, width, pixelBytes, &luma, &chroma, group);
            for (DWORD g = 0; g < groups && x0 + 64 * g < width && !w.overflow; ++g) {
                DWORD blocks = (width - x0 - 64 * g + 7) / 8;
                dct_code_group(&w, &group[g], blocks < 8 ? blocks : 8, predictor);
            }
        }
    }
    return bits_finish(&w);
}

}  // namespace

LONG encode_dct(void* pdev, LONG quality, LONG width, LONG height, const BYTE* source, BYTE* output,
                LONG outputSize, void* xlate, DWORD fetchFlags, DWORD sourceBits, LONG stride,
                DCTROWFETCH fetch)
{
    if (outputSize <= 0 || !output)
        return -1;
    if (fetchFlags & kDctFetchRotated)
        std::swap(width, height);
    if (width <= 0 || height <= 0 || !source)
        return -1;
    DWORD pixelBytes = 3;
    if (fetchFlags == 0 && sourceBits == 32)
        pixelBytes = 4;  // the first three bytes of each pixel
    else if (fetchFlags == 0 && sourceBits != 24)
        return -1;
    else if (fetchFlags != 0 && !fetch)
        return -1;

    // The printer rebuilds its tables from this byte, so it carries the quality in use.
    quality = dct_clamp_quality(quality);
    output[0] = BYTE(quality);

    ROWSOURCE src = {pdev, source, xlate, fetchFlags, sourceBits, stride, fetch, nullptr, 0};
    if (fetchFlags != 0) {
        src.rowBytes = size_t(uint64_t(DWORD(width)) * 3);
        uint64_t bytes = uint64_t(src.rowBytes) * 8;
        if (bytes > SIZE_T(-1) / 2)
            return -1;
        src.buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, SIZE_T(bytes)));
        if (!src.buffer)
            return -1;
    }
    LONGLONG coded = code_image(src, DWORD(width), DWORD(height), pixelBytes, quality, output + 1,
                                size_t(outputSize) - 1);
    if (src.buffer)
        HeapFree(GetProcessHeap(), 0, src.buffer);
    return coded < 0 ? -1 : LONG(1 + coded);
}
