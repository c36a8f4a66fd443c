#include "dct.h"
#include "dct_huffman.h"
#include "dct_kernel.h"
#include "dct_tables.h"
#include "rle.h"

#include "common/cpu.h"
#include "memory_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

struct Image {
    LONG width, height;
    Bytes rgb;  // rows of width x 3 bytes
    BYTE* at(LONG x, LONG y) { return &rgb[(size_t(y) * width + x) * 3]; }
};

Image solid(LONG w, LONG h, BYTE r, BYTE g, BYTE b)
{
    Image im{w, h, Bytes(size_t(w) * h * 3)};
    for (size_t i = 0; i < im.rgb.size(); i += 3) {
        im.rgb[i] = r;
        im.rgb[i + 1] = g;
        im.rgb[i + 2] = b;
    }
    return im;
}

Image noisy(LONG w, LONG h, unsigned seed)
{
    std::mt19937 rng(seed);
    Image im{w, h, Bytes(size_t(w) * h * 3)};
    for (BYTE& v : im.rgb)
        v = BYTE(rng());
    return im;
}

// Encodes with the rows read directly; the output buffer is exactly `size` bytes.
LONG encode(const Image& im, LONG quality, Bytes* out, LONG size = 1 << 20)
{
    out->assign(size_t(size), 0);
    LONG n = encode_dct(nullptr, quality, im.width, im.height, im.rgb.data(), out->data(), size, nullptr,
                        0, 24, im.width * 3, nullptr);
    if (n > 0)
        out->resize(size_t(n));
    return n;
}

Bytes encoded(const Image& im, LONG quality)
{
    Bytes out;
    EXPECT_GT(encode(im, quality, &out), 0);
    return out;
}

Bytes from_bits(const std::string& bits)
{
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] |= BYTE(0x80 >> (i % 8));
    return out;
}

// A white block at quality 50: Y DC 64 (category 7: 11110 1000000), EOB 1010; Cb and Cr
// DC category 0 (00) and EOB (00).
const std::string kWhiteFirst = "11110" "1000000" "1010" "00" "00" "00" "00";
// The next white block of the strip: DC difference 0 in each component.
const std::string kWhiteNext = "00" "1010" "00" "00" "00" "00";

}  // namespace

TEST(Dct, WhiteBlockCodesDcAndEob)
{
    Bytes expect = from_bits(kWhiteFirst);
    expect.insert(expect.begin(), 50);
    EXPECT_EQ(encoded(solid(8, 8, 255, 255, 255), 50), expect);
}

TEST(Dct, StripsRestartPredictorsWithoutAlignment)
{
    // Two strips of two blocks: 38 bits a strip, the second strip from bit 38.
    std::string strip = kWhiteFirst + kWhiteNext;
    Bytes expect = from_bits(strip + strip);
    expect.insert(expect.begin(), 50);
    EXPECT_EQ(encoded(solid(16, 16, 255, 255, 255), 50), expect);
}

TEST(Dct, QualityIsClampedAndWrittenClamped)
{
    Image im = noisy(24, 17, 3);
    struct {
        LONG given, used;
    } table[] = {{0, 1}, {-20, 1}, {250, 100}, {0x132, 100}, {1, 1}, {75, 75}};
    for (auto& t : table) {
        Bytes a = encoded(im, t.given), b = encoded(im, t.used);
        EXPECT_EQ(a, b) << t.given;
        EXPECT_EQ(a[0], t.used) << t.given;
    }
}

TEST(Dct, QuantTables)
{
    BYTE table[64];
    dct_scale_table(kDctLumaQuant, 50, table);
    EXPECT_EQ(0, std::memcmp(table, kDctLumaQuant, 64));
    dct_scale_table(kDctChromaQuant, 100, table);
    EXPECT_EQ(std::vector<BYTE>(table, table + 64), std::vector<BYTE>(64, 1));
    dct_scale_table(kDctChromaQuant, 1, table);
    EXPECT_EQ(table[0], 255);  // 17 x 5000 / 100, limited
    dct_scale_table(kDctLumaQuant, 75, table);
    EXPECT_EQ(table[0], 8);  // (16 x 50 + 50) / 100
}

TEST(Dct, ReciprocalDivisionIsExact)
{
    // Every divisor any quality gives, against every dividend the DCT can produce.
    std::vector<bool> seen(65536);
    for (LONG q = 1; q <= 100; ++q) {
        for (const BYTE* base : {kDctLumaQuant, kDctChromaQuant}) {
            DCTQUANT quant;
            dct_build_quant(base, q, &quant);
            for (int k = 0; k < 64; ++k) {
                uint32_t d = quant.divisor[k];
                ASSERT_GE(d, 1u);
                ASSERT_EQ(quant.half[k], d / 2);
                if (seen[d])
                    continue;
                seen[d] = true;
                ASSERT_LT(quant.mult[k], 1u << 16) << d;
                ASSERT_EQ(quant.mult16[k][15], quant.mult[k]);
                ASSERT_EQ(quant.twiceHalf[k][15], 2 * (d / 2));
                ASSERT_EQ(quant.shift16[k][0] + 15, quant.shift[k]);
                // Both forms: 32-bit, and the high half of a 16 x 16-bit product, then the shift.
                uint32_t wrong32 = 0, wrong16 = 0;
                for (uint32_t n = 0; n < (1u << 15); ++n) {
                    wrong32 += (n * quant.mult[k]) >> quant.shift[k] != n / d;
                    wrong16 += ((2 * n * quant.mult16[k][0]) >> 16) >> quant.shift16[k][0] != n / d;
                }
                ASSERT_EQ(wrong32, 0u) << "d " << d;
                ASSERT_EQ(wrong16, 0u) << "d " << d;
            }
        }
    }
}

TEST(Dct, EdgeBlocksArePaddedBlackAndByTheLastRow)
{
    // 9 x 9 codes as the 16 x 16 image with black columns on the right and row 8 repeated.
    Image im = noisy(9, 9, 5);
    Image padded = solid(16, 16, 0, 0, 0);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 9; ++x)
            std::memcpy(padded.at(x, y), im.at(x, y < 9 ? y : 8), 3);
    EXPECT_EQ(encoded(im, 80), encoded(padded, 80));
}

TEST(Dct, WideImagesCodeEveryBlockGroup)
{
    // 70 pixels: one full group of eight blocks and a partial one; the same as 72 padded.
    Image im = noisy(70, 8, 6);
    Image padded = solid(72, 8, 0, 0, 0);
    for (LONG y = 0; y < 8; ++y)
        std::memcpy(padded.at(0, y), im.at(0, y), 70 * 3);
    EXPECT_EQ(encoded(im, 60), encoded(padded, 60));
}

TEST(Dct, OutputLimit)
{
    Image im = noisy(40, 24, 7);
    Bytes full = encoded(im, 90);
    Bytes out;
    EXPECT_EQ(encode(im, 90, &out, LONG(full.size())), LONG(full.size()));
    EXPECT_EQ(out, full);
    for (LONG size : {LONG(full.size()) - 1, LONG(full.size()) - 5, LONG(100), LONG(2), LONG(1)})
        EXPECT_EQ(encode(im, 90, &out, size), -1) << size;
    EXPECT_EQ(encode(solid(8, 8, 255, 255, 255), 50, &out, 1), -1);
    EXPECT_EQ(encode(solid(8, 8, 255, 255, 255), 50, &out, 3), -1);
    EXPECT_EQ(encode(solid(8, 8, 255, 255, 255), 50, &out, 4), 4);
}

TEST(Dct, BadArguments)
{
    Image im = solid(8, 8, 1, 2, 3);
    BYTE out[64];
    const BYTE* src = im.rgb.data();
    EXPECT_EQ(encode_dct(nullptr, 75, 8, 8, src, out, 0, nullptr, 0, 24, 24, nullptr), -1);
    EXPECT_EQ(encode_dct(nullptr, 75, 8, 8, src, out, -5, nullptr, 0, 24, 24, nullptr), -1);
    EXPECT_EQ(encode_dct(nullptr, 75, 0, 8, src, out, 64, nullptr, 0, 24, 24, nullptr), -1);
    EXPECT_EQ(encode_dct(nullptr, 75, 8, -1, src, out, 64, nullptr, 0, 24, 24, nullptr), -1);
    EXPECT_EQ(encode_dct(nullptr, 75, 8, 8, src, out, 64, nullptr, 0, 16, 16, nullptr), -1);
    EXPECT_EQ(encode_dct(nullptr, 75, 8, 8, src, out, 64, nullptr, 2, 24, 24, nullptr), -1);  // no fetcher
}

TEST(Dct, ThirtyTwoBitRowsUseTheirFirstThreeBytes)
{
    Image im = noisy(19, 13, 8);
    Bytes wide(size_t(19) * 13 * 4, 0xEE);
    for (size_t i = 0; i < size_t(19) * 13; ++i)
        std::memcpy(&wide[i * 4], &im.rgb[i * 3], 3);
    Bytes out(1 << 16);
    LONG n = encode_dct(nullptr, 70, 19, 13, wide.data(), out.data(), LONG(out.size()), nullptr, 0, 32, 19 * 4,
                        nullptr);
    ASSERT_GT(n, 0);
    out.resize(size_t(n));
    EXPECT_EQ(out, encoded(im, 70));
}

TEST(Dct, BottomUpStride)
{
    Image im = noisy(16, 20, 9);
    Image flipped = im;
    for (LONG y = 0; y < 20; ++y)
        std::memcpy(flipped.at(0, y), im.at(0, 19 - y), 48);
    Bytes out(1 << 16);
    LONG n = encode_dct(nullptr, 70, 16, 20, flipped.at(0, 19), out.data(), LONG(out.size()), nullptr, 0, 24,
                        -48, nullptr);
    ASSERT_GT(n, 0);
    out.resize(size_t(n));
    EXPECT_EQ(out, encoded(im, 70));
}

namespace {

// A fetcher over a blue-first source that may be turned: row k of the turned image is
// source column k read from the top.
struct FetchLog {
    std::vector<DWORD> rows;
    DWORD failAt = ~0u;
};
BOOL fetch_bgr(void* pdev, BYTE* dst, DWORD row, DWORD width, const BYTE* source, void* xlate, DWORD flags,
               DWORD bits, LONG stride)
{
    auto* log = static_cast<FetchLog*>(pdev);
    log->rows.push_back(row);
    if (row == log->failAt)
        return FALSE;
    for (DWORD x = 0; x < width; ++x) {
        const BYTE* s = (flags & kDctFetchRotated) ? source + ptrdiff_t(x) * stride + row * 3
                                                   : source + ptrdiff_t(row) * stride + x * 3;
        dst[x * 3] = s[2];
        dst[x * 3 + 1] = s[1];
        dst[x * 3 + 2] = s[0];
    }
    return TRUE;
}

Image to_bgr(const Image& im)
{
    Image out = im;
    for (size_t i = 0; i < out.rgb.size(); i += 3)
        std::swap(out.rgb[i], out.rgb[i + 2]);
    return out;
}

Image transpose(const Image& im)
{
    Image out{im.height, im.width, Bytes(im.rgb.size())};
    for (LONG y = 0; y < im.height; ++y)
        for (LONG x = 0; x < im.width; ++x)
            std::memcpy(&out.rgb[(size_t(x) * out.width + y) * 3], &im.rgb[(size_t(y) * im.width + x) * 3], 3);
    return out;
}

LONG encode_fetched(const Image& src, LONG w, LONG h, DWORD flags, FetchLog* log, Bytes* out)
{
    out->assign(1 << 16, 0);
    LONG n = encode_dct(log, 65, w, h, src.rgb.data(), out->data(), LONG(out->size()), nullptr, flags, 24,
                        src.width * 3, fetch_bgr);
    if (n > 0)
        out->resize(size_t(n));
    return n;
}

}  // namespace

TEST(Dct, FetchedRowsCodeLikeDirectRows)
{
    Image im = noisy(21, 19, 10);
    FetchLog log;
    Bytes out;
    ASSERT_GT(encode_fetched(to_bgr(im), 21, 19, 4, &log, &out), 0);
    EXPECT_EQ(out, encoded(im, 65));
    std::vector<DWORD> rows(19);
    for (DWORD i = 0; i < 19; ++i)
        rows[i] = i;
    EXPECT_EQ(log.rows, rows);  // each row once, in order
}

TEST(Dct, TurnedPageExchangesWidthAndHeight)
{
    // The caller passes the source's size; the coder codes the turned 19 x 21 image.
    Image im = noisy(21, 19, 11);
    FetchLog log;
    Bytes out;
    ASSERT_GT(encode_fetched(to_bgr(im), 21, 19, kDctFetchRotated | 4, &log, &out), 0);
    EXPECT_EQ(log.rows.size(), 21u);
    EXPECT_EQ(out, encoded(transpose(im), 65));
}

TEST(Dct, FetchAndAllocationFailures)
{
    Image im = noisy(16, 20, 12);
    FetchLog log;
    log.failAt = 9;
    Bytes out;
    EXPECT_EQ(encode_fetched(im, 16, 20, 4, &log, &out), -1);

    FetchLog ok;
    size_t live = hxt::test::LiveBlocks();
    {
        hxt::test::ScopedAllocationFailure fail(1);
        EXPECT_EQ(encode_fetched(im, 16, 20, 4, &ok, &out), -1);
    }
    EXPECT_TRUE(ok.rows.empty());
    EXPECT_EQ(hxt::test::LiveBlocks(), live);
}

// The vector builds this processor runs (every one, not only the coder's choice).
std::vector<DCTKERNELINFO> vector_kernels()
{
    const auto& all = dct_kernels();
    return std::vector<DCTKERNELINFO>(all.begin() + 1, all.end());
}

// Whole streams: every pair of kernel and entropy-coder builds this processor runs codes
// the same bytes as the portable pair, on noise and on smooth images of widths that end
// inside a group and heights that end inside a strip, and so does encode_dct with its own
// choice, which is one of the builds listed (never a 512-bit one while HXT_NO_AVX512 is set).
TEST(Dct, EveryBuildCodesTheSameStream)
{
    const DCTKERNELINFO& chosenKernel = dct_kernel_chosen();
    const DCTCODERINFO& chosenCoder = dct_coder_chosen();
    bool listed = false;
    for (const DCTKERNELINFO& k : dct_kernels()) {
        listed |= &k == &chosenKernel;
        if (hxtcpu::Avx512Masked()) {
            EXPECT_STRNE(k.name, "avx512");
        }
    }
    EXPECT_TRUE(listed) << chosenKernel.name;
    listed = false;
    for (const DCTCODERINFO& c : dct_coders())
        listed |= &c == &chosenCoder;
    EXPECT_TRUE(listed) << chosenCoder.name;
    std::printf("builds: kernel %s, coder %s\n", chosenKernel.name, chosenCoder.name);

    Image smooth{203, 29, Bytes(203 * 29 * 3)};
    for (LONG y = 0; y < smooth.height; ++y)
        for (LONG x = 0; x < smooth.width; ++x)
            for (int c = 0; c < 3; ++c)
                smooth.at(x, y)[c] = BYTE((x * (c + 1) + y * 3 + (x * y) % 7) & 255);
    const Image images[] = {noisy(131, 17, 5), smooth, noisy(300, 9, 8), solid(64, 8, 10, 200, 30)};
    for (const Image& im : images)
        for (LONG quality : {10, 50, 75, 95, 100}) {
            const LONG size = 1 << 20;
            Bytes want(size), got(size);
            const LONG n = encode_dct_using(dct_kernels().front(), dct_coders().front(), quality, im.width, im.height,
                                            im.rgb.data(), 24, im.width * 3, want.data(), size);
            ASSERT_GT(n, 0);
            want.resize(size_t(n));
            EXPECT_EQ(encoded(im, quality), want) << "chosen builds, quality " << quality;
            for (const DCTKERNELINFO& k : dct_kernels())
                for (const DCTCODERINFO& c : dct_coders()) {
                    got.assign(size, 0);
                    const LONG m = encode_dct_using(k, c, quality, im.width, im.height, im.rgb.data(), 24, im.width * 3,
                                                    got.data(), size);
                    ASSERT_EQ(m, n) << k.name << " " << c.name;
                    got.resize(size_t(m));
                    ASSERT_EQ(got, want) << k.name << " " << c.name << " " << im.width << " x " << im.height
                                         << " quality " << quality;
                }
        }
}

// Each vector kernel against the portable one on every quality, both pixel sizes, and every
// width from a part of one block to past two groups, with the pixels past the row's end
// unreadable (each row ends its own allocation). The two-group builds code two groups a call.
TEST(Dct, VectorKernelsAgreeWithThePortableOne)
{
    DCTKERNEL portable = dct_kernel_portable();
    const std::vector<DCTKERNELINFO> kernels = vector_kernels();
    if (kernels.empty())
        GTEST_SKIP() << "no vector kernel on this processor: the portable kernel is the only one";
    if (kernels.back().name != std::string("avx512"))
        std::printf("no 512-bit kernel on this processor (or HXT_NO_AVX512 set): only the 256-bit ones are compared\n");
    EXPECT_STREQ(dct_kernels().front().name, "portable");
    // Every width from a part of one block to past two groups in steps, and the group ends a
    // kernel reading whole groups treats apart: a group ending the row (from the first pixel,
    // or after it) and one pixel to either side.
    std::vector<DWORD> widths;
    for (DWORD width = 1; width <= 140; width += width < 20 ? 1 : 7)
        widths.push_back(width);
    for (DWORD width : {63u, 64u, 65u, 127u, 128u, 129u})
        widths.push_back(width);
    std::mt19937 rng(45);
    for (const DCTKERNELINFO& k : kernels)
        for (DWORD pixelBytes : {3u, 4u})
            for (DWORD width : widths)
                for (LONG quality : {1, 10, 50, 75, 90, 100}) {
                    std::vector<Bytes> strip(8);
                    const BYTE* rows[8];
                    // Noise, flat rows, and checkerboards of 0 and 255 (the largest coefficients).
                    const int kind = int(width + DWORD(quality)) % 3;
                    for (int r = 0; r < 8; ++r) {
                        strip[r].resize(size_t(width) * pixelBytes);
                        for (size_t i = 0; i < strip[r].size(); ++i) {
                            const size_t px = i / pixelBytes, ch = i % pixelBytes;
                            strip[r][i] = kind == 0   ? BYTE(rng())
                                          : kind == 1 ? BYTE((quality + r) % 3 == 0 ? quality * 2 : rng())
                                                      : BYTE(((px + size_t(r) + (ch == 1)) & 1) ? 255 : 0);
                        }
                        rows[r] = strip[r].data();
                    }
                    DCTQUANT luma, chroma;
                    dct_build_quant(kDctLumaQuant, quality, &luma);
                    dct_build_quant(kDctChromaQuant, quality, &chroma);
                    static DCTGROUP got[2], want[2];
                    std::memset(got, 0xA5, sizeof got);
                    for (int g = 0; g < 2; g += int(k.groups))
                        k.kernel(rows, DWORD(g) * 64, width, pixelBytes, &luma, &chroma, &got[g]);
                    for (int g = 0; g < 2; ++g)
                        portable(rows, DWORD(g) * 64, width, pixelBytes, &luma, &chroma, &want[g]);
                    for (int g = 0; g < 2; ++g) {
                        ASSERT_EQ(0, std::memcmp(got[g].coef, want[g].coef, sizeof want[g].coef))
                            << k.name << " width " << width << " pixel bytes " << pixelBytes << " quality " << quality
                            << " group " << g;
                        ASSERT_EQ(0, std::memcmp(got[g].nonzero, want[g].nonzero, sizeof want[g].nonzero))
                            << k.name << " width " << width << " quality " << quality << " group " << g;
                    }
                }
}

// Every quality gives its own divisors, and the 16-bit quantiser holds their reciprocals in 16
// bits: each two-group kernel against the portable one on every quality, on noise and on the
// largest coefficients (checkerboards of 0 and 255).
TEST(Dct, WideKernelsAgreeOnEveryQuality)
{
    std::vector<DCTKERNEL> wide;
    for (const DCTKERNELINFO& k : dct_kernels())
        if (k.groups == 2)
            wide.push_back(k.kernel);
    if (wide.empty())
        GTEST_SKIP() << "no two-group kernel on this processor";
    std::mt19937 rng(77);
    const DWORD width = 128;
    std::vector<Bytes> strip(8, Bytes(width * 3));
    const BYTE* rows[8];
    for (LONG quality = 1; quality <= 100; ++quality)
        for (int kind = 0; kind < 2; ++kind) {
            for (int r = 0; r < 8; ++r) {
                for (size_t i = 0; i < strip[r].size(); ++i)
                    strip[r][i] = kind == 0 ? BYTE(rng()) : BYTE(((i / 3 + size_t(r) + (i % 3 == 1)) & 1) ? 255 : 0);
                rows[r] = strip[r].data();
            }
            DCTQUANT luma, chroma;
            dct_build_quant(kDctLumaQuant, quality, &luma);
            dct_build_quant(kDctChromaQuant, quality, &chroma);
            static DCTGROUP got[2], want[2];
            for (int g = 0; g < 2; ++g)
                dct_kernel_portable()(rows, DWORD(g) * 64, width, 3, &luma, &chroma, &want[g]);
            for (DCTKERNEL kernel : wide) {
                std::memset(got, 0xA5, sizeof got);
                kernel(rows, 0, width, 3, &luma, &chroma, got);
                for (int g = 0; g < 2; ++g) {
                    ASSERT_EQ(0, std::memcmp(got[g].coef, want[g].coef, sizeof want[g].coef)) << quality << " " << kind;
                    ASSERT_EQ(0, std::memcmp(got[g].nonzero, want[g].nonzero, sizeof want[g].nonzero)) << quality;
                }
            }
        }
}

namespace {

// Groups of quantised blocks as no image need give them: dense and sparse blocks, runs of 16
// zeros and more, a last coefficient set or not, values past the AC codes' reach (clamped),
// and DC values whose differences take every category.
DCTGROUP random_group(std::mt19937& rng, int kind)
{
    DCTGROUP g{};
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < 8; ++b) {
            uint64_t nz = 0;
            g.coef[c][0][b] = int16_t(int32_t(rng() % 2047) - 1023);
            for (int i = 1; i < 64; ++i) {
                const unsigned density = kind == 0 ? 90 : kind == 1 ? 12 : i == 63 ? 100 : 3;
                if (rng() % 100 >= density)
                    continue;
                const int bits = int(rng() % (kind == 0 ? 13 : 8));
                int32_t v = int32_t(rng() & ((1u << bits) - 1)) + 1;
                if (rng() & 1)
                    v = -v;
                g.coef[c][i][b] = int16_t(v);
                nz |= uint64_t(1) << i;
            }
            g.nonzero[c][b] = nz;
        }
    return g;
}

// Codes the groups with a coder into a buffer of `size` bytes: the bytes written, or -1.
LONGLONG code_groups(DCTCODER coder, const std::vector<DCTGROUP>& groups, size_t size, Bytes* out)
{
    out->assign(size, 0xA5);
    BITWRITER w;
    bits_init(&w, out->data(), size);
    for (size_t i = 0; i < groups.size(); ++i) {
        LONG predictor[3] = {0, 0, 0};
        coder(&w, &groups[i], DWORD(8 - i % 3), predictor);
    }
    return bits_finish(&w);
}

}  // namespace

// The entropy coder this processor runs against the portable one, byte for byte, on groups
// of every kind and on every output size from none to enough: the same bytes, and the same
// first word that does not fit (the bytes before it are written alike).
TEST(Dct, CodersAgreeWithThePortableOne)
{
    if (dct_coders().size() < 2)
        GTEST_SKIP() << "no BMI2 coder on this processor: the portable coder is the only one";
    EXPECT_STREQ(dct_coders().back().name, "bmi2");
    const DCTCODER fast = dct_coders().back().coder;
    std::mt19937 rng(53);
    std::vector<DCTGROUP> groups;
    for (int i = 0; i < 12; ++i)
        groups.push_back(random_group(rng, i % 4));
    Bytes want, got;
    const LONGLONG whole = code_groups(dct_coder_portable(), groups, 1 << 20, &want);
    ASSERT_GT(whole, 0);
    for (size_t size = 0; size <= size_t(whole) + 8; size += size < 64 || size + 64 > size_t(whole) ? 1 : 37) {
        const LONGLONG p = code_groups(dct_coder_portable(), groups, size, &want);
        const LONGLONG f = code_groups(fast, groups, size, &got);
        ASSERT_EQ(f, p) << size;
        ASSERT_EQ(got, want) << size;
        EXPECT_EQ(p, size >= size_t(whole) ? whole : -1) << size;
    }
}

// The first use of the coders from several threads at once (two device records coding their
// first images together): each thread's first call measures or waits for the one measuring,
// and every stream and run-length band is the one the portable builds make. Each test runs
// in a process of its own, so this is the process's first use.
TEST(KernelChoice, FirstUseFromSeveralThreadsAtOnceGivesThePortableBytes)
{
    constexpr int kThreads = 6;
    const Image im = noisy(301, 37, 5);
    Bytes plane(4000);
    std::mt19937 rng(3);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = (i / 50) % 2 ? BYTE(rng()) : 0;
    std::atomic<int> ready{0};
    std::vector<Bytes> dct(kThreads), rle(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            encode(im, 75, &dct[t]);
            rle[t].assign(plane.size() + plane.size() / 128 + 2, 0);
            BOOL zero = TRUE;
            rle[t].resize(prn_pcl_rev_tiff(plane.data(), DWORD(plane.size()), rle[t].data(), &zero));
        });
    for (std::thread& t : threads)
        t.join();
    Bytes want(1 << 20);
    const LONG n = encode_dct_using(dct_kernels().front(), dct_coders().front(), 75, im.width, im.height, im.rgb.data(),
                                    24, im.width * 3, want.data(), LONG(want.size()));
    ASSERT_GT(n, 0);
    want.resize(size_t(n));
    Bytes wantRle(plane.size() + plane.size() / 128 + 2);
    BOOL zero = TRUE;
    wantRle.resize(packbits_builds().front().coder(plane.data(), DWORD(plane.size()), wantRle.data(), &zero));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(dct[t], want) << "thread " << t;
        EXPECT_EQ(rle[t], wantRle) << "thread " << t;
    }
}
