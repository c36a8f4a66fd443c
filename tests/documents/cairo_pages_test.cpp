// PDF pages written here by cairo's PDF surface, printed raster and vector by the sample
// printer and judged by Ghostscript's rendering of the same file:
// - Transparency: a yellow highlight in Multiply mode and a 40 %-opaque box over words, two
//   50 %-opaque squares that overlap, and an image whose soft mask fades a disc out to nothing
//   at its corners.
// - Clips the printer context cannot take as paths: an image whose one-bit mask cuts a disc
//   out of its square, a line and letters stroked with a gradient (the gradient clipped to the
//   stroke's outline), and a pattern of finer cells than are drawn one by one.
// - Embedded fonts (subsets cairo makes of DejaVu Sans and Noto Sans CJK, without names of
//   their own): Latin words in their own widths, Cyrillic letters with combining marks, Chinese;
//   the Latin words reach the vector job as text.
//
// - A fine pattern (more cells than are drawn one by one) whose cells are translucent, over
//   words.
//
// Ink is judged both ways (Ghostscript's ink our picture lacks within 4 pixels, and ours where
// Ghostscript has none: at most 2 % each); in vector mode, whose colours are sent as they
// are, the mean colour of each 16-pixel block where either picture has paint also agrees
// within a sixth of the range, which the overlap of the squares (purple, not blue) and the
// text under the box (dark, not hidden) need.
#include <cairo-pdf.h>
#include <cairo.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document_compare.h"
#include "hand_pdf.h"
#include "jobreader.h"
#include "page_view.h"
#include "print_document.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;
namespace fs = std::filesystem;

namespace {

constexpr double kWidth = 272, kHeight = 411;

// A page written by a child process: cairo's subsetter of CFF fonts keeps blocks it never
// frees, which would count as this program's leaks.
bool WriteApart(void (*write)(const std::string&), const std::string& file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        write(file);
        _exit(0);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file);
}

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

void WriteClipPage(const std::string& file)
{
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    // A red disc whose pixels are fully opaque or fully clear: a one-bit mask.
    cairo_surface_t* disc = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* dc = cairo_create(disc);
    cairo_set_antialias(dc, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(dc, 0.8, 0, 0);
    cairo_arc(dc, 16, 16, 15, 0, 2 * M_PI);
    cairo_fill(dc);
    cairo_destroy(dc);
    cairo_save(cr);
    cairo_translate(cr, 20, 20);
    cairo_scale(cr, 120.0 / 32, 120.0 / 32);
    cairo_set_source_surface(cr, disc, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(disc);
    cairo_pattern_t* g = cairo_pattern_create_linear(20, 0, 260, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0.6, 0);
    cairo_set_source(cr, g);
    cairo_set_line_width(cr, 12);
    cairo_move_to(cr, 150, 30);
    cairo_line_to(cr, 260, 140);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 60);
    cairo_move_to(cr, 20, 230);
    cairo_text_path(cr, "Oh");
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_pattern_destroy(g);
    // Cells of 2 x 2 points, a black square in each corner, over 230 x 110 points: 6325 cells.
    cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* cc = cairo_create(cell);
    cairo_set_source_rgb(cc, 1, 1, 1);
    cairo_paint(cc);
    cairo_set_source_rgb(cc, 0, 0, 0);
    cairo_rectangle(cc, 0, 0, 2, 2);
    cairo_fill(cc);
    cairo_destroy(cc);
    cairo_pattern_t* tile = cairo_pattern_create_for_surface(cell);
    cairo_pattern_set_extend(tile, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 2, 2);
    cairo_pattern_set_matrix(tile, &m);
    cairo_set_source(cr, tile);
    cairo_rectangle(cr, 20, 280, 230, 110);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);
    cairo_surface_destroy(cell);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

void WriteFontPage(const std::string& file)
{
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    cairo_move_to(cr, 20, 40);
    cairo_show_text(cr, "Click the button");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 20, 90);
    cairo_show_text(cr, "\u0462 \u0461 \u043c\u043b\u0483\u043a\u043e \u0441\u043f\u0483\u0441\u044a");
    cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 30);
    cairo_move_to(cr, 20, 160);
    cairo_show_text(cr, "\u4e2d\u6587\u5b57\u4f53\u6f14\u793a");
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// A page written by hand (cairo makes no such pattern): words under a tiling pattern of cells
// 1.5 points wide, each filled with 50 %-opaque blue (more cells than are drawn one by one),
// and words outside it.
void WriteFinePatternPage(const std::string& file)
{
    std::string content;
    for (int i = 0; i < 6; ++i)
        content += "BT /F1 20 Tf 0 0 0 rg 20 " + std::to_string(380 - 30 * i) + " Td (Line of words " +
                   std::to_string(i) + ") Tj ET\n";
    content += "BT /F1 20 Tf 0 0 0 rg 20 60 Td (Plain words) Tj ET\n";
    content += "/Pattern cs /P1 scn 10 200 250 200 re f\n";
    const std::string cell = "/G1 gs 0 0 1 rg 0 0 1.5 1.5 re f";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 272 411] /Resources << /Font << /F1 5 0 R >> /Pattern << "
        "/P1 6 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1.5 1.5] /XStep 1.5 /YStep 1.5 "
        "/Resources << /ExtGState << /G1 7 0 R >> >> /Length " +
            std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream",
        "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> at;
    for (size_t i = 0; i < objects.size(); ++i) {
        at.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : at) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
}

// Pictures the printer context cannot take as they are, each larger than one strip of the
// library's drawing: a checked picture flipped upside down, the same turned a quarter and
// slanted, and one mirrored and cut by a clip whose edge crosses its strips.
void WriteTurnedPicturesPage(const std::string& file)
{
    constexpr int kSide = 720;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
    uint8_t* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] =
                ((x / 24 + y / 24) % 2) ? 0xFFFFFF : (x < kSide / 2 ? 0x1030C0 : 0xC02010);
    cairo_surface_mark_dirty(image);
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    auto draw = [&](double x, double y, double xx, double yx, double xy, double yy) {
        cairo_save(cr);
        cairo_matrix_t m;
        cairo_matrix_init(&m, xx, yx, xy, yy, x, y);
        cairo_transform(cr, &m);
        cairo_scale(cr, 1.0 / kSide, 1.0 / kSide);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    draw(16, 196, 180, 0, 0, -180);  // upside down
    draw(246, 206, 0, 180, -180, 0);  // a quarter turn
    draw(20, 216, 150, 0, 40, 170);  // slanted
    cairo_save(cr);
    cairo_arc(cr, 196, 316, 80, 0, 2 * M_PI);
    cairo_clip(cr);
    draw(266, 226, -170, 0, 0, 180);  // mirrored, clipped by a disc
    cairo_restore(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    cairo_surface_destroy(image);
}

struct Page {
    const char* name;
    void (*write)(const std::string& file);
    const char* words;  // in the vector job's text: drawing that transparency does not touch stays text
};

const Page kPages[] = {
    {"Transparency", WriteTransparentPage, "Plain"},
    {"Clips", WriteClipPage, ""},
    {"Fonts", WriteFontPage, "Click the button"},
    {"FinePattern", WriteFinePatternPage, "Plain"},
    {"TurnedPictures", WriteTurnedPicturesPage, ""},
};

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

struct Case {
    const Page* page;
    bool vector;
};

class DrawnPage : public hxt::test::SandboxTest, public testing::WithParamInterface<Case> {};

TEST_P(DrawnPage, AgreesWithGhostscript)
{
    if (hxt::test::FindProgram("gs").empty())
        GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const bool vector = GetParam().vector;
    const std::string pdf = root() + "/page.pdf", job = root() + "/page.job";
    ASSERT_TRUE(WriteApart(GetParam().page->write, pdf));
    std::vector<pv::PagePicture> ours;
    std::string problem;
    jr::Job read;
    ASSERT_TRUE(hxt::test::PrintAndDraw(pdf, vector, job, &ours, &problem, &read)) << problem;
    ASSERT_EQ(ours.size(), 1u);
    const std::vector<hxt::test::Picture> ref =
        hxt::test::GhostscriptPages(pdf, root(), kWidth, kHeight, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), 1u);
    const std::string name = std::string(GetParam().page->name) + (vector ? "Vector" : "Raster");
    hxt::test::KeepPicture(name, ours[0].width, ours[0].height, ours[0].rgb);
    hxt::test::KeepPicture(name + "-gs", ref[0].width, ref[0].height, ref[0].rgb);
    const hxt::test::Picture mine{ours[0].width, ours[0].height, ours[0].rgb};
    EXPECT_LE(hxt::test::MissingInk(ours[0].rgb, ref[0]), 0.02) << "Ghostscript's ink we lack";
    EXPECT_LE(hxt::test::MissingInk(ref[0].rgb, mine), 0.02) << "our ink where Ghostscript has none";
    if (vector) {
        const ColourVerdict v = CompareColours(ours[0].rgb, ref[0].rgb, ours[0].width, ours[0].height, 255.0 / 6);
        EXPECT_GT(v.painted, 1000u);
        EXPECT_LE(v.differ, v.painted / 50) << "first at (" << v.x << ", " << v.y << ")";
    }
    if (vector && *GetParam().page->words) {
        std::string text;
        for (const jr::Command* cmd : read.Find("show"))
            text += cmd->text;
        for (const jr::Command* cmd : read.Find("xyshow"))
            text += cmd->text + " ";
        EXPECT_NE(text.find(GetParam().page->words), std::string::npos) << text.substr(0, 400);
    }
}

std::vector<Case> Cases()
{
    std::vector<Case> out;
    for (const Page& p : kPages)
        for (bool vector : {false, true})
            out.push_back({&p, vector});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pages, DrawnPage, testing::ValuesIn(Cases()), [](const testing::TestParamInfo<Case>& i) {
    return std::string(i.param.page->name) + (i.param.vector ? "Vector" : "Raster");
});

// An image of 2000 x 2000 pixels of noise drawn 40 points wide (333 device pixels) goes to the
// vector job at no more than the device's resolution: a few hundred kilobytes, not 12 MB.
class LargeImage : public hxt::test::SandboxTest {};

TEST_F(LargeImage, GoesAtTheDevicesResolution)
{
    constexpr int kSide = 2000;
    const std::string pdf = root() + "/image.pdf", job = root() + "/image.job";
    {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide);
        uint8_t* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        uint32_t state = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                state = state * 1664525u + 1013904223u;
                reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = state >> 8;
            }
        cairo_surface_mark_dirty(image);
        cairo_surface_t* s = cairo_pdf_surface_create(pdf.c_str(), kWidth, kHeight);
        cairo_t* cr = cairo_create(s);
        cairo_translate(cr, 100, 100);
        cairo_scale(cr, 40.0 / kSide, 40.0 / kSide);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        cairo_surface_destroy(image);
    }
    std::string said;
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--document", pdf, "--vector", "--out", job}, &said), 0) << said;
    EXPECT_LT(fs::file_size(job), size_t(3) << 20);
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    const jr::Job read = jr::ReadJob(bytes);
    const auto images = read.Find("colorimage");
    ASSERT_FALSE(images.empty());
    for (const jr::Command* cmd : images) {
        ASSERT_GE(cmd->operands.size(), 2u);
        EXPECT_LE(cmd->operands[0], 340);
        EXPECT_LE(cmd->operands[1], 340);
    }
}


// Pages of one photograph-sized picture each (more samples than the device pixels they cover,
// as a scan at 300 dpi has), every page's its own image, written by hand: grey rows run-length
// coded, so that the file is small and quick to write whatever the samples decode to.
constexpr int kPictureW = 2400, kPictureH = 3600;
void WritePicturePages(const std::string& file, int pages)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> at(size_t(3 + 3 * pages));
    auto object = [&](int num, const std::string& body) {
        at[size_t(num)] = pdf.size();
        pdf += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(3 + 3 * p) + " 0 R ";
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const std::string content = "q " + std::to_string(int(kWidth)) + " 0 0 " + std::to_string(int(kHeight)) + " 0 0 cm /I Do Q";
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(int(kWidth)) + " " +
                         std::to_string(int(kHeight)) + "] /Resources << /XObject << /I " + std::to_string(page + 2) +
                         " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
        object(page + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        std::string runs;
        for (int y = 0; y < kPictureH; ++y) {
            const char grey = char((y / 4 + 60 * p) & 0xFF);
            for (int left = kPictureW * 3; left > 0; left -= 128)
                runs += char(257 - std::min(left, 128)), runs += grey;
        }
        runs += char(128);
        object(page + 2, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kPictureW) + " /Height " +
                             std::to_string(kPictureH) +
                             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /RunLengthDecode /Length " +
                             std::to_string(runs.size()) + " >>\nstream\n" + runs + "\nendstream");
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(at.size()) + "\n0000000000 65535 f \n";
    for (size_t i = 1; i < at.size(); ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[i]);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(at.size()) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << pdf;
}

class PicturePages : public hxt::test::SandboxTest {};

// A picture of more samples than the device pixels it covers reaches the page in strips: the
// run holds the decoded samples and the page's one copy of them, never a page-sized picture
// drawn whole and copied again; and a page's pictures are let go of once it is printed, so
// that four pages of pictures take no more than two.
TEST_F(PicturePages, HoldOnePicturesSamplesAtATime)
{
    if (hxt::test::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer holds freed memory back and shadows the rest: peak sizes mean nothing here";
    const std::string blank = root() + "/blank.pdf";
    {
        cairo_surface_t* s = cairo_pdf_surface_create(blank.c_str(), kWidth, kHeight);
        cairo_t* cr = cairo_create(s);
        cairo_rectangle(cr, 10, 10, 20, 20);
        cairo_fill(cr);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    double peak[5] = {};
    peak[0] = hxt::test::SamplePeakBytes({"--document", blank, "--out", root() + "/blank.job"});
    for (int pages : {1, 2, 4}) {
        const std::string pdf = root() + "/pages-" + std::to_string(pages) + ".pdf";
        WritePicturePages(pdf, pages);
        peak[pages] = hxt::test::SamplePeakBytes({"--document", pdf, "--out", root() + "/pages.job"});
        ASSERT_GT(peak[pages], 0) << pages << " pages did not print";
    }
    ASSERT_GT(peak[0], 0);
    const double samples = double(kPictureW) * kPictureH * 3;
    const double page = std::ceil(kWidth / 72 * 600) * std::ceil(kHeight / 72 * 600) * 3;
    constexpr double kSlack = 8 << 20;
    EXPECT_LT(peak[1] - peak[0], samples + page + kSlack)
        << "one page of a picture: " << (peak[1] - peak[0]) / 1e6 << " MB more than a blank page";
    EXPECT_LT(peak[4] - peak[2], kSlack) << "four pages of pictures: " << (peak[4] - peak[2]) / 1e6 << " MB more than two";
}


// A page of one grey picture of side x side samples, run-length coded, drawn with the matrix cm.
void WriteGreyPicture(const std::string& file, int side, const std::string& cm)
{
    std::string runs;
    for (int y = 0; y < side; ++y)
        for (int left = side; left > 0; left -= 128)
            runs += char(257 - std::min(left, 128)), runs += char(y & 0xFF);
    runs += char(128);
    const std::string content = "q " + cm + " cm /I Do Q";
    std::ofstream(file, std::ios::binary) << hxt::test::HandPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(int(kWidth)) + " " +
            std::to_string(int(kHeight)) + "] /Resources << /XObject << /I 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /RunLengthDecode /Length " +
            std::to_string(runs.size()) + " >>\nstream\n" + runs + "\nendstream",
    });
}

// A picture four times the page's width and height, of a few more samples than the device
// pixels it covers, of which the page shows a sixteenth: the run decodes the samples the page
// shows, not the whole picture.
TEST_F(PicturePages, DecodeOnlyWhatThePageShows)
{
    if (hxt::test::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer holds freed memory back and shadows the rest: peak sizes mean nothing here";
    constexpr int kSide = 9600;
    const std::string small = root() + "/small.pdf", big = root() + "/big.pdf";
    const std::string w = std::to_string(int(kWidth) * 4), h = std::to_string(int(kHeight) * 4);
    // The same page's corner as a picture of a sixteenth of the samples.
    WriteGreyPicture(small, kSide / 4, std::to_string(int(kWidth)) + " 0 0 " + std::to_string(int(kHeight)) + " 0 0");
    WriteGreyPicture(big, kSide, w + " 0 0 " + h + " 0 " + std::to_string(-3 * int(kHeight)));
    const double corner = hxt::test::SamplePeakBytes({"--document", small, "--out", root() + "/small.job"});
    const double whole = hxt::test::SamplePeakBytes({"--document", big, "--out", root() + "/big.job"});
    ASSERT_GT(corner, 0);
    ASSERT_GT(whole, 0);
    constexpr double kSlack = 8 << 20;
    EXPECT_LT(whole - corner, kSlack) << "a picture mostly off the page: " << (whole - corner) / 1e6
                                      << " MB more than its corner alone (the whole picture is "
                                      << double(kSide) * kSide / 1e6 << " MB)";
}

}  // namespace
