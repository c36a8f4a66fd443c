// The black plane of rows drawn in black and white only: text and line art as the engine
// draws them without smoothing, read sixteen pixels at a time where the processor has SSSE3.
#include <cstdint>
#include <cstring>

#include "common/target.h"
#include "render/raster/raster.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The plane byte of eight pixels, the first pixel in the most significant bit, from a mask
// whose bit i is pixel i.
struct Reversed {
    BYTE b[256];
    constexpr Reversed() : b()
    {
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int i = 0; i < 8; ++i)
                r |= ((v >> i) & 1) << (7 - i);
            b[v] = BYTE(r);
        }
    }
};
constexpr Reversed kReversed;

// Pixels from x on, one at a time: false at the first that is neither black nor white.
bool PlainPixels(const BYTE* row, LONG x, LONG columns, BYTE* line)
{
    for (; x < columns; ++x) {
        const BYTE* p = row + 3 * size_t(x);
        if (p[0] != p[1] || p[1] != p[2] || (p[0] != 0 && p[0] != 0xFF))
            return false;
        if (p[0] == 0)
            line[x >> 3] = BYTE(line[x >> 3] | (0x80 >> (x & 7)));
    }
    return true;
}

#if defined(__x86_64__)
// Byte j of pixel k (k = 0..15) of 48 bytes read as three vectors: the shuffle of vector v
// that puts it in lane k (0x80 where it lies in another vector).
struct Gather {
    alignas(16) BYTE m[3][3][16];  // [channel][vector][lane]
    constexpr Gather() : m()
    {
        for (int j = 0; j < 3; ++j)
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 16; ++k) {
                    const int at = 3 * k + j - 16 * v;
                    m[j][v][k] = at >= 0 && at < 16 ? BYTE(at) : BYTE(0x80);
                }
    }
};
constexpr Gather kGather;

HXT_TARGET_BEGIN("ssse3")
__m128i Channel(__m128i a, __m128i b, __m128i c, int j)
{
    auto mask = [&](int v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.m[j][v])); };
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask(0)), _mm_shuffle_epi8(b, mask(1))),
                        _mm_shuffle_epi8(c, mask(2)));
}

// Sixteen pixels a step; the pixels of a line's end that make no whole step go one by one.
bool PlainLineSsse3(const BYTE* row, LONG columns, BYTE* line)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
    LONG x = 0;
    for (; x + 16 <= columns; x += 16) {
        const BYTE* p = row + 3 * size_t(x);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // Most pixels of a text line are white: sixteen of them leave their two bytes at 0.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(_mm_and_si128(a, b), c), full)) == 0xFFFF)
            continue;
        const __m128i r = Channel(a, b, c, 0), g = Channel(a, b, c, 1), bl = Channel(a, b, c, 2);
        const __m128i black = _mm_cmpeq_epi8(r, zero);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(r, g), _mm_cmpeq_epi8(g, bl));
        const __m128i plain = _mm_and_si128(same, _mm_or_si128(black, _mm_cmpeq_epi8(r, full)));
        if (_mm_movemask_epi8(plain) != 0xFFFF)
            return false;
        const unsigned bits = unsigned(_mm_movemask_epi8(black));
        line[x >> 3] = kReversed.b[bits & 0xFF];
        line[(x >> 3) + 1] = kReversed.b[bits >> 8];
    }
    return PlainPixels(row, x, columns, line);
}
HXT_TARGET_END

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

}  // namespace

bool BlackPlaneOf(const BYTE* rgb, LONG stride, LONG columns, LONG lines, BYTE* out)
{
    const size_t lineBytes = PlaneLineBytes(columns);
    if (columns <= 0 || lines <= 0)
        return false;
    for (LONG i = 0; i < lines; ++i) {
        const BYTE* row = rgb + ptrdiff_t(i) * stride;
        BYTE* line = out + size_t(i) * lineBytes;
        std::memset(line, 0, lineBytes);
#if defined(__x86_64__)
        if (HasSsse3()) {
            if (!PlainLineSsse3(row, columns, line))
                return false;
            continue;
        }
#endif
        if (!PlainPixels(row, 0, columns, line))
            return false;
    }
    return true;
}
