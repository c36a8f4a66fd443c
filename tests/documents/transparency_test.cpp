// PDF pages with transparency, written here by cairo's PDF surface, printed raster and
// vector by the sample printer and judged by Ghostscript's rendering of the same file: a
// yellow highlight in Multiply mode and a 40 %-opaque box over words, two 50 %-opaque squares
// that overlap, and an image whose soft mask fades a disc out to nothing at its corners.
//
// Ink is judged both ways (Ghostscript's ink our picture lacks within 4 pixels, and ours where
// Ghostscript has none: at most 2 % each); in vector mode, whose colours are sent as they
// are, the mean colour of each 16-pixel block where either picture has paint also agrees
// within a sixth of the range, which the overlap of the squares (purple, not blue) and the
// text under the box (dark, not hidden) need.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document_compare.h"
#include "jobreader.h"
#include "page_view.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;
namespace fs = std::filesystem;

namespace {

constexpr double kWidth = 272, kHeight = 411;

void WriteTransparentPage(const std::string& file)
{
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 18);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 20, 40);
    cairo_show_text(cr, "Highlighted words");
    cairo_move_to(cr, 20, 90);
    cairo_show_text(cr, "Words under a box");
    cairo_move_to(cr, 20, 395);
    cairo_show_text(cr, "Plain words");
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    cairo_set_source_rgb(cr, 1, 1, 0);
    cairo_rectangle(cr, 15, 20, 200, 28);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0.2, 0.4, 1, 0.4);
    cairo_rectangle(cr, 15, 70, 200, 28);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_rectangle(cr, 20, 130, 100, 100);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_rectangle(cr, 70, 180, 100, 100);
    cairo_fill(cr);
    // A logo with transparency: a green disc whose soft mask fades it out towards its edge.
    cairo_surface_t* logo = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* lc = cairo_create(logo);
    cairo_pattern_t* fade = cairo_pattern_create_radial(32, 32, 4, 32, 32, 32);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0.5, 0, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0.5, 0, 0);
    cairo_set_source(lc, fade);
    cairo_paint(lc);
    cairo_pattern_destroy(fade);
    cairo_destroy(lc);
    cairo_save(cr);
    cairo_translate(cr, 150, 270);
    cairo_scale(cr, 100.0 / 64, 100.0 / 64);
    cairo_set_source_surface(cr, logo, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(logo);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// With HXT_DOCUMENT_PICTURES set to a folder, the pictures go there to be looked at.
void Keep(const std::string& name, int width, int height, const std::vector<uint8_t>& rgb)
{
    const char* dir = getenv("HXT_DOCUMENT_PICTURES");
    if (!dir)
        return;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, (std::string(dir) + "/" + name + ".png").c_str());
    cairo_surface_destroy(s);
}

// Blocks of 16 x 16 pixels painted in either picture whose mean colours differ by more than
// `tolerance` in a channel, and the first of them.
struct ColourVerdict {
    size_t painted = 0, differ = 0;
    int x = -1, y = -1;
};

ColourVerdict CompareColours(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
                             double tolerance)
{
    constexpr int kBlock = 16;
    ColourVerdict v;
    for (int by = 0; by + kBlock <= height; by += kBlock)
        for (int bx = 0; bx + kBlock <= width; bx += kBlock) {
            double ma[3] = {}, mb[3] = {};
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ma[c] += a[(size_t(y) * width + x) * 3 + c];
                        mb[c] += b[(size_t(y) * width + x) * 3 + c];
                    }
            bool painted = false, differ = false;
            for (int c = 0; c < 3; ++c) {
                ma[c] /= kBlock * kBlock, mb[c] /= kBlock * kBlock;
                painted = painted || ma[c] < 240 || mb[c] < 240;
                differ = differ || std::fabs(ma[c] - mb[c]) > tolerance;
            }
            v.painted += painted;
            if (painted && differ) {
                if (v.x < 0)
                    v.x = bx, v.y = by;
                ++v.differ;
            }
        }
    return v;
}

class TransparentDocument : public hxt::test::SandboxTest, public testing::WithParamInterface<bool> {};

TEST_P(TransparentDocument, IsFlattenedAsGhostscriptDrawsIt)
{
    if (hxt::test::FindProgram("gs").empty())
        GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const bool vector = GetParam();
    const std::string pdf = root() + "/transparent.pdf", job = root() + "/transparent.job";
    WriteTransparentPage(pdf);
    std::string said;
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--document", pdf, vector ? "--vector" : "--raster", "--out", job},
                                    &said),
              0)
        << said;
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    const jr::Job read = jr::ReadJob(bytes);
    std::vector<pv::PagePicture> ours;
    std::string error;
    ASSERT_TRUE(pv::DrawJob(read, {}, &ours, &error)) << error;
    ASSERT_EQ(ours.size(), 1u);
    const std::vector<hxt::test::Picture> ref =
        hxt::test::GhostscriptPages(pdf, root(), kWidth, kHeight, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), 1u);
    const std::string name = std::string("Transparency") + (vector ? "Vector" : "Raster");
    Keep(name, ours[0].width, ours[0].height, ours[0].rgb);
    Keep(name + "-gs", ref[0].width, ref[0].height, ref[0].rgb);
    const hxt::test::Picture mine{ours[0].width, ours[0].height, ours[0].rgb};
    EXPECT_LE(hxt::test::MissingInk(ours[0].rgb, ref[0]), 0.02) << "Ghostscript's ink we lack";
    EXPECT_LE(hxt::test::MissingInk(ref[0].rgb, mine), 0.02) << "our ink where Ghostscript has none";
    if (vector) {
        const ColourVerdict v = CompareColours(ours[0].rgb, ref[0].rgb, ours[0].width, ours[0].height, 255.0 / 6);
        EXPECT_GT(v.painted, 1000u);
        EXPECT_LE(v.differ, v.painted / 50) << "first at (" << v.x << ", " << v.y << ")";
        // What transparency does not touch stays text.
        std::string text;
        for (const jr::Command* cmd : read.Find("show"))
            text += cmd->text;
        for (const jr::Command* cmd : read.Find("xyshow"))
            text += cmd->text + " ";
        EXPECT_NE(text.find("Plain"), std::string::npos) << text.substr(0, 400);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TransparentDocument, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Vector" : "Raster"; });

}  // namespace
