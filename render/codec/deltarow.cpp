// Delta-row coding of glyph bitmap rows against the row the printer holds.
#include "rle.h"

#include <bit>
#include <cstring>

// Word compares locate the first differing byte from the low end.
static_assert(std::endian::native == std::endian::little);

// Each command byte holds count - 1 (1 to 8) in its top three bits and the offset in its low five.
// An offset of 31 or more writes 31 and then extension bytes, 255 while more follows: 300 becomes
// 31, 255, 14. Counts past 8 go out as further commands with offset 0.
DWORD put_delta(BYTE* output, const BYTE* replacement, DWORD count, DWORD offset)
{
    if (count == 0)
        return 0;
    BYTE* out = output;
    DWORD first = count < 8 ? count : 8;
    *out++ = BYTE(((first - 1) << 5) | (offset < 31 ? offset : 31));
    if (offset >= 31) {
        DWORD rest = offset - 31;
        for (; rest >= 255; rest -= 255)
            *out++ = 255;
        *out++ = BYTE(rest);
    }
    std::memcpy(out, replacement, first);
    out += first;
    replacement += first;
    for (DWORD rest = count - first; rest > 0;) {
        DWORD piece = rest < 8 ? rest : 8;
        *out++ = BYTE((piece - 1) << 5);
        std::memcpy(out, replacement, piece);
        out += piece;
        replacement += piece;
        rest -= piece;
    }
    return DWORD(out - output);
}

namespace {

// Bytes from i on that equal the seed, up to length.
DWORD same_bytes(const BYTE* a, const BYTE* b, DWORD i, DWORD length)
{
    DWORD start = i;
    // Written as length - i so that i + 8 cannot wrap. The lowest set bit of x ^ y, divided by 8,
    // is the first differing byte, which holds only on little-endian loads.
    for (; length - i >= 8; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i - start + DWORD(__builtin_ctzll(x ^ y) >> 3);
    }
    while (i < length && a[i] == b[i])
        ++i;
    return i - start;
}

}  // namespace

// Alternates a run of equal bytes, whose length becomes the next command's offset from the end of
// the previous replacement, with a run of differing bytes. Equal bytes at the row's end write
// nothing.
DWORD encode_deltarow(BYTE* output, const BYTE* current, const BYTE* seed, DWORD length)
{
    DWORD written = 0;
    DWORD i = 0;
    while (i < length) {
        DWORD offset = same_bytes(current, seed, i, length);
        i += offset;
        if (i == length)
            break;
        DWORD start = i;
        while (i < length && current[i] != seed[i])
            ++i;
        written += put_delta(output + written, current + start, i - start, offset);
    }
    return written;
}
