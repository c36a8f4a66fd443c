// The strip loop of the DCT coder.
#include "dct.h"

#include "dct_huffman.h"
#include "win/kernel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/cpu.h"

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
                    const DCTKERNELINFO& kernel, DCTCODER coder, BYTE* out, size_t size)
{
    DCTQUANT luma, chroma;
    dct_build_quant(kDctLumaQuant, quality, &luma);
    dct_build_quant(kDctChromaQuant, quality, &chroma);
    const DWORD groups = kernel.groups;
    BITWRITER w;
    bits_init(&w, out, size);
    DCTGROUP group[2];
    for (DWORD y0 = 0; y0 < height && !w.overflow; y0 += 8) {
        const BYTE* rows[8];
        if (!load_strip(src, y0, width, height, rows))
            return -1;
        LONG predictor[3] = {0, 0, 0};
        for (DWORD x0 = 0; x0 < width && !w.overflow; x0 += 64 * groups) {
            kernel.kernel(rows, x0, width, pixelBytes, &luma, &chroma, group);
            for (DWORD g = 0; g < groups && x0 + 64 * g < width && !w.overflow; ++g) {
                DWORD blocks = (width - x0 - 64 * g + 7) / 8;
                coder(&w, &group[g], blocks < 8 ? blocks : 8, predictor);
            }
        }
    }
    return bits_finish(&w);
}

// The fixed image the builds are measured on: 2048 x 16 pixels of smooth gradients with fine
// noise (a photograph's statistics: most coefficients quantised away, the rest short codes),
// its strips as wide as a band's, which the first-level cache does not hold.
constexpr DWORD kProbeWidth = 2048, kProbeHeight = 16;

// The probe image and the buffer its stream goes to, for the time of a measurement.
struct PROBE {
    std::vector<BYTE> rgb, out;
    PROBE() : rgb(size_t(kProbeWidth) * kProbeHeight * 3), out(rgb.size())
    {
        uint32_t seed = 2463534242u;
        for (DWORD y = 0; y < kProbeHeight; ++y)
            for (DWORD x = 0; x < kProbeWidth; ++x) {
                seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
                const int n = int(seed % 9) - 4;
                BYTE* q = rgb.data() + (y * kProbeWidth + x) * 3;
                const int v[3] = {int(x % 256), int((x / 4 + 2 * y) % 256), int(255 - (x / 8 + y) % 256)};
                for (int c = 0; c < 3; ++c)
                    q[c] = BYTE(std::clamp(v[c] + n, 0, 255));
            }
    }
};

LONGLONG code_probe(PROBE& p, const DCTKERNELINFO& kernel, DCTCODER coder)
{
    ROWSOURCE src = {nullptr, p.rgb.data(), nullptr, 0, 24, LONG(kProbeWidth * 3), nullptr, nullptr, 0};
    return code_image(src, kProbeWidth, kProbeHeight, 3, 75, kernel, coder, p.out.data(), p.out.size());
}

// Rounds of a measurement: the builds are close on some processors, and the best of many
// short rounds is steadier than the best of a few.
constexpr int kProbeRounds = 15;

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
    LONGLONG coded = code_image(src, DWORD(width), DWORD(height), pixelBytes, quality, dct_kernel_chosen(),
                                dct_coder_chosen().coder, output + 1, size_t(outputSize) - 1);
    if (src.buffer)
        HeapFree(GetProcessHeap(), 0, src.buffer);
    return coded < 0 ? -1 : LONG(1 + coded);
}

// Measured rather than looked up by processor family: on a processor with AVX-512 the
// 512-bit kernel can be the slower one (its wide permutes and the frequency it runs at), and
// which one wins differs between families.
const DCTKERNELINFO& dct_kernel_chosen()
{
    static const DCTKERNELINFO& chosen = []() -> const DCTKERNELINFO& {
        const hxtcpu::BuildList<DCTKERNELINFO>& k = dct_kernels();
        const DCTCODER coder = dct_coders().back().coder;
        PROBE probe;
        return k[hxtcpu::FastestBuild(k.size(), [&](size_t i) { code_probe(probe, k[i], coder); }, nullptr, kProbeRounds)];
    }();
    return chosen;
}

const DCTCODERINFO& dct_coder_chosen()
{
    static const DCTCODERINFO& chosen = []() -> const DCTCODERINFO& {
        const hxtcpu::BuildList<DCTCODERINFO>& c = dct_coders();
        const DCTKERNELINFO& kernel = dct_kernel_chosen();
        PROBE probe;
        return c[hxtcpu::FastestBuild(c.size(), [&](size_t i) { code_probe(probe, kernel, c[i].coder); }, nullptr,
                                      kProbeRounds)];
    }();
    return chosen;
}

LONG encode_dct_using(const DCTKERNELINFO& kernel, const DCTCODERINFO& coder, LONG quality, LONG width, LONG height,
                      const BYTE* source, DWORD sourceBits, LONG stride, BYTE* output, LONG outputSize)
{
    if (outputSize <= 0 || !output || width <= 0 || height <= 0 || !source || (sourceBits != 24 && sourceBits != 32))
        return -1;
    quality = dct_clamp_quality(quality);
    output[0] = BYTE(quality);
    ROWSOURCE src = {nullptr, source, nullptr, 0, sourceBits, stride, nullptr, nullptr, 0};
    LONGLONG coded = code_image(src, DWORD(width), DWORD(height), sourceBits / 8, quality, kernel, coder.coder,
                                output + 1, size_t(outputSize) - 1);
    return coded < 0 ? -1 : LONG(1 + coded);
}
