// Entropy coding of quantised block groups: Huffman codes into a bit stream packed from
// the most significant bit, without byte stuffing or markers.
#pragma once

#include "dct_kernel.h"

struct BITWRITER {
    uint64_t bits;   // pending bits in the low `count` bits
    int count;       // 0..31 between calls
    BYTE* start;
    BYTE* next;
    BYTE* end;
    BOOL overflow;   // a byte did not fit; nothing further is written
};

void bits_init(BITWRITER* w, BYTE* out, size_t size);
// Pads the last byte with zero bits; returns the bytes written, or -1 after an overflow.
LONGLONG bits_finish(BITWRITER* w);

// Codes the first `blocks` blocks of a group, each as its Y, Cb and Cr block, updating the
// three DC predictors.
// After an overflow nothing more is written. Every coder writes the same bits.
void dct_code_group(BITWRITER* w, const DCTGROUP* group, DWORD blocks, LONG predictor[3]);

using DCTCODER = void (*)(BITWRITER* w, const DCTGROUP* group, DWORD blocks, LONG predictor[3]);
// The coder dct_code_group runs (the fastest this processor has), the portable one for
// comparison, and the name of the first: "bmi2" or "portable".
DCTCODER dct_coder();
DCTCODER dct_coder_portable();
const char* dct_coder_name();
