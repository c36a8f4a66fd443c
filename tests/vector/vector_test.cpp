// Vector-mode drawing printed through the driver image: each drawing call of a table and the
// sample document, read back from the spooler's job in both encodings, with the fallbacks
// the engine received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/devmode.h"
#include "describe.h"
#include "driver_fixture.h"
#include "eng_draw_control.h"
#include "jobreader.h"
#include "sample_document.h"
#include "win/gdihost.h"

namespace gh = hxt::gdihost;
namespace jr = hxt::jobreader;
using Strings = std::vector<std::string>;

namespace {

// The card of the built-in paper table; drawings of the table stay in its first band.
constexpr SHORT kCard = 43;
constexpr LONG kPageW = 2268, kPageH = 3426;

// dmColor only counts because DM_COLOR is added to dmFields; the binary flag chooses between text
// and binary HXL.
DRIVERDEVMODE VectorDevmode(bool binary, bool colour = true)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COLOR;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmColor = colour ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    dm.palette.binaryHxl = binary ? 1 : 0;
    return dm;
}

// This is a 200 by 200 box whose top left is at (100, 100), used by most fills.
const RECTL kBox{100, 100, 300, 300};

// A 16 by 8 picture: 1bpp gives a checkerboard from (x + y) & 1, and other formats give each pixel
// a colour from x and y; it is shared so several ops can hold it.
std::shared_ptr<const gh::PageBitmap> Picture(ULONG format)
{
    auto b = std::make_shared<gh::PageBitmap>(gh::MakeBitmap(format, 16, 8));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x)
            gh::SetPixel(*b, x, y, format == BMF_1BPP ? ULONG((x + y) & 1) : ULONG(x * 0x100F + y * 0x1F0000));
    return b;
}

// The zigzag has points - 1 segments, each 7 units along x, with y alternating between 10 and 60;
// Zigzag(300) gives a moveto and 299 line segments.
gh::PagePath Zigzag(int points)
{
    gh::PagePath p;
    p.MoveTo(10, 10);
    for (int i = 1; i < points; ++i)
        p.LineTo(10 + 7 * i, 10 + (i % 2) * 50);
    return p;
}

gh::PageOp WithRop2(gh::PageOp op, ULONG rop2)
{
    op.rop2 = rop2;
    return op;
}

// Two segments after the moveto, so each stroke case expects "polyline(2".
gh::PageOp Stroke(gh::PagePen pen) { return gh::StrokePathOp(gh::PagePath().MoveTo(50, 50).LineTo(400, 80).LineTo(60, 300), pen); }

gh::PagePen Styled(LONG width, gh::PenStyle style, ULONG join = JOIN_ROUND, ULONG cap = ENDCAP_ROUND)
{
    gh::PagePen pen = gh::Pen(width, 0, style);
    pen.join = join;
    pen.cap = cap;
    return pen;
}

// Cases are built by position. binary defaults to empty, so a case can give text-only prefixes or
// none, and fallbacks must match exactly, in order.
struct Case {
    std::string name;
    std::vector<gh::PageOp> ops;
    Strings sent;              // command prefixes, in order, in both encodings
    Strings fallbacks;         // engine functions, in order
    Strings text, binary = {};  // encoding-specific prefixes, in order
};

std::vector<Case> Table()
{
    std::vector<Case> t;
    // This maps each DDI hatch index to the code the job carries; indexes 2 and 3 swap, so h = 2
    // sends "sethatchpattern(3)".
    const std::string hatchCodes[6] = {"0", "1", "3", "2", "4", "5"};
    for (ULONG h = 0; h < HS_DDI_MAX; ++h)
        t.push_back({"hatch " + std::to_string(h), {gh::FillRectOp(kBox, gh::HatchBrush(h, gh::Rgb(255, 0, 0)))},
                     {"setrop2(13)", "setrgbcolor(255 0 0)", "setbackcolormode(0)", "setbackgray(0)",
                      "sethatchpattern(" + hatchCodes[h] + ")", "setfillstyle(1)", "newpath()", "rectangle(", "fill()"}});
    t.push_back({"mask pattern", {gh::FillRectOp(kBox, gh::PatternBrush(*Picture(BMF_1BPP), gh::Rgb(0, 0, 255)))},
                 {"setrgbcolor(0 0 255)", "setfillmask(32 32)", "setfillstyle(2)", "rectangle(", "fill()"}});
    t.push_back({"colour pattern", {gh::FillRectOp(kBox, gh::PatternBrush(*Picture(BMF_24BPP)))},
                 {"setfillpattern(32 32 8 3)", "setfillstyle(3)", "rectangle(", "fill()"}});
    // Each rop2 from 1 to 16 is sent unchanged; a path fill ends in eofill, where FillRectOp ends
    // in fill.
    for (ULONG rop2 = 1; rop2 <= 16; ++rop2)
        t.push_back({"rop2 " + std::to_string(rop2),
                     {WithRop2(gh::FillPathOp(gh::RectPath(kBox), gh::SolidBrush(gh::Rgb(0, 128, 0))), rop2)},
                     {"setrop2(" + std::to_string(rop2) + ")", "setrgbcolor(0 128 0)", "newpath()", "rectangle(", "eofill()"}});
    // The table expects rop3 0x5A to go out as rop2 7 and 0x00 as rop2 1.
    t.push_back({"rop3 pattern invert", {gh::FillRectOp(kBox, gh::SolidBrush(0), 0x5A)}, {"setrop2(7)", "rectangle(", "fill()"}});
    t.push_back({"rop3 blackness", {gh::FillRectOp(kBox, gh::SolidBrush(0), 0x00)}, {"setrop2(1)", "rectangle(", "fill()"}});
    // 0x66 goes out as setrop3(102), its decimal form; the 16 by 8 destination matches the
    // picture, so there is no stretch.
    t.push_back({"rop3 source invert", {gh::BitmapOp(Picture(BMF_24BPP), RECTL{100, 100, 116, 108}, 0x66)},
                 {"setrop3(102)", "moveto(", "colorimage(16 8 8 16 8 3)"}});
    gh::PageOp masked = gh::BitmapOp(Picture(BMF_24BPP), RECTL{100, 100, 116, 108}, 0xB8);
    masked.brush = gh::SolidBrush(gh::Rgb(0, 0, 255));
    // 0xB8 is 184; the brush's colour and a solid fill style are set before setrop3.
    t.push_back({"rop3 with pattern", {masked}, {"setrgbcolor(0 0 255)", "setfillstyle(0)", "setrop3(184)", "colorimage("}});
    const std::pair<ULONG, std::string> joins[] = {{JOIN_ROUND, "1"}, {JOIN_BEVEL, "2"}, {JOIN_MITER, "0"}};
    for (const auto& [join, code] : joins)
        t.push_back({"join " + code, {Stroke(Styled(10, gh::PenStyle::Solid, join))},
                     {"setlinestyle(0)", "setlinejoin(" + code + ")", "setlinecap(1)", "setmiterlimit(1000)",
                      "setlinewidth(10)", "setgray(255)", "setrop2(13)", "newpath()", "moveto(", "polyline(2", "stroke()"}});
    const std::pair<ULONG, std::string> caps[] = {{ENDCAP_ROUND, "1"}, {ENDCAP_SQUARE, "2"}, {ENDCAP_BUTT, "0"}};
    for (const auto& [cap, code] : caps)
        t.push_back({"cap " + code, {Stroke(Styled(10, gh::PenStyle::Solid, JOIN_ROUND, cap))},
                     {"setlinecap(" + code + ")", "stroke()"}});
    const std::pair<gh::PenStyle, std::string> styles[] = {{gh::PenStyle::Solid, "0"},
                                                           {gh::PenStyle::Dash, "1"},
                                                           {gh::PenStyle::Dot, "1"},
                                                           {gh::PenStyle::DashDot, "3"},
                                                           {gh::PenStyle::DashDotDot, "4"}};
    // Dash and Dot both go out as style 1.
    for (const auto& [style, code] : styles)
        t.push_back({"cosmetic style " + code, {Stroke(Styled(0, style))},
                     {"setlinestyle(" + code + ")", "setlinewidth(1)", "stroke()"}});
    // What the driver hands back, the engine breaks down into solid rectangles the driver draws.
    t.push_back({"styled wide pen", {Stroke(Styled(6, gh::PenStyle::DashDot))},
                 {"setrop2(13)", "setgray(255)", "setfillstyle(0)", "newpath()", "rectangle(", "fill()"}, {"EngStrokePath"}});
    t.push_back({"wide pen", {Stroke(gh::Pen(40, 0))}, {"setlinewidth(40)", "stroke()"}});
    // A zero-length line is kept as moveto and lineto, not dropped.
    t.push_back({"dot", {gh::StrokePathOp(gh::PagePath().MoveTo(60, 60).LineTo(60, 60), gh::Pen(0, 0))},
                 {"newpath()", "moveto(", "lineto(", "stroke()"}});
    t.push_back({"box", {gh::StrokePathOp(gh::RectPath(kBox), gh::Pen(3, 0))}, {"newpath()", "rectangle(", "stroke()"}});
    t.push_back({"curves", {gh::FillPathOp(gh::EllipsePath(kBox), gh::SolidBrush(0))},
                 {"newpath()", "moveto(", "curveto(", "curveto(", "curveto(", "curveto(", "closepath()", "eofill()"}});
    // The text encoding sends all 299 points in one polyline, while the binary one splits them
    // into 255 + 44 = 299.
    t.push_back({"polyline of 300 points", {gh::StrokePathOp(Zigzag(300), gh::Pen(0, 0))}, {"moveto(", "stroke()"}, {},
                 {"polyline(299"}, {"polyline(255", "polyline(44"}});
    // Each of the two disjoint rectangles goes out as a closed subpath (moveto plus a polyline of
    // 3), then eoclip; a single rectangle uses setclip instead.
    t.push_back({"complex clip",
                 {gh::ClipRectsOp({{100, 100, 200, 200}, {250, 100, 350, 200}}), gh::FillRectOp(RECTL{0, 0, 400, 400}, gh::SolidBrush(0))},
                 {"newpath()", "moveto(", "polyline(3", "closepath()", "moveto(", "polyline(3", "closepath()", "eoclip()",
                  "setrop2(13)", "rectangle(", "fill()"}});
    t.push_back({"rectangle clip",
                 {gh::ClipRectsOp({{100, 100, 200, 200}}), gh::FillPathOp(gh::EllipsePath(RECTL{0, 0, 400, 400}), gh::SolidBrush(0))},
                 {"setclip(", "curveto(", "eofill()"}});
    t.push_back({"even-odd clip",
                 {gh::ClipPathOp(gh::PolygonPath({{50, 50}, {350, 50}, {200, 350}})), gh::FillRectOp(RECTL{0, 0, 400, 400}, gh::SolidBrush(0))},
                 {"newpath()", "moveto(", "eoclip()", "rectangle(", "fill()"}});
    // A transparent hatch is handed back to the engine as EngBitBlt, which then has the driver
    // fill solid rectangles.
    t.push_back({"transparent hatch", {gh::FillRectOp(kBox, gh::HatchBrush(HS_CROSS, 0, 0xFFFFFF, true))},
                 {"setrop2(13)", "setgray(255)", "newpath()", "rectangle(", "fill()"}, {"EngBitBlt"}});
    gh::PageOp maskBlt = gh::BitmapOp(Picture(BMF_24BPP), RECTL{100, 100, 116, 108});
    maskBlt.mask = Picture(BMF_1BPP);
    t.push_back({"masked blit", {maskBlt}, {"setrop2(13)", "rectangle(", "fill()"}, {"EngBitBlt"}});
    gh::PageOp maskStretch = gh::BitmapOp(Picture(BMF_24BPP), RECTL{100, 100, 132, 116});
    maskStretch.mask = Picture(BMF_1BPP);
    // A 32 by 16 destination for the 16 by 8 source stretches, so the masked copy reaches
    // EngStretchBlt rather than EngBitBlt.
    t.push_back({"masked stretch", {maskStretch}, {"setrop2(13)", "rectangle(", "fill()"}, {"EngStretchBlt"}});
    return t;
}

// The first index at or after `from` whose command starts with `prefix`; npos when none.
size_t FindFrom(const Strings& sent, size_t from, const std::string& prefix)
{
    // rfind(prefix, 0) == 0 is a prefix test anchored at the start of each command.
    for (size_t i = from; i < sent.size(); ++i)
        if (sent[i].rfind(prefix, 0) == 0)
            return i;
    return std::string::npos;
}

// Each wanted prefix must be found after the previous match, so other commands may come in
// between. An ASSERT failure returns only from this helper, and the test goes on.
void ExpectInOrder(const Strings& sent, const Strings& want)
{
    size_t at = 0;
    for (const std::string& w : want) {
        const size_t i = FindFrom(sent, at, w);
        ASSERT_NE(i, std::string::npos) << "missing " << w << " after command " << at;
        at = i + 1;
    }
}

// These are the commands that put marks on the page; they are used to check that an engine-only
// case drew nothing itself, and to count drawings.
const Strings kDrawing = {"stroke()", "fill()", "eofill()", "image(", "colorimage(", "paletteimage(", "imagemask(", "show(", "xyshow("};

class Vector : public hxt::test::DriverTest {
protected:
    // Prints the pages as one document; the job read back and the engine's fallbacks.
    jr::Job Print(const DRIVERDEVMODE& dm, const std::vector<gh::Page>& pages, Strings* fallbacks)
    {
        // The log is cleared first, so fallbacks hold only this document's engine calls.
        hxt::test::ClearEngDrawLog();
        const hxt::test::SpoolJob job = PrintDocument(dm, pages);
        if (fallbacks) {
            fallbacks->clear();
            for (const auto& call : hxt::test::EngDrawLog())
                fallbacks->push_back(call.function);
        }
        return jr::ReadJob(job.bytes);
    }
};

TEST_F(Vector, EachDrawingCallReachesTheJobOrTheEngine)
{
    for (bool binary : {false, true}) {
        // All cases on one page each of one document per encoding.
        const std::vector<Case> table = Table();
        for (const Case& c : table) {
            SCOPED_TRACE(c.name + (binary ? " (binary)" : " (text)"));
            Strings fallbacks;
            const jr::Job job = Print(VectorDevmode(binary), {gh::Page{{kPageW, kPageH}, c.ops}}, &fallbacks);
            ASSERT_TRUE(job.ok) << job.error << " at " << job.errorOffset;
            const Strings sent = Describe(job);
            ExpectInOrder(sent, c.sent);
            ExpectInOrder(sent, binary ? c.binary : c.text);
            EXPECT_EQ(fallbacks, c.fallbacks);
            // This only checks a case whose drawing all goes to the engine; every case in the
            // table gives sent, so none reaches it now.
            if (!c.fallbacks.empty() && c.sent.empty()) {
                for (const std::string& d : kDrawing)
                    EXPECT_EQ(FindFrom(sent, 0, d), std::string::npos) << d;
            }
            // Every polyline must be in the encoding the devmode asked for.
            for (const jr::Command* cmd : job.Find("polyline"))
                EXPECT_EQ(cmd->binary, binary);
        }
    }
}

TEST_F(Vector, CopyPenFillUnderAComplexClipOnAMonochromeJobCancelsOutsideTheClip)
{
    const std::vector<gh::PageOp> ops{gh::ClipRectsOp({{100, 100, 200, 200}, {250, 100, 350, 200}}),
                                      gh::FillRectOp(RECTL{0, 0, 400, 400}, gh::SolidBrush(0))};
    Strings fallbacks;
    const jr::Job job = Print(VectorDevmode(true, false), {gh::Page{{kPageW, kPageH}, ops}}, &fallbacks);
    ASSERT_TRUE(job.ok) << job.error;
    // The clip path goes out as eoclip, so the fill is one rectangle; no engine fallback.
    ExpectInOrder(Describe(job), {"eoclip()", "setrop2(13)", "setgray(255)", "rectangle(", "fill()"});
    // The clip and the fill go out whole, so the engine receives nothing.
    EXPECT_TRUE(fallbacks.empty());
}

// Line widths at a zoom: the driver's own scaling (method 3) zooms a geometric width as it
// zooms coordinates, a width that was there staying at least one pixel; a cosmetic line stays
// one pixel; the printer's scale command (method 2) scales widths itself, so the width goes
// out as drawn.
TEST_F(Vector, GeometricLineWidthsTakeTheDriversZoom)
{
    struct WidthCase {
        const char* name;
        WORD method;
        WORD percent;
        LONG width;  // pen width; 0 is a cosmetic pen
        int64_t sent;
    };
    // Method 3 scales the width and truncates: 40 at 50% gives 20, 7 at 50% gives 3.5 and so 3,
    // and 7 at 150% gives 10.5 and so 10. A width of 1 at 50% gives 0 and is raised to 1, and
    // cosmetic pens stay 1. Methods 2 and 1 leave 40 unchanged.
    const WidthCase cases[] = {
        {"1:1", 3, 100, 40, 40},
        {"1:2", 3, 50, 40, 20},
        {"3:2", 3, 150, 40, 60},
        {"1:2 odd width truncates", 3, 50, 7, 3},
        {"3:2 odd width truncates", 3, 150, 7, 10},
        {"1:2 one pixel stays", 3, 50, 1, 1},
        {"cosmetic at 1:2", 3, 50, 0, 1},
        {"cosmetic at 3:2", 3, 150, 0, 1},
        {"printer scale 50", 2, 50, 40, 40},
        {"printer scale 150", 2, 150, 40, 40},
        {"paper format 50", 1, 50, 40, 40},
    };
    for (bool binary : {false, true})
        for (const WidthCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (binary ? " (binary)" : " (text)"));
            DRIVERDEVMODE dm = VectorDevmode(binary);
            dm.palette.zoomMethod = c.method;
            dm.palette.zoomOn = 2;
            dm.palette.zoomPercent = c.percent;
            Strings fallbacks;
            const jr::Job job = Print(dm, {gh::Page{{kPageW, kPageH}, {Stroke(gh::Pen(c.width, 0))}}}, &fallbacks);
            ASSERT_TRUE(job.ok) << job.error << " at " << job.errorOffset;
            EXPECT_TRUE(fallbacks.empty());
            // The stroke may go out once in each band it reaches; the width is set once.
            const auto widths = job.Find("setlinewidth");
            ASSERT_EQ(widths.size(), 1u);
            ASSERT_EQ(widths[0]->operands.size(), 1u);
            EXPECT_EQ(widths[0]->operands[0], c.sent);
            EXPECT_FALSE(job.Find("stroke").empty());
        }
}

TEST_F(Vector, SampleDocumentReadsBackWithEveryDrawing)
{
    const std::vector<gh::Page> pages = SampleDocument(kPageW, kPageH);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const jr::Job whole = Print(VectorDevmode(binary), pages, nullptr);
        ASSERT_TRUE(whole.ok) << whole.error << " at " << whole.errorOffset;
        // The whole document must read back with one startpage per page and a single endofjob.
        EXPECT_EQ(whole.Find("startpage").size(), pages.size());
        EXPECT_EQ(whole.Find("endofjob").size(), 1u);
        // Each drawing alone on a page: it reaches the job as drawing commands or the engine.
        for (size_t p = 0; p < pages.size(); ++p)
            for (size_t i = 0; i < pages[p].ops.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "page " << p + 1 << " drawing " << i);
                Strings fallbacks;
                // Each op is printed alone on a page of its original size.
                const jr::Job job = Print(VectorDevmode(binary), {gh::Page{pages[p].size, {pages[p].ops[i]}}}, &fallbacks);
                ASSERT_TRUE(job.ok) << job.error;
                const Strings sent = Describe(job);
                // drawn counts the engine fallbacks plus every occurrence of each drawing command,
                // so either way of reaching the page counts.
                size_t drawn = fallbacks.size();
                for (const std::string& d : kDrawing)
                    for (size_t at = FindFrom(sent, 0, d); at != std::string::npos; at = FindFrom(sent, at + 1, d))
                        ++drawn;
                EXPECT_GT(drawn, 0u);
            }
    }
}

}  // namespace
