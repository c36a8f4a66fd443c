// Text in a document's own font whose glyph the printer's font engine cannot draw: the glyph
// goes as its outline, and a glyph that no reader can draw refuses the page with its reason.
// The font is DejaVu Sans with the glyph of "H" made anew:
// - "spiked": a bar (100..600 x 0..1400 units) whose top edge runs out to x = 32000 and back,
//   a spike of no area. Drawn at 1000 points the glyph's box reaches beyond what the engine's
//   rasteriser takes, so the engine has no bitmap for it; its outline is a plain bar.
// - "broken": a contour that claims 65521 points the glyph does not hold; nothing reads it.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hand_pdf.h"
#include "print_document.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

uint32_t Be(const Bytes& b, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// The offset of a table, 0 when absent.
size_t TableAt(const Bytes& font, const char* tag)
{
    const uint32_t want = Be(Bytes(tag, tag + 4), 0, 4);
    for (uint32_t i = 0, n = Be(font, 4, 2); i < n; ++i)
        if (Be(font, 12 + size_t(i) * 16, 4) == want)
            return Be(font, 12 + size_t(i) * 16 + 8, 4);
    return 0;
}

// The glyph index of a character, by FreeType.
unsigned GlyphOf(const Bytes& font, unsigned long ch)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    unsigned gid = 0;
    if (FT_Init_FreeType(&lib) == 0) {
        if (FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face) == 0) {
            gid = FT_Get_Char_Index(face, ch);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(lib);
    }
    return gid;
}

// The font with glyph gid's data replaced by `glyph` (which fits in the glyph's place).
bool Replaced(Bytes* font, unsigned gid, const Bytes& glyph)
{
    const size_t head = TableAt(*font, "head"), loca = TableAt(*font, "loca"), glyf = TableAt(*font, "glyf");
    if (!head || !loca || !glyf)
        return false;
    const bool shortLoca = Be(*font, head + 50, 2) == 0;
    const size_t from = shortLoca ? Be(*font, loca + 2 * gid, 2) * 2 : Be(*font, loca + 4 * gid, 4);
    const size_t to = shortLoca ? Be(*font, loca + 2 * gid + 2, 2) * 2 : Be(*font, loca + 4 * gid + 4, 4);
    if (to - from < glyph.size())
        return false;
    std::copy(glyph.begin(), glyph.end(), font->begin() + std::ptrdiff_t(glyf + from));
    return true;
}

// A simple glyph of one contour through the points (on the curve), as 16-bit deltas.
Bytes Contour(const std::vector<std::pair<int, int>>& points)
{
    int x0 = points[0].first, x1 = x0, y0 = points[0].second, y1 = y0;
    for (auto [x, y] : points)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    Bytes g(14 + points.size() * 5);
    Put16(g, 0, 1);
    Put16(g, 2, uint16_t(x0)), Put16(g, 4, uint16_t(y0)), Put16(g, 6, uint16_t(x1)), Put16(g, 8, uint16_t(y1));
    Put16(g, 10, uint16_t(points.size() - 1));
    Put16(g, 12, 0);  // no instructions
    size_t at = 14;
    for (size_t i = 0; i < points.size(); ++i)
        g[at++] = 1;  // on the curve, 16-bit deltas
    int px = 0, py = 0;
    for (auto [x, y] : points)
        Put16(g, at, uint16_t(x - px)), at += 2, px = x;
    for (auto [x, y] : points)
        Put16(g, at, uint16_t(y - py)), at += 2, py = y;
    return g;
}

// A one-page PDF (612 x 792 points) showing `content` in the font, embedded as a TrueType
// font in the WinAnsi encoding.
std::string PdfWith(const Bytes& font, const std::string& content)
{
    std::string widths;
    for (int i = 32; i <= 126; ++i)
        widths += " 700";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Made /FirstChar 32 /LastChar 126 /Widths [" + widths +
            " ] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Made /Flags 32 /FontBBox [0 -240 1500 930] /ItalicAngle 0 "
        "/Ascent 930 /Descent -240 /CapHeight 730 /StemV 80 /FontFile2 7 0 R >>",
        "<< /Length " + std::to_string(font.size()) + " >>\nstream\n" + std::string(font.begin(), font.end()) +
            "\nendstream",
    };
    return hxt::test::HandPdf(objects);
}

// The share of a page's pixels that are dark.
double Ink(const hxt::pageview::PagePicture& page)
{
    size_t dark = 0;
    for (size_t i = 0; i + 2 < page.rgb.size(); i += 3)
        dark += page.rgb[i] + page.rgb[i + 1] + page.rgb[i + 2] < 3 * 128;
    return page.rgb.empty() ? 0 : double(dark) / double(page.rgb.size() / 3);
}

class GlyphFallback : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        std::ifstream in(kDejaVu, std::ios::binary);
        font = Bytes{std::istreambuf_iterator<char>(in), {}};
        if (font.size() < 1024)
            GTEST_SKIP() << "needs " << kDejaVu << " (Debian package fonts-dejavu-core)";
        h = GlyphOf(font, 'H');
        ASSERT_NE(h, 0u);
    }
    std::string Write(const std::string& name, const Bytes& f, const std::string& content)
    {
        const std::string path = root() + "/" + name;
        std::ofstream(path, std::ios::binary) << PdfWith(f, content);
        return path;
    }
    Bytes font;
    unsigned h = 0;
};

// The big "H" prints as its bar, raster and vector; the small text beside it stays text in the
// document's own face, its glyphs downloaded (the job reader refuses a job that shows a code
// never downloaded).
TEST_F(GlyphFallback, GlyphTheEngineCannotDrawGoesAsItsOutline)
{
    Bytes spiked = font;
    ASSERT_TRUE(Replaced(&spiked, h, Contour({{100, 0}, {100, 1400}, {32000, 1400}, {600, 1400}, {600, 0}})));
    const std::string pdf =
        Write("spiked.pdf", spiked, "BT /F1 1000 Tf 50 200 Td (H) Tj ET BT /F1 24 Tf 72 100 Td (HIH) Tj ET");
    // The bar: 500 x 1400 units of 2048 at 1000 points, on a page of 612 x 792 points.
    const double bar = (500.0 / 2048 * 1000) * (1400.0 / 2048 * 1000) / (612.0 * 792.0);
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "raster");
        std::vector<hxt::pageview::PagePicture> pages;
        std::string problem;
        hxt::jobreader::Job job;
        ASSERT_TRUE(hxt::test::PrintAndDraw(pdf, vector, root() + "/spiked.job", &pages, &problem, &job)) << problem;
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NEAR(Ink(pages[0]), bar, 0.25 * bar);
        if (vector) {
            EXPECT_FALSE(job.Find("fill").empty()) << "the big glyph goes as a filled outline";
            const auto shown = job.Find("xyshow");
            ASSERT_FALSE(shown.empty()) << "the small text goes as text";
            for (const auto* c : shown)
                EXPECT_EQ(c->text, "HIH");
        }
    }
}

// A glyph no reader of the font can draw: the page is refused and named, no job is written.
TEST_F(GlyphFallback, GlyphNothingCanDrawRefusesThePage)
{
    Bytes broken = font;
    Bytes glyph = Contour({{100, 0}, {100, 1400}, {600, 1400}, {600, 0}});
    Put16(glyph, 10, 0xFFF0);  // the contour's last point, far past the points there are
    ASSERT_TRUE(Replaced(&broken, h, glyph));
    const std::string pdf = Write("broken.pdf", broken, "BT /F1 48 Tf 72 600 Td (HIH) Tj ET");
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "raster");
        const std::string job = root() + (vector ? "/broken-vector.job" : "/broken-raster.job");
        std::string said;
        EXPECT_NE(hxt::test::RunProgram("hxtsample", {"--document", pdf, vector ? "--vector" : "--raster", "--out", job},
                                        &said),
                  0);
        EXPECT_NE(said.find("page 1 of " + pdf + " is damaged"), std::string::npos) << said;
        EXPECT_FALSE(std::ifstream(job).good()) << "no job for a refused page";
    }
}

// Text in the document's own face at 3000 points whose glyphs all lie past the page's edge
// costs what the small text beside it costs: no glyph of it is rendered to learn whether the
// engine draws it (each one some tens of megabytes at that size). The small text still prints
// as text.
TEST_F(GlyphFallback, GlyphsPastThePageAreNotRendered)
{
    if (hxt::test::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer holds freed memory back and shadows the rest: peak sizes mean nothing here";
    const std::string alone = Write("alone.pdf", font, "BT /F1 12 Tf 72 72 Td (HIH) Tj ET");
    const std::string past = Write("past.pdf", font,
                                   "BT /F1 12 Tf 72 72 Td (HIH) Tj ET BT /F1 3000 Tf 700 -100 Td "
                                   "(ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz) Tj ET "
                                   "BT /F1 3000 Tf -100 -2300 Td (ABCDEFGHIJKLMNOPQRSTUVWXYZ) Tj ET");
    const double base = hxt::test::SamplePeakBytes({"--document", alone, "--vector", "--out", root() + "/alone.job"});
    const double peak = hxt::test::SamplePeakBytes({"--document", past, "--vector", "--out", root() + "/past.job"});
    ASSERT_GT(base, 0);
    ASSERT_GT(peak, 0) << "the page past which text lies did not print";
    EXPECT_LT(peak, base + 40e6) << "alone " << base << " bytes";
    std::vector<hxt::pageview::PagePicture> pages;
    std::string problem;
    hxt::jobreader::Job job;
    ASSERT_TRUE(hxt::test::PrintAndDraw(past, true, root() + "/drawn.job", &pages, &problem, &job)) << problem;
    const auto shown = job.Find("xyshow");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text, "HIH");
}

}  // namespace
