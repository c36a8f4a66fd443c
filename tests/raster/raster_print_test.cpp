// The sample document printed in raster mode: four inks, six inks and mono, turned by 0, 90,
// 180 and 270 degrees and zoomed by the driver; and pages mostly white, whose white slots the
// driver may send without converting them. Every band must decode, the band numbers and
// empty bands must follow the page's slots, and the planes must equal the page drawn by the
// engine alone, turned and zoomed for the paper and converted by the colour library directly.
#include <gtest/gtest.h>

#include <string>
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
    ap.halftoneMode = c.diffusion ? 257 : 3, ap.mediaType = 257, ap.matching = 2, ap.inputSource = 1, ap.gamma = 18;
    ap.colorMode = c.mono ? 1 : 2, ap.imageEffectOn = 1, ap.imageEffect = 1, ap.monoColor = 4, ap.inkSet = c.inks;
    ap.headShadingAdjust = 1;
    ap.adjust1 = ap.adjust2 = ap.adjust3 = ap.adjust4 = 0, ap.adjustOffset = 0;
    return dm;
}

// The record the driver builds from that device mode.
tagCMMInfo Record(const Case& c)
{
    tagCMMInfo r{};
    r.dwColors = c.inks == 4 ? 0 : 1;
    r.wMatching = 1, r.wInput = 0, r.wGamma = 2, r.wHalftone = c.diffusion ? 1 : 0, r.wTableSet = 0;
    r.wMono = c.mono ? 1 : 0, r.wMonoTRC = 3;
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
    gh::Device* Enable(const DRIVERDEVMODE& dm, bool banded)
    {
        for (long n = banded ? 1 : 0; n <= 8; ++n) {
            gh::Device* d = gh::EnableDevice(driver_, printer_, kPrinter, &dm, sizeof dm);
            if (!d) return nullptr;
            hxt::test::FailNthAllocation(n);
            const bool ok = gh::EnableSurface(d);
            hxt::test::FailNthAllocation(0);
            if (ok && hxt::test::IsBandingSurface(d->surface) == banded) return d;
            gh::DisableDevice(d);
        }
        return nullptr;
    }

    // Prints the pages and returns the job.
    std::vector<uint8_t> Print(const DRIVERDEVMODE& dm, bool banded, bool white, std::vector<gh::Page>* pages)
    {
        gh::Device* d = Enable(dm, banded);
        EXPECT_NE(d, nullptr);
        if (!d) return {};
        *pages = white ? WhiteAfterInk(LONG(d->caps.ulHorzRes), LONG(d->caps.ulVertRes))
                       : SampleDocument(d->caps.ulHorzRes, d->caps.ulVertRes);
        EXPECT_TRUE(gh::StartDocument(d, printer_, u"raster"));
        for (const gh::Page& p : *pages) EXPECT_TRUE(gh::PrintPage(d, p));
        EXPECT_TRUE(gh::EndDocument(d, printer_));
        gh::DisableDevice(d);
        const auto jobs = hxt::test::PrintedJobs(kPrinter);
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
    const std::vector<uint8_t> bytes = Print(Devmode(c), c.banded, c.white, &pages);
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
};

INSTANTIATE_TEST_SUITE_P(Sample, RasterPrint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
