// Bitmaps of every source format, at every page rotation, under no clip, a rectangle and a
// complex clip, reach the job as image commands whose rows decode to the source pixels.
#include "image_job.h"

namespace imagejob {
namespace {

// One source layout under test: topDown false makes the bitmap bottom-up, and plainOneBit leaves a
// 1-bit bitmap without a palette, so ExpectedColour reads 0 as black and any other value as white.
struct Format {
    const char* name;
    ULONG format;
    bool topDown = true;
    bool plainOneBit = false;
};

const Format kFormats[] = {
    {"1 bit black and white", BMF_1BPP, true, true},
    {"1 bit palette", BMF_1BPP},
    {"4 bit", BMF_4BPP},
    {"8 bit", BMF_8BPP},
    {"16 bit 5-5-5", BMF_16BPP},
    {"24 bit", BMF_24BPP},
    {"24 bit bottom-up", BMF_24BPP, false},
    {"32 bit", BMF_32BPP},
};

enum class ClipForm { None, Rect, Complex };

// Source part and target: the copy starts 3 pixels into the bitmap (inside a byte for 1 and
// 4 bits) and crosses band edges at every rotation.
constexpr LONG kW = 301, kH = 299, kSkip = 3;
// The target spans x 400 to 701 and y 400 to 699, the same size as the copied part, so nothing is
// stretched.
constexpr RECTL kTarget{400, 400, 400 + kW, 400 + kH};
// Lies wholly inside the target, so its relative rectangle stays within the image at every
// rotation.
constexpr RECTL kClipRect{450, 420, 650, 690};
// The first part starts 20 pixels before the target's corner and the second runs past its right
// and bottom edges, so their relative rectangles can have negative or oversized edges; the
// coverage check below allows for that.
const std::vector<RECTL> kComplexClip = {{380, 380, 520, 520}, {600, 600, 750, 750}};

// Checks every image of the job against the source: rows inside each image's band carry
// the turned source pixels, and the bands together cover every row.
void CheckImages(const std::vector<id::Image>& images, const gh::PageBitmap& bitmap, LONG rotation, ClipForm clip,
                 const RECTL& target, LONG skip, bool grey)
{
    ASSERT_FALSE(images.empty());
    const bool turned = rotation == 90 || rotation == 270;
    const LONG w = target.right - target.left, h = target.bottom - target.top;
    // A turned image runs along the target's height: at 90 degrees, length is 299 and rows is 301.
    const LONG length = turned ? h : w, rows = turned ? w : h;
    std::vector<bool> covered(size_t(rows), false);
    // Every band's image of one copy must share the first image's origin; they differ only in
    // which rows fall inside their bands.
    const int64_t cx = images[0].x, cy = images[0].y;
    int eoclips = 0;
    for (const id::Image& im : images) {
        ASSERT_EQ(im.width, length);
        ASSERT_EQ(im.height, rows);
        ASSERT_EQ(im.x, cx);
        ASSERT_EQ(im.y, cy);
        ASSERT_TRUE(im.inBand);
        EXPECT_EQ(im.compression == 20, false);
        // The engine clips every drawing to the band as well; a band may meet one part of a
        // complex clip only.
        switch (clip) {
        case ClipForm::None: break;
        case ClipForm::Complex:
            EXPECT_TRUE(im.eoclip || im.clipped);
            // Counted so the end of the check can require that at least one band used the even-odd
            // clip.
            eoclips += im.eoclip;
            break;
        case ClipForm::Rect: {
            ASSERT_TRUE(im.clipped);
            // Left and right must match exactly, while top and bottom are only bounded, because
            // the band can cut the clip vertically.
            const RECTL r = Relative(kClipRect, target, rotation);
            EXPECT_EQ(im.clip[0] - cx, r.left);
            EXPECT_EQ(im.clip[2] - cx, r.right);
            EXPECT_GE(im.clip[1] - cy, r.top);
            EXPECT_LE(im.clip[3] - cy, r.bottom);
            break;
        }
        }
        for (LONG k = 0; k < rows; ++k) {
            const int64_t y = cy + k;
            // Rows outside this image's band are skipped here; they are checked in the image whose
            // band holds them.
            if (y < im.bandY || y >= im.bandY + im.bandHeight)
                continue;
            covered[size_t(k)] = true;
            for (LONG j = 0; j < length; ++j) {
                const POINTL p = SourceOf(rotation, w, h, j, k);
                // The source part begins skip columns into the bitmap and at its top row, so only
                // x is offset.
                uint32_t want = ExpectedColour(bitmap, skip + p.x, p.y);
                if (grey) {
                    // The weights sum to 256, so white stays 255: (77 + 151 + 28) * 255 / 256 =
                    // 255, while pure red gives 77 * 255 / 256 = 76.
                    const uint32_t lum = (77 * (want >> 16) + 151 * ((want >> 8) & 0xFF) + 28 * (want & 0xFF)) / 256;
                    // The same level is repeated in red, green and blue.
                    want = lum * 0x010101;
                }
                ASSERT_EQ(im.Pixel(j, k), want) << "output pixel " << j << "," << k;
            }
        }
    }
    // Every row the clip shows is sent by some band.
    std::vector<RECTL> shown = {RECTL{0, 0, length, rows}};
    if (clip == ClipForm::Rect) shown = {Relative(kClipRect, target, rotation)};
    if (clip == ClipForm::Complex) {
        shown.clear();
        for (const RECTL& r : kComplexClip) shown.push_back(Relative(r, target, rotation));
    }
    for (LONG k = 0; k < rows; ++k) {
        bool needed = false;
        // A clip rectangle wholly left or right of the image shows no rows, hence the tests on
        // r.left and r.right alongside the row range.
        for (const RECTL& r : shown) needed = needed || (k >= r.top && k < r.bottom && r.left < length && r.right > 0);
        ASSERT_TRUE(!needed || covered[size_t(k)]) << "row " << k << " in no band";
    }
    EXPECT_TRUE(clip != ClipForm::Complex || eoclips > 0);
}

std::vector<gh::PageOp> CopyOps(std::shared_ptr<const gh::PageBitmap> bitmap, ClipForm clip, const RECTL& target,
                                const RECTL& src)
{
    std::vector<gh::PageOp> ops;
    // The clip op is placed before the bitmap op so that it applies to the copy; 0xCC is the
    // SRCCOPY raster operation.
    if (clip == ClipForm::Rect) ops.push_back(gh::ClipRectsOp({kClipRect}));
    if (clip == ClipForm::Complex) ops.push_back(gh::ClipRectsOp(kComplexClip));
    ops.push_back(gh::BitmapOp(bitmap, target, 0xCC, src));
    return ops;
}

TEST_F(ImageJobs, EveryFormatAtEveryRotationUnderEveryClipDecodesToTheSource)
{
    unsigned seed = 1;
    for (const Turn& turn : kTurns)
        for (const Format& f : kFormats) {
            // Width 3 + 301 + 2 = 306 leaves two spare columns past the copied part; seed++ gives
            // each format and turn its own pixels, while the three clip forms share one bitmap.
            auto bitmap = std::make_shared<gh::PageBitmap>(
                RandomBitmap(f.format, kSkip + kW + 2, kH, seed++, f.topDown, f.plainOneBit));
            const RECTL src{kSkip, 0, kSkip + kW, kH};
            for (ClipForm clip : {ClipForm::None, ClipForm::Rect, ClipForm::Complex}) {
                SCOPED_TRACE(testing::Message() << f.name << ", " << turn.rotation << " degrees, clip "
                                                << int(clip));
                jr::Job job = PrintPage(VectorDevmode(turn, true, 0), CopyOps(bitmap, clip, kTarget, src));
                auto images = Images(job);
                if (clip == ClipForm::None) {
                    // The target crosses a band edge, so an unclipped copy has to arrive as at
                    // least two images.
                    EXPECT_GE(images.size(), 2u) << "the image crosses a band edge";
                }
                ASSERT_NO_FATAL_FAILURE(CheckImages(images, *bitmap, turn.rotation, clip, kTarget, kSkip, false));
            }
        }
}

TEST_F(ImageJobs, MonochromeJobSendsGreyRowsAtEveryRotation)
{
    auto bitmap = std::make_shared<gh::PageBitmap>(RandomBitmap(BMF_24BPP, kSkip + kW, kH, 99));
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(turn.rotation);
        // Monochrome with JPEG quality 75; VectorDevmode turns JPEG on for any quality above zero.
        jr::Job job = PrintPage(VectorDevmode(turn, false, 75),
                                CopyOps(bitmap, ClipForm::None, kTarget, {kSkip, 0, kSkip + kW, kH}));
        auto images = Images(job);
        for (const id::Image& im : images) {
            EXPECT_EQ(im.components, 1);
            EXPECT_EQ(im.compression, 10);
        }
        ASSERT_NO_FATAL_FAILURE(CheckImages(images, *bitmap, turn.rotation, ClipForm::None, kTarget, kSkip, true));
    }
}

TEST_F(ImageJobs, StretchedImageCarriesTheSourceRowsAndTheTargetSize)
{
    auto bitmap = std::make_shared<gh::PageBitmap>(RandomBitmap(BMF_8BPP, 40, 30, 5));
    // 120 / 40 = 3 and 90 / 30 = 3, so the target is three times the source each way.
    const RECTL target{400, 430, 520, 520};  // three times the size, across the first band edge
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(turn.rotation);
        gh::PageOp op = gh::BitmapOp(bitmap, target);
        op.stretchMode = COLORONCOLOR;
        auto images = Images(PrintPage(VectorDevmode(turn, true, 0), {op}));
        ASSERT_FALSE(images.empty());
        const bool turned = turn.rotation == 90 || turn.rotation == 270;
        for (const id::Image& im : images) {
            // Width is the source's turned length, not the stretched size, which is carried
            // separately in destWidth and destHeight.
            EXPECT_EQ(im.width, turned ? 30 : 40);
            EXPECT_EQ(im.destWidth, turned ? 90 : 120);
            EXPECT_EQ(im.destHeight, turned ? 120 : 90);
        }
        // Every source row is sent by the band that shows it.
        const LONG rows = turned ? 40 : 30, length = turned ? 30 : 40;
        // Images hold unstretched source rows, so row k is compared with the turned source
        // directly, and any image holding a matching row counts, without a band test.
        for (LONG k = 0; k < rows; ++k) {
            bool found = false;
            for (const id::Image& im : images) {
                bool same = true;
                for (LONG j = 0; j < length && same; ++j) {
                    const POINTL p = SourceOf(turn.rotation, 40, 30, j, k);
                    same = im.Pixel(j, k) == ExpectedColour(*bitmap, p.x, p.y);
                }
                found = found || same;
            }
            EXPECT_TRUE(found) << "row " << k;
        }
    }
}

}  // namespace
}  // namespace imagejob
