// Entropy coding of quantised block groups.
#include "dct_huffman.h"

#include <cstring>

void bits_init(BITWRITER* w, BYTE* out, size_t size)
{
    *w = {0, 0, out, out, out + size, FALSE};
}

namespace {

void put_byte(BITWRITER* w, BYTE b)
{
    if (w->next == w->end)
        w->overflow = TRUE;
    else
        *w->next++ = b;
}

void flush_word(BITWRITER* w)
{
    w->count -= 32;
    uint32_t word = uint32_t(w->bits >> w->count);
    if (w->end - w->next >= 4) {
        word = __builtin_bswap32(word);
        std::memcpy(w->next, &word, 4);
        w->next += 4;
    } else {
        w->overflow = TRUE;  // four whole bytes are due and do not fit
    }
}

// Appends `length` (at most 32) bits of `code`.
inline void put_bits(BITWRITER* w, uint32_t code, int length)
{
    w->bits = (w->bits << length) | code;
    w->count += length;
    if (w->count >= 32)
        flush_word(w);
}

// Magnitude category and the low bits that follow its code (negative values as value - 1).
inline int category(LONG v, uint32_t* extra)
{
    uint32_t magnitude = uint32_t(v < 0 ? -v : v);
    int size = magnitude ? 32 - __builtin_clz(magnitude) : 0;
    *extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    return size;
}

void code_block(BITWRITER* w, const int32_t (*coef)[8], int blk, uint64_t nonzero, LONG* predictor,
                const HUFFTABLE& dc, const HUFFTABLE& ac)
{
    LONG value = coef[0][blk];
    uint32_t extra;
    int size = category(value - *predictor, &extra);
    *predictor = value;
    put_bits(w, uint32_t(dc.sym[size].code) << size | extra, dc.sym[size].length + size);

    int last = 0;
    while (nonzero) {
        int i = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = i - last - 1;
        last = i;
        for (; run >= 16; run -= 16)
            put_bits(w, ac.sym[0xF0].code, ac.sym[0xF0].length);
        value = coef[kDctZigZag[size_t(i)]][blk];
        // The AC codes reach size 10; larger values only arise at the highest qualities.
        if (value > 1023)
            value = 1023;
        else if (value < -1023)
            value = -1023;
        size = category(value, &extra);
        const HUFFCODE& h = ac.sym[run << 4 | size];
        put_bits(w, uint32_t(h.code) << size | extra, h.length + size);
    }
    if (last != 63)
        put_bits(w, ac.sym[0].code, ac.sym[0].length);
}

}  // namespace

LONGLONG bits_finish(BITWRITER* w)
{
    if (!w->overflow && w->count > 0) {
        int pad = (8 - w->count % 8) % 8;
        uint64_t bits = w->bits << pad;
        for (int n = w->count + pad; n > 0; n -= 8)
            put_byte(w, BYTE(bits >> (n - 8)));
        w->count = 0;
    }
    return w->overflow ? -1 : LONGLONG(w->next - w->start);
}

void dct_code_group(BITWRITER* w, const DCTGROUP* group, DWORD blocks, LONG predictor[3])
{
    for (DWORD b = 0; b < blocks && !w->overflow; ++b) {
        code_block(w, group->coef[0], int(b), group->nonzero[0][b], &predictor[0], kDcLumaCodes, kAcLumaCodes);
        code_block(w, group->coef[1], int(b), group->nonzero[1][b], &predictor[1], kDcChromaCodes, kAcChromaCodes);
        code_block(w, group->coef[2], int(b), group->nonzero[2][b], &predictor[2], kDcChromaCodes, kAcChromaCodes);
    }
}
