// The PackBits band coder for processors with 256-bit integer vectors: the runs are found
// 32 positions at a time.
#include "rle.h"

#include "common/target.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

HXT_TARGET_BEGIN("avx2")

#include "packbits_band.inc"

namespace {

// Length of the run of equal bytes at p (p < end).
inline DWORD run_length_avx2(const BYTE* p, const BYTE* end)
{
    const __m256i value = _mm256_set1_epi8(char(*p));
    const BYTE* q = p + 1;
    while (end - q >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const uint32_t differ = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, value)));
        if (differ != 0)
            return DWORD(q - p) + DWORD(__builtin_ctz(differ));
        q += 32;
    }
    return DWORD(q - p) - 1 + run_length(q - 1, end);
}

// As next_run_portable, 32 positions at a time while 34 bytes remain: bit i of `pairs`
// says byte i equals byte i + 1 of the 33 at p, and bit i of `triples` that a run of three
// starts at p + i; the run at the first triple ends at the next clear bit of `pairs`, unless
// it goes on past them.
inline const BYTE* next_run_avx2(const BYTE* p, const BYTE* end, DWORD* run)
{
    while (end - p >= 34) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        const __m256i ab = _mm256_cmpeq_epi8(a, b);
        const uint32_t triples = uint32_t(_mm256_movemask_epi8(_mm256_and_si256(ab, _mm256_cmpeq_epi8(b, c))));
        if (triples != 0) {
            const int at = __builtin_ctz(triples);
            const uint64_t pairs = uint32_t(_mm256_movemask_epi8(ab));
            const int equal = __builtin_ctzll(~(pairs >> at));  // at most 32 - at
            if (equal < 32 - at)
                *run = DWORD(equal) + 1;
            else
                *run = DWORD(32 - at) + run_length_avx2(p + 32, end);
            return p + at;
        }
        p += 32;
    }
    p = find_triple(p, end);
    if (p != end)
        *run = run_length_avx2(p, end);
    return p;
}

}  // namespace

DWORD packbits_band_avx2(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero)
{
    return encode_band<next_run_avx2>(input, length, output, allZero);
}

HXT_TARGET_END

#endif
