// JPEG-coded images through the driver at every rotation, decoded by libjpeg from our
// stream rewrapped with markers: the turned source within a PSNR bound.
#include "image_job.h"
#include "jpeg_support.h"

namespace imagejob {
namespace {

TEST_F(ImageJobs, JpegImagesDecodeToTheTurnedSource)
{
    constexpr LONG w = 203, h = 150;
    const codectest::RgbImage photo = codectest::photo_like(w, h, 11);
    // Copies the photo into a 24-bit bitmap with red in bits 16 to 23, so a pixel (0x12, 0x34,
    // 0x56) is set as 0x123456.
    auto bitmap = std::make_shared<gh::PageBitmap>(gh::MakeBitmap(BMF_24BPP, w, h));
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            const uint8_t* p = &photo.rgb[(size_t(y) * w + size_t(x)) * 3];
            gh::SetPixel(*bitmap, x, y, ULONG(p[0]) << 16 | ULONG(p[1]) << 8 | p[2]);
        }
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(turn.rotation);
        // Each rotation prints the bitmap at (300, 300) in a job of its own; the 75 passed here
        // must come back as the stream's first byte below.
        auto images = Images(PrintPage(VectorDevmode(turn, true, 75), {gh::BitmapOp(bitmap, {300, 300, 300 + w, 300 + h})}));
        ASSERT_FALSE(images.empty());
        // At 90 or 270 the expected image swaps its sides, 203 x 150 becoming 150 x 203, and is
        // filled row by row from the source pixel SourceOf names.
        const bool turned = turn.rotation == 90 || turn.rotation == 270;
        codectest::RgbImage want;
        want.width = turned ? h : w;
        want.height = turned ? w : h;
        for (LONG k = 0; k < want.height; ++k)
            for (LONG j = 0; j < want.width; ++j) {
                const POINTL s = SourceOf(turn.rotation, w, h, j, k);
                const uint8_t* p = &photo.rgb[(size_t(s.y) * w + size_t(s.x)) * 3];
                want.rgb.insert(want.rgb.end(), p, p + 3);
            }
        for (const id::Image& im : images) {
            ASSERT_EQ(im.compression, 20);
            ASSERT_EQ(im.width, want.width);
            ASSERT_EQ(im.height, want.height);
            ASSERT_EQ(im.jpeg.at(0), 75);
            codectest::Bytes file;
            codectest::RgbImage got;
            std::string error;
            // The stream alone is not a file libjpeg reads; it is rewrapped with the image's size
            // first.
            ASSERT_TRUE(codectest::wrap_dct_stream(im.jpeg, im.width, im.height, &file, &error)) << error;
            ASSERT_TRUE(codectest::libjpeg_decode(file, &got, &error)) << error;
            // JPEG is lossy, so the decoded image is held to a PSNR bound against the turned
            // source instead of compared byte for byte.
            EXPECT_GT(codectest::psnr(want, got), 30.0);
        }
    }
}

}  // namespace
}  // namespace imagejob
