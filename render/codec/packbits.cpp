// PackBits for raster bands and the image-row run-length code.
#include "rle.h"

#include <bit>
#include <cstring>

// Word compares locate the first differing byte from the low end.
static_assert(std::endian::native == std::endian::little);

namespace {

// Length of the run of equal bytes at p (p < end).
DWORD run_length(const BYTE* p, const BYTE* end)
{
    const BYTE* q = p + 1;
    if (end - p >= 8) {
        uint64_t pattern = 0x0101010101010101ull * *p;
        while (end - q >= 8) {
            uint64_t v;
            std::memcpy(&v, q, 8);
            uint64_t diff = v ^ pattern;
            if (diff != 0)
                return DWORD(q - p) + DWORD(__builtin_ctzll(diff) >> 3);
            q += 8;
        }
    }
    while (q < end && *q == *p)
        ++q;
    return DWORD(q - p);
}

// First position at or after p where three equal bytes start, or end. Eight positions at a
// time while ten bytes remain: byte i of (a ^ b) | (b ^ c) is zero exactly where bytes i,
// i + 1 and i + 2 are equal, and the mask below has 0x80 in exactly those bytes.
const BYTE* find_triple(const BYTE* p, const BYTE* end)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    if (end - p >= 3 && p[0] == p[1] && p[1] == p[2])
        return p;  // sparse planes: a run again right after one or two bytes
    while (end - p >= 10) {
        uint64_t a, b, c;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 1, 8);
        std::memcpy(&c, p + 2, 8);
        const uint64_t x = (a ^ b) | (b ^ c);
        const uint64_t equal = ~(((x & kLow7) + kLow7) | x | kLow7);
        if (equal != 0)
            return p + (__builtin_ctzll(equal) >> 3);
        p += 8;
    }
    while (end - p >= 3) {
        if (p[1] != p[2])
            p += 2;  // neither p nor p + 1 starts a triple
        else if (p[0] != p[1])
            p += 1;
        else
            return p;
    }
    return end;
}

// PackBits literal pieces of at most 128 bytes; a piece of two equal bytes takes the
// replicate form.
BYTE* put_literal(BYTE* out, const BYTE* p, DWORD n)
{
    while (n > 0) {
        DWORD piece = n < 128 ? n : 128;
        if (piece == 2 && p[0] == p[1]) {
            *out++ = 0xFF;
            *out++ = p[0];
        } else {
            *out++ = BYTE(piece - 1);
            std::memcpy(out, p, piece);
            out += piece;
        }
        p += piece;
        n -= piece;
    }
    return out;
}

}  // namespace

DWORD prn_pcl_rev_tiff(const BYTE* input, DWORD length, BYTE* output, BOOL* allZero)
{
    if (length == 0)
        return 0;
    const BYTE* end = input + length;
    if (allZero)
        *allZero = input[0] == 0 && run_length(input, end) == length;

    BYTE* out = output;
    const BYTE* literal = input;  // start of the pending literal
    const BYTE* p = input;
    while (p < end) {
        DWORD run = run_length(p, end);
        if (run < 3) {
            p = find_triple(p + run, end);
            continue;
        }
        out = put_literal(out, literal, DWORD(p - literal));
        BYTE value = *p;
        for (; run > 128; run -= 128, p += 128) {
            *out++ = 0x81;
            *out++ = value;
        }
        if (run >= 3) {
            *out++ = BYTE(1 - int(run));
            *out++ = value;
            p += run;
            literal = p;
        } else {
            literal = p;  // the last one or two bytes open a literal
            p += run;
        }
    }
    out = put_literal(out, literal, DWORD(end - literal));
    return DWORD(out - output);
}

namespace {

BYTE* put_segment(BYTE* out, const BYTE* p, DWORD n)
{
    *out++ = BYTE(n);
    std::memcpy(out, p, n);
    return out + n;
}

BYTE* put_run(BYTE* out, DWORD n, BYTE value)
{
    *out++ = BYTE(-int(n));
    *out++ = value;
    return out;
}

}  // namespace

DWORD encode_packbits(BYTE* output, const BYTE* input, DWORD length)
{
    if (length == 0)
        return 0;
    enum { Literal, Pair, Run } state = Literal;
    BYTE* out = output;
    const BYTE* end = input + length;
    const BYTE* segment = input;  // the literal segment is [segment, p)
    DWORD run = 0;
    BYTE value = input[0];
    const BYTE* p = input + 1;
    while (p < end) {
        if (state == Run) {
            DWORD more = *p == value ? run_length(p, end) : 0;
            if (more == 0) {
                out = put_run(out, run, value);
                segment = p;
                value = *p++;
                state = Literal;
                continue;
            }
            while (more > 0) {
                DWORD take = more < 127 - run ? more : 127 - run;
                run += take;
                p += take;
                more -= take;
                if (more == 0)
                    break;
                // The 128th byte: 127 repetitions go out and it opens a segment, which the
                // next two equal bytes turn into a run of 3 again.
                out = put_run(out, 127, value);
                segment = p++;
                if (--more >= 2) {
                    p += 2;
                    more -= 2;
                    run = 3;
                } else {
                    p += more;
                    state = more ? Pair : Literal;
                    break;
                }
            }
            continue;
        }
        BYTE b = *p;
        if (state == Pair && b == value) {
            DWORD before = DWORD(p - segment) - 2;
            if (before > 0)
                out = put_segment(out, segment, before);
            run = 3;
            state = Run;
        } else if (p - segment == 127) {
            out = put_segment(out, segment, 127);
            segment = p;
            state = Literal;
        } else {
            state = b == value ? Pair : Literal;
        }
        value = b;
        ++p;
    }
    if (state == Run)
        out = put_run(out, run, value);
    else
        out = put_segment(out, segment, DWORD(end - segment));
    return DWORD(out - output);
}
