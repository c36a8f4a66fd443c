// The page viewer on small hand-written jobs: what each command draws, checked at pixels
// worked out by hand, and the jobs it refuses with where it stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jobreader.h"
#include "page_view.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;

namespace {

const std::string kUel = "\x1B%-12345X";

// A job of one 64 x 32 page at the sheet's (10, 20), with these HXL lines in a band of the
// whole page (text encoding).
std::string Job(const std::string& body, const std::string& header = "")
{
    return kUel + "@PJL SET PAGEWIDTH=64\r\n@PJL SET PAGEHEIGHT=32\r\n@PJL SET LEFTMARGIN=10\r\n" +
           "@PJL SET TOPMARGIN=20\r\n" + header + "@PJL ENTER LANGUAGE=HXL\r\nstartpage()\r\nsethxlunit(600)\r\n" +
           "startband(1 20 32)\r\n" + body + "endband()\r\nendpage()\r\nendofjob()" + kUel;
}

// A data block of one chunk a row.
std::string Rows(const std::vector<std::vector<uint8_t>>& rows, int compression = 0)
{
    std::string s(1, char(compression));
    for (const auto& r : rows) {
        s += char(r.size() >> 8), s += char(r.size() & 0xFF);
        s.append(r.begin(), r.end());
    }
    return s + "\xFF\xFF";
}
std::string Block(const std::vector<uint8_t>& data) { return Rows({data}); }

struct Drawn {
    bool ok = false;
    std::string error;
    std::vector<pv::PagePicture> pages;
    // The pixel at picture (x, y) as 0xRRGGBB.
    uint32_t At(int x, int y, size_t page = 0) const
    {
        const uint8_t* p = &pages.at(page).rgb.at((size_t(y) * size_t(pages[page].width) + size_t(x)) * 3);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Drawn Draw(const std::string& bytes, const pv::ViewOptions& options = {})
{
    Drawn d;
    d.ok = pv::DrawJob(jr::ReadJob(bytes), options, &d.pages, &d.error);
    return d;
}

TEST(PageView, PathsFillsStrokesAndColours)
{
    // Wire coordinates are sheet coordinates: picture x = wire x - 10, y = wire y - 20.
    const Drawn d = Draw(Job("setrgbcolor(255 0 0)\r\nnewpath()\r\nrectangle(12 22 20 30)\r\nfill()\r\n"
                             "setgray(255)\r\nsetlinewidth(3)\r\nnewpath()\r\nmoveto(40 21)\r\nlineto(40 51)\r\n"
                             "stroke()\r\n"
                             "setgray(64)\r\nnewpath()\r\nmoveto(50 22)\r\npolyline(3 60 22 60 32 50 32)\r\n"
                             "closepath()\r\nfill()\r\n"));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].width, 64);
    EXPECT_EQ(d.pages[0].height, 32);
    EXPECT_TRUE(d.pages[0].vector);
    EXPECT_EQ(d.At(2, 2), 0xFF0000u);    // the rectangle's top left
    EXPECT_EQ(d.At(9, 9), 0xFF0000u);    // its last pixel
    EXPECT_EQ(d.At(10, 10), 0xFFFFFFu);  // right and bottom edges are outside
    EXPECT_EQ(d.At(1, 2), 0xFFFFFFu);
    EXPECT_EQ(d.At(30, 15), 0x000000u);  // the 3-pixel line at x 30 covers 29..31
    EXPECT_EQ(d.At(28, 15), 0xFFFFFFu);
    EXPECT_EQ(d.At(45, 5), 0xBFBFBFu);  // ink level 64 is grey 191
}

TEST(PageView, RasterOperationsClipsAndEvenOddClips)
{
    const Drawn d = Draw(Job("setrgbcolor(0 0 255)\r\nnewpath()\r\nrectangle(10 20 74 52)\r\nfill()\r\n"
                             // XOR pen (ROP2 7) with white: blue becomes yellow
                             "setrop2(7)\r\nsetrgbcolor(255 255 255)\r\nnewpath()\r\nrectangle(10 20 20 30)\r\nfill()\r\n"
                             // a clip rectangle limits the next fill
                             "setrop2(13)\r\nsetclip(30 20 40 30)\r\nsetgray(255)\r\nnewpath()\r\n"
                             "rectangle(25 20 50 30)\r\nfill()\r\nresetclip()\r\n"
                             // an even-odd clip of two nested squares leaves a frame
                             "newpath()\r\nrectangle(50 20 70 40)\r\nrectangle(55 25 65 35)\r\neoclip()\r\n"
                             "setrgbcolor(0 255 0)\r\nnewpath()\r\nrectangle(10 20 74 52)\r\nfill()\r\n"));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.At(5, 5), 0xFFFF00u);
    EXPECT_EQ(d.At(12, 5), 0x0000FFu);
    EXPECT_EQ(d.At(20, 5), 0x000000u);  // inside the clip
    EXPECT_EQ(d.At(17, 5), 0x0000FFu);  // outside it
    EXPECT_EQ(d.At(30, 5), 0x0000FFu);
    EXPECT_EQ(d.At(42, 2), 0x00FF00u);  // the frame
    EXPECT_EQ(d.At(50, 10), 0x0000FFu);  // the hole
    EXPECT_EQ(d.At(62, 25), 0x0000FFu);  // outside the frame
}

TEST(PageView, HatchesMasksAndPatterns)
{
    // Hatch 0 (horizontal) draws row 7 of each 8-row cell; opaque back colour elsewhere.
    std::string body = "setrgbcolor(255 0 0)\r\nsetrgbbackcolor(0 0 255)\r\nsetbackcolormode(0)\r\nsethatchpattern(0)\r\n"
                       "setfillstyle(1)\r\nnewpath()\r\nrectangle(10 20 26 36)\r\nfill()\r\n";
    // Transparent back: a vertical hatch (column 4) over the page leaves the rest white.
    body += "setbackcolormode(1)\r\nsethatchpattern(1)\r\nnewpath()\r\nrectangle(26 20 42 36)\r\nfill()\r\n";
    // A 2 x 2 fill mask: bits 0 take the colour, bits 1 the back colour.
    body += "setbackcolormode(0)\r\nsetfillmask(2 2 [" + Block({0x40, 0x80}) + "])\r\nsetfillstyle(2)\r\n" +
            "newpath()\r\nrectangle(42 20 46 24)\r\nfill()\r\n";
    // A 1 x 2 pattern of green over cyan.
    body += "setfillpattern(1 2 8 3 [" + Block({0, 255, 0, 0, 255, 255}) + "])\r\nsetfillstyle(3)\r\n" +
            "newpath()\r\nrectangle(10 40 14 44)\r\nfill()\r\n";
    const Drawn d = Draw(Job(body));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.At(3, 7), 0xFF0000u);
    EXPECT_EQ(d.At(3, 6), 0x0000FFu);
    EXPECT_EQ(d.At(3, 15), 0xFF0000u);
    EXPECT_EQ(d.At(20, 3), 0xFF0000u);
    EXPECT_EQ(d.At(19, 3), 0xFFFFFFu);
    EXPECT_EQ(d.At(32, 0), 0xFF0000u);  // mask (0,0) is 0: colour
    EXPECT_EQ(d.At(33, 0), 0x0000FFu);  // (1,0) is 1: back colour
    EXPECT_EQ(d.At(32, 1), 0x0000FFu);
    EXPECT_EQ(d.At(33, 1), 0xFF0000u);
    EXPECT_EQ(d.At(0, 20), 0x00FF00u);
    EXPECT_EQ(d.At(0, 21), 0x00FFFFu);
}

TEST(PageView, ImagesInEveryCoding)
{
    // A 2 x 2 RGB image without coding scaled to 4 x 4 at (0, 0); a run-length coded row
    // (FD n: n three times, 03: three literal bytes) at (8, 0); a two-entry palette image at
    // (16, 0); an image mask at (0, 20).
    std::string body = "moveto(10 20)\r\ncolorimage(2 2 8 4 4 3 [" +
                       Rows({{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}}) + "])\r\n";
    body += "moveto(18 20)\r\ncolorimage(3 1 8 3 1 3 [" + Rows({{0xFD, 0x80, 0x03, 0x01, 0x02, 0x01, 0xFD, 0xFF}}, 10) +
            "])\r\n";
    body += "setcolorpalette(2 3 [" + Block({0, 0, 0, 255, 255, 0}) + "])\r\nmoveto(26 20)\r\n" +
            "paletteimage(8 1 1 8 1 [" + Block({0x0F}) + "])\r\n";
    body += "setrgbcolor(0 0 255)\r\nmoveto(10 40)\r\nimagemask(8 1 1 8 1 [" + Block({0xA0}) + "])\r\n";
    const Drawn d = Draw(Job(body));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.At(0, 0), 0xFF0000u);
    EXPECT_EQ(d.At(3, 1), 0x00FF00u);
    EXPECT_EQ(d.At(1, 3), 0x0000FFu);
    EXPECT_EQ(d.At(3, 3), 0xFFFFFFu);
    EXPECT_EQ(d.At(4, 0), 0xFFFFFFu);  // beyond the destination
    EXPECT_EQ(d.At(8, 0), 0x808080u);
    EXPECT_EQ(d.At(9, 0), 0x010201u);
    EXPECT_EQ(d.At(10, 0), 0xFFFFFFu);
    EXPECT_EQ(d.At(16, 0), 0x000000u);
    EXPECT_EQ(d.At(20, 0), 0xFFFF00u);
    EXPECT_EQ(d.At(0, 20), 0x0000FFu);
    EXPECT_EQ(d.At(1, 20), 0xFFFFFFu);
    EXPECT_EQ(d.At(2, 20), 0x0000FFu);
}

TEST(PageView, DownloadedGlyphsAndDeviceFonts)
{
    // A 2 x 2 glyph 'A' with its top left one column right of and two rows above the
    // reference point, advancing 4 (upwards positive y).
    std::string body = "setbitmapfont(3 65 2 2 1 -2 4 0 [" + Block({0xC0, 0x40}) + "])\r\nfindbitmapfont(3 1)\r\n" +
                       "setgray(255)\r\nmoveto(10 30)\r\nshow(\"AA\")\r\nmoveto(10 40)\r\nxyshow(2 3 0 0 \"AA\")\r\n";
    Drawn d = Draw(Job(body));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.At(1, 8), 0u);
    EXPECT_EQ(d.At(2, 8), 0u);
    EXPECT_EQ(d.At(1, 9), 0xFFFFFFu);
    EXPECT_EQ(d.At(2, 9), 0u);
    EXPECT_EQ(d.At(5, 8), 0u);  // the second glyph, 4 to the right
    EXPECT_EQ(d.At(0, 8), 0xFFFFFFu);
    EXPECT_EQ(d.At(1, 18), 0u);  // xyshow moves (2, 3 up) after the first
    EXPECT_EQ(d.At(3, 15), 0u);
    EXPECT_EQ(d.At(4, 16), 0u);
    EXPECT_EQ(d.At(3, 16), 0xFFFFFFu);

    // A device font is drawn by the TrueType face the substitution table names.
    body = "findfont(\"Helvetica\")\r\nscalefont(300)\r\nsetgray(255)\r\nmoveto(12 48)\r\nshow(\"HH\")\r\n";
    d = Draw(Job(body));
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.error.find("Helvetica"), std::string::npos) << d.error;
    pv::ViewOptions options;
    ASSERT_TRUE(pv::AddSubstitution("DejaVu Sans=Helvetica", &options));
    d = Draw(Job(body), options);
    ASSERT_TRUE(d.ok) << d.error;
    // scalefont 300 is an em of 25 pixels: the H's stems reach well above the baseline.
    int dark = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 64; ++x)
            dark += d.At(x, y) == 0;
    EXPECT_GT(dark, 60);
    EXPECT_EQ(d.At(1, 10), 0xFFFFFFu);  // left of the first H
    EXPECT_EQ(d.At(10, 28), 0xFFFFFFu);  // below the baseline
    options.deviceFonts["Helvetica"] = "No Such Face At All";
    d = Draw(Job(body), options);
    EXPECT_FALSE(d.ok);
}

TEST(PageView, ScaleBandsAndRasterBands)
{
    // scale(200 200): wire coordinates are half the pixels; the band of wire rows 10..18 is
    // picture rows 0..16, and nothing is drawn outside it.
    std::string job = kUel + "@PJL SET PAGEWIDTH=64\r\n@PJL SET PAGEHEIGHT=32\r\n@PJL SET LEFTMARGIN=0\r\n" +
                      "@PJL SET TOPMARGIN=20\r\n@PJL ENTER LANGUAGE=HXL\r\nstartpage()\r\nsethxlunit(600)\r\n" +
                      "scale(200 200)\r\nstartband(1 10 8)\r\nsetgray(255)\r\nnewpath()\r\nrectangle(1 10 3 26)\r\n" +
                      "fill()\r\nendband()\r\n";
    // A data band of wire rows 18, 19 (picture rows 16 to 19 at this scale): one black plane
    // of 32 dots a row, 00 00 F0 00 and 00 FF 00 00, in PackBits (FF 00: two zeros; 00 F0:
    // one literal) padded with 80 to a multiple of 4.
    const std::vector<uint8_t> packed = {0xFF, 0x00, 0x00, 0xF0, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x80};
    std::vector<uint8_t> payload = {1, 1, 0, 0, 0, 0, 0, uint8_t(packed.size())};
    payload.insert(payload.end(), packed.begin(), packed.end());
    job += "startdataband(2 18 2)\r\nwritedata(" + std::to_string(payload.size()) + " [" +
           std::string(payload.begin(), payload.end()) + "])\r\nendband()\r\nendpage()\r\nendofjob()" + kUel;
    const Drawn d = Draw(job);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.pages[0].raster && d.pages[0].vector);
    EXPECT_EQ(d.At(2, 0), 0u);
    EXPECT_EQ(d.At(5, 15), 0u);
    EXPECT_EQ(d.At(6, 15), 0xFFFFFFu);
    EXPECT_EQ(d.At(2, 16), 0xFFFFFFu);  // the rectangle goes on, the band does not
    EXPECT_EQ(d.At(32, 16), 0u);        // F0 in byte 2: dots 16..19, pixels 32..39
    EXPECT_EQ(d.At(39, 17), 0u);
    EXPECT_EQ(d.At(40, 16), 0xFFFFFFu);
    EXPECT_EQ(d.At(16, 18), 0u);  // FF in byte 1 of the next row
    EXPECT_EQ(d.At(31, 19), 0u);
    EXPECT_EQ(d.At(15, 18), 0xFFFFFFu);
}

TEST(PageView, RefusesWhatAPrinterWouldNot)
{
    const std::string head = kUel + "@PJL SET PAGEWIDTH=64\r\n@PJL SET PAGEHEIGHT=32\r\n@PJL SET LEFTMARGIN=10\r\n" +
                             "@PJL SET TOPMARGIN=20\r\n@PJL ENTER LANGUAGE=HXL\r\n";
    const std::string whole = Job("setgray(255)\r\nnewpath()\r\nrectangle(12 22 20 30)\r\nfill()\r\n");
    struct Case {
        std::string bytes;
        std::string says;
    } cases[] = {
        {"", "no usable PAGEWIDTH"},
        {whole.substr(0, whole.size() - kUel.size()), "without its closing UEL"},
        {whole.substr(0, whole.find("endofjob")), "without endofjob"},
        {whole.substr(0, whole.find("endpage")), "no endpage"},
        {whole.substr(0, whole.find("fill()")), "no endpage"},
        {Job("frobnicate()\r\n"), "unknown command frobnicate at offset"},
        {Job("startdataband(9 3000000 1)\r\nendband()\r\n"), "a band inside a band"},
        {head + "startpage()\r\nstartdataband(9 3000000 1)\r\nendband()\r\nendpage()\r\nendofjob()" + kUel,
         "lies outside the page"},
        {head + "startpage()\r\nstartdataband(9 -9000000000000 1)\r\nendband()\r\nendpage()\r\nendofjob()" + kUel,
         "lies outside the page"},
        {Job("lineto(1 2)\r\n"), "no current point"},
        {Job("setrop2(0)\r\n"), "ROP2 0 is not 1 to 16"},
        {Job("findbitmapfont(1 1)\r\nmoveto(1 1)\r\nshow(\"a\")\r\n"), "never downloaded"},
        {Job("moveto(10 20)\r\ncolorimage(2 2 8 2 2 3 [" + Block({1, 2, 3}) + "])\r\n"), "holds 3 bytes"},
        {Job("moveto(10 20)\r\npaletteimage(2 2 8 2 2 [" + Block({1, 2}) + "])\r\n"), "without a palette"},
        {Job("moveto(10 20)\r\ncolorimage(100000 100000 8 1 1 3 [" + Block({}) + "])\r\n"), "larger than"},
        {head + "startpage()\r\nstartpage()\r\n", "startpage inside a page"},
        {head + "startpage()\r\nendpage()\r\nendofjob()" + kUel + "@PJL ENTER LANGUAGE=HXL\r\nstartpage()\r\n",
         "after the job's end"},
        {std::string(20000, '\n'), "not a PJL line at offset 0"},
        {head + "bhxl([\x05\x7E", "unknown opcode 126 at offset " + std::to_string(head.size() + 7)},
    };
    for (const Case& c : cases) {
        const Drawn d = Draw(c.bytes);
        EXPECT_FALSE(d.ok) << c.says;
        EXPECT_NE(d.error.find(c.says), std::string::npos) << "expected \"" << c.says << "\", got: " << d.error;
    }
    // A job cut anywhere is refused, in either encoding.
    using namespace std::string_literals;
    const std::string binary = "bhxl([\x1C\xFF\x30\xB7\x00\x00\x00\x0C\x00\x00\x00\x16\x00\x00\x00\x14"s +
                               "\x00\x00\x00\x1E\x50\x03])"s;
    for (const std::string& job : {whole, Job(binary)}) {
        ASSERT_TRUE(Draw(job).ok) << Draw(job).error;
        for (size_t n = 0; n < job.size(); ++n)
            EXPECT_FALSE(Draw(job.substr(0, n)).ok) << "cut at " << n;
    }

    // 20000 blank lines between two commands are read without a stack of their own.
    std::string blank;
    for (int i = 0; i < 20000; ++i)
        blank += "\r\n";
    const Drawn d = Draw(Job(blank + "setgray(255)\r\n"));
    EXPECT_TRUE(d.ok) << d.error;
}

}  // namespace

// The fuzzers' seed jobs are jobs a printer prints whole, raster and vector, so that the
// fuzzers start from what users give them.
TEST(PageViewSeeds, EverySeedJobDrawsWhole)
{
    size_t raster = 0, vector = 0;
    for (const auto& e : std::filesystem::directory_iterator(HXT_PAGEVIEW_CORPUS)) {
        SCOPED_TRACE(e.path().string());
        std::ifstream f(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        std::vector<hxt::pageview::PagePicture> pages;
        std::string error;
        EXPECT_TRUE(hxt::pageview::DrawJob(hxt::jobreader::ReadJob(bytes), {}, &pages, &error)) << error;
        for (const auto& p : pages)
            raster += p.raster, vector += p.vector;
    }
    EXPECT_GE(raster, 3u);
    EXPECT_GE(vector, 3u);
}
