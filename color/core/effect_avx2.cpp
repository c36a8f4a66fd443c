// The saturation lift of photo matching, eight pixels at a time in 32-bit lanes: the
// portable arithmetic of Vayo3Effect lane by lane, the division by 700 truncating as there.
#include "color/core/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace vayo3 {
namespace {

#define VAYO3_AVX2 __attribute__((target("avx2")))

// Eight 3-byte pixels (24 bytes) as lanes 0x00BBGGRR.
VAYO3_AVX2 inline __m256i Widen(const BYTE* p)
{
    // The two loads overlap: lo covers bytes 0..15 and hi bytes 8..23, so exactly 24 bytes are
    // read.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    // The shuffle stays within each 128-bit half. The low half takes pixels 0..3 from lo, the high
    // half takes pixels 4..7 from hi's bytes 4..15, and each -1 clears a lane's top byte.
    return _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
}

VAYO3_AVX2 inline void Narrow(BYTE* p, __m256i v)
{
    // Each half packs its four pixels into its low 12 bytes.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // The dword permute places the two halves' 24 bytes end to end. They are stored as 16 bytes
    // and then 8, so nothing past the eight pixels is written.
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
}

// n / 700 truncating towards 0, for |n| below 2^22: a float estimate, then corrected by one.
VAYO3_AVX2 inline __m256i Div700(__m256i n)
{
    const __m256i d = _mm256_set1_epi32(700);
    // Integers below 2^24 convert to float exactly. If the estimate for 1400 came out as 1, the
    // remainder 700 would raise it to 2.
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(1.0f / 700.0f)));
    const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
    const __m256i neg = _mm256_cmpgt_epi32(_mm256_setzero_si256(), n);
    // n >= 0 wants 0 <= r < 700; n < 0 wants -700 < r <= 0.
    const __m256i up = _mm256_or_si256(_mm256_andnot_si256(neg, _mm256_cmpgt_epi32(r, _mm256_set1_epi32(699))),
                                       _mm256_and_si256(neg, _mm256_cmpgt_epi32(r, _mm256_setzero_si256())));
    const __m256i down = _mm256_or_si256(_mm256_andnot_si256(neg, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r)),
                                         _mm256_and_si256(neg, _mm256_cmpgt_epi32(_mm256_set1_epi32(-699), r)));
    // A mask lane of -1 makes the subtraction add one and the addition take one away.
    return _mm256_add_epi32(_mm256_sub_epi32(q, up), down);  // masks are -1
}

VAYO3_AVX2 inline __m256i Clamp8(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

}  // namespace

VAYO3_AVX2 size_t LiftAvx2(const BYTE* in, BYTE* out, size_t width)
{
    // lastIn starts at all ones, which no widened pixel can equal since its top byte is zero, so
    // the first group is always computed. lastLane broadcasts lane 7.
    const __m256i byte = _mm256_set1_epi32(255), lastLane = _mm256_set1_epi32(7);
    // Eight pixels all equal to the previous group's last repeat its result (flat areas).
    __m256i lastIn = _mm256_set1_epi32(-1), lastOut = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v = Widen(in + 3 * x);
        // All 32 bytes equal means all eight pixels match the previous group's last pixel. lastOut
        // holds that pixel's result in every lane, so eight copies are written.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, lastIn)) == -1) {
            Narrow(out + 3 * x, lastOut);
            continue;
        }
        // Only the last pixel is kept, broadcast, so a skip needs the whole next group equal to
        // it.
        lastIn = _mm256_permutevar8x32_epi32(v, lastLane);
        // B needs no mask, since the lane's top byte is already zero.
        const __m256i R = _mm256_and_si256(v, byte), G = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
                      B = _mm256_srli_epi32(v, 16);
        // White and black stay as they are.
        const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(R, G), B), byte),
                                             _mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
        const __m256i dRG = _mm256_sub_epi32(R, G), dBG = _mm256_sub_epi32(B, G);
        const __m256i f = _mm256_add_epi32(_mm256_abs_epi32(dBG), _mm256_abs_epi32(dRG));
        // f above 35 takes 120, else (95 - f) * 2, so gain runs from 120 to 190 as in the portable
        // loop.
        const __m256i gain = _mm256_blendv_epi8(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(95), f), 1),
                                                _mm256_set1_epi32(120), _mm256_cmpgt_epi32(f, _mm256_set1_epi32(35)));
        // The largest numerator is about 178500 + 190 x 1785, roughly 517650, well inside the 2^22
        // that Div700 allows.
        const __m256i h = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(R, B), _mm256_set1_epi32(200)),
                                           _mm256_mullo_epi32(G, _mm256_set1_epi32(300)));
        const __m256i five = _mm256_set1_epi32(5);
        const __m256i tr = _mm256_sub_epi32(_mm256_mullo_epi32(dRG, five), _mm256_slli_epi32(dBG, 1));
        const __m256i tb = _mm256_sub_epi32(_mm256_mullo_epi32(dBG, five), _mm256_slli_epi32(dRG, 1));
        // g subtracts gain times tg, giving the portable 2 * gain * ((B - G) + (R - G)).
        const __m256i tg = _mm256_slli_epi32(_mm256_add_epi32(dBG, dRG), 1);
        const __m256i r = Clamp8(Div700(_mm256_add_epi32(h, _mm256_mullo_epi32(gain, tr))));
        const __m256i g = Clamp8(Div700(_mm256_sub_epi32(h, _mm256_mullo_epi32(gain, tg))));
        const __m256i b = Clamp8(Div700(_mm256_add_epi32(h, _mm256_mullo_epi32(gain, tb))));
        const __m256i lifted =
            _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(b, 16));
        // keep is all ones or all zeros in each lane, so the bytewise blend picks whole pixels.
        const __m256i result = _mm256_blendv_epi8(lifted, v, keep);
        lastOut = _mm256_permutevar8x32_epi32(result, lastLane);
        Narrow(out + 3 * x, result);
    }
    // A multiple of eight; Vayo3Effect does the remaining pixels one by one.
    return x;
}

}  // namespace vayo3

#else

namespace vayo3 {
// Without x86-64 no pixel is done here, so the caller walks the whole line.
size_t LiftAvx2(const BYTE*, BYTE*, size_t) { return 0; }
}  // namespace vayo3

#endif
