// The sample document printed in raster mode: four inks, six inks and mono, turned by 0, 90,
// 180 and 270 degrees and zoomed by the driver; pages mostly white, whose white slots the
// driver may send without converting them; and pages of black-and-white text beside colour
// under every colour setting of the device mode. Every band must decode, the band numbers and
// empty bands must follow the page's slots, and the planes must equal the page drawn by the
// engine alone, turned and zoomed for the paper and converted by the colour library directly.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "band_decode.h"
#include "common/devmode.h"
#include "eng_control.h"
#include "jobreader.h"
#include "memory_control.h"
#include "reference.h"
#include "sample_document.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/spool.h"

namespace gh = hxt::gdihost;
namespace jr = hxt::jobreader;

namespace {

// The card of the paper table: printable 2268 x 3426 at (47, 35); one slot is
// 0x1FFFFF81 / (2272 x 516) rows.
constexpr SHORT kCard = 43;
constexpr LONG kTop = 35, kSlot = 457;

struct Case {
    const char* name;
    WORD inks;
    bool mono;
    bool landscape;
    bool turn180;   // the device mode's 180-degree turn
    LONG rotation;  // what the page is printed at
    LONG zoom;      // percent, scaled by the driver; 0 none
    bool diffusion;
    bool banded;
    bool white = false;  // the pages of WhiteAfterInk instead of the sample document
    bool text = false;   // the pages of TextBesideColour instead
    // Colour settings of the device mode: media 257..261, matching 1..3, gamma x 10, input
    // source 1..4, image effect (on = 2) and its kind 1..6, mono tone 1..4, ink adjustments.
    WORD media = 257, matching = 2, gamma = 18, input = 1, effectOn = 1, effect = 1, monoColor = 4;
    SHORT adjust[4] = {0, 0, 0, 0}, adjustAll = 0;
};

// Pages mostly of white paper, in slots of 457 rows: a white first slot, then white slots
// between slots of ink, the ink above reaching the slot's last row so that its diffusion error
// is carried into the white; rows of near-white pixels in a white slot, ink in the top rows
// only, a lone near-white pixel on the last row, and a blank page between pages of ink.
std::vector<gh::Page> WhiteAfterInk(LONG w, LONG h)
{
    const DWORD nearWhite = 0xFFFFFE, light = 0xFFF0FA;  // 0x00BBGGRR
    auto fill = [](LONG l, LONG t, LONG r, LONG b, DWORD c) { return gh::FillRectOp(RECTL{l, t, r, b}, gh::SolidBrush(c)); };
    std::vector<gh::Page> pages(5);
    for (gh::Page& p : pages) p.size = SIZEL{w, h};
    pages[0].ops = {fill(0, 500, w, 2 * kSlot, light), fill(40, 1400, w - 40, 1460, 0xFF00FF), fill(0, 1500, w, 1502, nearWhite),
                    fill(0, 2300, w, 2400, light), fill(10, h - 2, w / 3, h, 0xFFFFE0)};
    pages[1].ops = {fill(w - 1, h - 1, w, h, nearWhite)};
    pages[2].ops = {fill(0, 0, w, 3, light)};
    pages[4].ops = {fill(0, 2 * kSlot - 10, w, 2 * kSlot, 0x808080), fill(0, 3 * kSlot + 10, w, 3 * kSlot + 300, light)};
    return pages;
}

// Glyph-like black strokes in rows [top, bottom): words of bars and dots on lines 40 rows
// apart, from the page's first column to its last.
void Words(std::vector<gh::PageOp>& ops, LONG w, LONG top, LONG bottom, uint32_t seed, DWORD colour = 0)
{
    auto next = [&seed](LONG n) { return LONG((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    for (LONG y = top; y + 30 <= bottom; y += 40)
        for (LONG x = next(3); x < w;) {
            const LONG bw = 1 + next(12), bh = 1 + next(30);
            ops.push_back(gh::FillRectOp(RECTL{x, y + 30 - bh, std::min(w, x + bw), y + 30}, gh::SolidBrush(colour)));
            x += bw + 1 + next(next(4) ? 4 : 40);
        }
    ops.push_back(gh::FillRectOp(RECTL{w - 1, top, w, top + 1}, gh::SolidBrush(colour)));
}

// Pages of black-and-white text, whose slots the driver may make without converting them,
// beside colour, in slots of 457 rows: a page of text alone; text in an engine face, then
// grey text; text above and below a coloured picture, a coloured rule between text lines,
// near-black and near-white pixels in text; a page whose first slot is coloured; and text
// ending in colour.
std::vector<gh::Page> TextBesideColour(LONG w, LONG h)
{
    auto fill = [](LONG l, LONG t, LONG r, LONG b, DWORD c) { return gh::FillRectOp(RECTL{l, t, r, b}, gh::SolidBrush(c)); };
    auto picture = [&](std::vector<gh::PageOp>& ops, LONG top, LONG bottom) {
        for (LONG x = 0; x < w; x += 8)
            ops.push_back(fill(x, top, x + 8, bottom, DWORD(x * 255 / w) | DWORD(200 - x * 150 / w) << 8 | 0x600000));
    };
    std::vector<gh::Page> pages(5);
    for (gh::Page& p : pages) p.size = SIZEL{w, h};
    Words(pages[0].ops, w, 0, h, 5);
    auto& p1 = pages[1].ops;
    for (LONG y = 100; y < 1300; y += 80)
        p1.push_back(gh::TextOp({20, y}, u"Quick brown foxes jump over 1234567890 lazy dogs", "DejaVu Sans", 48, 0));
    Words(p1, w, 1400, 2200, 7);
    Words(p1, w, 2300, 3000, 8, 0x808080);
    auto& p2 = pages[2].ops;
    Words(p2, w, 500, 910, 1);
    picture(p2, 1000, 1370);
    Words(p2, w, 1371, 1800, 2);
    p2.push_back(fill(0, 1900, w, 1903, 0x2020E0));
    Words(p2, w, 1910, 2700, 3);
    p2.push_back(fill(300, 2800, 700, 2830, 0x010101));
    Words(p2, w, 2840, 3200, 4);
    p2.push_back(fill(0, 3300, w, 3301, 0xFFFFFE));
    picture(pages[3].ops, 0, 200);
    Words(pages[3].ops, w, 457, h, 6);
    Words(pages[4].ops, w, 0, 2700, 9);
    picture(pages[4].ops, 3000, h);
    return pages;
}

DRIVERDEVMODE Devmode(const Case& c)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT Raster");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_ORIENTATION | DM_COLOR;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmOrientation = c.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.dmPublic.dmColor = c.mono ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR;
    dm.palette.rasterMode = 2;
    dm.main.rotate180 = c.turn180 ? 2 : 1;
    if (c.zoom) {
        dm.palette.zoomOn = 2;
        dm.palette.zoomPercent = WORD(c.zoom);
        dm.palette.zoomMethod = 3;
    }
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.halftoneMode = c.diffusion ? 257 : 3, ap.mediaType = c.media, ap.matching = c.matching, ap.inputSource = c.input;
    ap.gamma = c.gamma, ap.colorMode = c.mono ? 1 : 2, ap.imageEffectOn = c.effectOn, ap.imageEffect = c.effect;
    ap.monoColor = c.monoColor, ap.inkSet = c.inks, ap.headShadingAdjust = 1;
    ap.adjust1 = c.adjust[0], ap.adjust2 = c.adjust[1], ap.adjust3 = c.adjust[2], ap.adjust4 = c.adjust[3];
    ap.adjustOffset = c.adjustAll;
    return dm;
}

// The record the driver builds from that device mode.
tagCMMInfo Record(const Case& c)
{
    tagCMMInfo r{};
    r.dwColors = c.inks == 4 ? 0 : 1;
    r.wMatching = WORD(c.matching - 1), r.wInput = WORD(c.input - 1), r.wHalftone = c.diffusion ? 1 : 0;
    r.wGamma = c.gamma == 10 ? 0 : c.gamma == 14 ? 1 : c.gamma == 18 ? 2 : 3;
    r.wTableSet = WORD(c.media - 257), r.wMono = c.mono ? 1 : 0, r.wMonoTRC = WORD(c.monoColor - 1);
    r.wEffect = c.effectOn == 2 ? 1 : 0, r.wEffectKind = WORD(c.effect - 1);
    for (int k = 0; k < 4; ++k) r.sAdjust[k] = c.adjust[k];
    r.sAdjustAll = c.adjustAll;
    return r;
}

class RasterPrint : public hxt::test::SandboxTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::ClearPrintedJobs();
        driver_ = gh::LoadDriver();
        ASSERT_NE(driver_, nullptr) << "the driver image is loaded from HXT_BIN";
        ASSERT_TRUE(hxt::test::AddPrinter(kPrinter, u"hxtdrv", u"FILE:"));
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, nullptr));
    }
    void TearDown() override
    {
        if (printer_) ClosePrinter(printer_);
        gh::UnloadDriver(driver_);
        hxt::test::ClearPrintedJobs();
        SandboxTest::TearDown();
    }

    // A device with its surface; banded by failing the allocation of the page surface.
    gh::Device* Enable(HANDLE printer, const std::u16string& name, const DRIVERDEVMODE& dm, bool banded)
    {
        for (long n = banded ? 1 : 0; n <= 8; ++n) {
            gh::Device* d = gh::EnableDevice(driver_, printer, name, &dm, sizeof dm);
            if (!d) return nullptr;
            // The allocation counter is the process's: only a banded device (never one of two
            // printing at once) sets it.
            if (banded) hxt::test::FailNthAllocation(n);
            const bool ok = gh::EnableSurface(d);
            if (banded) hxt::test::FailNthAllocation(0);
            if (ok && hxt::test::IsBandingSurface(d->surface) == banded) return d;
            gh::DisableDevice(d);
        }
        return nullptr;
    }

    // Prints the pages and returns the job.
    std::vector<uint8_t> Print(const DRIVERDEVMODE& dm, bool banded, const Case& c, std::vector<gh::Page>* pages)
    {
        return PrintOn(printer_, kPrinter, dm, banded, c, pages);
    }
    std::vector<uint8_t> PrintOn(HANDLE printer, const std::u16string& name, const DRIVERDEVMODE& dm, bool banded,
                                 const Case& c, std::vector<gh::Page>* pages)
    {
        gh::Device* d = Enable(printer, name, dm, banded);
        EXPECT_NE(d, nullptr);
        if (!d) return {};
        const LONG w = LONG(d->caps.ulHorzRes), h = LONG(d->caps.ulVertRes);
        *pages = c.white ? WhiteAfterInk(w, h) : c.text ? TextBesideColour(w, h) : SampleDocument(w, h);
        EXPECT_TRUE(gh::StartDocument(d, printer, u"raster"));
        for (const gh::Page& p : *pages) EXPECT_TRUE(gh::PrintPage(d, p));
        EXPECT_TRUE(gh::EndDocument(d, printer));
        gh::DisableDevice(d);
        const auto jobs = hxt::test::PrintedJobs(name);
        return jobs.empty() ? std::vector<uint8_t>{} : jobs.back().bytes;
    }

    static constexpr const char16_t* kPrinter = u"HXT Raster";
    gh::Driver* driver_ = nullptr;
    HANDLE printer_ = nullptr;
};

TEST_P(RasterPrint, BandsFollowTheSlotsAndEqualTheDirectRendering)
{
    const Case c = GetParam();
    std::vector<gh::Page> pages;
    const std::vector<uint8_t> bytes = Print(Devmode(c), c.banded, c, &pages);
    ASSERT_FALSE(bytes.empty());
    const jr::Job job = jr::ReadJob(bytes);
    ASSERT_TRUE(job.ok) << job.error;
    std::vector<jr::InkPage> decoded;
    std::string error;
    ASSERT_TRUE(jr::DecodePages(job, &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), pages.size());

    rasterref::Library lib;
    ASSERT_TRUE(lib.Load());
    tagCMMInfo record = Record(c);
    ASSERT_EQ(lib.init(&record), 1);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        rasterref::Rgb paper = rasterref::Turn(rasterref::DrawPage(pages[i]), c.rotation);
        ASSERT_EQ(paper.width, 2268);
        ASSERT_EQ(paper.height, 3426);
        if (c.zoom) paper = rasterref::Zoom(paper, c.zoom, 100, kSlot);
        const auto expected = rasterref::Convert(lib, record, paper, kSlot);

        // One band per slot, numbered from 1, each at its slot's rows; blank slots empty.
        const jr::InkPage& page = decoded[i];
        const LONG slots = (paper.height + kSlot - 1) / kSlot;
        ASSERT_EQ(page.bands.size(), size_t(slots));
        const size_t line = (size_t(paper.width) + 31) / 32 * 4;
        for (LONG s = 0; s < slots; ++s) {
            const jr::DataBand& b = page.bands[size_t(s)];
            EXPECT_EQ(b.number, s + 1);
            EXPECT_EQ(b.y, kTop + s * kSlot);
            EXPECT_EQ(b.height, std::min(kSlot, paper.height - s * kSlot));
            bool blank = true;
            for (const auto& plane : expected)
                for (size_t k = size_t(s) * kSlot * line; blank && k < size_t(s * kSlot + b.height) * line; ++k)
                    blank = plane[k] == 0;
            EXPECT_EQ(b.empty, blank) << "slot " << s + 1;
        }
        // A page of empty bands decodes to no planes.
        bool inked = false;
        for (const auto& plane : expected)
            for (size_t k = 0; !inked && k < plane.size(); ++k)
                inked = plane[k] != 0;
        if (c.white && !inked) {
            EXPECT_EQ(page.planeCount, 0);
            continue;
        }
        ASSERT_EQ(page.planeCount, int(expected.size()));
        ASSERT_EQ(page.lineBytes, line);
        ASSERT_EQ(page.rows, paper.height);
        size_t differing = 0, dots = 0;
        for (size_t p = 0; p < expected.size(); ++p)
            for (size_t k = 0; k < expected[p].size(); ++k) {
                differing += __builtin_popcount(unsigned(expected[p][k] ^ page.planes[p][k]));
                dots += __builtin_popcount(expected[p][k]);
            }
        EXPECT_EQ(differing, 0u) << "of " << dots << " dots";
        if (!c.white) {
            EXPECT_GT(dots, 0u);
        }
    }
    lib.close(&record);
    lib.Unload();
}

const Case kCases[] = {
    {"SixInks", 6, false, false, false, 0, 0, false, false},
    {"FourInks", 4, false, false, false, 0, 0, false, false},
    {"Mono", 4, true, false, false, 0, 0, false, false},
    {"SixInksDiffusion", 6, false, false, false, 0, 0, true, false},
    {"SixInksBanded", 6, false, false, false, 0, 0, false, true},
    {"Turned90", 6, false, true, false, 90, 0, false, false},
    {"Turned180", 4, false, false, true, 180, 0, false, false},
    {"Turned270", 6, false, true, true, 270, 0, false, false},
    {"Turned90Banded", 6, false, true, false, 90, 0, false, true},
    {"Turned180Banded", 6, false, false, true, 180, 0, true, true},
    {"Zoom50", 6, false, false, false, 0, 50, false, false},
    {"Zoom150Banded", 4, false, false, false, 0, 150, false, true},
    {"Zoom70Turned90Banded", 6, false, true, false, 90, 70, false, true},
    {"WhiteAfterInkDiffusion", 6, false, false, false, 0, 0, true, false, true},
    {"WhiteAfterInkDiffusionBanded", 4, false, false, false, 0, 0, true, true, true},
    {"WhiteAfterInkDither", 6, false, false, false, 0, 0, false, false, true},
    {"WhiteAfterInkMonoDiffusion", 4, true, false, false, 0, 0, true, false, true},
    {"WhiteAfterInkZoom50DiffusionBanded", 6, false, false, false, 0, 50, true, true, true},
    {"WhiteAfterInkTurned180Diffusion", 6, false, false, true, 180, 0, true, false, true},
    // Black-and-white text beside colour under every setting that changes what black and
    // white become.
    {.name = "TextSixInks", .inks = 6, .diffusion = true, .text = true},
    {.name = "TextFourInks", .inks = 4, .diffusion = true, .text = true},
    {.name = "TextMono", .inks = 4, .mono = true, .diffusion = true, .text = true},
    {.name = "TextMonoCyan", .inks = 6, .mono = true, .diffusion = true, .text = true, .monoColor = 1},
    {.name = "TextMonoYellowNegative", .inks = 4, .mono = true, .diffusion = true, .text = true, .effectOn = 2, .effect = 6, .monoColor = 3},
    {.name = "TextMedia258", .inks = 6, .diffusion = true, .text = true, .media = 258},
    {.name = "TextMedia259FourInks", .inks = 4, .diffusion = true, .text = true, .media = 259},
    {.name = "TextMedia260", .inks = 6, .diffusion = true, .text = true, .media = 260},
    {.name = "TextMedia261", .inks = 6, .diffusion = true, .text = true, .media = 261},
    {.name = "TextPhotoMatching", .inks = 6, .diffusion = true, .text = true, .matching = 1},
    {.name = "TextPhotoMatchingFourInksCamera", .inks = 4, .diffusion = true, .text = true, .matching = 1, .input = 4},
    {.name = "TextNoMatching", .inks = 6, .diffusion = true, .text = true, .matching = 3},
    {.name = "TextGamma10", .inks = 6, .diffusion = true, .text = true, .gamma = 10},
    {.name = "TextGamma22FourInks", .inks = 4, .diffusion = true, .text = true, .gamma = 22},
    {.name = "TextEffect2", .inks = 6, .diffusion = true, .text = true, .effectOn = 2, .effect = 2},
    {.name = "TextEffect3", .inks = 6, .diffusion = true, .text = true, .effectOn = 2, .effect = 3},
    {.name = "TextEffect4FourInks", .inks = 4, .diffusion = true, .text = true, .effectOn = 2, .effect = 4},
    {.name = "TextEffect5", .inks = 6, .diffusion = true, .text = true, .effectOn = 2, .effect = 5},
    {.name = "TextEffect6", .inks = 6, .diffusion = true, .text = true, .effectOn = 2, .effect = 6},
    {.name = "TextEffect1PhotoMatching", .inks = 6, .diffusion = true, .text = true, .matching = 1, .effectOn = 2},
    {.name = "TextLessBlack", .inks = 6, .diffusion = true, .text = true, .adjust = {0, 0, 0, -20}},
    {.name = "TextMoreBlackFourInks", .inks = 4, .diffusion = true, .text = true, .adjust = {0, 0, 0, 30}},
    {.name = "TextMoreCyan", .inks = 6, .diffusion = true, .text = true, .adjust = {40, 0, -10, 0}},
    {.name = "TextLessOfAll", .inks = 6, .diffusion = true, .text = true, .adjustAll = -15},
    {.name = "TextDither", .inks = 6, .diffusion = false, .text = true},
    {.name = "TextBanded", .inks = 6, .diffusion = true, .banded = true, .text = true},
    {.name = "TextTurned90", .inks = 6, .landscape = true, .rotation = 90, .diffusion = true, .text = true},
    {.name = "TextTurned180FourInks", .inks = 4, .turn180 = true, .rotation = 180, .diffusion = true, .text = true},
    {.name = "TextTurned270Banded", .inks = 6, .landscape = true, .turn180 = true, .rotation = 270, .diffusion = true, .banded = true, .text = true},
    {.name = "TextTurned90MonoBanded", .inks = 4, .mono = true, .landscape = true, .rotation = 90, .diffusion = true, .banded = true, .text = true},
    {.name = "TextZoom50", .inks = 6, .zoom = 50, .diffusion = true, .text = true},
    {.name = "TextZoom150Banded", .inks = 4, .zoom = 150, .diffusion = true, .banded = true, .text = true},
    {.name = "TextZoom200", .inks = 6, .zoom = 200, .diffusion = true, .text = true},
};

// Two documents of text beside colour printed at once on two printers, in six inks and in
// mono: each job is the one it is when printed by itself, whatever the other converts
// between its own bands.
using RasterPrintTogether = RasterPrint;

TEST_F(RasterPrintTogether, TwoJobsAtOnceAreEachTheJobPrintedAlone)
{
    const std::u16string other = u"HXT Raster 2";
    ASSERT_TRUE(hxt::test::AddPrinter(other, u"hxtdrv", u"FILE:"));
    HANDLE second = nullptr;
    ASSERT_TRUE(OpenPrinterW(other.c_str(), &second, nullptr));
    const Case jobs[2] = {{.name = "colour", .inks = 6, .diffusion = true, .text = true},
                          {.name = "mono", .inks = 4, .mono = true, .diffusion = true, .text = true}};
    const HANDLE printers[2] = {printer_, second};
    const std::u16string names[2] = {kPrinter, other};
    std::vector<uint8_t> alone[2];
    std::vector<gh::Page> pages;
    for (int i = 0; i < 2; ++i) alone[i] = PrintOn(printers[i], names[i], Devmode(jobs[i]), false, jobs[i], &pages);
    std::vector<uint8_t> together[2];
    std::vector<gh::Page> drawn[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            together[i] = PrintOn(printers[i], names[i], Devmode(jobs[i]), false, jobs[i], &drawn[i]);
        });
    for (std::thread& t : threads) t.join();
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());
    EXPECT_TRUE(together[0] == alone[0]);
    EXPECT_TRUE(together[1] == alone[1]);
    ClosePrinter(second);
}

INSTANTIATE_TEST_SUITE_P(Sample, RasterPrint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
