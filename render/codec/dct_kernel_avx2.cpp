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

// Y, Cb and Cr less 128 of eight pixels, one a lane as the bytes red, green, blue from its
// low byte on: the sums of the portable conversion with 16-bit multiply-adds on pairs of
// samples, the coefficients of 32768 and beyond (Y's green, Cb's blue, Cr's red) split into
// a shift by 15 and the rest.
inline void ConvertPixels(__m256i v, __m256i& y, __m256i& cb, __m256i& cr)
{
    constexpr char z = char(0x80), a = 0, b = 1, c = 2;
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

// Eight vectors of eight 32-bit lanes transposed: lane j of v[i] to lane i of v[j].
inline void Transpose8(__m256i v[8])
{
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// The eight blocks of a group read straight from the rows when they are all whole: each
// block's row of eight pixels loaded as eight 32-bit lanes of red, green and blue (three-byte
// pixels from two loads that end at its last byte), then the blocks turned into lanes, so
// that each vector holds one position of all eight. False for a group the row ends inside:
// the planes do it.
template <int PixelBytes>
inline bool GatherConvert(const BYTE* const rows[8], DWORD x0, DWORD width, __m256i* y, __m256i* cb, __m256i* cr)
{
    if (x0 + 64 > width)
        return false;
    // Pixels 0..3 from the bytes at 0, pixels 4..7 from the bytes at 8 (that is, 4 on).
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9,
                                            -1, 10, 11, 12, -1, 13, 14, 15, -1);
    for (int r = 0; r < 8; ++r) {
        const BYTE* row = rows[r] + size_t(x0) * PixelBytes;
        __m256i px[8];
        for (int blk = 0; blk < 8; ++blk) {
            const BYTE* s = row + blk * 8 * PixelBytes;
            if (PixelBytes == 4) {
                px[blk] = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)),
                                           _mm256_set1_epi32(0xFFFFFF));
            } else {
                const __m256i both = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 8),
                                                         reinterpret_cast<const __m128i*>(s));
                px[blk] = _mm256_shuffle_epi8(both, spread);
            }
        }
        Transpose8(px);
        for (int c = 0; c < 8; ++c)
            ConvertPixels(px[c], y[r * 8 + c], cb[r * 8 + c], cr[r * 8 + c]);
    }
    return true;
}

}  // namespace

#define DCT_KERNEL_NAME dct_group_avx2
#define DCT_QUANTISE_UNROLLED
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
