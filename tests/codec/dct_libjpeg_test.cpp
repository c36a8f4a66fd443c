// Our DCT stream, rewrapped as a JPEG file, judged by libjpeg: decoded pictures and the
// quantised coefficients of libjpeg's own fast integer DCT.
#include "dct.h"
#include "jpeg_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace codectest;

namespace {

// libjpeg's plain C code paths; read once, at its first call.
const bool kNoSimd = setenv("JSIMD_FORCENONE", "1", 1) == 0;

Bytes our_stream(const RgbImage& im, int quality)
{
    // At most 64 codes of 27 bits a block.
    size_t blocks = size_t((im.width + 7) / 8) * ((im.height + 7) / 8) * 3;
    Bytes out(1 + blocks * 216);
    LONG n = encode_dct(nullptr, quality, im.width, im.height, im.rgb.data(), out.data(), LONG(out.size()),
                        nullptr, 0, 24, im.width * 3, nullptr);
    EXPECT_GT(n, 0);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

RgbImage noise(int width, int height, unsigned seed)
{
    RgbImage im{width, height, Bytes(size_t(width) * height * 3)};
    std::mt19937 rng(seed);
    for (uint8_t& b : im.rgb)
        b = uint8_t(rng());
    return im;
}

}  // namespace

TEST(DctLibjpeg, DecodesToTheSourceWithinPsnr)
{
    ASSERT_TRUE(kNoSimd);
    struct {
        int width, height, quality;
        double minDb;
    } table[] = {
        {256, 192, 75, 30}, {256, 192, 50, 28}, {256, 192, 95, 36}, {256, 192, 25, 26},
        {96, 37, 75, 30},   {333, 17, 90, 33},
        // Out-of-range qualities: the decoder's tables come from the clamped quality byte.
        {96, 64, 0x132, 42}, {96, 64, 0, 20},
        // Edge blocks are padded with black on the right, which costs some quality there.
        {9, 9, 75, 27},     {1, 1, 75, 30},     {100, 37, 75, 29},
    };
    for (auto& t : table) {
        RgbImage src = photo_like(t.width, t.height, unsigned(t.width * 31 + t.height));
        Bytes jpeg;
        std::string error;
        ASSERT_TRUE(wrap_dct_stream(our_stream(src, t.quality), t.width, t.height, &jpeg, &error))
            << t.width << "x" << t.height << ": " << error;
        RgbImage back;
        ASSERT_TRUE(libjpeg_decode(jpeg, &back, &error)) << t.width << "x" << t.height << ": " << error;
        ASSERT_EQ(back.width, t.width);
        ASSERT_EQ(back.height, t.height);
        double db = psnr(src, back);
        EXPECT_GT(db, t.minDb) << t.width << "x" << t.height << " quality " << t.quality;

        // libjpeg's own coding at the same settings lands close by; it pads edge blocks by
        // repeating the last column instead.
        if (t.width % 8)
            continue;
        Bytes theirs;
        RgbImage theirBack;
        ASSERT_TRUE(libjpeg_compress(src, t.quality, &theirs, &error)) << error;
        ASSERT_TRUE(libjpeg_decode(theirs, &theirBack, &error)) << error;
        EXPECT_NEAR(db, psnr(src, theirBack), 1.0) << t.width << "x" << t.height << " quality " << t.quality;
    }
}

TEST(DctLibjpeg, CoefficientsEqualLibjpegFastDct)
{
    ASSERT_TRUE(kNoSimd);
    struct {
        int width, height;
        bool photo;
    } sizes[] = {{64, 8, true}, {128, 5, true}, {8, 1, false}, {200, 8, false}, {64, 24, true}, {48, 21, false}};
    for (auto& s : sizes) {
        RgbImage src = s.photo ? photo_like(s.width, s.height, 7) : noise(s.width, s.height, 7);
        for (int quality : {1, 10, 50, 75, 90, 100}) {
            Bytes ours, theirs;
            std::string error;
            ASSERT_TRUE(wrap_dct_stream(our_stream(src, quality), s.width, s.height, &ours, &error)) << error;
            ASSERT_TRUE(libjpeg_compress(src, quality, &theirs, &error)) << error;
            Coefficients a, b;
            ASSERT_TRUE(libjpeg_coefficients(ours, &a, &error)) << error;
            ASSERT_TRUE(libjpeg_coefficients(theirs, &b, &error)) << error;
            for (int ci = 0; ci < 3; ++ci)
                EXPECT_EQ(a[ci], b[ci]) << s.width << "x" << s.height << " quality " << quality << " component " << ci;
        }
    }
}

TEST(DctLibjpeg, StreamLayout)
{
    // 9 x 9: two strips of two blocks, four blocks a component; the right blocks padded black.
    RgbImage src = photo_like(9, 9, 3);
    DctStream parsed;
    std::string error;
    ASSERT_TRUE(parse_dct_stream(our_stream(src, 75), 9, 9, &parsed, &error)) << error;
    EXPECT_EQ(parsed.quality, 75);
    EXPECT_EQ(parsed.stripEnds.size(), 2u);
    for (auto& comp : parsed.coef)
        EXPECT_EQ(comp.size(), 4u);

    // A grey image decodes to its grey.
    RgbImage grey{24, 16, Bytes(24 * 16 * 3, 100)};
    Bytes jpeg;
    RgbImage back;
    ASSERT_TRUE(wrap_dct_stream(our_stream(grey, 75), 24, 16, &jpeg, &error)) << error;
    ASSERT_TRUE(libjpeg_decode(jpeg, &back, &error)) << error;
    for (uint8_t v : back.rgb)
        ASSERT_NEAR(v, 100, 1);
}
