// The sample document printed by the sample printer in vector and in raster mode gives
// pictures that agree: the same shapes and text at the same places. Colours are left out of
// the comparison: raster pages pass through the colour library's photo correction.
//
// Comparison: a pixel's ink is 255 minus its darkest channel, averaged over 5 x 5 pixels,
// which blurs the halftone away; a sample point (every 3 pixels) is inked when that mean is
// above 48. The pictures agree when no sample point is inked in one picture without an
// inked pixel within 3 pixels of it in the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "band_decode.h"
#include "files.h"
#include "jobreader.h"
#include "page_view.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace pv = hxt::pageview;
namespace jr = hxt::jobreader;

namespace {

constexpr int kBlur = 2, kStep = 3, kReach = 3, kInked = 48;

// Where the pictures disagree.
struct Disagreement {
    size_t points = 0, onlyFirst = 0, onlySecond = 0;
    int x = -1, y = -1;  // the first sample point that disagrees
    bool Agree() const { return onlyFirst == 0 && onlySecond == 0; }
};

// The mean ink of each pixel's neighbourhood, thresholded: one byte a pixel.
std::vector<uint8_t> Inked(const pv::PagePicture& p)
{
    const size_t w = size_t(p.width), h = size_t(p.height);
    std::vector<uint32_t> sum((w + 1) * (h + 1), 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* px = &p.rgb[(y * w + x) * 3];
            const uint32_t ink = 255u - std::min({px[0], px[1], px[2]});
            sum[(y + 1) * (w + 1) + x + 1] = ink + sum[y * (w + 1) + x + 1] + sum[(y + 1) * (w + 1) + x] - sum[y * (w + 1) + x];
        }
    std::vector<uint8_t> out(w * h, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const size_t x0 = x >= kBlur ? x - kBlur : 0, y0 = y >= kBlur ? y - kBlur : 0;
            const size_t x1 = std::min(w, x + kBlur + 1), y1 = std::min(h, y + kBlur + 1);
            const uint32_t s = sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] + sum[y0 * (w + 1) + x0];
            out[y * w + x] = s > uint32_t(kInked) * uint32_t((x1 - x0) * (y1 - y0));
        }
    return out;
}

Disagreement Compare(const pv::PagePicture& a, const pv::PagePicture& b)
{
    Disagreement d;
    if (a.width != b.width || a.height != b.height) {
        d.onlyFirst = d.onlySecond = 1;
        return d;
    }
    const std::vector<uint8_t> ia = Inked(a), ib = Inked(b);
    const int w = a.width, h = a.height;
    auto near = [&](const std::vector<uint8_t>& m, int x, int y) {
        for (int yy = std::max(0, y - kReach); yy <= std::min(h - 1, y + kReach); ++yy)
            for (int xx = std::max(0, x - kReach); xx <= std::min(w - 1, x + kReach); ++xx)
                if (m[size_t(yy) * size_t(w) + size_t(xx)])
                    return true;
        return false;
    };
    for (int y = 0; y < h; y += kStep)
        for (int x = 0; x < w; x += kStep) {
            ++d.points;
            const bool inA = ia[size_t(y) * size_t(w) + size_t(x)], inB = ib[size_t(y) * size_t(w) + size_t(x)];
            const bool only1 = inA && !inB && !near(ib, x, y), only2 = inB && !inA && !near(ia, x, y);
            if ((only1 || only2) && d.x < 0)
                d.x = x, d.y = y;
            d.onlyFirst += only1, d.onlySecond += only2;
        }
    return d;
}

// Each page's bands, numbered from 1 on, and how many carry data; every data band's plane
// lines are lineBytes long.
struct Bands {
    std::vector<int64_t> slots;
    size_t inked = 0;
};

Bands CountBands(const jr::Job& job, size_t lineBytes)
{
    Bands b;
    jr::DataBand band;
    for (const jr::Command& cmd : job.commands) {
        if (cmd.name == "startpage") {
            b.slots.push_back(0);
        } else if (cmd.name == "startdataband" && !b.slots.empty()) {
            EXPECT_EQ(cmd.operands.size(), 3u);
            if (cmd.operands.size() != 3)
                return b;
            EXPECT_EQ(cmd.operands[0], ++b.slots.back());
            band = jr::DataBand{};
            band.number = cmd.operands[0], band.y = cmd.operands[1], band.height = cmd.operands[2];
        } else if (cmd.name == "writedata") {
            std::string why;
            EXPECT_TRUE(jr::DecodeBandPayload(cmd.payload, &band, &why)) << why;
            EXPECT_EQ(band.lineBytes, lineBytes) << "band " << band.number;
            ++b.inked;
        }
    }
    return b;
}

struct Setting {
    const char* name;
    std::vector<std::string> options;
    const char* driverFault = nullptr;  // a known fault of the driver that makes them differ
    std::vector<std::string> rasterOptions = {};
};

class Agreement : public hxt::test::SandboxTest, public testing::WithParamInterface<Setting> {
protected:
    // The sample document printed with the options, drawn.
    // The sample document printed with the options, drawn; what went wrong is added to
    // `problems`. The job's bytes go to `bytes` when asked for.
    std::vector<pv::PagePicture> Print(std::vector<std::string> options, std::string* problems,
                                       std::vector<uint8_t>* bytes = nullptr)
    {
        const std::string out = root() + "/sample.job";
        options.insert(options.end(), {"--out", out});
        std::string said;
        EXPECT_EQ(hxt::test::RunProgram("hxtsample", options, &said), 0) << said;
        const std::vector<uint8_t> job = hxt::test::ReadFile(out);
        std::vector<pv::PagePicture> pages;
        std::string error;
        if (!pv::DrawJob(jr::ReadJob(job), {}, &pages, &error))
            *problems += options.front() + "... job not drawn: " + error + "; ";
        if (bytes)
            *bytes = job;
        return pages;
    }
};

TEST_P(Agreement, VectorAndRasterPagesShowTheSame)
{
    const Setting& s = GetParam();
    std::vector<std::string> vector = s.options, raster = s.options;
    vector.push_back("--vector");
    raster.push_back("--raster");
    raster.insert(raster.end(), s.rasterOptions.begin(), s.rasterOptions.end());
    std::string differ;
    const auto v = Print(vector, &differ), r = Print(raster, &differ);
    if (v.size() != 3 || r.size() != 3)
        differ += "pages: " + std::to_string(v.size()) + " vector, " + std::to_string(r.size()) + " raster; ";
    for (size_t i = 0; i < std::min(v.size(), r.size()); ++i) {
        EXPECT_TRUE(v[i].vector && !v[i].raster);
        EXPECT_TRUE(r[i].raster && !r[i].vector);
        const Disagreement d = Compare(v[i], r[i]);
        if (!d.Agree())
            differ += "page " + std::to_string(i + 1) + ": " + std::to_string(d.onlyFirst) + " of " +
                      std::to_string(d.points) + " points inked only in vector, " + std::to_string(d.onlySecond) +
                      " only in raster, first at (" + std::to_string(d.x) + ", " + std::to_string(d.y) + "); ";
    }
    if (!differ.empty() && s.driverFault)
        GTEST_SKIP() << s.driverFault << ": " << differ;
    EXPECT_TRUE(differ.empty()) << differ;
}

// The job without the commands from..to (indexes into its commands, both included).
std::vector<uint8_t> Without(const std::vector<uint8_t>& bytes, const jr::Job& job, size_t from, size_t to)
{
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(job.commands[from].offset));
    const size_t end = job.commands[to].offset + job.commands[to].size;
    cut.insert(cut.end(), bytes.begin() + std::ptrdiff_t(end), bytes.end());
    return cut;
}

// A vector page that lost a band, a shape or a text run is told apart from a whole one.
TEST_F(Agreement, APageThatLostPartOfItsContentDisagrees)
{
    std::string problems;
    std::vector<uint8_t> bytes;
    const auto raster = Print({"--raster"}, &problems);
    const auto whole = Print({"--vector", "--encoding", "binary"}, &problems, &bytes);
    ASSERT_TRUE(problems.empty()) << problems;
    const jr::Job job = jr::ReadJob(bytes);
    ASSERT_TRUE(job.ok) << job.error;

    // The third band of page 1, the first fill of page 2 and the fifth text run of page 1.
    size_t page = 0, bands = 0, fills = 0, shows = 0;
    struct Cut {
        const char* what;
        size_t page, from, to;
    };
    std::vector<Cut> cuts;
    size_t band3 = 0;  // its place in cuts (text runs of the bands before it may come first)
    for (size_t i = 0; i < job.commands.size(); ++i) {
        const std::string& n = job.commands[i].name;
        if (n == "startpage")
            ++page, bands = fills = shows = 0;
        else if (n == "startband" && page == 1 && ++bands == 3)
            band3 = cuts.size(), cuts.push_back({"band 3", 1, i, i});
        else if (n == "endband" && page == 1 && bands == 3 && cuts[band3].to == cuts[band3].from)
            cuts[band3].to = i;
        else if (n == "fill" && page == 2 && ++fills == 1)
            cuts.push_back({"a filled shape", 2, i, i});
        else if (n == "show" && page == 1 && ++shows == 5)
            cuts.push_back({"a text run", 1, i, i});
    }
    ASSERT_EQ(cuts.size(), 3u);
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> cut = Without(bytes, job, c.from, c.to);
        std::vector<pv::PagePicture> pages;
        std::string error;
        ASSERT_TRUE(pv::DrawJob(jr::ReadJob(cut), {}, &pages, &error)) << error;
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_TRUE(Compare(whole[c.page - 1], raster[c.page - 1]).Agree());
        const Disagreement d = Compare(pages[c.page - 1], raster[c.page - 1]);
        EXPECT_FALSE(d.Agree());
        EXPECT_GT(d.onlySecond, 10u) << "the raster page keeps what the cut job lost";
        for (size_t other = 1; other <= 3; ++other) {
            if (other != c.page) {
                EXPECT_TRUE(Compare(pages[other - 1], raster[other - 1]).Agree()) << "page " << other;
            }
        }
    }
}

// The card's printable width is 2268 dots; reduced by the printer, its data bands carry rows of
// 2268 x 100 / zoom pixels: 4536 at 50 % (568 bytes a line), 3024 at 75 % (380 bytes). Slots
// are 2268 x 516 bytes a line within 0x1FFFFF81: 457 rows, 15 of them over the 6852 rows of
// the halved page, and 3426 x 100 / 75 = 4568 rows make 10 at 75 %.
TEST_F(Agreement, PrinterReducedRasterRowsSpanTheScaledPage)
{
    const struct {
        const char* zoom;
        size_t lineBytes;
        int64_t slots;
    } cases[] = {{"50", 568, 15}, {"75", 380, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        std::string problems;
        std::vector<uint8_t> bytes;
        Print({"--raster", "--encoding", "binary", "--zoom", c.zoom, "--zoom-method", "2"}, &problems, &bytes);
        EXPECT_TRUE(problems.empty()) << problems;
        const jr::Job job = jr::ReadJob(bytes);
        ASSERT_TRUE(job.ok) << job.error;
        EXPECT_EQ(job.PjlSetting("PAGEWIDTH"), "2268");
        const Bands b = CountBands(job, c.lineBytes);
        EXPECT_EQ(b.slots, std::vector<int64_t>(3, c.slots));
        EXPECT_GT(b.inked, 3u);
    }
}

// The driver scales the page format (zoom method 1): whatever the page's size, every data band
// carries the card's printable width of 2268 dots (PAGEWIDTH), 284 bytes a plane line, and the
// bands number the sheet's slots. A slot is the engine's band: 0x1FFFFF81 / (width rounded up to
// 32 x 516) rows, at most the page's height: 228 rows at 200 % (4536 wide) make 16 slots of the
// card's 3426 rows; 903 at 50 % (1134 wide, 1713 high) make 4; 45 at 1000 % (22680 wide) 77;
// at 10 % (226 wide) a slot is the whole page's 342 rows, and 11 of them cover the sheet; at
// 1 % (22 x 34) 101.
TEST_F(Agreement, DriverScaledRasterRowsSpanTheSheet)
{
    const struct {
        const char* zoom;
        int64_t slots;
    } cases[] = {{"200", 16}, {"50", 4}, {"1000", 77}, {"10", 11}, {"1", 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        std::string problems;
        std::vector<uint8_t> bytes;
        const auto pages = Print({"--raster", "--encoding", "binary", "--zoom", c.zoom, "--zoom-method", "1"}, &problems,
                                 &bytes);
        EXPECT_TRUE(problems.empty()) << problems;
        EXPECT_EQ(pages.size(), 3u);
        const jr::Job job = jr::ReadJob(bytes);
        ASSERT_TRUE(job.ok) << job.error;
        EXPECT_EQ(job.PjlSetting("PAGEWIDTH"), "2268");
        const Bands b = CountBands(job, 284);
        EXPECT_EQ(b.slots, std::vector<int64_t>(3, c.slots));
        EXPECT_GT(b.inked, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Agreement,
    testing::Values(Setting{"TextPortraitCard", {"--encoding", "text"}},
                    Setting{"BinaryPortraitCard", {"--encoding", "binary"}},
                    Setting{"TextLandscapeCard", {"--orientation", "landscape"}},
                    Setting{"BinaryPortraitTurnedCard", {"--encoding", "binary", "--paper", "card-turned"}},
                    Setting{"TextLandscapeTurnedCard", {"--orientation", "landscape", "--paper", "card-turned"}},
                    Setting{"BinaryPortraitCard180", {"--encoding", "binary", "--rotate-180"}},
                    Setting{"TextLandscapeCard180", {"--orientation", "landscape", "--rotate-180"}},
                    // The printer scales both pages: each shows the top left of the page, magnified.
                    Setting{"BinaryPrinterZoomedCard", {"--encoding", "binary", "--zoom", "200"}, nullptr,
                            {"--zoom-method", "2"}},
                    Setting{"TextPrinterZoomedLandscapeCard", {"--orientation", "landscape", "--zoom", "150"}, nullptr,
                            {"--zoom-method", "2"}},
                    // Reduced by the printer: the page shows its drawing small in the top left,
                    // the rest of it blank. The reduction takes the dot under each printed
                    // pixel, so a raster line one dot thin whose dots it skips is not printed,
                    // where the vector line still is: the rows keep to reductions whose skipped
                    // dots miss the sample document's hairlines.
                    Setting{"BinaryPrinterReducedCard", {"--encoding", "binary", "--zoom", "50"}, nullptr,
                            {"--zoom-method", "2"}},
                    Setting{"TextPrinterReducedCard", {"--encoding", "text", "--zoom", "75"}, nullptr,
                            {"--zoom-method", "2"}},
                    Setting{"BinaryPrinterReducedLandscapeTurnedCard",
                            {"--encoding", "binary", "--orientation", "landscape", "--paper", "card-turned", "--zoom",
                             "50"},
                            nullptr, {"--zoom-method", "2"}},
                    // The driver scales the page format: the engine draws a page twice or half
                    // the printable area's size, which sits at the printable area's top left, cut
                    // at its edges when magnified.
                    Setting{"BinaryPageScaledCard200", {"--encoding", "binary", "--zoom", "200", "--zoom-method", "1"}},
                    Setting{"TextPageScaledCard50", {"--encoding", "text", "--zoom", "50", "--zoom-method", "1"}},
                    Setting{"TextPageScaledLandscapeCard200",
                            {"--orientation", "landscape", "--zoom", "200", "--zoom-method", "1"}},
                    Setting{"TextPageScaledCard180At200",
                            {"--rotate-180", "--zoom", "200", "--zoom-method", "1"}},
                    Setting{"BinaryPageScaledLandscapeEnvelope50",
                            {"--encoding", "binary", "--orientation", "landscape", "--paper", "envelope", "--zoom",
                             "50", "--zoom-method", "1"}},
                    Setting{"BinaryPageScaledLandscapeTurnedCard50",
                            {"--encoding", "binary", "--orientation", "landscape", "--paper", "card-turned", "--zoom",
                             "50", "--zoom-method", "1"}},
                    // The printer scales the vector page; the driver scales the raster page.
                    Setting{"BinaryZoomedCard", {"--encoding", "binary", "--zoom", "200"}, nullptr,
                            {"--zoom-method", "3"}}),
    [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
