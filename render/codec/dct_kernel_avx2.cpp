// The block-group kernel built for processors with 256-bit integer vectors.
#include <cstring>

#include "common/target.h"
#include "dct_kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

HXT_TARGET_BEGIN("avx2")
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

// The eight pixels from s as eight 32-bit lanes, red in the low byte; the converters do not
// read the fourth byte of a lane (that of a four-byte pixel, or nothing).
template <int PixelBytes>
inline __m256i EightPixels(const BYTE* s)
{
    if (PixelBytes == 4)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    // Pixels 0..3 from the bytes at 0, pixels 4..7 from the bytes at 8 (that is, 4 on).
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9,
                                            -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 8), reinterpret_cast<const __m128i*>(s)), spread);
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
    for (int r = 0; r < 8; ++r) {
        const BYTE* row = rows[r] + size_t(x0) * PixelBytes;
        for (int line = 0; line < 64 * PixelBytes; line += 64)
            _mm_prefetch(reinterpret_cast<const char*>(row + 64 * PixelBytes + line), _MM_HINT_T0);
        __m256i px[8];
        for (int blk = 0; blk < 8; ++blk)
            px[blk] = EightPixels<PixelBytes>(row + blk * 8 * PixelBytes);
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

// The two-group kernel: sixteen blocks in the 16-bit lanes of each vector. Every value of the
// DCT stays below 13000 in magnitude for 8-bit samples, so 16-bit sums are the 32-bit sums
// of the one-group kernels, and the products come from high halves of 16-bit products.
namespace {

// The three sums of the conversion of eight pixels, one a lane as the bytes red, green, blue
// from its low byte on (the fourth byte is not read), with the offset of 128 and the rounding
// added: Y, Cb and Cr, less 128, in the high 16 bits of each lane. Each sum is two 16-bit
// multiply-adds on pairs of samples, the coefficients of 32768 and beyond split in halves:
// Y on (red, green) and (green, blue), Cb on (green, blue) and (blue, red), Cr on (red, green)
// and (blue, red).
inline void ConvertSums(__m256i v, __m256i& y, __m256i& cb, __m256i& cr)
{
    constexpr char z = char(0x80);
    auto pairs = [](char lo, char hi) {
        return _mm256_setr_epi8(lo, z, hi, z, char(lo + 4), z, char(hi + 4), z, char(lo + 8), z, char(hi + 8), z,
                                char(lo + 12), z, char(hi + 12), z, lo, z, hi, z, char(lo + 4), z, char(hi + 4), z,
                                char(lo + 8), z, char(hi + 8), z, char(lo + 12), z, char(hi + 12), z);
    };
    const __m256i rg = _mm256_shuffle_epi8(v, pairs(0, 1)), gb = _mm256_shuffle_epi8(v, pairs(1, 2)),
                  br = _mm256_shuffle_epi8(v, pairs(2, 0));
    auto pair = [](int lo, int hi) { return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(lo)) | uint32_t(hi) << 16)); };
    constexpr int yg = kDctYG / 2, half = 32768 / 2;
    const __m256i yRound = _mm256_set1_epi32(kDctYRound - 128 * 65536),
                  chromaRound = _mm256_set1_epi32(kDctChromaRound - 128 * 65536);
    y = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(kDctYR, yg)), _mm256_madd_epi16(gb, pair(yg, kDctYB))),
                         yRound);
    cb = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(gb, pair(kDctCbG, half)), _mm256_madd_epi16(br, pair(half, kDctCbR))),
                          chromaRound);
    cr = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, pair(half, kDctCrG)), _mm256_madd_epi16(br, pair(kDctCrB, half))),
                          chromaRound);
}

static_assert(kDctYG % 2 == 0 && kDctYG / 2 < 32768 && kDctCbB == 32768 && kDctCrR == 32768);

// The even blocks of the sixteen go through the conversion together, and the odd ones
// together: the high halves of the sums of the first and the second, interleaved, are the
// sixteen blocks in order.
inline __m256i Interleave(__m256i even, __m256i odd)
{
    return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
}

template <int PixelBytes>
inline void GatherConvertWide(const BYTE* const rows[8], DWORD x0, __m256i* y, __m256i* cb, __m256i* cr)
{
    for (int r = 0; r < 8; ++r) {
        const BYTE* row = rows[r] + size_t(x0) * PixelBytes;
        for (int line = 0; line < 128 * PixelBytes; line += 64)
            _mm_prefetch(reinterpret_cast<const char*>(row + 128 * PixelBytes + line), _MM_HINT_T0);
        __m256i sums[2][3][8];
        for (int odd = 0; odd < 2; ++odd) {
            __m256i px[8];
            for (int j = 0; j < 8; ++j)
                px[j] = EightPixels<PixelBytes>(row + (2 * j + odd) * 8 * PixelBytes);
            Transpose8(px);
            for (int c = 0; c < 8; ++c)
                ConvertSums(px[c], sums[odd][0][c], sums[odd][1][c], sums[odd][2][c]);
        }
        for (int c = 0; c < 8; ++c) {
            y[r * 8 + c] = Interleave(sums[0][0][c], sums[1][0][c]);
            cb[r * 8 + c] = Interleave(sums[0][1][c], sums[1][1][c]);
            cr[r * 8 + c] = Interleave(sums[0][2][c], sums[1][2][c]);
        }
    }
}

// The fixed-point products of the one-group kernels, (x x c) >> 8: the high half of x x (c x 256)
// where that multiplier fits in 16 bits, of 2x x (c x 128) where only that one does (|x| stays
// below 16384), and x + (x x (c - 256)) >> 8 beyond.
static_assert(kCos6 * 256 < 32768 && kCos4 * 128 < 32768 && kCos2MinusCos6 * 128 < 32768 &&
              (kCos2PlusCos6 - 256) * 256 < 32768 && kCos2PlusCos6 > 256);
inline __m256i MulCos4(__m256i x) { return _mm256_mulhi_epi16(_mm256_add_epi16(x, x), _mm256_set1_epi16(kCos4 * 128)); }
inline __m256i MulCos6(__m256i x) { return _mm256_mulhi_epi16(x, _mm256_set1_epi16(kCos6 * 256)); }
inline __m256i MulCos2MinusCos6(__m256i x)
{
    return _mm256_mulhi_epi16(_mm256_add_epi16(x, x), _mm256_set1_epi16(kCos2MinusCos6 * 128));
}
inline __m256i MulCos2PlusCos6(__m256i x)
{
    return _mm256_add_epi16(x, _mm256_mulhi_epi16(x, _mm256_set1_epi16((kCos2PlusCos6 - 256) * 256)));
}

inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }

template <int Step>
inline void Aan8Wide(__m256i* d)
{
    __m256i tmp0 = Add(d[0], d[7 * Step]), tmp7 = Sub(d[0], d[7 * Step]);
    __m256i tmp1 = Add(d[Step], d[6 * Step]), tmp6 = Sub(d[Step], d[6 * Step]);
    __m256i tmp2 = Add(d[2 * Step], d[5 * Step]), tmp5 = Sub(d[2 * Step], d[5 * Step]);
    __m256i tmp3 = Add(d[3 * Step], d[4 * Step]), tmp4 = Sub(d[3 * Step], d[4 * Step]);

    __m256i tmp10 = Add(tmp0, tmp3), tmp13 = Sub(tmp0, tmp3);
    __m256i tmp11 = Add(tmp1, tmp2), tmp12 = Sub(tmp1, tmp2);
    d[0] = Add(tmp10, tmp11);
    d[4 * Step] = Sub(tmp10, tmp11);
    const __m256i z1 = MulCos4(Add(tmp12, tmp13));
    d[2 * Step] = Add(tmp13, z1);
    d[6 * Step] = Sub(tmp13, z1);

    tmp10 = Add(tmp4, tmp5);
    tmp11 = Add(tmp5, tmp6);
    tmp12 = Add(tmp6, tmp7);
    const __m256i z5 = MulCos6(Sub(tmp10, tmp12));
    const __m256i z2 = Add(MulCos2MinusCos6(tmp10), z5);
    const __m256i z4 = Add(MulCos2PlusCos6(tmp12), z5);
    const __m256i z3 = MulCos4(tmp11);
    const __m256i z11 = Add(tmp7, z3), z13 = Sub(tmp7, z3);
    d[5 * Step] = Add(z13, z2);
    d[3 * Step] = Sub(z13, z2);
    d[Step] = Add(z11, z4);
    d[7 * Step] = Sub(z11, z4);
}

// The rounding quantiser in 16 bits: with n = |c| + d / 2 below 2^15, (n x mult) >> shift is
// the high half of 2n x mult (below 2^16) shifted by shift - 15.
inline void QuantiseWide(const __m256i* d, const DCTQUANT& q, DCTGROUP* group, int component)
{
    __m256i set[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
#if defined(__clang__)
#pragma clang loop unroll(full)
#else
#pragma GCC unroll 64
#endif
    for (int k = 0; k < 64; ++k) {
        const __m256i c = d[k];
        const __m256i n2 = _mm256_add_epi16(_mm256_abs_epi16(_mm256_add_epi16(c, c)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(q.twiceHalf[k])));
        const __m256i quotient =
            _mm256_srl_epi16(_mm256_mulhi_epu16(n2, _mm256_load_si256(reinterpret_cast<const __m256i*>(q.mult16[k]))),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(q.shift16[k])));
        const __m256i v = _mm256_sign_epi16(quotient, c);
        const uint32_t zz = kDctZigZagIndex[size_t(k)];
        _mm_store_si128(reinterpret_cast<__m128i*>(group[0].coef[component][zz]), _mm256_castsi256_si128(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(group[1].coef[component][zz]), _mm256_extracti128_si256(v, 1));
        if (zz != 0)
            set[zz / 16] = _mm256_or_si256(set[zz / 16], _mm256_andnot_si256(_mm256_cmpeq_epi16(quotient, _mm256_setzero_si256()),
                                                                              _mm256_set1_epi16(int16_t(1u << (zz % 16)))));
    }
    // Each block's four 16-bit quarters of its mask into one 64-bit lane.
    const __m256i low01 = _mm256_unpacklo_epi16(set[0], set[1]), high01 = _mm256_unpackhi_epi16(set[0], set[1]);
    const __m256i low23 = _mm256_unpacklo_epi16(set[2], set[3]), high23 = _mm256_unpackhi_epi16(set[2], set[3]);
    const __m256i masks[4] = {_mm256_unpacklo_epi32(low01, low23), _mm256_unpackhi_epi32(low01, low23),
                              _mm256_unpacklo_epi32(high01, high23), _mm256_unpackhi_epi32(high01, high23)};
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&group[0].nonzero[component][2 * i]), _mm256_castsi256_si128(masks[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&group[1].nonzero[component][2 * i]),
                         _mm256_extracti128_si256(masks[i], 1));
    }
}

}  // namespace

void dct_group2_avx2(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes, const DCTQUANT* luma,
                     const DCTQUANT* chroma, DCTGROUP* group)
{
    if (x0 + 128 > width) {
        // The row ends inside these groups: the one-group kernel pads them.
        dct_group_avx2(rows, x0, width, pixelBytes, luma, chroma, &group[0]);
        dct_group_avx2(rows, x0 + 64, width, pixelBytes, luma, chroma, &group[1]);
        return;
    }
    __m256i comp[3][64];
    if (pixelBytes == 4)
        GatherConvertWide<4>(rows, x0, comp[0], comp[1], comp[2]);
    else
        GatherConvertWide<3>(rows, x0, comp[0], comp[1], comp[2]);
    for (int i = 0; i < 3; ++i) {
        for (int row = 0; row < 8; ++row)
            Aan8Wide<1>(comp[i] + row * 8);
        for (int col = 0; col < 8; ++col)
            Aan8Wide<8>(comp[i] + col);
        QuantiseWide(comp[i], i == 0 ? *luma : *chroma, group, i);
    }
}
HXT_TARGET_END

#endif
