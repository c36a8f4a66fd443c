// Row fetchers, translation, bit shifts, block transposes and rectangle helpers against
// pixel-by-pixel references.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "eng_draw_control.h"
#include "render/image_vector/image.h"

namespace {

using Bytes = std::vector<BYTE>;

// Bit i of a row, counted from the high bit of byte 0: the order the fetchers use for sub-byte
// pixels.
bool Bit(const BYTE* row, size_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }

TEST(RotateByte, TurnsBlocksAsTheBitMapping)
{
    // A fixed seed makes every failing block reproducible.
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        BYTE in[8], out[8], inv[8];
        for (BYTE& b : in) b = BYTE(rng());
        RotateByte(in, out);
        InvRotateByte(in, inv);
        // out[k] must be source column 7 - k read from row 0 down; inv[k] must be column k read
        // from row 7 up.
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 8; ++j) {
                EXPECT_EQ(Bit(&out[k], j), Bit(&in[j], 7 - k)) << k << " " << j;  // column 7 - k, row j
                EXPECT_EQ(Bit(&inv[k], j), Bit(&in[7 - j], k)) << k << " " << j;  // column k, row 7 - j
            }
        BYTE part[8];
        // The 0xAA fill shows that the Ext forms write only out[first] to out[last - 1] and leave
        // every other byte alone.
        std::memset(part, 0xAA, 8);
        ExtRotateByte(in, part, 2, 5);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(part[k], k >= 2 && k < 5 ? out[k] : 0xAA);
        std::memset(part, 0xAA, 8);
        ExtInvRotateByte(in, part, 0, 3);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(part[k], k < 3 ? inv[k] : 0xAA);
    }
}

TEST(Rectangles, HelpersFollowTheirRules)
{
    RECTL a, b, r;
    SetRectl(&a, 0, 0, 10, 10);
    SetRectl(&b, 5, -5, 20, 8);
    EXPECT_TRUE(IntersectRectl(&r, &a, &b));
    const RECTL want{5, 0, 10, 8};
    EXPECT_TRUE(EqualRectl(&r, &want));
    SetRectl(&b, 10, 0, 20, 10);  // touching edges do not meet
    r = {1, 2, 3, 4};
    EXPECT_FALSE(IntersectRectl(&r, &a, &b));
    // The failed intersection overwrote the previous {1, 2, 3, 4}.
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
    EXPECT_TRUE(IsRectlEmpty(&r));
    SetRectl(&r, 5, 5, 5, 9);
    EXPECT_TRUE(IsRectlEmpty(&r));
    SetRectl(&r, 3, 3, 4, 4);
    // (7, 1) lowers top to 1 and raises right to 7 + 1 = 8; left and bottom already cover the
    // point.
    PtRectl(&r, 7, 1);
    EXPECT_TRUE(r.left == 3 && r.top == 1 && r.right == 8 && r.bottom == 4);
    // {3, 1, 8, 4} moved by (-3, 2) gives {0, 3, 5, 6}.
    OffsetRectl(&r, -3, 2);
    EXPECT_TRUE(r.left == 0 && r.top == 3 && r.right == 5 && r.bottom == 6);
    SetRectlEmpty(&r);
    EXPECT_TRUE(r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0);
}

TEST(XlateColor, TranslationsOfEachForm)
{
    namespace eng = hxt::eng;
    XLATEOBJ* bgr = eng::MakeXlate(eng::BgrPalette(), eng::RgbPalette());
    XLATEOBJ* same = eng::MakeXlate(eng::RgbPalette(), eng::RgbPalette());
    XLATEOBJ* bits16 = eng::MakeXlate(eng::Bitfields555(), eng::RgbPalette());
    EXPECT_EQ(CheckXlateObj(nullptr, 24), 0u);
    // With 8 bits per pixel the object yields no flags, even though it swaps red and blue for
    // 24-bit pixels.
    EXPECT_EQ(CheckXlateObj(bgr, 8), 0u);
    EXPECT_EQ(CheckXlateObj(bgr, 24), DWORD(FETCH_XLATE | FETCH_SWAPRB));
    EXPECT_EQ(CheckXlateObj(bits16, 16), DWORD(FETCH_XLATE));
    // A trivial translation keeps the high byte of a 32-bit index, so it translates.
    EXPECT_EQ(CheckXlateObj(same, 32), DWORD(FETCH_XLATE));
    // 16- and 32-bit pixels always become three bytes.
    EXPECT_EQ(SourceFetchFlags(nullptr, 32, 0, 0), DWORD(FETCH_32TO24));
    // A 16-bit source is flagged for translation even with no object; a turn of 90 degrees adds
    // FETCH_ROTATED.
    EXPECT_EQ(SourceFetchFlags(nullptr, 16, 90, 0), DWORD(FETCH_XLATE | FETCH_ROTATED));
    // A 1-bit source on a page turned 180 degrees, starting 3 bits into its first byte, needs both
    // the flip and the bit offset.
    EXPECT_EQ(SourceFetchFlags(nullptr, 1, 180, 3), DWORD(FETCH_FLIPPED | FETCH_BITOFFSET));

    const BYTE px24[6] = {1, 2, 3, 4, 5, 6};  // blue, green, red in memory
    BYTE out[6];
    XlateColor(px24, out, bgr, FETCH_XLATE | FETCH_SWAPRB, 24, 2);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    // Without FETCH_SWAPRB the swap comes from the object itself, so the bytes must come out the
    // same.
    XlateColor(px24, out, bgr, FETCH_XLATE, 24, 2);  // through the object: the same colours
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    const BYTE px32[8] = {1, 2, 3, 0xFF, 4, 5, 6, 0x80};
    // The fourth byte of each 32-bit pixel (0xFF, 0x80) is dropped and the other three keep their
    // order.
    XlateColor(px32, out, nullptr, FETCH_32TO24, 32, 2);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    const BYTE px16[2] = {0x1F, 0x7C};  // 0x7C1F: red and blue full, no green
    XlateColor(px16, out, bits16, FETCH_XLATE, 16, 1);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{255, 0, 255}));
    // A null object must read the 16-bit pixel the same way as the 5-5-5 bitfields object.
    XlateColor(px16, out, nullptr, FETCH_XLATE, 16, 1);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{255, 0, 255}));
    eng::FreeXlate(bgr);
    eng::FreeXlate(same);
    eng::FreeXlate(bits16);
}

TEST(ShiftLeft, MovesBitsToTheRowStartWithoutReadingPastThem)
{
    const BYTE in[3] = {0b10110011, 0b01011100, 0b11110000};
    BYTE out[3] = {0, 0, 0xEE};
    // Bits 3 to 7 of byte 0 (10011) followed by byte 1 (01011100) give 10011010 11100; 13 bits fit
    // in two bytes, so out[2] keeps 0xEE.
    ShiftLeft(in, out, 13, 3);  // bits 3 .. 15
    EXPECT_EQ(out[0], BYTE(0b10011010));
    EXPECT_EQ(out[1] & 0xF8, 0b11100000);
    EXPECT_EQ(out[2], 0xEE);
    // Bit 7 of byte 0 (1) followed by bits 0 to 2 of byte 1 (010) give 1010.
    ShiftLeft(in, out, 4, 7);  // bits 7 .. 10 span two bytes
    EXPECT_EQ(out[0] & 0xF0, 0b10100000);
}

// A random source of `bits` per pixel with rows padded to 4 bytes.
struct Source {
    LONG bits, width, height, stride;
    Bytes data;
    Source(LONG b, LONG w, LONG h, unsigned seed) : bits(b), width(w), height(h)
    {
        // Bits per row are rounded up to a multiple of 32; for 1 bpp at width 23, (23 + 31) / 32 =
        // 1 word, so 4 bytes.
        stride = LONG(((int64_t(w) * b + 31) / 32) * 4);
        data.resize(size_t(stride) * size_t(h));
        std::mt19937 rng(seed);
        for (BYTE& v : data) v = BYTE(rng());
    }
    // The raw bytes (or bit field) of pixel (x, y).
    uint32_t Raw(LONG x, LONG y) const
    {
        const BYTE* row = data.data() + size_t(y) * size_t(stride);
        if (bits < 8) {
            const size_t bit = size_t(x) * size_t(bits);
            // Sub-byte fields are read from the high bit down, the same order as Bit.
            return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        }
        uint32_t v = 0;
        // Whole-byte pixels are assembled with byte i in bits 8i and up.
        for (LONG i = 0; i < bits / 8; ++i) v |= uint32_t(row[size_t(x) * size_t(bits / 8) + size_t(i)]) << (8 * i);
        return v;
    }
};

// Source pixel of output pixel (j, k) of a w x h image on a page of the rotation.
POINTL SourceOf(LONG rotation, LONG w, LONG h, LONG j, LONG k)
{
    switch (rotation) {
    // Output row k is source column w - 1 - k, and pixel j is source row j.
    case 90: return {w - 1 - k, j};
    case 180: return {w - 1 - j, h - 1 - k};
    case 270: return {k, h - 1 - j};
    default: return {j, k};
    }
}

TEST(FetchRows, EveryFormatAndRotationMatchesThePixelMapping)
{
    namespace eng = hxt::eng;
    XLATEOBJ* bgr = eng::MakeXlate(eng::BgrPalette(), eng::RgbPalette());
    XLATEOBJ* bits16 = eng::MakeXlate(eng::Bitfields555(), eng::RgbPalette());
    for (LONG bits : {1, 4, 8, 16, 24, 32})
        for (LONG rotation : {0, 90, 180, 270})
            for (LONG x0 : {0, 3, 13}) {
                SCOPED_TRACE(testing::Message() << bits << " bpp, " << rotation << " degrees, x " << x0);
                const LONG w = 21, h = 19;
                // The source is x0 + 2 columns wider and one row taller than the image, so a fetch
                // that strays outside its window reads random neighbours and fails the comparison.
                Source s(bits, x0 + w + 2, h + 1, unsigned(bits * 1000 + rotation + x0));
                XLATEOBJ* xlate = bits == 16 ? bits16 : bits >= 24 ? bgr : nullptr;
                const int64_t bit = int64_t(x0) * bits;
                // The image starts at row 1, x0 pixels in; at 4 bpp and x0 = 13, bit 52 gives byte
                // 6 and a bit offset of 4.
                IMAGESOURCE is{s.data.data() + s.stride + bit / 8, s.stride, LONG(bit % 8), bits, w, h - 1,
                               rotation, xlate, 0};
                is.fetchFlags = SourceFetchFlags(xlate, bits, rotation, is.bitOffset);
                const SIZEL g = ImageRowGeometry(&is);
                const DWORD rowBytes = FetchRowBytes(&is);
                const LONG c = FetchBits(&is);
                // Filling with 0xCD lets the padding check below tell bits that were cleared from
                // bits never written.
                Bytes rows(size_t(rowBytes) * size_t(g.cy) + 64, 0xCD);
                for (LONG k = 0; k < g.cy;) {
                    // One call may deliver up to FetchRowGroup rows, written one after another
                    // from row k, so k advances by the count returned.
                    const LONG n = FetchRows(&is, rows.data() + size_t(k) * rowBytes, k, rowBytes);
                    ASSERT_GE(n, 1);
                    ASSERT_LE(n, FetchRowGroup(&is));
                    k += n;
                }
                for (LONG k = 0; k < g.cy; ++k) {
                    const BYTE* row = rows.data() + size_t(k) * rowBytes;
                    for (LONG j = 0; j < g.cx; ++j) {
                        const POINTL p = SourceOf(rotation, w, h - 1, j, k);
                        const uint32_t raw = s.Raw(x0 + p.x, 1 + p.y);
                        // Output below 24 bits holds raw fields; 24-bit output is compared with
                        // XlateColor applied to the same source pixel.
                        if (c < 24) {
                            const size_t b = size_t(j) * size_t(c);
                            ASSERT_EQ((row[b / 8] >> (8 - c - b % 8)) & ((1u << c) - 1), raw) << j << "," << k;
                        } else {
                            BYTE want[4];
                            std::memcpy(want, &raw, 4);
                            BYTE expect[3];
                            XlateColor(want, expect, xlate, is.fetchFlags, bits, 1);
                            ASSERT_EQ(Bytes(row + 3 * j, row + 3 * j + 3), Bytes(expect, expect + 3)) << j << "," << k;
                        }
                    }
                    // Bits after the last pixel are clear.
                    const size_t used = size_t(g.cx) * size_t(c);
                    if (used % 8) {
                        // 0xFF >> (used % 8) selects the bits that follow the last pixel in its
                        // byte.
                        EXPECT_EQ(row[used / 8] & (0xFF >> (used % 8)), 0) << k;
                    }
                }
            }
    eng::FreeXlate(bgr);
    eng::FreeXlate(bits16);
}

}  // namespace
