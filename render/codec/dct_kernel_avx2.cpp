// The block-group kernel built for processors with 256-bit integer vectors.
#include <cstring>

#include "dct_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {

// Y, Cb and Cr less 128 of eight pixels, one a lane as the bytes red, green, blue from bit
// `at` x 8 on: the sums of the portable conversion with 16-bit multiply-adds on pairs of
// samples, the coefficients of 32768 and beyond (Y's green, Cb's blue, Cr's red) split into
// a shift by 15 and the rest.
template <int At>
inline void ConvertPixels(__m256i v, __m256i& y, __m256i& cb, __m256i& cr)
{
    constexpr char z = char(0x80), a = char(At), b = char(At + 1), c = char(At + 2);
    // Lanes of (red, green) and (green, blue) as two 16-bit halves.
    const __m256i rg = _mm256_shuffle_epi8(v, _mm256_setr_epi8(a, z, b, z, a + 4, z, b + 4, z, a + 8, z, b + 8, z, a + 12, z,
                                                               b + 12, z, a, z, b, z, a + 4, z, b + 4, z, a + 8, z, b + 8,
                                                               z, a + 12, z, b + 12, z));
    const __m256i gb = _mm256_shuffle_epi8(v, _mm256_setr_epi8(b, z, c, z, b + 4, z, c + 4, z, b + 8, z, c + 8, z, b + 12, z,
                                                               c + 12, z, b, z, c, z, b + 4, z, c + 4, z, b + 8, z, c + 8,
                                                               z, b + 12, z, c + 12, z));
    const __m256i r = _mm256_blend_epi16(rg, _mm256_setzero_si256(), 0xAA);
    const __m256i g = _mm256_srli_epi32(rg, 16), blue = _mm256_srli_epi32(gb, 16);
    auto pair = [](int lo, int hi) { return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(lo)) | uint32_t(hi) << 16)); };
    const __m256i yRest = _mm256_add_epi32(_mm256_madd_epi16(rg, pair(kDctYR, kDctYG - 32768)),
                                           _mm256_madd_epi16(blue, pair(kDctYB, 0)));
    const __m256i yv = _mm256_add_epi32(_mm256_add_epi32(yRest, _mm256_slli_epi32(g, 15)), _mm256_set1_epi32(kDctYRound));
    const __m256i cbv = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(kDctCbR, kDctCbG)),
                                                          _mm256_slli_epi32(blue, 15)),
                                         _mm256_set1_epi32(kDctChromaRound));
    const __m256i crv = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(gb, pair(kDctCrG, kDctCrB)),
                                                          _mm256_slli_epi32(r, 15)),
                                         _mm256_set1_epi32(kDctChromaRound));
    const __m256i bias = _mm256_set1_epi32(128);
    y = _mm256_sub_epi32(_mm256_srai_epi32(yv, 16), bias);
    cb = _mm256_sub_epi32(_mm256_srai_epi32(cbv, 16), bias);
    cr = _mm256_sub_epi32(_mm256_srai_epi32(crv, 16), bias);
}

static_assert(kDctYG >= 32768 && kDctYG - 32768 < 32768 && kDctCbB == 32768 && kDctCrR == 32768);

// The eight blocks of a group read straight from the rows, one block a lane: each position
// gathers four bytes a block, the pixel's three and one more, so the group needs whole
// blocks and a byte after its last pixel or before its first (which it then reads from).
// False when it has neither: the planes do it.
template <int PixelBytes>
inline bool GatherConvert(const BYTE* const rows[8], DWORD x0, DWORD width, __m256i* y, __m256i* cb, __m256i* cr)
{
    if (x0 + 64 > width)
        return false;
    const bool after = PixelBytes == 4 || x0 + 64 < width;
    if (!after && x0 == 0)
        return false;
    const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56), _mm256_set1_epi32(PixelBytes));
    for (int r = 0; r < 8; ++r) {
        const BYTE* base = rows[r] + size_t(x0) * PixelBytes - (after ? 0 : 1);
        for (int c = 0; c < 8; ++c) {
            const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + c * PixelBytes), index, 1);
            const int k = r * 8 + c;
            if (after)
                ConvertPixels<0>(v, y[k], cb[k], cr[k]);
            else
                ConvertPixels<1>(v, y[k], cb[k], cr[k]);
        }
    }
    return true;
}

}  // namespace

#define DCT_KERNEL_NAME dct_group_avx2
#define DCT_WIDEN(p) _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))
#define DCT_GATHER_CONVERT(rows, x0, width, pixelBytes, y, cb, cr)                                           \
    ((pixelBytes) == 4 ? GatherConvert<4>(rows, x0, width, reinterpret_cast<__m256i*>(y), reinterpret_cast<__m256i*>(cb), \
                                          reinterpret_cast<__m256i*>(cr))                                     \
                       : GatherConvert<3>(rows, x0, width, reinterpret_cast<__m256i*>(y), reinterpret_cast<__m256i*>(cb), \
                                          reinterpret_cast<__m256i*>(cr)))
#include "dct_kernel.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool dct_has_avx2() { return __builtin_cpu_supports("avx2"); }
#endif
