// Turning with 512-bit vectors: 16 x 16 pixel blocks transposed in registers for the quarter
// turns, lines of 16 pixels reversed by one byte permute for the half turn. A line of 16
// pixels (48 bytes) becomes sixteen 32-bit lanes and back by byte permutes (VBMI); loads and
// stores are masked to the block's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "render/raster/turn_kernel.h"

#if defined(__x86_64__)
#include "common/simd512.h"

namespace {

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

constexpr LONG kBlock = 16;
#define HXT_TARGET HXT_AVX512

HXT_AVX512 inline void TurnBlock(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep,
                                 bool back)
{
    const __m512i widen = _mm512_load_si512(kPermutes.widen), narrow = _mm512_load_si512(kPermutes.narrow);
    // Lane m of v[i]: output row m (15 - m walking back), column i.
    __m512i v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        v[i] = _mm512_permutexvar_epi8(
            widen, _mm512_maskz_loadu_epi8(kPixels16, src + i * colStep + (back ? 15 * rowStep : 0)));
    Transpose16(v);
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m)
        _mm512_mask_storeu_epi8(out + size_t(back ? 15 - m : m) * outStride, kPixels16,
                                _mm512_permutexvar_epi8(narrow, v[m]));
}

HXT_AVX512 inline void ReverseRun(BYTE* d, const BYTE* s)
{
    _mm512_mask_storeu_epi8(d, kPixels16,
                            _mm512_permutexvar_epi8(_mm512_load_si512(kPermutes.reverse),
                                                    _mm512_maskz_loadu_epi8(kPixels16, s - 15 * 3)));
}

#include "render/raster/turn_walk.inc"

}  // namespace

void turn_avx512(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
                 LONG cols)
{
    Turn(out, outStride, src, rowStep, colStep, rows, cols);
}

#endif
