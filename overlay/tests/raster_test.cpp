// Raster conversion for forms: device bitmaps, patterns, colour counting, palette reduction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formbytes.h"
#include "overlay/raster/formraster.h"

namespace {

// Builds a 24-bit header through formtest::Header24 and fills biSizeImage with DibRowBytes times
// the height, so the palette cases can compare the reduced header's image size against it.
BITMAPINFOHEADER Header24(LONG w, LONG h)
{
    BITMAPINFOHEADER bih = formtest::Header24(w, h);
    bih.biSizeImage = DibRowBytes(w, 24) * DWORD(h);
    return bih;
}

// A w × h picture whose pixel i (row-major) has colour colours[i % n].
std::vector<BYTE> Picture(LONG w, LONG h, const std::vector<DWORD>& colors)
{
    // Each row starts at a multiple of stride, and bytes past 3 × w stay zero; a colour goes low
    // byte first, so 0x112233 is stored as 33 22 11 (blue, green, red).
    DWORD stride = DibRowBytes(w, 24);
    std::vector<BYTE> bits(stride * h, 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            // The index is row-major and wraps over the list, so with two colours and an odd width
            // the alternation shifts by one from row to row.
            DWORD c = colors[size_t(y * w + x) % colors.size()];
            BYTE* p = &bits[y * stride + 3 * x];
            p[0] = BYTE(c);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c >> 16);
        }
    return bits;
}

// Value i is i × 0x010203 + 7, e.g. 7, 0x01020A, 0x02040D; Picture keeps only its low three bytes.
std::vector<DWORD> Distinct(int n)
{
    std::vector<DWORD> v;
    for (int i = 0; i < n; ++i)
        v.push_back(DWORD(i * 0x010203 + 7));
    return v;
}

struct Reduced {
    BITMAPINFOHEADER header;
    std::vector<RGBQUAD> table;
    std::vector<BYTE> bits;
};

// Both output buffers are sized from the palette count alone, through ReducedInfoSize and
// ReducedBitsSize, before ReducePalette runs; kernel is passed through unchanged.
Reduced Reduce(const BITMAPINFOHEADER& bih, const std::vector<BYTE>& bits, const FORMPALETTE& pal, BOOL kernel)
{
    std::vector<BYTE> info(ReducedInfoSize(pal.count));
    Reduced r;
    r.bits.resize(ReducedBitsSize(bih, pal.count));
    EXPECT_TRUE(ReducePalette(bih, bits.data(), DWORD(bits.size()), pal, kernel, info.data(), DWORD(info.size()),
                              r.bits.data(), DWORD(r.bits.size())));
    // The info buffer holds the 40-byte header first and the RGBQUAD table right after it, so
    // every byte past 40 is taken as a 4-byte table entry.
    std::memcpy(&r.header, info.data(), 40);
    r.table.resize((info.size() - 40) / 4);
    std::memcpy(r.table.data(), info.data() + 40, info.size() - 40);
    return r;
}

}  // namespace

TEST(PaletteReduction, SingleColourBecomesOneBit)
{
    auto bih = Header24(10, 3);
    auto bits = Picture(10, 3, {0x112233});
    FORMPALETTE pal{};
    ASSERT_TRUE(CountColors(bih, bits.data(), DWORD(bits.size()), &pal));
    EXPECT_EQ(pal.count, 1u);
    Reduced r = Reduce(bih, bits, pal, TRUE);
    EXPECT_EQ(r.header.biBitCount, 1);
    EXPECT_EQ(r.header.biSizeImage, 0u);
    ASSERT_EQ(r.table.size(), 2u);
    EXPECT_EQ(r.table[0].rgbBlue, 0x33);
    EXPECT_EQ(r.table[0].rgbGreen, 0x22);
    EXPECT_EQ(r.table[0].rgbRed, 0x11);
    EXPECT_EQ(r.table[1].rgbRed | r.table[1].rgbGreen | r.table[1].rgbBlue, 0);
    // Ten 1-bit pixels take 2 bytes, padded to 4 a row, and 3 rows give 12; every pixel has index
    // 0, the one counted colour, while entry 1 stays black.
    EXPECT_EQ(r.bits, std::vector<BYTE>(12, 0));
}

TEST(PaletteReduction, DepthFollowsTheColourCount)
{
    // Each case gives a colour count, the depth it should reduce to, and the ratio of the 24-bit
    // image size to the reduced one: at 4 bits a 40-pixel row is 20 bytes against 120, hence 6;
    // 257 colours make CountColors fail.
    struct Case {
        int colors;
        WORD depth;  // 0: stays 24-bit
        DWORD imageDivisor;
    } cases[] = {{2, 1, 24}, {3, 4, 6}, {16, 4, 6}, {17, 8, 3}, {256, 8, 3}, {257, 0, 0}};
    for (const auto& c : cases) {
        auto bih = Header24(40, 8);
        auto bits = Picture(40, 8, Distinct(c.colors));
        FORMPALETTE pal{};
        BOOL ok = CountColors(bih, bits.data(), DWORD(bits.size()), &pal);
        if (!c.depth) {
            EXPECT_FALSE(ok) << c.colors;
            continue;
        }
        ASSERT_TRUE(ok) << c.colors;
        EXPECT_EQ(pal.count, DWORD(c.colors));
        Reduced r = Reduce(bih, bits, pal, FALSE);
        EXPECT_EQ(r.header.biBitCount, c.depth) << c.colors;
        // The table always has 2^depth entries, so 3 counted colours still give 16.
        EXPECT_EQ(r.table.size(), size_t(1) << c.depth);
        EXPECT_EQ(r.header.biSizeImage, bih.biSizeImage / c.imageDivisor);
    }
}

TEST(PaletteReduction, FourBitRowsPackHighNibbleFirst)
{
    // Row 0 (first in memory) holds colour A only; row 1 the colours B, C, D.
    auto bih = Header24(3, 2);
    DWORD stride = DibRowBytes(3, 24);
    std::vector<BYTE> bits(stride * 2, 0);
    const DWORD colors[2][3] = {{0xA, 0xA, 0xA}, {0xB, 0xC, 0xD}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bits[y * stride + 3 * x] = BYTE(colors[y][x]);
    FORMPALETTE pal{};
    ASSERT_TRUE(CountColors(bih, bits.data(), DWORD(bits.size()), &pal));
    Reduced r = Reduce(bih, bits, pal, TRUE);
    ASSERT_EQ(r.header.biBitCount, 4);
    ASSERT_EQ(r.bits.size(), 8u);
    // Colours are numbered in the order they are first met, so A to D take 0 to 3; row 1 packs B
    // and C into 0x12 and D into the high nibble of 0x30, then pads to 4 bytes.
    const BYTE row1[4] = {0x12, 0x30, 0, 0};
    EXPECT_EQ(std::memcmp(r.bits.data() + 4, row1, 4), 0);
    EXPECT_EQ(r.table[0].rgbBlue, 0xA);
    EXPECT_EQ(r.table[3].rgbBlue, 0xD);
}

TEST(PaletteReduction, OneBitRowsMostSignificantFirst)
{
    auto bih = Header24(10, 1);
    auto bits = Picture(10, 1, {0x000000, 0xFFFFFF});
    FORMPALETTE pal{};
    ASSERT_TRUE(CountColors(bih, bits.data(), DWORD(bits.size()), &pal));
    Reduced r = Reduce(bih, bits, pal, TRUE);
    // Black is met first and takes index 0, white 1, so pixels 0 to 7 give 01010101 = 0x55 and
    // pixels 8 and 9 give 01 in the top two bits, 0x40.
    const BYTE row[4] = {0x55, 0x40, 0, 0};
    EXPECT_EQ(std::memcmp(r.bits.data(), row, 4), 0);
}

TEST(PaletteReduction, RefusesWhatItCannotRead)
{
    auto bih = Header24(10, 3);
    auto bits = Picture(10, 3, {1});
    FORMPALETTE pal{};
    // Each refusal is checked on its own: bits one byte short, a non-zero compression, then a
    // 32-bit depth.
    EXPECT_FALSE(CountColors(bih, bits.data(), DWORD(bits.size()) - 1, &pal));
    bih.biCompression = 1;
    EXPECT_FALSE(CountColors(bih, bits.data(), DWORD(bits.size()), &pal));
    bih = Header24(10, 3);
    bih.biBitCount = 32;
    EXPECT_FALSE(CountColors(bih, bits.data(), DWORD(bits.size()), &pal));
}

TEST(DeviceBitmap, SizesAndKinds)
{
    FORMDEVBITMAP mono{0, 33, 2, 6, 1, 1, nullptr, 0};
    // A 40-byte header, two 4-byte colour entries, then 33 pixels at 1 bit take 5 bytes, padded to
    // 8, for each of 2 rows.
    EXPECT_EQ(DeviceBitmapDibSize(mono), 48u + 8u * 2u);
    FORMDEVBITMAP planar{0, 5, 2, 6, 3, 8, nullptr, 0};
    // Three 8-bit planes give no colour table: 5 pixels × 3 bytes = 15, padded to 16, for each of
    // 2 rows.
    EXPECT_EQ(DeviceBitmapDibSize(planar), 40u + 16u * 2u);
    FORMDEVBITMAP fourBit{0, 5, 2, 6, 1, 4, nullptr, 0};
    // One plane at 4 bits is not a supported kind, so the size is 0.
    EXPECT_EQ(DeviceBitmapDibSize(fourBit), 0u);
}

TEST(DeviceBitmap, RowsSpanSegments)
{
    FORMDEVBITMAP b{0, 100, 300, 100, 3, 8, nullptr, 0};
    // Each row spans 3 planes of 100 bytes, 300 in all, and no row crosses a 64 KB boundary: row
    // 217 runs from 65100 to 65400, while row 218 would end at 65700, so it starts at 65536; row
    // 219 plane 2 lies one row and two planes past that.
    EXPECT_EQ(DeviceBitmapRowOffset(b, 217, 0), 217u * 300u);
    EXPECT_EQ(DeviceBitmapRowOffset(b, 218, 0), 65536u);
    EXPECT_EQ(DeviceBitmapRowOffset(b, 219, 2), 65536u + 300u + 200u);
    FORMDEVBITMAP small{0, 100, 10, 100, 3, 8, nullptr, 0};
    // Ten rows total 3000 bytes and stay in one segment, so the offset is 9 × 300 plus plane 1's
    // 100.
    EXPECT_EQ(DeviceBitmapRowOffset(small, 9, 1), 9u * 300u + 100u);
}

TEST(DeviceBitmap, MonoRowsBottomUpWithDrawColours)
{
    // 8 × 2, two bytes per row: only the DIB row's 4 bytes are taken, the rest stays zero.
    const BYTE src[] = {0xF0, 0xAA, 0x0F, 0x55};
    FORMDEVBITMAP b{0, 8, 2, 2, 1, 1, src, sizeof src};
    std::vector<BYTE> dib(DeviceBitmapDibSize(b));
    FORMDRAWCOLORS colors{0x00112233, 0x00445566};
    ASSERT_EQ(DeviceBitmapToDib(b, &colors, dib.data(), DWORD(dib.size())), dib.size());
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), 40);
    EXPECT_EQ(h.biBitCount, 1);
    EXPECT_EQ(h.biHeight, 2);
    // The draw colours become entries 0 and 1 with their low byte last, so 0x00112233 is stored as
    // 11 22 33 0.
    const BYTE table[8] = {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0};
    EXPECT_EQ(std::memcmp(dib.data() + 40, table, 8), 0);
    // Source row 1 (0F 55) comes first because the DIB rows are bottom-up; each row is padded to 4
    // bytes.
    const BYTE rows[8] = {0x0F, 0x55, 0, 0, 0xF0, 0xAA, 0, 0};
    EXPECT_EQ(std::memcmp(dib.data() + 48, rows, 8), 0);
    std::vector<BYTE> small(dib.size() - 1);
    // A buffer one byte short makes the conversion return 0.
    EXPECT_EQ(DeviceBitmapToDib(b, &colors, small.data(), DWORD(small.size())), 0u);
}

TEST(DeviceBitmap, CopiesAreClampedToTheirBuffers)
{
    // Rows of 12 bytes for a 1-pixel-wide bitmap: only 4 bytes fit a DIB row; the second
    // row lies past the bits and reads as zero.
    std::vector<BYTE> src(12, 0xFF);
    FORMDEVBITMAP b{0, 1, 2, 12, 1, 1, src.data(), DWORD(src.size())};
    std::vector<BYTE> dib(DeviceBitmapDibSize(b), 0xEE);
    ASSERT_NE(DeviceBitmapToDib(b, nullptr, dib.data(), DWORD(dib.size())), 0u);
    const BYTE rows[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(dib.data() + 48, rows, 8), 0);
    // Without draw colours the table is black, then white.
    const BYTE bw[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(dib.data() + 40, bw, 8), 0);
}

TEST(DeviceBitmap, PlanarBecomesBlueGreenRed)
{
    // 2 × 1, planes red, green, blue; a plane row of one byte only holds pixel 0.
    const BYTE src[] = {0x10, 0x20, 0x30};
    FORMDEVBITMAP b{0, 2, 1, 1, 3, 8, src, sizeof src};
    std::vector<BYTE> dib(DeviceBitmapDibSize(b));
    ASSERT_EQ(DeviceBitmapToDib(b, nullptr, dib.data(), DWORD(dib.size())), 48u);
    // Pixel 0 takes one byte from each plane, reordered from red, green, blue to blue, green, red;
    // pixel 1 lies past each one-byte plane row and reads as zero; 6 bytes pad to 8, so the total
    // is 40 + 8 = 48.
    const BYTE row[8] = {0x30, 0x20, 0x10, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dib.data() + 40, row, 8), 0);
}

TEST(PatternBrush, MonoRowsReversedAndClamped)
{
    const BYTE pattern[4] = {0x01, 0x02, 0x03, 0x04};
    std::vector<BYTE> dib(MonoPatternDibSize(8, 8));
    // Header, two colour entries, then 8 rows of 4 bytes: 40 + 8 + 32.
    ASSERT_EQ(dib.size(), 48u + 32u);
    ASSERT_EQ(MonoPatternToDib(8, 8, pattern, sizeof pattern, nullptr, dib.data(), DWORD(dib.size())), dib.size());
    // Bottom-up: DIB row 7 is pattern row 0; rows 4..7 of the pattern lie past its bytes.
    EXPECT_EQ(dib[48 + 7 * 4], 0x01);
    EXPECT_EQ(dib[48 + 4 * 4], 0x04);
    EXPECT_EQ(dib[48 + 3 * 4], 0x00);
    EXPECT_EQ(dib[48 + 7 * 4 + 1], 0x00);
}

TEST(PatternBrush, ColourRowsReversed)
{
    const BYTE pattern[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<BYTE> dib(ColorPatternDibSize(2, 2));
    ASSERT_EQ(dib.size(), 40u + 16u);
    ASSERT_NE(ColorPatternToDib(2, 2, pattern, sizeof pattern, dib.data(), DWORD(dib.size())), 0u);
    // Each 2-pixel row is 6 bytes padded to 8; pattern row 1 (7 to 12) comes first, row 0 (1 to 6)
    // second.
    const BYTE rows[16] = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(std::memcmp(dib.data() + 40, rows, 16), 0);
    // A pattern shorter than its rows reads as zero beyond its bytes.
    ASSERT_NE(ColorPatternToDib(2, 2, pattern, 8, dib.data(), DWORD(dib.size())), 0u);
    // With only 8 bytes, pattern row 1 holds just 7 and 8.
    EXPECT_EQ(dib[40], 7);
    EXPECT_EQ(dib[41], 8);
    EXPECT_EQ(dib[42], 0);
}
