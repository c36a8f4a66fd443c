// The portable entropy coder of quantised block groups, the bit stream's end and the choice
// of coder for this processor.
#define DCT_CODER_NAME dct_code_group_portable
#include "dct_huffman.inc"

#include <cstring>

// The writer starts with no pending bits and no overflow, and with next at start, so bits_finish
// counts bytes from out.
void bits_init(BITWRITER* w, BYTE* out, size_t size)
{
    *w = {0, 0, out, out, out + size, FALSE};
}

namespace {

void put_byte(BITWRITER* w, BYTE b)
{
    // Once the buffer is full, each later byte is dropped and only the overflow flag records it,
    // so bits_finish returns -1 instead of a short stream.
    if (w->next == w->end)
        w->overflow = TRUE;
    else
        *w->next++ = b;
}

}  // namespace

LONGLONG bits_finish(BITWRITER* w)
{
    if (!w->overflow && w->count > 0) {
        // The pad brings the pending bits to a whole byte, e.g. count 13 gives pad 3 and two
        // bytes, while count 16 gives pad 0.
        int pad = (8 - w->count % 8) % 8;
        uint64_t bits = w->bits << pad;
        // Bytes go out from the most significant end: with 16 bits, bits >> 8 first, then bits >>
        // 0 truncated to its low byte.
        for (int n = w->count + pad; n > 0; n -= 8)
            put_byte(w, BYTE(bits >> (n - 8)));
        w->count = 0;
    }
    return w->overflow ? -1 : LONGLONG(w->next - w->start);
}

#if defined(__x86_64__)
bool dct_has_bmi2();
void dct_code_group_bmi2(BITWRITER* w, const DCTGROUP* group, DWORD blocks, LONG predictor[3]);
#endif

const hxtcpu::BuildList<DCTCODERINFO>& dct_coders()
{
    static const hxtcpu::BuildList<DCTCODERINFO> builds = [] {
        // The portable coder is always entry 0, whatever the processor.
        hxtcpu::BuildList<DCTCODERINFO> v = {{"portable", dct_code_group_portable}};
#if defined(__x86_64__)
        // The BMI2 build is listed only when the processor has BMI, BMI2 and LZCNT.
        if (dct_has_bmi2())
            v.push_back({"bmi2", dct_code_group_bmi2});
#endif
        return v;
    }();
    return builds;
}

DCTCODER dct_coder_portable() { return dct_code_group_portable; }
