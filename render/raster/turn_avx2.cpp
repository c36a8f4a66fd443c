// Turning with 256-bit vectors: 8 x 8 pixel blocks transposed in registers for the quarter
// turns, lines of 8 pixels reversed for the half turn; 3-byte pixels are widened to 32-bit
// lanes on loading and narrowed on storing. Loads and stores touch only the block's bytes.
#include <algorithm>
#include <cstddef>

#include "render/raster/turn_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

#define HXT_AVX2 __attribute__((target("avx2")))

// Eight pixels at p (24 bytes) as eight 32-bit lanes, the first pixel in lane 0.
HXT_AVX2 inline __m256i Widen(const BYTE* p)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));      // bytes 0..15
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));  // bytes 8..23
    const __m256i v = _mm256_set_m128i(hi, lo);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(v, spread);
}

// The eight pixels of v's lanes as 24 bytes at p.
HXT_AVX2 inline void Narrow(BYTE* p, __m256i v)
{
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
}

HXT_AVX2 inline void Transpose(__m256i v[8])
{
    __m256i t[8], u[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

constexpr LONG kBlock = 8;
#define HXT_TARGET HXT_AVX2

HXT_AVX2 inline void TurnBlock(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep,
                               bool back)
{
    // Lane m of v[i]: output row m (7 - m walking back), column i.
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        v[i] = Widen(src + i * colStep + (back ? 7 * rowStep : 0));
    Transpose(v);
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m)
        Narrow(out + size_t(back ? 7 - m : m) * outStride, v[m]);
}

HXT_AVX2 inline void ReverseRun(BYTE* d, const BYTE* s)
{
    Narrow(d, _mm256_permutevar8x32_epi32(Widen(s - 7 * 3), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
}

#include "render/raster/turn_walk.inc"

}  // namespace

void turn_avx2(BYTE* out, size_t outStride, const BYTE* src, ptrdiff_t rowStep, ptrdiff_t colStep, LONG rows,
               LONG cols)
{
    Turn(out, outStride, src, rowStep, colStep, rows, cols);
}

#endif
