/*
 * Exchanges the first and third byte of each three-byte pixel in place. The byte-by-byte loop or,
 * on processors with SSSE3, a vector loop is chosen once per process. The vector loop takes whole
 * groups of sixteen pixels and hands what remains to the byte loop.
 */
#include "red_blue.h"

#include "common/target.h"

#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hxt::sample {
namespace {

void SwapRedBluePlain(unsigned char* s, size_t n)
{
    for (size_t x = 0; x < n; ++x, s += 3)
        std::swap(s[0], s[2]);
}

#if defined(__x86_64__)
HXT_TARGET_BEGIN("ssse3")
// Sixteen pixels (48 bytes, three vectors) at a time, all read before any is
// written back; the pixels across two vectors take a byte from the neighbour.
void SwapRedBlueSsse3(unsigned char* s, size_t n)
{
    constexpr char Z = char(0x80);
    const __m128i a0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, Z);
    const __m128i a1 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1);
    const __m128i b0 = _mm_setr_epi8(Z, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i b1 = _mm_setr_epi8(0, Z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, Z, 15);
    const __m128i b2 = _mm_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, Z);
    const __m128i c1 = _mm_setr_epi8(14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i c2 = _mm_setr_epi8(Z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    size_t x = 0;
    // Written as n - x so it cannot wrap below zero: with n = 37 the loop runs twice (32 pixels)
    // and the plain loop swaps the last 5.
    for (; n - x >= 16; x += 16, s += 48) {
        __m128i* v = reinterpret_cast<__m128i*>(s);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1), c = _mm_loadu_si128(v + 2);
        // Each output vector is the OR of byte shuffles of the input vectors it draws from; a mask
        // byte of Z contributes zero.
        _mm_storeu_si128(v, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, a1)));
        _mm_storeu_si128(v + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(b, b1)),
                                             _mm_shuffle_epi8(c, b2)));
        _mm_storeu_si128(v + 2, _mm_or_si128(_mm_shuffle_epi8(b, c1), _mm_shuffle_epi8(c, c2)));
    }
    SwapRedBluePlain(s, n - x);
}
HXT_TARGET_END
#endif

}  // namespace

void SwapRedBlue(unsigned char* s, size_t n)
{
#if defined(__x86_64__)
    // Asked once; later calls reuse the answer.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        SwapRedBlueSsse3(s, n);
        return;
    }
#endif
    SwapRedBluePlain(s, n);
}

}  // namespace hxt::sample
