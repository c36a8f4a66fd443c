// Documents nobody here drew, printed by the sample printer (PDF pages walked by the document
// library onto the printer context, PostScript made PDF by Ghostscript first) in raster and
// in vector mode, and
// judged by Ghostscript: its rendering of the same file, at 600 dpi scaled by the same fit
// into the printable area, against the picture of our job.
//
// Comparison, block by block: a block is 16 x 16 pixels (1/37.5 inch), its ink the mean of
// 255 minus each pixel's darkest channel; averaging a block blurs the printer's halftone
// away. A block disagrees when it is inked (mean ink >= 64, a quarter covered) in one picture
// while it and its eight neighbours are blank (< 16) in the other: glyphs of other faces of
// the same metrics (the printer's fonts against Ghostscript's), the round ends GDI pens give
// lines, and edges that fall across a block stay within a neighbour, while a shape that is
// missing, added or moved by more than a block's width leaves whole blocks alone along its
// edges. The pictures agree when at most 0.1 % of the blocks disagree (30 of a card's 30174,
// less than one small shape; the text page here has 17, all at glyphs of other faces, the
// lines page 2, at the round pen ends); each page also checks that Ghostscript's picture
// moved by 48 pixels (1/12.5 inch) fails. In vector mode, where colours are sent as they are, blocks
// inked in both also agree on colour: each channel's share of the ink within 0.5 (a red shape
// printed blue differs by 1). Raster pages pass through the colour library's photo
// correction, so their colours are left out.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "document_compare.h"
#include "emf_writer.h"
#include "jobreader.h"
#include "page_view.h"
#include "print_document.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kBlock = 16, kInked = 64, kBlank = 16, kShift = 48;
constexpr double kAllowed = 0.001, kChroma = 0.5;

// A program on PATH, with an argument vector, its output dropped; its exit status or -1.
int RunTool(std::vector<std::string> args)
{
    args[0] = hxt::test::FindProgram(args[0].c_str());
    return args[0].empty() ? -1 : hxt::test::RunCommand(std::move(args));
}

bool Have(const char* program) { return !hxt::test::FindProgram(program).empty(); }

struct Document {
    const char* name;
    double width, height;  // page size in points
    std::vector<std::string> pages;  // PostScript of each page
    bool postscriptToo = true;       // printed as PostScript too, not only made PDF
};

const char* const kSetup = "%!PS\n<< /PageSize [%W %H] >> setpagedevice\n";

const Document kDocuments[] = {
    {"Text", 272, 411,
     {"/Helvetica findfont 10 scalefont setfont 20 380 moveto (Helvetica 10 pt: the quick brown fox) show\n"
      "/Helvetica-Bold findfont 18 scalefont setfont 20 350 moveto (Bold 18 pt) show\n"
      "/Times-Roman findfont 30 scalefont setfont 20 300 moveto (Times 30 pt) show\n"
      "/Courier findfont 14 scalefont setfont 20 260 moveto (Courier 14 pt) show\n"
      "/Times-Italic findfont 60 scalefont setfont 20 170 moveto (Ag) show\n"
      "0 0 1 setrgbcolor /Helvetica findfont 24 scalefont setfont 20 100 moveto (Blue text) show\n"}},
    {"LinesAndCurves", 272, 411,
     {"[0.5 1 2 4 8] { dup setlinewidth 40 mul 20 add 390 exch sub 20 exch moveto 250 0 rlineto stroke } forall\n"
      "0 0 1 setrgbcolor 3 setlinewidth 20 120 moveto 80 250 180 0 250 120 curveto stroke\n"
      "1 0 0 setrgbcolor 6 setlinewidth 136 60 40 0 360 arc stroke\n"
      "0 0.6 0 setrgbcolor 12 setlinewidth 1 setlinecap 30 20 moveto 240 40 lineto stroke\n"}},
    {"FilledShapes", 272, 411,
     {"/c [[1 0 0] [0 1 0] [0 0 1] [0 1 1] [1 0 1] [1 1 0] [0 0 0] [0.5 0.5 0.5] [0.8 0.8 0.8]] def\n"
      "0 1 8 { /i exch def c i get aload pop setrgbcolor i 3 mod 85 mul 15 add 330 i 3 idiv 85 mul sub 70 70 "
      "rectfill } for\n"
      "0.25 setgray newpath 136 60 45 0 360 arc fill\n"}},
    {"Landscape", 411, 272,
     {"1 0 0 setrgbcolor 20 20 120 80 rectfill 0 0 1 setrgbcolor newpath 340 200 50 0 360 arc fill\n"
      "0 setgray /Helvetica findfont 20 scalefont setfont 160 130 moveto (Landscape) show\n"}},
    {"Dashes", 272, 411,
     {"6 setlinewidth [24 18] 0 setdash 20 380 moveto 250 380 lineto stroke\n"
      "[6 12 30 12] 9 setdash newpath 136 220 90 0 360 arc closepath stroke\n"
      "0 0 1 setrgbcolor 2 setlinewidth [10] 5 setdash 20 60 moveto 130 110 lineto 250 60 lineto stroke\n"},
     false},
    {"TilingPattern", 272, 411,
     {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 40] /XStep 40 /YStep 40 /PaintProc { pop "
      "1 0 0 setrgbcolor 0 0 20 20 rectfill 0 0 1 setrgbcolor 20 20 20 20 rectfill } >> matrix makepattern "
      "setpattern 20 60 230 280 rectfill\n"},
     false},
    // A Type 3 font whose glyphs take the colour of the text (setcachedevice), shown in red.
    {"Type3Text", 272, 411,
     {"/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /Encoding 256 array "
      "dup 65 /sq put dup 66 /tri put /Glyphs << /sq { 100 100 800 800 rectfill } /tri { 100 100 moveto 900 100 "
      "lineto 500 900 lineto closepath fill } >> /BuildGlyph { 1000 0 0 0 1000 1000 setcachedevice exch /Glyphs "
      "get exch get exec } /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } >> "
      "definefont pop\n"
      "1 0 0 setrgbcolor /T3 findfont 60 scalefont setfont 20 300 moveto (ABAB) show\n"
      "0 0 1 setrgbcolor /T3 findfont 40 scalefont setfont 20 150 moveto (BA) show\n"},
     false},
    {"TwoPages", 272, 411,
     {"0 setgray 20 300 100 90 rectfill /Helvetica findfont 20 scalefont setfont 20 250 moveto (Page 1) show\n",
      "0 0.7 0 setrgbcolor newpath 200 80 50 0 360 arc fill 0 setgray /Helvetica findfont 20 scalefont setfont "
      "150 250 moveto (Page 2) show\n"}},
};

std::string Replace(std::string s, const std::string& what, const std::string& with)
{
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

std::string PostScript(const Document& d)
{
    std::string s = Replace(Replace(kSetup, "%W", std::to_string(int(d.width))), "%H", std::to_string(int(d.height)));
    for (const std::string& p : d.pages)
        s += p + "showpage\n";
    return s;
}

using hxt::test::Picture;

std::vector<Picture> Reference(const std::string& file, const std::string& dir, double wPt, double hPt, int width,
                               int height)
{
    return hxt::test::GhostscriptPages(file, dir, wPt, hPt, width, height);
}

struct Verdict {
    size_t blocks = 0, shape = 0, colour = 0;
    int x = -1, y = -1;  // the first block that disagrees, in pixels
    bool Agree() const
    {
        const size_t allowed = size_t(double(blocks) * kAllowed);
        return shape <= allowed && colour <= allowed;
    }
    std::string Say() const
    {
        return std::to_string(shape) + " of " + std::to_string(blocks) + " blocks disagree on ink, " +
               std::to_string(colour) + " on colour, first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
};

// The means of each block: [0] the darkest channel's ink, [1..3] each channel's ink.
struct Blocks {
    int columns = 0, rows = 0;
    std::vector<double> v;  // 4 a block
    const double* At(int c, int r) const { return &v[(size_t(r) * columns + c) * 4]; }
};

Blocks Means(const std::vector<uint8_t>& rgb, int width, int height, int shift)
{
    Blocks b;
    b.columns = width / kBlock, b.rows = height / kBlock;
    b.v.assign(size_t(b.columns) * b.rows * 4, 0);
    for (int y = 0; y < b.rows * kBlock; ++y)
        for (int x = 0; x < b.columns * kBlock; ++x) {
            const int sx = std::max(0, std::min(width - 1, x + shift));
            const uint8_t* p = &rgb[(size_t(y) * width + sx) * 3];
            double* o = &b.v[(size_t(y / kBlock) * b.columns + x / kBlock) * 4];
            o[0] += 255 - std::min({p[0], p[1], p[2]});
            o[1] += 255 - p[0], o[2] += 255 - p[1], o[3] += 255 - p[2];
        }
    for (double& d : b.v)
        d /= kBlock * kBlock;
    return b;
}

// Inked in a and blank in b and b's eight neighbours.
bool Alone(const Blocks& a, const Blocks& b, int c, int r)
{
    if (a.At(c, r)[0] < kInked)
        return false;
    for (int rr = std::max(0, r - 1); rr <= std::min(b.rows - 1, r + 1); ++rr)
        for (int cc = std::max(0, c - 1); cc <= std::min(b.columns - 1, c + 1); ++cc)
            if (b.At(cc, rr)[0] >= kBlank)
                return false;
    return true;
}

// With HXT_DOCUMENT_PICTURES set to a folder, both pictures of each page go there to be
// looked at.
void Keep(const std::string& name, int width, int height, const std::vector<uint8_t>& rgb)
{
    hxt::test::KeepPicture(name, width, height, rgb);
}

Verdict Judge(const pv::PagePicture& ours, const Picture& ref, bool colours, int shift = 0)
{
    Verdict v;
    if (ours.width != ref.width || ours.height != ref.height) {
        v.shape = v.blocks = 1;
        return v;
    }
    const Blocks a = Means(ours.rgb, ours.width, ours.height, 0), b = Means(ref.rgb, ref.width, ref.height, shift);
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.columns; ++c) {
            ++v.blocks;
            const bool shape = Alone(a, b, c, r) || Alone(b, a, c, r);
            bool colour = false;
            const double *pa = a.At(c, r), *pb = b.At(c, r);
            if (colours && pa[0] >= kInked && pb[0] >= kInked)
                for (int i = 1; i < 4; ++i)
                    colour = colour || std::fabs(pa[i] / pa[0] - pb[i] / pb[0]) > kChroma;
            v.shape += shape, v.colour += colour;
            if ((shape || colour) && v.x < 0)
                v.x = c * kBlock, v.y = r * kBlock;
        }
    return v;
}

struct Case {
    const Document* doc;
    bool pdf;
    bool vector;
};

std::string CaseName(const testing::TestParamInfo<Case>& i)
{
    return std::string(i.param.doc->name) + (i.param.pdf ? "Pdf" : "Ps") + (i.param.vector ? "Vector" : "Raster");
}

std::vector<Case> Cases()
{
    std::vector<Case> out;
    for (const Document& d : kDocuments)
        for (bool pdf : {false, true})
            for (bool vector : {false, true})
                if (pdf || d.postscriptToo)
                    out.push_back({&d, pdf, vector});
    return out;
}

class DocumentAgreement : public hxt::test::SandboxTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (!Have("gs"))
            GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    }

    // The document file (PostScript, or PDF made from it by Ghostscript) printed and drawn.
    bool Print(const Case& c, std::string* file, std::vector<pv::PagePicture>* pages, std::string* problem)
    {
        *file = root() + "/" + c.doc->name + ".ps";
        std::ofstream(*file) << PostScript(*c.doc);
        if (c.pdf) {
            const std::string pdf = root() + "/" + c.doc->name + ".pdf";
            if (RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, *file}) != 0)
                return *problem = "gs made no PDF", false;
            *file = pdf;
        }
        return hxt::test::PrintAndDraw(*file, c.vector, root() + "/doc.job", pages, problem);
    }
};

TEST_P(DocumentAgreement, PagesAgreeWithGhostscript)
{
    const Case& c = GetParam();
    std::string file, problem;
    std::vector<pv::PagePicture> ours;
    ASSERT_TRUE(Print(c, &file, &ours, &problem)) << problem;
    ASSERT_EQ(ours.size(), c.doc->pages.size());
    const std::vector<Picture> ref =
        Reference(file, root(), c.doc->width, c.doc->height, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), ours.size()) << "Ghostscript's pages";
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].vector, c.vector);
        const std::string name = CaseName(testing::TestParamInfo<Case>(c, 0)) + "-" + std::to_string(i + 1);
        Keep(name, ours[i].width, ours[i].height, ours[i].rgb);
        Keep(name + "-gs", ref[i].width, ref[i].height, ref[i].rgb);
        const Verdict v = Judge(ours[i], ref[i], c.vector);
        EXPECT_TRUE(v.Agree()) << "page " << i + 1 << ": " << v.Say();
        // The same rendering moved by 1/12.5 inch disagrees: the comparison sees positions.
        EXPECT_FALSE(Judge(ours[i], ref[i], false, kShift).Agree()) << "page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentAgreement, testing::ValuesIn(Cases()), CaseName);

}  // namespace

namespace {

class DamagedDocument : public hxt::test::SandboxTest {};

// pstoedit's metafile of a page, cut inside a record, prints in part with the reason and its
// own exit status; one that is not a metafile at all is refused.
TEST_F(DamagedDocument, IsPlayedInPartOrRefusedWithAMessage)
{
    if (!Have("gs") || !Have("pstoedit"))
        GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit)";
    const std::string ps = root() + "/page.ps", emf = root() + "/page.emf";
    std::ofstream(ps) << PostScript(kDocuments[2]);
    ASSERT_EQ(RunTool({"pstoedit", "-q", "-f", "emf:-OO", ps, emf}), 0);
    std::ifstream in(emf, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(bytes.size(), 400u);
    const std::string cut = root() + "/cut.emf", job = root() + "/cut.job";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 30));
    std::string said;
    EXPECT_EQ(hxt::test::RunProgram("hxtsample", {"--document", cut, "--out", job}, &said), 3) << said;
    EXPECT_NE(said.find("played in part"), std::string::npos) << said;
    // Where it stopped: the bytes there are.
    EXPECT_NE(said.find(std::to_string(bytes.size() - 30) + " "), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(job));

    const std::string head = root() + "/head.emf";
    std::ofstream(head, std::ios::binary).write(bytes.data(), 60);
    EXPECT_EQ(hxt::test::RunProgram("hxtsample", {"--document", head, "--out", root() + "/head.job"}, &said), 1);
    EXPECT_NE(said.find("too few for a metafile header"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root() + "/head.job"));
}

}  // namespace

namespace {

struct Seed {
    const char* file;
    int status;
    const char* said;
};

const Seed kSeeds[] = {
    {"savedc-restoredc-min.emf", 3, "record 3 (type 34) at offset 124: restores 2147483648 levels of 2 saved"},
    {"extreme-figures.emf", 0, ""},
    {"hatches.emf", 3, "record 1 (type 39) at offset 108: hatch 77"},
    {"arcs-and-pattern-brushes.emf", 3, "record 9 (type 57) at offset 440: arc direction 7"},
    {"run-length-pictures.emf", 3, "record 3 (type 81) at offset 400: the bitmap's run-length codes"},
    {"second-header.emf", 3, "record 1 (type 1) at offset 108: a header record among the records"},
};

class CorpusDocument : public hxt::test::SandboxTest, public testing::WithParamInterface<Seed> {};

// The metafile fuzzer's seeds of damaged and unusual records, each printed as a document (a
// test each): a record that cannot be played is named with its offset and passed over, the
// page prints (exit status 3 for a page played in part), and no undefined behaviour stops
// the sanitizer build's sample printer.
TEST_P(CorpusDocument, PrintsWithItsBadRecordNamed)
{
    const Seed& s = GetParam();
    const std::string job = root() + "/" + s.file + ".job";
    std::string said;
    EXPECT_EQ(hxt::test::RunProgram("hxtsample", {"--document", std::string(HXT_METAFILE_CORPUS) + "/" + s.file,
                                                  "--out", job},
                                    &said),
              s.status)
        << said;
    EXPECT_NE(said.find(s.said), std::string::npos) << said;
    EXPECT_NE(said.find("1 pages"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(job));
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorpusDocument, testing::ValuesIn(kSeeds), [](const testing::TestParamInfo<Seed>& i) {
    std::string name;
    for (const char* c = i.param.file; *c && *c != '.'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

class PlainPstoeditMetafile : public hxt::test::SandboxTest {};

// A metafile written by plain `pstoedit -f emf` gives its frame and bounds in its logical
// units, 15 times what its window-to-viewport mapping draws: nothing drawn falls inside the
// frame, so the page is placed by what the records draw, and says so. The drawing, a framed
// page of shapes 20 points inside its page, then agrees with the sample printer's own
// conversion of the same drawing on a page of its size.
TEST_F(PlainPstoeditMetafile, IsPlacedByWhatItDrawsAndAgreesWithTheOwnConversion)
{
    if (!Have("gs") || !Have("pstoedit"))
        GTEST_SKIP() << "needs gs and pstoedit (Debian packages ghostscript and pstoedit)";
    const std::string drawing =
        "0 0 0 setrgbcolor 0 0 232 6 rectfill 0 365 232 6 rectfill 0 0 6 371 rectfill 226 0 6 371 rectfill\n"
        "1 0 0 setrgbcolor 20 250 80 80 rectfill 0 0 1 setrgbcolor 130 40 80 150 rectfill\n"
        "0 0.6 0 setrgbcolor 116 290 50 0 360 arc fill\n";
    const std::string inset = root() + "/inset.ps", fitted = root() + "/fitted.ps", emf = root() + "/inset.emf";
    std::ofstream(inset) << "%!PS\n<< /PageSize [272 411] >> setpagedevice\n20 20 translate\n" << drawing << "showpage\n";
    std::ofstream(fitted) << "%!PS\n<< /PageSize [232 371] >> setpagedevice\n" << drawing << "showpage\n";
    ASSERT_EQ(RunTool({"pstoedit", "-q", "-f", "emf", inset, emf}), 0);
    std::vector<pv::PagePicture> pictures[2];
    const std::string files[2] = {emf, fitted};
    for (int i = 0; i < 2; ++i) {
        const std::string job = root() + "/page" + std::to_string(i) + ".job";
        std::string said;
        ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--document", files[i], "--out", job}, &said), 0) << said;
        EXPECT_EQ(said.find("placed by what they draw") != std::string::npos, i == 0) << said;
        std::ifstream f(job, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        std::string error;
        ASSERT_TRUE(pv::DrawJob(jr::ReadJob(bytes), {}, &pictures[i], &error)) << error;
        ASSERT_EQ(pictures[i].size(), 1u);
    }
    const pv::PagePicture& plain = pictures[0][0];
    const Picture own{pictures[1][0].width, pictures[1][0].height, pictures[1][0].rgb};
    Keep("PlainPstoedit", plain.width, plain.height, plain.rgb);
    Keep("PlainPstoedit-own", own.width, own.height, own.rgb);
    const Verdict v = Judge(plain, own, false);
    EXPECT_TRUE(v.Agree()) << v.Say();
    EXPECT_FALSE(Judge(plain, own, false, kShift).Agree());  // a blank page would not move
}

}  // namespace

namespace {

// Clipping and an image, which pstoedit's metafiles do not carry: a metafile written here
// for a 272 x 411 point page (a reference device of 10 pixels a millimetre, 254 an inch)
// and the same drawing in PostScript for Ghostscript.
void ClipsAndImage(hxt::test::Bytes* emf, std::string* ps)
{
    hxt::test::EmfWriter e({0, 0, 9596, 14499}, {2540, 2540}, {254, 254}, 4);
    *ps = "%!PS\n<< /PageSize [272 411] >> setpagedevice\n0 411 translate 72 254 div dup neg scale\n";
    e.NullPen();
    // A path clip: a triangle out of a green square.
    e.Rec(33, {});  // SAVEDC
    e.Rec(59, {});  // BEGINPATH
    e.Rec(27, {100, 500});
    e.Rec(54, {500, 500});
    e.Rec(54, {300, 150});
    e.Rec(61, {});     // CLOSEFIGURE
    e.Rec(60, {});     // ENDPATH
    e.Rec(67, {5});    // SELECTCLIPPATH RGN_COPY
    e.Brush(1, 0x00FF00);
    e.Select(1);
    e.Rect(50, 100, 550, 550);
    e.Rec(34, {uint32_t(-1)});  // RESTOREDC
    *ps += "gsave newpath 100 500 moveto 500 500 lineto 300 150 lineto closepath clip\n"
           "0 1 0 setrgbcolor 50 100 500 450 rectfill grestore\n";
    // A rectangle clip on a red disc.
    e.Rec(33, {});
    e.Rec(30, {600, 150, 850, 400});  // INTERSECTCLIPRECT
    e.Brush(2, 0x0000FF);
    e.Select(2);
    e.Rec(42, {550, 100, 900, 450});  // ELLIPSE
    e.Rec(34, {uint32_t(-1)});
    *ps += "gsave 600 150 250 250 rectclip 1 0 0 setrgbcolor newpath 725 275 175 0 360 arc fill grestore\n";
    // A region of two rectangles on a blue rectangle, then no clip.
    {
        const size_t at = e.Start(75);  // EXTSELECTCLIPRGN
        e.U32(32 + 2 * 16);
        e.U32(5);  // RGN_COPY
        for (uint32_t v : {32u, 1u, 2u, 32u, 100u, 700u, 700u, 1000u, 100u, 700u, 300u, 900u, 400u, 800u, 700u, 1000u})
            e.U32(v);
        e.End(at);
    }
    e.Brush(3, 0xFF0000);
    e.Select(3);
    e.Rect(50, 650, 800, 1100);
    e.Rec(75, {0, 5});
    *ps += "gsave [100 700 200 200 400 800 300 200] rectclip 0 0 1 setrgbcolor 50 650 750 450 rectfill grestore\n";
    // An image of 4 x 3 pixels stretched to 600 x 250.
    {
        const size_t at = e.Start(81);  // STRETCHDIBITS
        for (int i = 0; i < 4; ++i)
            e.U32(0);
        for (uint32_t v : {100u, 1150u, 0u, 0u, 4u, 3u, 80u, 40u, 120u, 36u, 0u, 0x00CC0020u, 600u, 250u})
            e.U32(v);
        for (uint32_t v : {40u, 4u, 3u, 0x00180001u, 0u, 36u, 0u, 0u, 0u, 0u})
            e.U32(v);
        // Rows bottom-up, blue-green-red: white, dark red, dark green, navy; cyan, magenta, black,
        // grey; red, green, blue, yellow.
        const uint8_t rows[3][12] = {{255, 255, 255, 0, 0, 128, 0, 128, 0, 128, 0, 0},
                                     {255, 255, 0, 255, 0, 255, 0, 0, 0, 128, 128, 128},
                                     {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255}};
        for (const auto& row : rows)
            for (int i = 0; i < 12; i += 4)
                e.U32(row[i] | row[i + 1] << 8 | row[i + 2] << 16 | uint32_t(row[i + 3]) << 24);
        e.End(at);
    }
    *ps += "gsave 100 1150 translate 600 250 scale 4 3 8 [4 0 0 3 0 0]\n"
           "{<ff000000ff000000ffffff00 00ffffff00ff000000808080 ffffff800000008000000080>} false 3 colorimage\n"
           "grestore showpage\n";
    *emf = e.Done();
}

class ClipAndImageDocument : public hxt::test::SandboxTest, public testing::WithParamInterface<bool> {};

TEST_P(ClipAndImageDocument, AgreesWithGhostscript)
{
    if (!Have("gs"))
        GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    const bool vector = GetParam();
    hxt::test::Bytes bytes;
    std::string ps;
    ClipsAndImage(&bytes, &ps);
    const std::string emf = root() + "/clip.emf", psFile = root() + "/clip.ps", job = root() + "/clip.job";
    std::ofstream(emf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(psFile) << ps;
    std::string said;
    ASSERT_EQ(hxt::test::RunProgram("hxtsample", {"--document", emf, vector ? "--vector" : "--raster", "--out", job},
                                    &said),
              0)
        << said;
    std::ifstream f(job, std::ios::binary);
    const std::vector<uint8_t> jobBytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<pv::PagePicture> ours;
    std::string error;
    ASSERT_TRUE(pv::DrawJob(jr::ReadJob(jobBytes), {}, &ours, &error)) << error;
    ASSERT_EQ(ours.size(), 1u);
    const std::vector<Picture> ref = Reference(psFile, root(), 272, 411, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), 1u);
    const std::string name = std::string("ClipsAndImage") + (vector ? "Vector" : "Raster");
    Keep(name, ours[0].width, ours[0].height, ours[0].rgb);
    Keep(name + "-gs", ref[0].width, ref[0].height, ref[0].rgb);
    const Verdict v = Judge(ours[0], ref[0], vector);
    EXPECT_TRUE(v.Agree()) << v.Say();
    EXPECT_FALSE(Judge(ours[0], ref[0], false, kShift).Agree());
}

INSTANTIATE_TEST_SUITE_P(Modes, ClipAndImageDocument, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Vector" : "Raster"; });

}  // namespace

namespace {

// Pages of documents from Debian packages, with images, clip paths and ligatures, each made a
// one-page PDF by Ghostscript, printed and judged by how much of Ghostscript's ink has none
// of ours within 4 pixels (at most 2 %); the words a ligature glyph carries reach the vector
// job's text as their letters.
struct RealPage {
    const char* name;
    const char* file;
    int page;            // from 1
    const char* words;   // in the vector job's text, or empty
};

const RealPage kRealPages[] = {
    {"ImagesAndClips", "/usr/share/doc/ghostscript/GS9_Color_Management.pdf", 5, ""},
    {"Ligatures", "/usr/share/doc/ghostscript/GS9_Color_Management.pdf", 3, "different"},
    {"SpecLigatures", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 1, "specification"},
};

struct RealCase {
    const RealPage* page;
    bool vector;
};

class RealDocumentPage : public hxt::test::SandboxTest, public testing::WithParamInterface<RealCase> {};

TEST_P(RealDocumentPage, PrintsGhostscriptsInk)
{
    const RealCase& c = GetParam();
    if (!Have("gs"))
        GTEST_SKIP() << "needs gs (Debian package ghostscript)";
    if (!fs::exists(c.page->file))
        GTEST_SKIP() << "needs " << c.page->file << " (Debian packages ghostscript-doc, shared-mime-info)";
    const std::string pdf = root() + "/page.pdf", job = root() + "/page.job";
    const std::string n = std::to_string(c.page->page);
    ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dFirstPage=" + n,
                       "-dLastPage=" + n, "-o", pdf, c.page->file}),
              0);
    std::vector<pv::PagePicture> ours;
    std::string problem;
    jr::Job read;
    ASSERT_TRUE(hxt::test::PrintAndDraw(pdf, c.vector, job, &ours, &problem, &read)) << problem;
    ASSERT_EQ(ours.size(), 1u);
    // The page's size in points, as Ghostscript sets it up.
    std::string sizes;
    ASSERT_EQ(hxt::test::RunCommand({hxt::test::FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=nullpage", "-c",
                                     "<< /EndPage { exch pop 2 ne { currentpagedevice /PageSize get { = } forall } "
                                     "if true } >> setpagedevice",
                                     "-f", pdf},
                                    &sizes),
              0)
        << sizes;
    double w = 0, h = 0;
    std::istringstream(sizes) >> w >> h;
    ASSERT_GT(w, 0);
    const std::vector<Picture> ref = Reference(pdf, root(), w, h, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), 1u);
    const std::string name = std::string(c.page->name) + (c.vector ? "Vector" : "Raster");
    Keep(name, ours[0].width, ours[0].height, ours[0].rgb);
    Keep(name + "-gs", ref[0].width, ref[0].height, ref[0].rgb);
    const double missing = hxt::test::MissingInk(ours[0].rgb, ref[0]);
    EXPECT_LE(missing, 0.02) << "share of Ghostscript's ink with none of ours within 4 pixels";
    // Moved by 1/12.5 inch, the same page lacks much of it: the measure sees positions.
    Picture moved = ref[0];
    for (int y = 0; y < moved.height; ++y)
        for (int x = moved.width - 1; x >= 0; --x) {
            uint8_t* p = &moved.rgb[(size_t(y) * moved.width + x) * 3];
            const uint8_t* from = x >= kShift ? p - kShift * 3 : nullptr;
            p[0] = from ? from[0] : 255, p[1] = from ? from[1] : 255, p[2] = from ? from[2] : 255;
        }
    EXPECT_GT(hxt::test::MissingInk(ours[0].rgb, moved), 0.1);
    if (c.vector && *c.page->words) {
        std::string text;
        for (const jr::Command* cmd : read.Find("show"))
            text += cmd->text;
        for (const jr::Command* cmd : read.Find("xyshow"))
            text += cmd->text + " ";
        EXPECT_NE(text.find(c.page->words), std::string::npos) << text.substr(0, 400);
        EXPECT_GT(read.Find("findbitmapfont").size() + read.Find("findfont").size(), 0u);
    }
    if (c.vector && std::string(c.page->name) == "ImagesAndClips") {
        // Its icons are images, and its drawing sits inside clip paths.
        EXPECT_GT(read.Find("colorimage").size() + read.Find("paletteimage").size(), 10u);
        EXPECT_GT(read.Find("eoclip").size() + read.Find("setclip").size(), 10u);
    }
}

std::vector<RealCase> RealCases()
{
    std::vector<RealCase> out;
    for (const RealPage& p : kRealPages)
        for (bool vector : {false, true})
            out.push_back({&p, vector});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pages, RealDocumentPage, testing::ValuesIn(RealCases()),
                         [](const testing::TestParamInfo<RealCase>& i) {
                             return std::string(i.param.page->name) + (i.param.vector ? "Vector" : "Raster");
                         });

}  // namespace
