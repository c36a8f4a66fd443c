// Source copies through DrvCopyBits and DrvStretchBlt on a device record: the commands a
// printer receives, their compression, rows outside the band, clips and failures.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "eng_draw_control.h"
#include "image_decode.h"
#include "jobreader.h"
#include "memory_control.h"
#include "render/ddi.h"
#include "render/hxl/hxl.h"
#include "render/image_vector/image.h"
#include "render/brush/tests/draw_fixture.h"

namespace eng = hxt::eng;
namespace jr = hxt::jobreader;
namespace id = hxt::imagedecode;

namespace {

// Page size used for the full band that SetUp installs, so no row falls outside the band unless a
// test narrows it.
constexpr LONG kPageW = 4724, kPageH = 6780;

// An engine bitmap whose bits the test fills.
struct Bitmap {
    HSURF h = nullptr;
    SURFOBJ* so = nullptr;
    Bitmap(ULONG format, LONG w, LONG h_, LONG bits)
    {
        // Rounds each row up to a whole number of 32-bit words, in bytes: 96 pixels at 24 bits are
        // 2304 bits, (2304 + 31) / 32 = 72 words, so 288 bytes; 16 pixels at 1 bit give one word,
        // 4 bytes.
        const LONG stride = LONG(((int64_t(w) * bits + 31) / 32) * 4);
        // BMF_TOPDOWN puts the top scan line first, so Row(0) is the first row the tests describe.
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h_}, stride, format, BMF_TOPDOWN, nullptr));
        so = EngLockSurface(h);
    }
    ~Bitmap()
    {
        // The surface is unlocked before it is deleted, the reverse of construction.
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
    // Widened to 64 bits so that y times the stride cannot overflow, even for the 22000-pixel
    // bitmap below with 66000 bytes a row.
    BYTE* Row(LONG y) { return static_cast<BYTE*>(so->pvScan0) + int64_t(y) * so->lDelta; }
    // f is called with a byte index within the row, not a pixel index, and for every byte up to
    // the stride, padding included; at 24 bits each pixel takes three calls.
    void Fill(std::function<BYTE(LONG x, LONG y)> f)
    {
        for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < so->lDelta; ++x) Row(y)[x] = f(x, y);
    }
};

struct Xlate {
    XLATEOBJ* xo;
    // Builds a translation from the given palette to the engine's RGB palette, freed with the
    // object.
    explicit Xlate(const eng::PaletteDesc& from) : xo(eng::MakeXlate(from, eng::RgbPalette())) {}
    ~Xlate() { eng::FreeXlate(xo); }
};

class SourceCopy : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // The tests start without JPEG; tests that want it set a quality, as the JPEG test does
        // with 75.
        pdev()->jpegQuality = -1;
        pdev()->bandRect = {0, 0, kPageW, kPageH};
        // Every copy targets the fixture's device surface.
        trg_ = so();
    }
    // What fn writes, read back as HXL; ok receives fn's result.
    jr::Job Run(const std::function<BOOL()>& fn, BOOL* ok = nullptr, bool binary = true)
    {
        pdev()->hxl.binary = binary;
        // Only the bytes written after this point belong to fn, so earlier output from other calls
        // is cut off below.
        const size_t before = Bytes().size();
        const BOOL r = fn();
        if (ok) *ok = r;
        std::vector<BYTE> all = Bytes();
        // last_ keeps fn's raw bytes so that tests can check their size or parse them again.
        last_ = std::vector<BYTE>(all.begin() + long(before), all.end());
        return jr::ReadHxl(last_, binary);
    }
    jr::Job Copy(SURFOBJ* src, XLATEOBJ* xlate, RECTL rect, POINTL point = {0, 0}, CLIPOBJ* clip = nullptr,
                 BOOL* ok = nullptr)
    {
        // rect and point are captured by reference, and their addresses stay valid for the
        // synchronous call.
        return Run([&] { return DrvCopyBits(trg_, src, clip, xlate, &rect, &point); }, ok);
    }
    static std::vector<id::Image> Images(const jr::Job& job)
    {
        std::vector<id::Image> images;
        std::string error;
        // A failed decode fails the test but still returns whatever was decoded.
        EXPECT_TRUE(id::ReadImages(job, &images, &error)) << error;
        return images;
    }

    SURFOBJ* trg_ = nullptr;
    std::vector<BYTE> last_;
};

// Deterministic bytes that vary with position, so run-length coding finds few repeats: Noise(1, 0)
// is 7919 >> 3 = 989, whose low byte is 221.
BYTE Noise(LONG x, LONG y) { return BYTE((x * 7919 + y * 104729 + x * y * 31) >> 3); }

TEST_F(SourceCopy, JpegImageGoesInChunksOf4096)
{
    pdev()->jpegQuality = 75;
    Bitmap b(BMF_24BPP, 96, 64, 24);
    b.Fill(Noise);
    Xlate x(eng::BgrPalette());
    // The target rectangle is 96 by 64, the bitmap's own size, placed at 10, 20.
    jr::Job job = Copy(b.so, x.xo, {10, 20, 106, 84});
    auto images = job.Find("colorimage");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->operands, (std::vector<int64_t>{96, 64, 8, 96, 64, 3}));
    EXPECT_EQ(images[0]->compression, 20);
    ASSERT_GE(images[0]->chunks.size(), 2u);
    // Every chunk but the last holds exactly 4096 bytes; the last may be shorter.
    for (size_t i = 0; i + 1 < images[0]->chunks.size(); ++i) EXPECT_EQ(images[0]->chunks[i].size(), 4096u);
    EXPECT_LE(images[0]->chunks.back().size(), 4096u);
    EXPECT_EQ(images[0]->chunks[0][0], 75);  // the quality byte leads the stream
    auto moves = job.Find("moveto");
    ASSERT_FALSE(moves.empty());
    // The last moveto puts the image at the target's top-left corner.
    EXPECT_EQ(moves.back()->operands, (std::vector<int64_t>{10, 20}));
}

TEST_F(SourceCopy, TrialChoosesRunLengthForPlainImagesOnly)
{
    Xlate x(eng::BgrPalette());
    // One uniform bitmap and one noisy one, through the same translation.
    for (bool plain : {true, false}) {
        Bitmap b(BMF_24BPP, 64, 30, 24);
        b.Fill([&](LONG px, LONG py) { return plain ? BYTE(0x80) : Noise(px, py); });
        jr::Job job = Copy(b.so, x.xo, {0, 0, 64, 30});
        auto images = Images(job);
        ASSERT_EQ(images.size(), 1u);
        // Per this test, a uniform 0x80 bitmap is coded (10) and a noisy one is sent uncoded (0).
        EXPECT_EQ(images[0].compression, plain ? 10 : 0);
        ASSERT_EQ(images[0].rows.size(), 30u);
        // Every ninth pixel of row 7 is checked.
        for (LONG px = 0; px < 64; px += 9) {  // the bytes turn from blue, green, red to red first
            const BYTE* s = b.Row(7) + 3 * px;
            // The source stores blue, green and red in that order; the expected pixel packs red
            // into bits 16 to 23.
            EXPECT_EQ(images[0].Pixel(px, 7), uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0]);
        }
    }
}

TEST_F(SourceCopy, MonochromeJobSendsOneGreyComponentRunLengthCoded)
{
    pdev()->devmode.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    pdev()->hxl.grey = 2;
    pdev()->jpegQuality = 75;  // no JPEG on monochrome jobs
    Bitmap b(BMF_24BPP, 40, 8, 24);
    b.Fill(Noise);
    Xlate x(eng::BgrPalette());
    auto images = Images(Copy(b.so, x.xo, {0, 0, 40, 8}));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].command, "colorimage");
    EXPECT_EQ(images[0].components, 1);
    EXPECT_EQ(images[0].compression, 10);
    // One byte a pixel: 40 pixels give 40 bytes, against 120 for three components.
    EXPECT_EQ(images[0].RowBytes(), 40u);  // a third of the RGB row
    const BYTE* s = b.Row(3) + 3 * 5;
    // Luminance with weights 77, 151 and 28 that sum to 256, inverted: white (255, 255, 255) gives
    // 255 * 256 / 256 = 255, and 255 ^ 0xFF = 0.
    const BYTE ink = BYTE(((77 * s[2] + 151 * s[1] + 28 * s[0]) / 256) ^ 0xFF);
    EXPECT_EQ(images[0].rows[3][5], ink);
}

TEST_F(SourceCopy, PalettesOfIndexedSources)
{
    Bitmap one(BMF_1BPP, 16, 4, 1);
    one.Fill(Noise);
    // A 1-bit source without a translation gets a black and white palette.
    auto images = Images(Copy(one.so, nullptr, {0, 0, 16, 4}));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].command, "paletteimage");
    EXPECT_EQ(images[0].palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));

    std::vector<ULONG> colours;
    // Distinct colours: entry 2 is 0x020406.
    for (ULONG i = 0; i < 256; ++i) colours.push_back(i * 0x010203 & 0xFFFFFF);
    Xlate x(eng::IndexedPalette(colours));
    Bitmap eight(BMF_8BPP, 12, 3, 8);
    eight.Fill(Noise);
    jr::Job job = Copy(eight.so, x.xo, {0, 0, 12, 3});
    auto palettes = job.Find("setcolorpalette");
    ASSERT_EQ(palettes.size(), 1u);
    EXPECT_EQ(palettes[0]->operands[0], 0);  // 256 entries travel as 0
    images = Images(job);
    ASSERT_EQ(images.size(), 1u);
    const BYTE v = eight.Row(2)[4];
    const ULONG c = colours[v];
    // The palette colour holds red in its low byte, and the decoded pixel holds it in bits 16 to
    // 23: value 2 gives 0x020406, expected as 0x060402.
    EXPECT_EQ(images[0].Pixel(4, 2), (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16));
}

TEST_F(SourceCopy, FourBitRowsAreCodedWhenLongerThan32Bits)
{
    Xlate x(eng::IndexedPalette({0, 0xFF, 0xFF00, 0xFF0000}));
    // 20 pixels at 4 bits make 80 bits a row, above 32, so coded; 6 pixels make 24 bits, so
    // uncoded.
    for (LONG w : {20, 6}) {
        Bitmap b(BMF_4BPP, w, 2, 4);
        // 0x12 packs pixel indices 1 and 2 into each byte.
        b.Fill([](LONG, LONG) { return BYTE(0x12); });
        auto images = Images(Copy(b.so, x.xo, {0, 0, w, 2}));
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].compression, w == 20 ? 10 : 0) << w;
    }
}

TEST_F(SourceCopy, RowsOutsideTheBandAreZeroRows)
{
    // The band holds only rows 0 to 9 of the page.
    pdev()->bandRect = {0, 0, kPageW, 10};
    Bitmap b(BMF_8BPP, 8, 40, 8);
    b.Fill([](LONG, LONG) { return BYTE(0x77); });
    Xlate x(eng::IndexedPalette(std::vector<ULONG>(256, 0x123456)));
    // The target rows 4 to 44 make a 40-row image, of which only the top crosses the band.
    auto images = Images(Copy(b.so, x.xo, {0, 4, 8, 44}));
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].rows.size(), 40u);
    // Band rows 4 .. 9 are image rows 0 .. 5, and the row reaching past the band edge.
    for (size_t r = 0; r < 40; ++r) EXPECT_EQ(images[0].rows[r][0], r <= 6 ? 0x77 : 0) << r;

    // A band that misses the image, and a target without height, send nothing.
    pdev()->bandRect = {0, 100, kPageW, 200};
    // ok starts FALSE so that the check shows DrvCopyBits reported success even though it sent no
    // image.
    BOOL ok = FALSE;
    Copy(b.so, x.xo, {0, 4, 8, 44}, {0, 0}, nullptr, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Images(jr::ReadHxl(last_, true)).empty());
    pdev()->bandRect = {0, 0, kPageW, kPageH};
    // flat has top equal to bottom, a target of height 0.
    RECTL flat{0, 5, 8, 5}, srcRect{0, 0, 8, 40};
    // Same call shape as a plain stretch: source and target rectangles, no mask, brush or clip.
    Run([&] { return DrvStretchBlt(trg_, b.so, nullptr, nullptr, x.xo, nullptr, nullptr, &flat, &srcRect, nullptr, 3); },
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(Images(jr::ReadHxl(last_, true)).empty());
}

// A picture that run-length coding does not shrink, drawn across bands: in a band that holds a
// few of its rows the rest go as zero rows, coded, not as whole uncoded rows; in a band that
// holds it all it goes uncoded. Every row as the printer reads it.
TEST_F(SourceCopy, ImageCrossingBandsCodesItsZeroRows)
{
    // 64 pixels at 24 bits give 192 bytes a row.
    Bitmap b(BMF_24BPP, 64, 40, 24);
    b.Fill(Noise);
    Xlate x(eng::BgrPalette());
    struct Case {
        RECTL band;
        int compression;
        size_t shown;  // image rows 0 .. shown - 1 are the picture's
    };
    // A 10-row band shows rows 0 to 10 of the picture and codes the rest; the full-page band shows
    // all 40 rows uncoded.
    for (const Case& c : {Case{{0, 0, kPageW, 10}, 10, 11}, Case{{0, 0, kPageW, kPageH}, 0, 40}}) {
        SCOPED_TRACE(c.band.bottom);
        pdev()->bandRect = c.band;
        const jr::Job job = Copy(b.so, x.xo, {0, 0, 64, 40});
        auto images = Images(job);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].compression, c.compression);
        ASSERT_EQ(images[0].rows.size(), 40u);
        for (LONG y = 0; y < 40; ++y)
            for (LONG px = 0; px < 64; px += 7) {
                const BYTE* s = b.Row(y) + 3 * px;
                // Rows past those shown must read as black (0).
                const uint32_t want = size_t(y) < c.shown ? uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0] : 0;
                EXPECT_EQ(images[0].Pixel(px, y), want) << px << ", " << y;
            }
        if (c.compression == 10) {  // 29 zero rows of 192 bytes coded to a few bytes each
            // Bound on the bytes written: 11 picture rows of 192 bytes with 2% slack (2154), 8
            // bytes for each of the 29 zero rows (232) and 200 for the rest, 2586 in all.
            EXPECT_LT(last_.size(), 11u * 192 * 102 / 100 + 29 * 8 + 200);
        }
    }
    // Puts the full-page band back after the loop changed it.
    pdev()->bandRect = {0, 0, kPageW, kPageH};
}

TEST_F(SourceCopy, TurnedPageSendsColumnsAsRows)
{
    // A turned page: the image is sent with the source's columns as its rows.
    pdev()->rotation = 90;
    Bitmap b(BMF_8BPP, 3, 2, 8);
    const BYTE v[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // The stride is 4 bytes, so byte index 3 is padding and is filled with 0.
    b.Fill([&](LONG px, LONG py) { return px < 3 ? v[py][px] : BYTE(0); });
    std::vector<ULONG> grey;
    for (ULONG i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
    Xlate x(eng::IndexedPalette(grey));
    auto images = Images(Copy(b.so, x.xo, {0, 0, 3, 2}));
    ASSERT_EQ(images.size(), 1u);
    // The 3 by 2 source becomes 2 wide and 3 high.
    EXPECT_EQ(images[0].width, 2);
    EXPECT_EQ(images[0].height, 3);
    EXPECT_EQ(images[0].rows[0], (id::Bytes{3, 6}));  // the source's last column
    // The last image row is the source's first column, 1 and 4.
    EXPECT_EQ(images[0].rows[2], (id::Bytes{1, 4}));
}

TEST_F(SourceCopy, NegativeSourcePointShortensImageAndTarget)
{
    Bitmap b(BMF_8BPP, 40, 4, 8);
    // Each byte holds its own column index, so a decoded byte shows which source column it came
    // from.
    b.Fill([](LONG px, LONG) { return BYTE(px); });
    std::vector<ULONG> grey;
    for (ULONG i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
    Xlate x(eng::IndexedPalette(grey));
    // The source point lies 5 columns left of the bitmap, so the 20-column target loses its first
    // 5: 15 columns starting at x 105.
    jr::Job job = Copy(b.so, x.xo, {100, 0, 120, 4}, {-5, 0});
    auto images = Images(job);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 15);
    EXPECT_EQ(images[0].destWidth, 15);
    EXPECT_EQ(images[0].x, 105);
    // Value 0 shows the first byte comes from column 0, not from column -5.
    EXPECT_EQ(images[0].rows[0][0], 0);  // source column 0
}

TEST_F(SourceCopy, ComplexClipOnColourJobSendsOnePiecePerRectangle)
{
    Bitmap b(BMF_8BPP, 30, 20, 8);
    b.Fill(Noise);
    std::vector<ULONG> grey;
    for (ULONG i = 0; i < 256; ++i) grey.push_back(i * 0x010101);
    Xlate x(eng::IndexedPalette(grey));
    const RECTL target{50, 50, 80, 70};
    // The clip rectangles cut from the target 50..80 by 50..70 are 50..60 by 50..60 and 70..80 by
    // 55..65, 10 by 10 each.
    CLIPOBJ* clip = eng::MakeClip({{40, 40, 60, 60}, {70, 55, 90, 65}}, {0, 0, kPageW, kPageH}, target);
    ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
    // The clip's path as an eoclip clip, and the image whole.
    auto whole = Images(Copy(b.so, x.xo, target, {0, 0}, clip));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_TRUE(whole[0].eoclip);
    EXPECT_EQ(whole[0].width, 30);
    // Without a path: one piece per rectangle.
    const POINTL origin{0, 0};
    HXL_InitStatus(pdev());  // the palette again, for the reader
    // The piecewise path is called directly, with the same clip and a 30 by 20 source.
    jr::Job job = Run([&] { return HXLSourceCopyEx(pdev(), clip, b.so, 30, 20, &origin, &target, x.xo); });
    eng::FreeClip(clip);
    auto images = Images(job);
    ASSERT_GE(images.size(), 2u);
    int64_t area = 0;
    for (const id::Image& im : images) {
        area += int64_t(im.width) * im.height;
        EXPECT_FALSE(im.clipped || im.eoclip);
        for (int py = 0; py < im.height; ++py)
            for (int px = 0; px < im.width; ++px) {
                // The source point is 0, 0, so a piece's source column is its page x minus the
                // target's left edge of 50.
                const LONG sx = LONG(im.x) - 50 + px, sy = LONG(im.y) - 50 + py;
                // With the grey palette the low byte of each pixel equals its source index.
                ASSERT_EQ(im.Pixel(px, py) & 0xFF, b.Row(sy)[sx]) << sx << "," << sy;
            }
    }
    // The two 10 by 10 intersections, with nothing sent twice and nothing left out.
    EXPECT_EQ(area, 10 * 10 + 10 * 10);
}

TEST_F(SourceCopy, StretchOnMonochromeJobUnderComplexClipCancelsOutside)
{
    pdev()->devmode.dmPublic.dmColor = DMCOLOR_MONOCHROME;
    pdev()->hxl.grey = 2;
    Bitmap b(BMF_8BPP, 10, 10, 8);
    b.Fill(Noise);
    Xlate x(eng::IndexedPalette(std::vector<ULONG>(256, 0x808080)));
    const RECTL target{0, 0, 40, 40};
    CLIPOBJ* clip = eng::MakeClip({{0, 0, 10, 10}, {20, 20, 30, 30}}, {0, 0, kPageW, kPageH}, target);
    const POINTL origin{0, 0};
    jr::Job job = Run([&] { return HXLSourceCopyXOR(pdev(), clip, b.so, 10, 10, &origin, &target, x.xo); });
    eng::FreeClip(clip);
    std::vector<std::string> names;
    for (const std::string& n : job.HxlNames())
        if (n != "moveto" && n != "lineto" && n != "polyline" && n != "rectangle" && n != "closepath") names.push_back(n);
    // No clip is in force at the start, so none is reset.
    EXPECT_EQ(names, (std::vector<std::string>{"setrop3", "setcolorpalette", "paletteimage", "setrop2", "newpath",
                                               "eofill", "setrop3", "paletteimage"}));
    auto rops = job.Find("setrop3");
    ASSERT_EQ(rops.size(), 2u);
    // The second image is drawn with raster operation 0x66, which combines source and destination
    // by XOR.
    EXPECT_EQ(rops[1]->operands[0], 0x66);
}

TEST_F(SourceCopy, EngineDoesMasksMirrorsAndNonBitmapSources)
{
    Bitmap b(BMF_24BPP, 8, 8, 24), mask(BMF_1BPP, 8, 8, 1);
    RECTL target{0, 0, 16, 16}, mirrored{16, 0, 0, 16}, srcRect{0, 0, 8, 8};
    BOOL ok = FALSE;
    jr::Job job = Run([&] {
        // A mask, and a target whose left lies past its right, both go to the engine's own
        // StretchBlt, so no HXL is written.
        return DrvStretchBlt(trg_, b.so, mask.so, nullptr, nullptr, nullptr, nullptr, &target, &srcRect, nullptr, 3) &&
               DrvStretchBlt(trg_, b.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &srcRect, nullptr, 3);
    }, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(job.HxlNames().empty());
    // A copy of the device surface acts as a source that is not an engine bitmap.
    SURFOBJ device = *trg_;
    POINTL origin{0, 0};
    EXPECT_TRUE(DrvCopyBits(trg_, &device, nullptr, nullptr, &target, &origin));
    auto log = hxt::test::EngDrawLog();
    // Two engine stretches and one erase, in call order.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].function, "EngStretchBlt");
    EXPECT_EQ(log[1].function, "EngStretchBlt");
    EXPECT_EQ(log[2].function, "EngEraseSurface");
    EXPECT_EQ(log[2].mode, 0xFFFFFFFFu);

    SURFOBJ bad{};
    // A zeroed surface of device type, without the driver's state behind it.
    bad.iType = STYPE_DEVICE;
    SetLastError(0);
    EXPECT_FALSE(DrvCopyBits(&bad, b.so, nullptr, nullptr, &target, &origin));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Once the device is marked failed, even a valid copy returns FALSE.
    pdev()->flags |= PDEVF_FAILED;
    EXPECT_FALSE(DrvCopyBits(trg_, b.so, nullptr, nullptr, &target, &origin));
}

TEST_F(SourceCopy, AllocationFailureWritesNothingOrAWholeImage)
{
    Xlate x(eng::BgrPalette());
    Bitmap b(BMF_24BPP, 50, 30, 24);
    // Runs of 8 equal bytes, which run-length coding shrinks.
    b.Fill([](LONG px, LONG) { return BYTE(px / 8); });  // run-length coded after the trial
    bool failedOnce = false;
    // Fails the nth allocation for n from 1 to 16, to reach every allocation of one copy.
    for (long n = 1; n <= 16; ++n) {
        SCOPED_TRACE(n);
        // Each pass resets the status, clip and ROP 0xCC so every copy starts from the same state.
        HXL_InitStatus(pdev());
        HXL_resetclip(pdev(), nullptr);
        HXL_setrop3(pdev(), 0xCC);
        RECTL rect{0, 0, 50, 30};
        POINTL point{0, 0};
        BOOL ok = FALSE;
        jr::Job job = Run([&] {
            hxt::test::ScopedAllocationFailure fail(n);
            return DrvCopyBits(trg_, b.so, nullptr, x.xo, &rect, &point);
        }, &ok);
        ASSERT_TRUE(job.ok) << job.error;
        // A failed copy must have written no byte at all; a successful one exactly one image.
        if (!ok) {
            failedOnce = true;
            EXPECT_TRUE(last_.empty());
        } else {
            ASSERT_EQ(job.Find("colorimage").size(), 1u);
        }
    }
    // At least one n must have hit an allocation, or the loop tested nothing.
    EXPECT_TRUE(failedOnce);
}

}  // namespace

namespace {

TEST_F(SourceCopy, RowsLongerThanAChunkAreRefusedBeforeAnyHeader)
{
    // 22000 pixels at 3 bytes each.
    Bitmap b(BMF_24BPP, 22000, 2, 24);  // 66000 bytes a row
    Xlate x(eng::BgrPalette());
    // TRUE at the start, so the check shows that the copy set FALSE.
    BOOL ok = TRUE;
    Copy(b.so, x.xo, {0, 0, 22000, 2}, {0, 0}, nullptr, &ok);
    EXPECT_FALSE(ok);
    jr::Job job = jr::ReadHxl(last_, true);
    EXPECT_TRUE(job.Find("colorimage").empty());
    // Not even the position of the image is written before the refusal.
    EXPECT_TRUE(job.Find("moveto").empty());
}

}  // namespace
