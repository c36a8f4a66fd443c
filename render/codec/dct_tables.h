// Constant tables of the baseline DCT coder and the quantisers built from a quality.
#pragma once

#include "win/types.h"

#include <array>

// Base quantisation tables, natural (row-major) order.
extern const BYTE kDctLumaQuant[64];
extern const BYTE kDctChromaQuant[64];
// Scale factors of the fast forward DCT: 16384 x a(u) x a(v).
extern const uint16_t kDctAanScale[64];
// Zig-zag index -> natural index.
inline constexpr std::array<BYTE, 64> kDctZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
// Natural index -> zig-zag index.
inline constexpr std::array<BYTE, 64> kDctZigZagIndex = [] {
    std::array<BYTE, 64> index{};
    for (int i = 0; i < 64; ++i)
        index[kDctZigZag[i]] = BYTE(i);
    return index;
}();

// Colour conversion terms; each component is the sum of its three terms >> 16.
constexpr LONG kDctYR = 19595, kDctYG = 38470, kDctYB = 7471, kDctYRound = 32768;
constexpr LONG kDctCbR = -11059, kDctCbG = -21709, kDctCbB = 32768;
constexpr LONG kDctCrR = 32768, kDctCrG = -27439, kDctCrB = -5329;
constexpr LONG kDctChromaRound = 8421375;  // 128 x 65536 + 32767

// One Huffman code: `length` low bits of `code`.
struct HUFFCODE {
    uint16_t code;
    uint8_t length;
};
// Codes by symbol: DC tables by category (0..11), AC tables by (run << 4) | size.
struct HUFFTABLE {
    HUFFCODE sym[256];
};
extern const HUFFTABLE kDcLumaCodes;
extern const HUFFTABLE kDcChromaCodes;
extern const HUFFTABLE kAcLumaCodes;
extern const HUFFTABLE kAcChromaCodes;
// The AC codes of the values -32..31 after runs of 0..15 zeros, each with the value's extra
// bits: those bits above their count, which is in the low eight bits (0 for the value 0).
struct HUFFSMALL {
    uint32_t entry[16][64];  // [run][value + 32]
};
extern const HUFFSMALL kAcLumaSmall;
extern const HUFFSMALL kAcChromaSmall;

// One component's quantiser, natural order. The quotient of n < 2^15 by divisor[k] is
// (n x mult[k]) >> shift[k], exactly, in 32-bit arithmetic.
struct DCTQUANT {
    uint32_t half[64];
    uint32_t mult[64];
    uint32_t shift[64];
    uint16_t divisor[64];
    // The same division in 16-bit lanes: the quotient is the high half of (2 x n + twiceHalf)
    // x mult16 shifted right by shift16 (shift - 15, as a 128-bit shift count); each 16-bit
    // value is repeated across a 256-bit vector.
    alignas(32) uint16_t twiceHalf[64][16];
    alignas(32) uint16_t mult16[64][16];
    alignas(16) uint64_t shift16[64][2];
};

// The quality as the coder uses it: 1..100, anything at or below 0 counting as 1.
LONG dct_clamp_quality(LONG quality);
// Quantisation table for a clamped quality from a base table.
void dct_scale_table(const BYTE base[64], LONG quality, BYTE table[64]);
// Divisors (table entry x AAN factor, rounded, in the DCT's scale) and their reciprocals.
void dct_build_quant(const BYTE base[64], LONG quality, DCTQUANT* quant);
