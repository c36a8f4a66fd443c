// Band output on a device record with a stand-in colour library that inks cyan, magenta
// and yellow where red, green and blue are dark (black where all three are): the slot
// rules, the payload bytes, strips within the halftoner's width, zoom, turning and masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "band_decode.h"
#include "jobreader.h"
#include "render/page/banddata.h"
#include "render/raster/raster.h"
#include "spooler_fixture.h"

namespace jr = hxt::jobreader;

namespace {

struct FakeLibrary {
    LONG calls = 0, widest = 0;
    std::vector<WORD> shadeOffsets;
    bool whiteInks = false;  // white pixels ink the first plane too
    bool blackAlone = false;  // black pixels ink the black plane only
} g_lib;

size_t WorkLine(LONG w) { return (size_t(w) * 2 + 3) & ~size_t(3); }

LONG PlaneCount(const tagCMMInfo* ci) { return ci->wMono == 1 ? 1 : ci->dwColors ? 6 : 4; }

bool Inked(const BYTE* px, LONG plane, bool mono)
{
    const bool dark[3] = {px[0] < 128, px[1] < 128, px[2] < 128};
    if (mono) return dark[0] || dark[1] || dark[2];
    if (g_lib.blackAlone && dark[0] && dark[1] && dark[2]) return plane == 3;
    if (plane < 3) return dark[plane];
    return plane == 3 && dark[0] && dark[1] && dark[2];
}

LONG FakeExecution(BYTE* rgb, WORD* work, tagCMMInfo* ci)
{
    ++g_lib.calls;
    g_lib.widest = std::max<LONG>(g_lib.widest, ci->wWidth);
    g_lib.shadeOffsets.push_back(ci->wShadeOffset[0]);
    const LONG w = ci->wWidth, planes = PlaneCount(ci);
    const size_t in = RasterRowBytes(w), line = WorkLine(w) / 2;
    for (LONG y = 0; y < ci->wLines; ++y)
        for (LONG p = 0; p < planes; ++p)
            for (LONG x = 0; x < w; ++x)
                work[(size_t(y) * planes + p) * line + x] =
                    Inked(rgb + size_t(y) * in + size_t(x) * 3, p, ci->wMono == 1) || (g_lib.whiteInks && p == 0) ? 4095 : 0;
    return 1;
}

LONG FakeHalftone(WORD* work, BYTE* out, tagCMMInfo* ci)
{
    const LONG w = ci->wWidth, planes = PlaneCount(ci), lines = ci->wLines;
    const size_t line = WorkLine(w) / 2, bits = PlaneLineBytes(w);
    std::memset(out, 0, bits * size_t(lines) * size_t(planes));
    for (LONG p = 0; p < planes; ++p)
        for (LONG y = 0; y < lines; ++y)
            for (LONG x = 0; x < w; ++x)
                if (work[(size_t(y) * planes + p) * line + x])
                    out[(size_t(p) * lines + y) * bits + size_t(x) / 8] |= BYTE(0x80 >> (x & 7));
    return 1;
}

class BandOutput : public hxt::test::PdevTest {
protected:
    // An unbanded page of w x h pixels without margins, slots of `slot` rows.
    void Page(LONG w, LONG h, LONG slot, DWORD colors = 1, WORD mono = 0, WORD halftone = 1)
    {
        g_lib = {};
        PDEV* p = pdev();
        p->rasterMode = 1;
        p->hxl.binary = TRUE;
        p->pageFormat = PAPERFORMAT{};
        p->pageFormat.sizeXDots = p->pageFormat.printXDots = w;
        p->pageFormat.sizeYDots = p->pageFormat.printYDots = h;
        p->sheetFormat = p->pageFormat;
        p->printWidth = w, p->printHeight = h, p->printOffsetY = 0, p->originY = 0;
        p->bandSize = {w, slot};
        p->bandCount = 1;
        p->cmmInfo.dwColors = colors, p->cmmInfo.wMono = mono, p->cmmInfo.wHalftone = halftone;
        p->vayo3Execution = FakeExecution;
        p->vayo3Halftone = FakeHalftone;
        p->cmmInfo.pErrLine = nullptr;
        p->whitePieces = 0;
        p->plainPieces = 0;
        const size_t page = RasterRowBytes(std::max(w, h)) * size_t(std::max(w, h));
        surface_.assign(page, 0xFF);
        conv_.assign(page, 0);
        work_.assign(12 * size_t(std::max(w, h)) * size_t(slot + 3), 0);
        zoom_.assign(RasterRowBytes(std::max(w, h)) * size_t(slot), 0xFF);
        p->surfaceBits = surface_.data();
        p->convBuffer = conv_.data();
        p->colorWork = work_.data();
        p->zoomBuffer = zoom_.data();
    }
    void Fill(LONG x0, LONG y0, LONG x1, LONG y1, BYTE r, BYTE g, BYTE b)
    {
        const LONG w = pdev()->pageFormat.printXDots;
        for (LONG y = y0; y < y1; ++y)
            for (LONG x = x0; x < x1; ++x) {
                BYTE* px = surface_.data() + size_t(y) * RasterRowBytes(w) + size_t(x) * 3;
                px[0] = r, px[1] = g, px[2] = b;
            }
    }
    BOOL Send()
    {
        const PAPERFORMAT& pf = pdev()->pageFormat;
        const RECTL page{0, 0, pf.printXDots, pf.printYDots};
        return Spool_SendBandData(pdev(), &page, LONG(RasterRowBytes(pf.printXDots)), surface_.data(), &page, FALSE);
    }
    jr::Job Job()
    {
        jr::Job job = jr::ReadHxl(Bytes(), true);
        EXPECT_TRUE(job.ok) << job.error;
        return job;
    }
    std::vector<jr::DataBand> Bands()
    {
        jr::Job job = Job();
        job.commands.insert(job.commands.begin(), jr::Command{jr::Kind::Hxl, "startpage"});
        std::vector<jr::InkPage> pages;
        std::string error;
        EXPECT_TRUE(jr::DecodePages(job, &pages, &error)) << error;
        return pages.empty() ? std::vector<jr::DataBand>{} : pages[0].bands;
    }
    std::vector<const jr::Command*> Payloads() { job_ = Job(); return job_.Find("writedata"); }
    // The printer scales the page by `percent`: placement in the page's own units, and the
    // work buffer as the surface sizes it.
    void PrinterScale(LONG percent)
    {
        PDEV* p = pdev();
        p->devmode.palette.zoomMethod = 2;
        p->zoomPercent = percent;
        p->printWidth = p->pageFormat.printXDots * 100 / percent;
        p->printHeight = p->pageFormat.printYDots * 100 / percent;
        work_.assign(RasterWorkBytes(p, p->bandSize.cx, p->bandSize.cy), 0);
        p->colorWork = work_.data();
    }

    // The record's error lines: zero, but for one entry when an error is carried in.
    void ErrorLines(bool carried)
    {
        errors_.assign(6 * size_t(kVayo3ErrLineLen), 0);
        errors_[10] = carried ? 4096 : 0;
        pdev()->cmmInfo.pErrLine = errors_.data();
    }
    // Sends the page: the bytes it adds to the job.
    std::vector<uint8_t> Sent()
    {
        const size_t before = Bytes().size();
        EXPECT_TRUE(Send());
        const std::vector<uint8_t> all = Bytes();
        return {all.begin() + ptrdiff_t(before), all.end()};
    }

    std::vector<BYTE> surface_, conv_, work_, zoom_;
    std::vector<LONG> errors_;
    jr::Job job_;
};

TEST_F(BandOutput, BlankPageSendsAnEmptyBandPerSlot)
{
    Page(64, 35, 10);
    ASSERT_TRUE(Send());
    const jr::Job job = Job();
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"startdataband", "endband"});
    EXPECT_EQ(job.HxlNames(), expected);
    const auto bands = job.Find("startdataband");
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ(bands[i]->operands, (std::vector<int64_t>{int64_t(i + 1), int64_t(10 * i), i == 3 ? 5 : 10}));
}

TEST_F(BandOutput, DataInSlotFourFollowsThreeEmptyBands)
{
    Page(64, 50, 10);
    Fill(0, 32, 8, 34, 0, 0, 0);
    ASSERT_TRUE(Send());
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bands[i].number, int64_t(i + 1));
        EXPECT_EQ(bands[i].y, int64_t(10 * i));
        EXPECT_EQ(bands[i].empty, i != 3);
    }
    EXPECT_EQ(bands[3].planes[3][2 * 8], 0xFF);  // black on row 32 of the page
}

TEST_F(BandOutput, MonochromeHeaderIsEightBytes)
{
    Page(32, 4, 4, 1, 1);
    Fill(0, 0, 32, 4, 0, 0, 0);
    ASSERT_TRUE(Send());
    const auto data = Payloads();
    ASSERT_EQ(data.size(), 1u);
    const std::vector<uint8_t>& p = data[0]->payload;
    ASSERT_GE(p.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
    // 16 bytes of 0xFF: FF FF... as one replicate run, padded to 4.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 4, p.end()), (std::vector<uint8_t>{0, 0, 0, 4, 0xF1, 0xFF, 0x80, 0x80}));
}

TEST_F(BandOutput, SixInksWithOnlyYellowFillTheThirdSlotAlone)
{
    Page(32, 4, 4);
    Fill(0, 0, 32, 4, 255, 255, 0);
    ASSERT_TRUE(Send());
    const auto data = Payloads();
    ASSERT_EQ(data.size(), 1u);
    const std::vector<uint8_t>& p = data[0]->payload;
    ASSERT_EQ(p.size(), 28u + 4);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4), (std::vector<uint8_t>{6, 1, 0, 0}));
    for (int slot = 0; slot < 6; ++slot) {
        const std::vector<uint8_t> length(p.begin() + 4 + 4 * slot, p.begin() + 8 + 4 * slot);
        const std::vector<uint8_t> expected = slot == 2 ? std::vector<uint8_t>{0, 0, 0, 4} : std::vector<uint8_t>{0x80, 0, 0, 0};
        EXPECT_EQ(length, expected) << slot;
    }
}

TEST_F(BandOutput, PayloadPlanesGoMagentaCyanYellowBlackLightMagentaLightCyan)
{
    Page(32, 2, 2, 0);
    Fill(0, 0, 8, 2, 0, 255, 255);   // cyan: first byte of the line
    Fill(8, 0, 24, 2, 255, 0, 255);  // magenta: second and third bytes
    ASSERT_TRUE(Send());
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].planes[0], (std::vector<uint8_t>{0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
    EXPECT_EQ(bands[0].planes[1], (std::vector<uint8_t>{0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0}));
    EXPECT_EQ(bands[0].lengths[2], 0x80000000u);  // yellow
}

TEST_F(BandOutput, WideDitherBandsAreConvertedInStripsTheHalftonerTakes)
{
    Page(5000, 3, 3, 1, 0, 0);
    pdev()->cmmInfo.wShadeOffset[0] = 7;
    Fill(2430, 0, 2440, 3, 0, 255, 255);
    Fill(4990, 1, 5000, 2, 0, 0, 0);
    ASSERT_TRUE(Send());
    EXPECT_LE(g_lib.widest, 2432);
    EXPECT_EQ(g_lib.shadeOffsets, (std::vector<WORD>{7, 7 + 2432, 7 + 4864}));
    EXPECT_EQ(pdev()->cmmInfo.wShadeOffset[0], 7);
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 1u);
    const size_t line = PlaneLineBytes(5000);
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 5000; ++x) {
            const bool dot = (bands[0].planes[0][size_t(y) * line + size_t(x) / 8] >> (7 - (x & 7))) & 1;
            ASSERT_EQ(dot, (x >= 2430 && x < 2440) || (y == 1 && x >= 4990)) << x << "," << y;
        }
}

// A page of six slots, the second inked: after the first white slot came out as no ink, the
// white slots are not converted; the job is the one converting every slot gives. A library
// whose white is ink, or an error carried into white lines, has every slot converted.
TEST_F(BandOutput, WhiteSlotsAfterTheFirstGoUnconvertedWithTheSameBytes)
{
    const struct {
        const char* name;
        bool whiteInks, carried;
        LONG calls;
    } cases[] = {
        {"white is no ink", false, false, 2},
        {"white inks", true, false, 6},
        {"error carried", false, true, 6},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint8_t>> jobs;
        for (bool convertAll : {true, false}) {
            Page(64, 96, 16);
            g_lib.whiteInks = c.whiteInks;
            ErrorLines(c.carried);
            pdev()->plainPieces = -1;  // white pieces on their own
            if (convertAll) pdev()->whitePieces = -1;
            Fill(0, 20, 64, 24, 0, 0, 0);
            jobs.push_back(Sent());
            EXPECT_EQ(g_lib.calls, convertAll ? 6 : c.calls) << c.name;
        }
        EXPECT_EQ(jobs[0], jobs[1]) << c.name;
        const jr::Job job = jr::ReadHxl(jobs[1], true);
        ASSERT_TRUE(job.ok) << job.error;
        EXPECT_EQ(job.Find("startdataband").size(), 6u) << c.name;
        EXPECT_EQ(job.Find("writedata").size(), c.whiteInks ? 6u : 1u) << c.name;
    }
}

// A page of six slots: white, black text, other black text, white, black text with a grey
// pixel, white. At the first white slot the library is shown rows of black and white in its
// place; when it gives the black pixels in the black plane alone, the black-and-white slots
// are made without it, as the white slots are; the job is the one converting every slot
// gives. A library that inks more for black, or an error carried in, has every such slot
// converted; the slot with grey is always converted.
TEST_F(BandOutput, BlackAndWhiteSlotsAfterTheFirstGoUnconvertedWithTheSameBytes)
{
    const struct {
        const char* name;
        bool blackAlone, carried, mono;
        LONG calls;
    } cases[] = {
        {"black is black ink alone", true, false, false, 2},
        {"black inks every plane", false, false, false, 5},
        {"error carried", true, true, false, 6},
        {"monochrome: black is its one plane", false, false, true, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint8_t>> jobs;
        for (bool convertAll : {true, false}) {
            Page(70, 144, 24, 1, c.mono ? 1 : 0);
            g_lib.blackAlone = c.blackAlone;
            ErrorLines(c.carried);
            if (convertAll) pdev()->whitePieces = pdev()->plainPieces = -1;
            Fill(3, 26, 40, 29, 0, 0, 0);
            Fill(60, 35, 69, 40, 0, 0, 0);
            Fill(5, 49, 6, 70, 0, 0, 0);
            Fill(17, 60, 66, 61, 0, 0, 0);
            Fill(0, 100, 70, 102, 0, 0, 0);
            Fill(69, 110, 70, 111, 0x80, 0x80, 0x80);
            jobs.push_back(Sent());
            EXPECT_EQ(g_lib.calls, convertAll ? 6 : c.calls) << c.name;
        }
        EXPECT_EQ(jobs[0], jobs[1]) << c.name;
        const jr::Job job = jr::ReadHxl(jobs[1], true);
        ASSERT_TRUE(job.ok) << job.error;
        EXPECT_EQ(job.Find("writedata").size(), 3u) << c.name;
    }
}

TEST_F(BandOutput, HalfZoomSendsTheLowerSlotsEmpty)
{
    Page(64, 40, 10);
    pdev()->zoomNum = 1, pdev()->zoomDen = 2;
    Fill(0, 0, 64, 40, 0, 0, 0);
    ASSERT_TRUE(Send());
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bands[i].number, int64_t(i + 1));
        EXPECT_EQ(bands[i].empty, i >= 2);
    }
    // The page's left half is black, its right half white.
    EXPECT_EQ(bands[0].planes[3][0], 0xFF);
    EXPECT_EQ(bands[0].planes[3][3], 0xFF);
    EXPECT_EQ(bands[0].planes[3][4], 0x00);
}

// The printer halves a page of 32 x 2 pixels: the page is 64 x 4 in its own units, and its
// data bands carry rows of 64 pixels, the right half blank.
TEST_F(BandOutput, PrinterHalvedPageSendsRowsOfTheScaledWidth)
{
    Page(32, 2, 2, 1, 1);
    PrinterScale(50);
    Fill(0, 0, 32, 2, 0, 0, 0);
    ASSERT_TRUE(Send());
    const jr::Job job = Job();
    const auto bands = job.Find("startdataband");
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0]->operands, (std::vector<int64_t>{1, 0, 2}));
    EXPECT_EQ(bands[1]->operands, (std::vector<int64_t>{2, 2, 2}));
    const auto data = job.Find("writedata");
    ASSERT_EQ(data.size(), 1u);
    // Two lines of FF FF FF FF 00 00 00 00: four runs of four.
    EXPECT_EQ(data[0]->payload,
              (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 8, 0xFD, 0xFF, 0xFD, 0x00, 0xFD, 0xFF, 0xFD, 0x00}));
}

// 20 pixels halved: lines of 40 pixels in 8 bytes, the mask white beyond the surface's columns
// and nothing in the line's padding.
TEST_F(BandOutput, PrinterHalvedMaskIsWhiteBeyondTheSurface)
{
    Page(20, 1, 1, 0);
    PrinterScale(50);
    pdev()->formMode = kFormPrint;
    pdev()->devmode.main.overlayLogic = 4;
    Fill(0, 0, 8, 1, 0, 0, 0);
    ASSERT_TRUE(Send());
    const auto data = Payloads();
    ASSERT_EQ(data.size(), 2u);
    // 00 FF FF FF FF 00 00 00: a literal 00, four FF, three 00.
    EXPECT_EQ(data[0]->payload,
              (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 8, 0x00, 0x00, 0xFD, 0xFF, 0xFE, 0x00, 0x80, 0x80}));
    // Every ink plane FF 00 00 00 00 00 00 00: a literal FF and seven 00.
    std::vector<uint8_t> planes{4, 1, 0, 0};
    for (int i = 0; i < 4; ++i) planes.insert(planes.end(), {0, 0, 0, 4});
    for (int i = 0; i < 4; ++i) planes.insert(planes.end(), {0x00, 0xFF, 0xFA, 0x00});
    EXPECT_EQ(data[1]->payload, planes);
}

// A page whose format the driver scaled to 10 x 3 pixels on a sheet 32 pixels wide, placed 5
// pixels in: the rows are the sheet's width, blank left and right of the page's columns (in
// the one mono plane, bits 5 to 14 of each 4-byte line: 07 FE 00 00), and the slots below the
// page go out empty.
TEST_F(BandOutput, DriverScaledPageLiesInSheetWideRowsWithBlankColumnsAround)
{
    Page(10, 3, 3, 1, 1);
    PDEV* p = pdev();
    p->devmode.palette.zoomMethod = 1, p->devmode.palette.zoomOn = 2, p->devmode.palette.zoomPercent = 50;
    p->sheetFormat.sizeXDots = p->sheetFormat.printXDots = 32;
    p->sheetFormat.sizeYDots = p->sheetFormat.printYDots = 6;
    p->paperFormat.printDots = {32, 6, 6, 32};
    p->printWidth = 32, p->printHeight = 6, p->originX = 5, p->leftOffsetDots = 0;
    work_.assign(RasterWorkBytes(p, p->bandSize.cx, p->bandSize.cy), 0);
    p->colorWork = work_.data();
    conv_.assign(RasterRowBytes(32) * 6, 0);
    Fill(0, 0, 10, 3, 0, 0, 0);
    const RECTL page{0, 0, 10, 3}, sheet{0, 0, 32, 6};
    ASSERT_TRUE(Spool_SendBandData(p, &page, LONG(RasterRowBytes(10)), surface_.data(), &sheet, FALSE));
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].y, 0);
    EXPECT_EQ(bands[0].height, 3);
    ASSERT_FALSE(bands[0].empty);
    EXPECT_EQ(bands[0].lineBytes, 4u);
    ASSERT_EQ(bands[0].planes.size(), 1u);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {0x07, 0xFE, 0x00, 0x00});
    EXPECT_EQ(bands[0].planes[0], expected);
    EXPECT_EQ(bands[1].y, 3);
    EXPECT_TRUE(bands[1].empty);
}

TEST(RasterSizes, DataBandsSpanThePageThePrinterScalesDown)
{
    struct Case {
        WORD method;
        LONG percent, columns, width;
    };
    const Case cases[] = {{2, 50, 32, 64},  {2, 75, 2268, 3024}, {2, 30, 10, 34}, {2, 100, 32, 32},
                          {2, 200, 32, 32}, {3, 50, 32, 32},     {1, 50, 32, 32}};
    for (const Case& c : cases) {
        PDEV pdev{};
        pdev.devmode.palette.zoomMethod = c.method;
        pdev.zoomPercent = c.percent;
        EXPECT_EQ(DataBandWidth(&pdev, c.columns), c.width) << c.method << " " << c.percent;
    }
    // 32 columns in slots of 2 at 5 %: 640 pixels, planes of 80 x 2 bytes, 164 compressed;
    // seven of each outgrow the twelve bytes a pixel of 32 x 5.
    PDEV pdev{};
    pdev.devmode.palette.zoomMethod = 2;
    pdev.zoomPercent = 5;
    EXPECT_EQ(RasterWorkBytes(&pdev, 32, 2), 7u * (160 + 164));
    pdev.zoomPercent = 50;
    EXPECT_EQ(RasterWorkBytes(&pdev, 32, 2), 12u * 32 * 5);
}

TEST_F(BandOutput, APageNeedingMoreBandNumbersThanAByteFails)
{
    Page(32, 256 * 2, 2);
    EXPECT_FALSE(Send());
    EXPECT_TRUE(pdev()->flags & PDEVF_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(Bytes().empty());
}

TEST_F(BandOutput, MaskBlockGoesAheadOfTheColourPlanes)
{
    Page(32, 1, 1, 0);
    pdev()->formMode = kFormPrint;
    pdev()->devmode.main.overlayLogic = 4;
    Fill(0, 0, 16, 1, 0, 0, 0);
    ASSERT_TRUE(Send());
    const auto data = Payloads();
    ASSERT_EQ(data.size(), 2u);
    // White on the right half: 00 00 FF FF as a literal run of four, padded.
    EXPECT_EQ(data[0]->payload, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 8, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x80}));
    EXPECT_EQ(data[1]->payload[0], 4);
}

TEST_F(BandOutput, FailedRecordSendsNothing)
{
    Page(32, 4, 4);
    Fill(0, 0, 8, 4, 0, 0, 0);
    pdev()->flags |= PDEVF_FAILED;
    EXPECT_FALSE(Send());
    EXPECT_EQ(g_lib.calls, 0) << "no band converted";
    EXPECT_EQ(Bytes(), std::vector<BYTE>{}) << "not one byte written";
}

// Pixel (x, y) of a 4 x 3 band holds x + 10 y.
std::vector<BYTE> Labelled()
{
    std::vector<BYTE> b(RasterRowBytes(4) * 3, 0);
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 4; ++x) b[size_t(y) * RasterRowBytes(4) + size_t(x) * 3] = BYTE(x + 10 * y);
    return b;
}

TEST_F(BandOutput, TurningFollowsTheAngle)
{
    Page(4, 3, 3);
    const std::vector<BYTE> band = Labelled();
    const RECTL bandRect{0, 0, 4, 3};
    auto at = [&](const std::vector<BYTE>& out, LONG w, LONG x, LONG y) { return out[size_t(y) * RasterRowBytes(w) + size_t(x) * 3]; };
    for (LONG angle : {90, 180, 270}) {
        pdev()->rotation = angle;
        const bool side = angle != 180;
        const LONG ow = side ? 3 : 4, oh = side ? 4 : 3;
        const RECTL outRect{0, 0, ow, oh};
        std::vector<BYTE> out(RasterRowBytes(ow) * size_t(oh), 0);
        ASSERT_EQ(ConvertOutputBandData(pdev(), out.data(), &outRect, band.data(), &bandRect, LONG(RasterRowBytes(4))), 1);
        for (LONG r = 0; r < oh; ++r)
            for (LONG c = 0; c < ow; ++c) {
                // 90: row r is column 3 - r top down; 180: row 2 - r right to left; 270: column r bottom up.
                const LONG x = angle == 90 ? 3 - r : angle == 180 ? 3 - c : r;
                const LONG y = angle == 90 ? c : angle == 180 ? 2 - r : 2 - c;
                EXPECT_EQ(at(out, ow, c, r), BYTE(x + 10 * y)) << angle << " " << c << "," << r;
            }
    }
    pdev()->rotation = 0;
    EXPECT_EQ(ConvertOutputBandData(pdev(), conv_.data(), &bandRect, band.data(), &bandRect, 16), 0);
}

TEST_F(BandOutput, TurnedOutputIsWhiteWhereTheBandDoesNotReach)
{
    Page(4, 3, 3);
    pdev()->rotation = 90;
    const std::vector<BYTE> band = Labelled();
    const RECTL bandRect{0, 0, 4, 3}, outRect{0, 0, 5, 4};
    std::vector<BYTE> out(RasterRowBytes(5) * 4, 0);
    ConvertOutputBandData(pdev(), out.data(), &outRect, band.data(), &bandRect, LONG(RasterRowBytes(4)));
    for (LONG r = 0; r < 4; ++r)
        for (LONG k = 0; k < 6; ++k) EXPECT_EQ(out[size_t(r) * RasterRowBytes(5) + 9 + size_t(k)], 0xFF);
}

// Rows of black and white give their black pixels as plane bits, the first pixel in the top
// bit, lines padded to 4 bytes with zeros; any other pixel, in a group of sixteen or in a
// line's last few, refuses the rows.
TEST(BlackPlane, BitsOfTheBlackPixelsAndRefusalOfAnyOtherColour)
{
    for (LONG w : {1, 15, 16, 17, 37, 70}) {
        const LONG lines = 3;
        const size_t stride = RasterRowBytes(w), line = PlaneLineBytes(w);
        std::vector<BYTE> rgb(stride * lines, 0xFF), expected(line * lines, 0), out(line * lines, 0xAA);
        for (LONG y = 0; y < lines; ++y)
            for (LONG x = 0; x < w; ++x)
                if ((x * 7 + y * 3) % 5 < 2) {
                    std::memset(&rgb[size_t(y) * stride + size_t(x) * 3], 0, 3);
                    expected[size_t(y) * line + size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
                }
        ASSERT_TRUE(BlackPlaneOf(rgb.data(), LONG(stride), w, lines, out.data())) << w;
        EXPECT_EQ(out, expected) << w;
        const BYTE others[][3] = {{0, 0, 1}, {0xFF, 0xFF, 0xFE}, {0, 0xFF, 0}, {0x80, 0x80, 0x80}};
        for (LONG at : {LONG(0), w / 2, w - 1})
            for (const auto& o : others) {
                std::vector<BYTE> bad = rgb;
                std::memcpy(&bad[stride + size_t(at) * 3], o, 3);
                EXPECT_FALSE(BlackPlaneOf(bad.data(), LONG(stride), w, lines, out.data())) << w << " " << at;
            }
    }
}

TEST(ZoomBand, StepsWithTheErrorTerm)
{
    struct Row { LONG srcW, dstW; std::vector<BYTE> picks; };
    const Row rows[] = {{3, 5, {0, 0, 1, 1, 2}}, {5, 3, {0, 1, 3}}, {4, 4, {0, 1, 2, 2}}, {2, 1, {0}}, {1, 3, {0, 0, 0}}};
    for (const Row& r : rows) {
        std::vector<BYTE> src(RasterRowBytes(r.srcW), 0);
        for (LONG x = 0; x < r.srcW; ++x) src[size_t(x) * 3] = BYTE(x);
        std::vector<BYTE> dst(RasterRowBytes(r.dstW + 2), 0);
        const RECTL scaled{0, 0, r.dstW, 1};
        ZoomBand(nullptr, dst.data(), 0, 0, r.dstW + 2, 1, 0, src.data(), r.srcW, 1, 0, &scaled);
        for (LONG x = 0; x < r.dstW; ++x) EXPECT_EQ(dst[size_t(x) * 3], r.picks[size_t(x)]) << r.srcW << "->" << r.dstW;
        EXPECT_EQ(dst[size_t(r.dstW) * 3], 0xFF);  // beyond the scaled block: white
    }
}

TEST(ZoomBand, ClippedPieceContinuesTheSteps)
{
    std::vector<BYTE> src(RasterRowBytes(1) * 5, 0);
    for (LONG y = 0; y < 5; ++y) src[size_t(y) * RasterRowBytes(1)] = BYTE(y);
    const RECTL scaled{0, 0, 1, 3};
    std::vector<BYTE> dst(RasterRowBytes(1) * 2, 0);
    ZoomBand(nullptr, dst.data(), 0, 1, 1, 2, LONG(RasterRowBytes(1)), src.data(), 1, 5, LONG(RasterRowBytes(1)), &scaled);
    EXPECT_EQ(dst[0], 1);  // destination rows 1 and 2 of 0, 1, 3
    EXPECT_EQ(dst[RasterRowBytes(1)], 3);
}

TEST(Preview, BoxOfTheInkedPixelsBottomUpBlueFirst)
{
    std::vector<BYTE> band(RasterRowBytes(4) * 3, 0xFF);
    BYTE* px = band.data() + RasterRowBytes(4) * 1 + 2 * 3;
    px[0] = 1, px[1] = 2, px[2] = 3;
    px = band.data() + RasterRowBytes(4) * 2 + 1 * 3;
    px[0] = 4, px[1] = 5, px[2] = 6;
    std::vector<BYTE> out(band.size(), 0);
    RECTL box{};
    ASSERT_TRUE(MakePreviewBitmap(nullptr, out.data(), &box, band.data(), 4, 3, LONG(RasterRowBytes(4))));
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 1);
    EXPECT_EQ(box.right, 3);
    EXPECT_EQ(box.bottom, 3);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 8), (std::vector<BYTE>{6, 5, 4, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 8, out.begin() + 14), (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 3, 2, 1}));
    std::vector<BYTE> white(band.size(), 0xFF);
    EXPECT_FALSE(MakePreviewBitmap(nullptr, out.data(), &box, white.data(), 4, 3, LONG(RasterRowBytes(4))));
}

}  // namespace
