// Turning with 512-bit vectors: 16 x 16 pixel blocks transposed in registers for the quarter
// turns, lines of 16 pixels reversed by one byte permute for the half turn. A line of 16
// pixels (48 bytes) becomes sixteen 32-bit lanes and back by byte permutes (VBMI); loads and
// stores are masked to the block's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/raster/turn_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's 512-bit intrinsics hand an undefined vector to builtins whose mask keeps every
// lane, which its flow analysis takes for a read of an uninitialised value.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

// Pixels of a tile, output rows by output columns: the tile's source and output lines stay
// in the first-level cache.
constexpr LONG kTileRows = 32, kTileCols = 128;
constexpr __mmask64 kPixels16 = (__mmask64(1) << 48) - 1;  // the bytes of 16 pixels

struct Permutes {
    alignas(64) uint8_t widen[64];    // pixel j to lane j
    alignas(64) uint8_t narrow[64];   // lane j to pixel j
    alignas(64) uint8_t reverse[64];  // pixel j to pixel 15 - j
};

constexpr Permutes MakePermutes()
{
    Permutes p{};
    for (int j = 0; j < 16; ++j)
        for (int b = 0; b < 4; ++b)
            p.widen[4 * j + b] = uint8_t(3 * j + (b < 3 ? b : 2));
    for (int j = 0; j < 16; ++j)
        for (int b = 0; b < 3; ++b) {
            p.narrow[3 * j + b] = uint8_t(4 * j + b);
            p.reverse[3 * j + b] = uint8_t(3 * (15 - j) + b);
        }
    return p;
}

constexpr Permutes kPermutes = MakePermutes();

#define HXT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

HXT_AVX512 inline void Transpose16(__m512i v[16])
{
    __m512i t[16], u[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(v[i], v[i + 1]);
    }
    // u[4k + c], 128-bit lane L: rows 4k .. 4k + 3 at column 4L + c.
#pragma GCC unroll 16
    for (int k = 0; k < 16; k += 4) {
        u[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
        u[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
        u[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
        u[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    // Column 4L + c gathers lane L of u[c], u[4 + c], u[8 + c], u[12 + c].
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
        const __m512i x0 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0x88), x1 = _mm512_shuffle_i32x4(u[c], u[4 + c], 0xDD);
        const __m512i x2 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0x88),
                      x3 = _mm512_shuffle_i32x4(u[8 + c], u[12 + c], 0xDD);
        v[c] = _mm512_shuffle_i32x4(x0, x2, 0x88);
        v[4 + c] = _mm512_shuffle_i32x4(x1, x3, 0x88);
        v[8 + c] = _mm512_shuffle_i32x4(x0, x2, 0xDD);
        v[12 + c] = _mm512_shuffle_i32x4(x1, x3, 0xDD);
    }
}

// A quarter turn: one pixel step along the output's columns in the source is a line
// (colStep), one step down the output a pixel to either side (rowStep = +-3).
HXT_AVX512 void QuarterTiles(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep,
                             LONG rows, LONG cols)
{
    const bool back = rowStep < 0;  // the output's rows walk the source leftwards
    const TURNKERNEL rest = turn_kernel_portable();
    const __m512i widen = _mm512_load_si512(kPermutes.widen), narrow = _mm512_load_si512(kPermutes.narrow);
    for (LONG r0 = 0; r0 < rows; r0 += kTileRows) {
        const LONG r1 = std::min(rows, r0 + kTileRows), rFull = r0 + (r1 - r0) / 16 * 16;
        for (LONG c0 = 0; c0 < cols; c0 += kTileCols) {
            const LONG c1 = std::min(cols, c0 + kTileCols), cFull = c0 + (c1 - c0) / 16 * 16;
            for (LONG r = r0; r < rFull; r += 16)
                for (LONG c = c0; c < cFull; c += 16) {
                    // Lane m of v[i]: output row r + m (r + 15 - m walking back), column c + i.
                    __m512i v[16];
#pragma GCC unroll 16
                    for (int i = 0; i < 16; ++i)
                        v[i] = _mm512_permutexvar_epi8(
                            widen, _mm512_maskz_loadu_epi8(kPixels16, src + r * rowStep + (c + i) * colStep +
                                                                          (back ? 15 * rowStep : 0)));
                    Transpose16(v);
#pragma GCC unroll 16
                    for (int m = 0; m < 16; ++m)
                        _mm512_mask_storeu_epi8(out + size_t(r + (back ? 15 - m : m)) * outStride + size_t(c) * 3,
                                                kPixels16, _mm512_permutexvar_epi8(narrow, v[m]));
                }
            // The tile's ragged edges.
            if (cFull < c1)
                rest(out + size_t(r0) * outStride + size_t(cFull) * 3, outStride, src + r0 * rowStep + cFull * colStep,
                     rowStep, colStep, rFull - r0, c1 - cFull);
            if (rFull < r1)
                rest(out + size_t(rFull) * outStride + size_t(c0) * 3, outStride, src + rFull * rowStep + c0 * colStep,
                     rowStep, colStep, r1 - rFull, c1 - c0);
        }
    }
}

// A half turn: each output line is a source line read backwards (colStep = -3).
HXT_AVX512 void HalfTurn(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, LONG rows, LONG cols)
{
    const __m512i reverse = _mm512_load_si512(kPermutes.reverse);
    const LONG full = cols / 16 * 16;
    for (LONG r = 0; r < rows; ++r) {
        BYTE* d = out + size_t(r) * outStride;
        const BYTE* s = src + r * rowStep;
        LONG c = 0;
        for (; c < full; c += 16)
            _mm512_mask_storeu_epi8(d + size_t(c) * 3, kPixels16,
                                    _mm512_permutexvar_epi8(reverse, _mm512_maskz_loadu_epi8(kPixels16, s - (c + 15) * 3)));
        for (; c < cols; ++c) {
            d[3 * c] = s[-3 * c];
            d[3 * c + 1] = s[-3 * c + 1];
            d[3 * c + 2] = s[-3 * c + 2];
        }
    }
}

}  // namespace

bool turn_has_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

void turn_avx512(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
                 LONG cols)
{
    if (rowStep == 3 || rowStep == -3)
        QuarterTiles(out, outStride, src, rowStep, colStep, rows, cols);
    else if (colStep == -3)
        HalfTurn(out, outStride, src, rowStep, rows, cols);
    else
        turn_kernel_portable()(out, outStride, src, rowStep, colStep, rows, cols);
}

#endif
