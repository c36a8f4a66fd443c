// The block-group kernel for processors with 512-bit vectors: sixteen 32-bit lanes, so one
// call codes two groups (sixteen blocks) with the same arithmetic as the other kernels, and
// byte permutes (VBMI) split the pixels into the blocks' colour planes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/target.h"
#include "dct_kernel.h"

#if defined(__x86_64__)
#include "common/simd512.h"

HXT_TARGET_BEGIN("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")

namespace {

// Byte i of colour ch among 64 pixels of `pixelBytes` bytes: its offset within the two
// 128-byte halves of the pixels' bytes, and which half (bit i of high) holds it.
struct SplitIndex {
    alignas(64) uint8_t offset[3][64];
    uint64_t high[3];
};

constexpr SplitIndex MakeSplitIndex(int pixelBytes)
{
    SplitIndex s{};
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 64; ++i) {
            const int at = i * pixelBytes + ch;
            s.offset[ch][i] = uint8_t(at & 127);
            if (at >= 128)
                s.high[ch] |= uint64_t(1) << i;
        }
    return s;
}

constexpr SplitIndex kSplit3 = MakeSplitIndex(3), kSplit4 = MakeSplitIndex(4);

// A row of 128 plane bytes (pixel p at p) to positions c * 16 + block, p = block * 8 + c:
// the first 64 output bytes hold columns 0 .. 3, the next 64 columns 4 .. 7.
struct BlockIndex {
    alignas(64) uint8_t at[2][64];
};

constexpr BlockIndex MakeBlockIndex()
{
    BlockIndex b{};
    for (int half = 0; half < 2; ++half)
        for (int e = 0; e < 64; ++e)
            b.at[half][e] = uint8_t((e % 16) * 8 + half * 4 + e / 16);
    return b;
}

constexpr BlockIndex kBlocks = MakeBlockIndex();

inline __mmask64 FirstBytes(int64_t n)
{
    return n <= 0 ? 0 : n >= 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
}

// The colour planes of the sixteen blocks whose left columns are x0, x0 + 8, ... of the
// strip; pixels at or beyond width are black (their bytes are never read).
void GatherWide(const BYTE* const rows[8], DWORD x0, DWORD width, DWORD pixelBytes, BYTE (*planes[3])[16])
{
    const SplitIndex& split = pixelBytes == 4 ? kSplit4 : kSplit3;
    const __m512i toBlocks0 = _mm512_load_si512(kBlocks.at[0]), toBlocks1 = _mm512_load_si512(kBlocks.at[1]);
    __m512i index[3];
    for (int ch = 0; ch < 3; ++ch)
        index[ch] = _mm512_load_si512(split.offset[ch]);
    for (int y = 0; y < 8; ++y) {
        __m512i plane[3][2];
        for (int half = 0; half < 2; ++half) {
            const DWORD x = x0 + DWORD(half) * 64;
            const int64_t bytes = x < width ? int64_t(width - x) * pixelBytes : 0;
            __m512i v[4];
            for (int j = 0; j < 4; ++j)
                v[j] = bytes > 64 * j ? _mm512_maskz_loadu_epi8(FirstBytes(bytes - 64 * j), rows[y] + size_t(x) * pixelBytes + 64 * j)
                                      : _mm512_setzero_si512();
            for (int ch = 0; ch < 3; ++ch) {
                const __m512i low = _mm512_permutex2var_epi8(v[0], index[ch], v[1]);
                const __m512i high = _mm512_permutex2var_epi8(v[2], index[ch], v[3]);
                plane[ch][half] = _mm512_mask_blend_epi8(split.high[ch], low, high);
            }
        }
        for (int ch = 0; ch < 3; ++ch) {
            _mm512_store_si512(planes[ch][y * 8], _mm512_permutex2var_epi8(plane[ch][0], toBlocks0, plane[ch][1]));
            _mm512_store_si512(planes[ch][y * 8 + 4], _mm512_permutex2var_epi8(plane[ch][0], toBlocks1, plane[ch][1]));
        }
    }
}

// The colour conversion of one position of the sixteen blocks with 16-bit multiply-adds on
// pairs of samples: the same sums as r x cr + g x cg + b x cb in 32 bits, the coefficients
// of 32768 and beyond (Y's green, Cb's blue, Cr's red) split into a shift by 15 and the rest.
inline void ConvertLanes(const BYTE* rp, const BYTE* gp, const BYTE* bp, __m512i& y, __m512i& cb, __m512i& cr)
{
    const __m512i r = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(rp)));
    const __m512i g = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(gp)));
    const __m512i b = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(bp)));
    const __m512i rg = _mm512_or_si512(r, _mm512_slli_epi32(g, 16)), gb = _mm512_or_si512(g, _mm512_slli_epi32(b, 16));
    auto pair = [](int lo, int hi) { return _mm512_set1_epi32(int32_t(uint32_t(uint16_t(lo)) | uint32_t(hi) << 16)); };
    const __m512i yRest = _mm512_add_epi32(_mm512_madd_epi16(rg, pair(kDctYR, kDctYG - 32768)),
                                           _mm512_madd_epi16(b, pair(kDctYB, 0)));
    const __m512i yv = _mm512_add_epi32(_mm512_add_epi32(yRest, _mm512_slli_epi32(g, 15)), _mm512_set1_epi32(kDctYRound));
    const __m512i cbv = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(rg, pair(kDctCbR, kDctCbG)),
                                                          _mm512_slli_epi32(b, 15)),
                                         _mm512_set1_epi32(kDctChromaRound));
    const __m512i crv = _mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(gb, pair(kDctCrG, kDctCrB)),
                                                          _mm512_slli_epi32(r, 15)),
                                         _mm512_set1_epi32(kDctChromaRound));
    const __m512i bias = _mm512_set1_epi32(128);
    y = _mm512_sub_epi32(_mm512_srai_epi32(yv, 16), bias);
    cb = _mm512_sub_epi32(_mm512_srai_epi32(cbv, 16), bias);
    cr = _mm512_sub_epi32(_mm512_srai_epi32(crv, 16), bias);
}

static_assert(kDctYG >= 32768 && kDctYG - 32768 < 32768 && kDctCbB == 32768 && kDctCrR == 32768);

}  // namespace

#define DCT_KERNEL_NAME dct_group_avx512
// The multiplier c (below 32768) in the low half of each lane and 0 in the high half: the
// 16-bit multiply-add gives x x c for every x of 16 bits.
#define DCT_MUL(x, c) _mm512_srai_epi32(_mm512_madd_epi16(reinterpret_cast<__m512i>(x), _mm512_set1_epi32(c)), 8)
#define DCT_CONVERT_LANES(rp, gp, bp, y, cb, cr) \
    ConvertLanes(rp, gp, bp, reinterpret_cast<__m512i&>(y), reinterpret_cast<__m512i&>(cb), reinterpret_cast<__m512i&>(cr))
#define DCT_LANES 16
#define DCT_WIDEN(p) _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(p)))
#define DCT_GATHER(rows, x0, width, pixelBytes, planes)                 \
    do {                                                                 \
        BYTE(*split[3])[16] = {(planes).r, (planes).g, (planes).b};      \
        GatherWide(rows, x0, width, pixelBytes, split);                  \
    } while (0)
#include "dct_kernel.inc"

HXT_TARGET_END

#endif
