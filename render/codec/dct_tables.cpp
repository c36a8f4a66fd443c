// Constant tables of the baseline DCT coder and the quantisers built from a quality.
#include "dct_tables.h"

// Base luma table in natural order; dct_scale_table scales it by quality, and at quality 50 the
// scale is 100, so the entries come back unchanged.
const BYTE kDctLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,
    12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,
    14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,
    24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
};

const BYTE kDctChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
};

// dct_build_quant multiplies each scaled entry by its factor and shifts right by 11, so the factor
// 16384 at k = 0 makes the divisor eight times the table entry: 16 gives (16 x 16384 + 1024) >> 11
// = 128.
const uint16_t kDctAanScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,
    22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,
    19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,
    12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,
    4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247,
};

namespace {

// Canonical codes from the code-length counts and the symbols in code order.
template <size_t N>
constexpr HUFFTABLE make_codes(const BYTE (&bits)[16], const BYTE (&symbols)[N])
{
    // Value-initialised, so symbols absent from `symbols` keep the code {0, 0}.
    HUFFTABLE table{};
    uint32_t code = 0;
    size_t k = 0;
    // Canonical assignment: codes of one length are consecutive, then the code doubles before the
    // next length. For kDcLumaBits, category 0 gets 00, categories 1 to 5 get 010 to 110, 6 gets
    // 1110 and 7 gets 11110, the DC code the white-block test expects.
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length - 1]; ++i, ++code)
            table.sym[symbols[k++]] = {uint16_t(code), uint8_t(length)};
        code <<= 1;
    }
    return table;
}

constexpr BYTE kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr BYTE kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr BYTE kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr BYTE kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr BYTE kAcLumaSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
    0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
    0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
    0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
    0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

constexpr BYTE kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr BYTE kAcChromaSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
    0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
    0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// Packs, for each nonzero value, the AC code of (run << 4 | size) followed by the value's extra
// bits, shifted above an 8-bit total length. The value 0 is skipped and its entry stays 0. The
// largest size is 6 (for -32), so at most 16 + 6 code bits sit above the count and fit in 32 bits.
constexpr HUFFSMALL make_small(const HUFFTABLE& ac)
{
    HUFFSMALL small{};
    for (int run = 0; run < 16; ++run)
        for (int v = -32; v < 32; ++v) {
            if (v == 0)
                continue;
            const uint32_t magnitude = uint32_t(v < 0 ? -v : v);
            int size = 0;
            // Counts the significant bits of the magnitude: 5 gives size 3, 32 gives 6.
            while ((magnitude >> size) != 0)
                ++size;
            // Negative values take the low `size` bits of v - 1: -3 gives (-4) & 3 = 00, while 3
            // gives 11.
            const uint32_t extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
            const HUFFCODE h = ac.sym[run << 4 | size];
            small.entry[run][v + 32] = (uint32_t(h.code) << size | extra) << 8 | uint32_t(h.length + size);
        }
    return small;
}

}  // namespace

const HUFFTABLE kDcLumaCodes = make_codes(kDcLumaBits, kDcSymbols);
const HUFFTABLE kDcChromaCodes = make_codes(kDcChromaBits, kDcSymbols);
const HUFFTABLE kAcLumaCodes = make_codes(kAcLumaBits, kAcLumaSymbols);
const HUFFTABLE kAcChromaCodes = make_codes(kAcChromaBits, kAcChromaSymbols);
// A constexpr initialiser cannot read kAcLumaCodes, which is only const, so the codes are built
// again here at compile time.
constexpr HUFFSMALL kAcLumaSmall = make_small(make_codes(kAcLumaBits, kAcLumaSymbols));
constexpr HUFFSMALL kAcChromaSmall = make_small(make_codes(kAcChromaBits, kAcChromaSymbols));

// dct_scale_table divides by the quality below 50, so a quality of 0 must pass through here first.
LONG dct_clamp_quality(LONG quality)
{
    return quality < 1 ? 1 : quality > 100 ? 100 : quality;
}

void dct_scale_table(const BYTE base[64], LONG quality, BYTE table[64])
{
    // Quality 50 gives 100, 75 gives 50, 1 gives 5000, and 100 gives 0, which the clamp below
    // turns into all ones.
    LONG scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int k = 0; k < 64; ++k) {
        LONG entry = (LONG(base[k]) * scale + 50) / 100;
        // Limiting to 1..255 keeps every divisor nonzero and the entry within a byte: 17 at
        // quality 1 would be 850 and becomes 255.
        table[k] = BYTE(entry < 1 ? 1 : entry > 255 ? 255 : entry);
    }
}

void dct_build_quant(const BYTE base[64], LONG quality, DCTQUANT* quant)
{
    BYTE table[64];
    dct_scale_table(base, quality, table);
    for (int k = 0; k < 64; ++k) {
        // The smallest entry, 1 against the smallest factor, 1247, gives (1247 + 1024) >> 11 = 1,
        // so d is never 0.
        uint32_t d = (uint32_t(table[k]) * kDctAanScale[k] + 1024) >> 11;
        uint32_t l = 0;  // ceil(log2 d)
        // d = 1 leaves l at 0, d = 128 gives 7, d = 60 gives 6.
        while ((1u << l) < d)
            ++l;
        quant->divisor[k] = uint16_t(d);
        quant->half[k] = d / 2;
        quant->shift[k] = 15 + l;
        // The reciprocal is rounded up. For d = 128, mult is 2^22 / 128 = 32768 with shift 22, so
        // (n x 32768) >> 22 = n >> 7. With n < 2^15 and mult at most about 2^16, the product stays
        // in 32 bits.
        quant->mult[k] = uint32_t(((uint64_t(1) << (15 + l)) + d - 1) / d);
        for (int lane = 0; lane < 16; ++lane) {
            // The lanes hold the half doubled because the 16-bit form doubles the dividend. An odd
            // d such as 61 stores 60.
            quant->twiceHalf[k][lane] = uint16_t(2 * quant->half[k]);
            quant->mult16[k][lane] = uint16_t(quant->mult[k]);  // below 2^16: see the tests
        }
        // Doubling the dividend makes the high half's 16-bit shift stand in for 15 of the 15 + l,
        // so only l remains as the vector shift count. The upper 64 bits stay 0.
        quant->shift16[k][0] = l;
        quant->shift16[k][1] = 0;
    }
}
