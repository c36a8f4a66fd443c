// Error diffusion of up to eight planes at once: the planes' recurrences are independent, so
// each lane of a 256-bit vector carries one plane along the same line. The arithmetic is the
// portable walker's (diffusion.cpp), lane by lane; only the standard weights are computed.
#include <algorithm>
#include <cstring>

#include "color/core/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace vayo3 {
namespace {

constexpr size_t kLanes = 8;
constexpr size_t kDotBytes = (kVayo3MaxNedWidth + 31) / 32 * 32;

// Process-wide, as the halftoners' line buffers are: one band at a time.
alignas(32) LONG g_err[kVayo3ErrLineLen * kLanes];  // error lines, pixel-major: entry j of lane k at j * 8 + k
alignas(32) BYTE g_dots[kDotBytes];                  // bit k: a dot in lane k
alignas(32) BYTE g_packed[kLanes][kDotBytes / 8];
WORD g_line[kLanes][kVayo3MaxNedWidth];

__attribute__((target("avx2"))) inline __m256i Load(const LONG* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void Store(LONG* p, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// One line of every lane in one direction.
template <bool Ltr>
__attribute__((target("avx2"))) void WalkLine(const WORD* const src[kLanes], size_t width)
{
    const __m256i threshold = _mm256_set1_epi32(8388607), full = _mm256_set1_epi32(4095 * 4096);
    const __m256i maxLevel = _mm256_set1_epi32(4095), low12 = _mm256_set1_epi32(4095);
    const __m256i w1 = _mm256_set1_epi32(1136), w2 = _mm256_set1_epi32(592), w3 = _mm256_set1_epi32(320);
    __m256i a = _mm256_setzero_si256(), b1 = a, b2 = a, r1 = a, r2 = a;
    for (size_t i = 0; i < width; ++i) {
        const size_t x = Ltr ? i : width - 1 - i;
        __m256i v = _mm256_setr_epi32(src[0][x], src[1][x], src[2][x], src[3][x], src[4][x], src[5][x], src[6][x],
                                      src[7][x]);
        v = _mm256_min_epi32(v, maxLevel);
        __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 12), Load(g_err + (x + 2) * kLanes)),
                                     _mm256_add_epi32(r2, a));
        const __m256i dot = _mm256_cmpgt_epi32(s, threshold);
        s = _mm256_sub_epi32(s, _mm256_and_si256(dot, full));
        g_dots[x] = BYTE(_mm256_movemask_ps(_mm256_castsi256_ps(dot)));
        // Error code (s >> 12) & 4095 weighs e below 2048 and e - 4095 from there: bits 12..23
        // of s read as a signed number t, plus 1 when t is negative.
        const __m256i t = _mm256_srai_epi32(_mm256_slli_epi32(s, 8), 20);
        const __m256i e = _mm256_sub_epi32(t, _mm256_srai_epi32(t, 31));
        a = _mm256_slli_epi32(e, 11);
        Store(g_err + (Ltr ? x : x + 4) * kLanes, _mm256_add_epi32(_mm256_mullo_epi32(e, w3), b2));
        b2 = _mm256_add_epi32(_mm256_mullo_epi32(e, w2), b1);
        b1 = _mm256_mullo_epi32(e, w1);
        // Remainder of s / 4096, truncating: s less the quotient rounded towards 0.
        const __m256i q = _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_and_si256(_mm256_srai_epi32(s, 31), low12)), 12);
        r2 = r1;
        r1 = _mm256_sub_epi32(s, _mm256_slli_epi32(q, 12));
    }
    Store(g_err + (Ltr ? width : 3) * kLanes, b2);
    Store(g_err + (Ltr ? width + 1 : 2) * kLanes, b1);
}

// Packs lane k's dots of a line, most significant bit leftmost.
__attribute__((target("avx2"))) void PackLane(size_t lane, size_t width, BYTE* packed)
{
    // Reversed within each group of eight, then bit `lane` of every byte moved to its top bit.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i shift = _mm_cvtsi32_si128(int(7 - lane));
    for (size_t x = 0; x < width; x += 32) {
        __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_dots + x));
        d = _mm256_sll_epi16(_mm256_shuffle_epi8(d, reverse), shift);
        const uint32_t bits = uint32_t(_mm256_movemask_epi8(d));
        std::memcpy(packed + x / 8, &bits, 4);
    }
}

__attribute__((target("avx2"))) void NedGroup(const WORD* in, BYTE* out, const tagCMMInfo* info,
                                              const BandGeometry& g, LONG* lines, const size_t* plane, size_t n)
{
    const size_t w = g.width, span = w + 4;  // a line touches entries 0 .. width + 3
    LONG* err[kLanes];
    for (size_t k = 0; k < n; ++k)
        err[k] = lines + plane[k] * kVayo3ErrLineLen;
    for (size_t j = 0; j < span; ++j)
        for (size_t k = 0; k < kLanes; ++k)
            g_err[j * kLanes + k] = k < n ? err[k][j] : 0;
    if (w < kDotBytes)
        std::memset(g_dots + w, 0, kDotBytes - w);
    for (size_t y = 0; y < g.lines; ++y) {
        const WORD* src[kLanes];
        for (size_t k = 0; k < kLanes; ++k)
            src[k] = k < n ? GetLine12Fast(in, g_line[k], g, y, plane[k]) : g_line[0];  // unused lanes read anything
        if (((size_t(info->wYOrigin) + y) & 1) == 0)
            WalkLine<true>(src, w);
        else
            WalkLine<false>(src, w);
        for (size_t k = 0; k < n; ++k) {
            PackLane(k, w, g_packed[k]);
            PutLine12Fast(g_packed[k], out, g, y, plane[k]);
        }
    }
    for (size_t j = 0; j < span; ++j)
        for (size_t k = 0; k < n; ++k)
            err[k][j] = g_err[j * kLanes + k];
}

}  // namespace

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void NedStandardAvx2(const WORD* in, BYTE* out, const tagCMMInfo* info, const BandGeometry& g, LONG* lines,
                     const size_t* plane, size_t count)
{
    for (size_t first = 0; first < count; first += kLanes)
        NedGroup(in, out, info, g, lines, plane + first, std::min(kLanes, count - first));
}

}  // namespace vayo3

#else

namespace vayo3 {

bool HasAvx2() { return false; }
void NedStandardAvx2(const WORD*, BYTE*, const tagCMMInfo*, const BandGeometry&, LONG*, const size_t*, size_t) {}

}  // namespace vayo3

#endif
