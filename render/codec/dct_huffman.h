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

using DCTCODER = void (*)(BITWRITER* w, const DCTGROUP* group, DWORD blocks, LONG predictor[3]);

// One build of the entropy coder: its name and the coder.
struct DCTCODERINFO {
    const char* name;
    DCTCODER coder;
};

// Every build of the entropy coder this processor runs, the portable one first: "portable"
// and "bmi2". Every build writes the same bits; after an overflow nothing more is written.
// A coder codes the first `blocks` blocks of a group, each as its Y, Cb and Cr block,
// updating the three DC predictors.
const hxtcpu::BuildList<DCTCODERINFO>& dct_coders();
DCTCODER dct_coder_portable();
