// Whole jobs printed through the driver image: documents driven by gdihost, framed in PJL,
// written by the layout engine to the spooler, checked byte for byte and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/devmode.h"
#include "common/printerdata.h"
#include "driver_fixture.h"
#include "jobreader.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/spool.h"

namespace gh = hxt::gdihost;
namespace jr = hxt::jobreader;

namespace {

// The job opens and closes with this marker, so its 9 bytes start and end every expected job text.
const std::string kUel = "\x1B%-12345X";

// The card of the built-in paper table: 2362 x 3496 dots, printable 2268 x 3426 at (47, 35).
constexpr SHORT kCard = 43;
// kTop is the printable top margin: each band's start line in the job is kTop plus its offset on
// the page, so the first band starts at 35.
constexpr LONG kPageW = 2268, kPageH = 3426, kTop = 35;
// Vector bands span the page width: 0x1FFFFF81 / (2272 x 516) lines.
constexpr LONG kBandLines = 457;

// The device mode all expected jobs below are written for: card paper, two copies, colour, cutter
// with interval 5 and a palette preset; binary picks the HXL encoding and leaves the PJL header as
// it is.
DRIVERDEVMODE JobDevmode(bool binary)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    // Setting the dmFields bits marks these public members as filled in, as DEVMODE requires; the
    // monochrome test clears DM_COLOR to see the colour lines go.
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COPIES | DM_COLOR | DM_ORIENTATION;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmCopies = 2;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    dm.main.cutterUse = 2;
    dm.main.cutInterval = 5;
    dm.palette.binaryHxl = binary ? 1 : 0;
    AUTOPALETTEITEM& ap = dm.palette.palette;
    ap.mediaType = 258, ap.matching = 2, ap.inputSource = 1, ap.monoColor = 3;
    ap.printSpeedOn = 2, ap.printSpeed = 3;
    return dm;
}

// The PJL header the driver must write for JobDevmode, in exactly this order, each line as @PJL
// SET name=value ended by CR LF.
std::string JobHeader()
{
    std::string h = kUel;
    for (const char* line :
         {"TIMEOUT=0", "POWERSAVE=0", "COPIES=2", "PAPER=UNIVERSAL", "PAPERWIDTH=2362", "PAPERHEIGHT=3496",
          "PAGEWIDTH=2268", "PAGEHEIGHT=3426", "LEFTMARGIN=47", "TOPMARGIN=35", "SHEETMARGIN=0", "PAPERDIRECTION=SEF",
          "RESOLUTION=600", "MEDIATYPE=GLOSSY", "SHEETTYPE=NORMAL", "PRINTSPEED=3", "HEADSHADING=ON",
          "CUTTERMODE=CUTTER", "CUTINTERVAL=5", "SCREEN=GRAPHICS", "TRANSLATELINE=CG", "ICM=OFF", "RENDERMODE=COLOR",
          "MONOCOLOR=YELLOW"})
        h += std::string("@PJL SET ") + line + "\r\n";
    return h;
}

// Big-endian 16-bit operand for the binary bands: Be16(600) gives the bytes 0x02 0x58.
std::string Be16(LONG v) { return {char(BYTE(v >> 8)), char(BYTE(v))}; }

// The bands of an empty vector page of rotation 0, in either encoding.
std::string Bands(bool binary)
{
    std::string s;
    // Bands are numbered from 1 and cut the 3426-line page into 457-line pieces: seven full ones
    // with tops 0 to 2742 and an eighth of 227 lines at 3199, hence 8 per page.
    LONG band = 1;
    for (LONG top = 0; top < kPageH; top += kBandLines, ++band) {
        const LONG height = std::min(kBandLines, kPageH - top);
        // Both encodings carry band number, start line kTop + top and height; the binary form
        // holds the number in one byte, enough for the 8 bands of a page.
        if (binary)
            s += std::string("\x07") + char(band) + Be16(kTop + top) + Be16(height) + "\x24" + "\x08";
        else
            s += "startband(" + std::to_string(band) + " " + std::to_string(kTop + top) + " " + std::to_string(height) +
                 ")\r\nresetclip()\r\nendband()\r\n";
    }
    return s;
}

std::string ThreePageJob(bool binary)
{
    // Each page enters HXL afresh after PJL, and in binary each entry opens a new bhxl section.
    const std::string enter = std::string("@PJL ENTER LANGUAGE=HXL\r\n") + (binary ? "bhxl([" : "");
    const std::string startpage = binary ? "\x05" : "startpage()\r\n";
    const std::string unit = binary ? std::string("\x02") + Be16(600) : "sethxlunit(600)\r\n";
    const std::string endpage = binary ? "\x06" : "endpage()\r\n";
    std::string job = JobHeader();
    job += enter + startpage + unit + Bands(binary) + endpage;  // page 1: every segment
    for (int page = 2; page <= 3; ++page) job += enter + startpage + Bands(binary) + endpage;  // unit unchanged
    // Only after the third page come the binary closing bytes and endofjob(), then the trailing
    // UEL.
    job += binary ? std::string("\x03])endofjob()") : "endofjob()";
    return job + kUel;
}

// A page without drawing: the job then holds the framing and the bands alone.
gh::Page EmptyPage() { return gh::Page{{kPageW, kPageH}, {}}; }

// Every page is EmptyPage, so the jobs these tests read hold framing and bands only.
class Jobs : public hxt::test::DriverTest {
protected:
    // Prints empty pages of one device mode and returns the spooler's job.
    hxt::test::SpoolJob Print(const DRIVERDEVMODE& dm, int pages, BOOL* ended = nullptr)
    {
        // r.pages is checked here, so any test gets a failure when a page was refused.
        Printed r = DriverTest::Print(dm, size_t(pages), [](const gh::Device&, size_t) { return EmptyPage(); });
        EXPECT_TRUE(r.pages);
        // ended is optional; the test without pages reads it to see the document end successfully.
        if (ended) *ended = r.ended;
        return r.job;
    }
};

std::string Text(const hxt::test::SpoolJob& j) { return std::string(j.bytes.begin(), j.bytes.end()); }

// Each encoding is checked against ThreePageJob byte for byte, then through the reader: 3 pages,
// 24 bands at 8 a page, one endofjob and three HXL entries between two UEL markers.
TEST_F(Jobs, ThreePagesInBothEncodingsByteForByte)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        hxt::test::SpoolJob job = Print(JobDevmode(binary), 3);
        EXPECT_TRUE(job.finished);
        EXPECT_FALSE(job.aborted);
        EXPECT_EQ(Text(job), ThreePageJob(binary));

        jr::Job read = jr::ReadJob(job.bytes);
        ASSERT_TRUE(read.ok) << read.error << " at " << read.errorOffset;
        EXPECT_EQ(read.Find("startpage").size(), 3u);
        EXPECT_EQ(read.Find("endpage").size(), 3u);
        EXPECT_EQ(read.Find("startband").size(), 3u * 8);
        EXPECT_EQ(read.Find("endofjob").size(), 1u);
        ASSERT_FALSE(read.commands.empty());
        EXPECT_EQ(read.commands.front().kind, jr::Kind::Uel);
        EXPECT_EQ(read.commands.back().kind, jr::Kind::Uel);
        int enters = 0;
        for (const auto& c : read.commands)
            if (c.kind == jr::Kind::Pjl && c.name == "@PJL ENTER LANGUAGE=HXL") ++enters;
        EXPECT_EQ(enters, 3);
    }
}

// Without DM_COLOR the header leaves out ICM and RENDERMODE; a zero matching and an input source
// of 9 must still give a job, whose header here has SCREEN=PHOTO right before TRANSLATELINE and
// ENTER.
TEST_F(Jobs, MonochromeWithoutColourFieldsAndOutOfRangeCodes)
{
    DRIVERDEVMODE dm = JobDevmode(false);
    dm.dmPublic.dmFields &= ~DWORD(DM_COLOR);
    dm.palette.palette.matching = 0;     // the fallback device mode's zeroed preset
    dm.palette.palette.inputSource = 9;
    const std::string text = Text(Print(dm, 1));
    EXPECT_EQ(text.find("ICM="), std::string::npos);
    EXPECT_EQ(text.find("RENDERMODE="), std::string::npos);
    EXPECT_NE(text.find("@PJL SET SCREEN=PHOTO\r\n@PJL SET TRANSLATELINE=CG\r\n@PJL ENTER"), std::string::npos);
}

// With a 20004-dot custom label and 50 percent printer zoom over two pages, every startband is
// expected in its long form and a single scale(50 50) in the job.
TEST_F(Jobs, PrinterScaleAddsTheScaleSegmentAndLongOperands)
{
    DRIVERDEVMODE dm = JobDevmode(true);
    dm.dmPublic.dmPaperSize = 260;  // row 3 stands for slot 3: a long label
    CUSTOMPAPER& slot = dm.main.customPaper[3];
    slot.sheetType = 1, slot.unit = 1, slot.width = 400, slot.length = 3334;  // 20004 dots long
    dm.palette.zoomMethod = 2, dm.palette.zoomOn = 2, dm.palette.zoomPercent = 50;
    hxt::test::SpoolJob job = Print(dm, 2);
    jr::Job read = jr::ReadJob(job.bytes);
    ASSERT_TRUE(read.ok) << read.error;
    auto scales = read.Find("scale");
    ASSERT_EQ(scales.size(), 1u);  // kind 3: the second page's equal scale is not repeated
    EXPECT_EQ(scales[0]->operands, (std::vector<int64_t>{50, 50}));
    auto bands = read.Find("startband");
    ASSERT_FALSE(bands.empty());
    for (auto* b : bands) EXPECT_TRUE(b->longForm);
    // The paper height is the slot's length in dots, not the card's 3496.
    EXPECT_NE(Text(job).find("@PJL SET PAPERHEIGHT=20004\r\n"), std::string::npos);
}

// Each case gives the sign of the step between successive band origins per axis: landscape moves x
// by -1 for every band, a 180 turn moves y by -1.
TEST_F(Jobs, BandWalkFollowsTheRotation)
{
    // Bands go to the sheet top to bottom; on the page they run down (0), from right to left
    // (landscape, 90) or up (turned by 180).
    struct Case {
        SHORT orientation;
        WORD rotate180;
        LONG dx, dy;  // direction of the walk on the page
    } cases[] = {{1, 1, 0, 1}, {2, 1, -1, 0}, {1, 2, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.rotate180);
        DRIVERDEVMODE dm = JobDevmode(false);
        dm.dmPublic.dmOrientation = c.orientation;
        dm.main.rotate180 = c.rotate180;
        std::u16string name;
        HANDLE printer = NewPrinter(&name);
        gh::Device* d = Enable(printer, dm);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(gh::StartDocument(d, printer, u"rotated"));
        std::vector<POINTL> origins;
        ASSERT_TRUE(gh::PrintPage(d, EmptyPage(), &origins));
        ASSERT_TRUE(gh::EndDocument(d, printer));
        gh::DisableDevice(d);
        ASSERT_EQ(origins.size(), 8u);
        for (size_t i = 1; i < origins.size(); ++i) {
            // (a > b) - (a < b) is the sign of the step: 1 if it grows, -1 if it shrinks, 0 if
            // unchanged.
            EXPECT_EQ((origins[i].x > origins[i - 1].x) - (origins[i].x < origins[i - 1].x), c.dx) << i;
            EXPECT_EQ((origins[i].y > origins[i - 1].y) - (origins[i].y < origins[i - 1].y), c.dy) << i;
        }

        jr::Job read = jr::ReadJob(hxt::test::PrintedJobs(name).back().bytes);
        ASSERT_TRUE(read.ok) << read.error;
        auto bands = read.Find("startband");
        ASSERT_EQ(bands.size(), 8u);
        // Whatever the rotation, the job numbers the bands 1 to 8 and each starts where the
        // previous ended, from kTop; their heights must add up to 3426.
        int64_t covered = 0;
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i]->operands[0], int64_t(i + 1));
            EXPECT_EQ(bands[i]->operands[1], kTop + covered);
            covered += bands[i]->operands[2];
        }
        EXPECT_EQ(covered, kPageH);
    }
}

// With no page printed the driver writes no byte at all, not even the PJL header, yet ending the
// document still succeeds.
TEST_F(Jobs, DocumentWithoutPagesWritesNothing)
{
    BOOL ended = FALSE;
    hxt::test::SpoolJob job = Print(JobDevmode(false), 0, &ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(job.bytes.empty());
}

TEST_F(Jobs, AbortedJobIsDeletedAndReported)
{
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    gh::Device* d = Enable(printer, JobDevmode(false));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::StartDocument(d, printer, u"aborted"));
    ASSERT_TRUE(gh::PrintPage(d, EmptyPage()));
    // After the abort the next page and the end of the document fail, and the spooler keeps one
    // job flagged aborted.
    gh::AbortDocument(d);
    EXPECT_FALSE(gh::PrintPage(d, EmptyPage()));
    EXPECT_FALSE(gh::EndDocument(d, printer));
    gh::DisableDevice(d);
    auto jobs = hxt::test::PrintedJobs(name);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].aborted);
    const std::string text = Text(jobs[0]);
    EXPECT_EQ(text.find("endofjob"), std::string::npos);
    // rfind giving 0 means the only UEL is the opening one at offset 0: neither endofjob nor the
    // closing UEL was written.
    EXPECT_EQ(text.rfind(kUel), 0u);  // only the job header's
}

TEST_F(Jobs, ResetBetweenPagesContinuesTheJob)
{
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    const DRIVERDEVMODE dm = JobDevmode(false);
    gh::Device* d = Enable(printer, dm);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::StartDocument(d, printer, u"reset"));
    ASSERT_TRUE(gh::PrintPage(d, EmptyPage()));
    for (int page = 2; page <= 3; ++page) {
        // ResetDocument returns the device to use from then on; d is replaced so the later pages
        // and EndDocument go to it.
        gh::Device* next = gh::ResetDocument(d, printer, u"HXT", &dm, sizeof dm, u"reset");
        ASSERT_NE(next, nullptr);
        d = next;
        ASSERT_TRUE(gh::PrintPage(d, EmptyPage()));
    }
    EXPECT_TRUE(gh::EndDocument(d, printer));
    gh::DisableDevice(d);
    auto jobs = hxt::test::PrintedJobs(name);
    ASSERT_EQ(jobs.size(), 1u);
    // The resets must not restart the job: the output is byte for byte that of one uninterrupted
    // three-page document, with one header and the unit written once.
    EXPECT_EQ(Text(jobs[0]), ThreePageJob(false));
}

TEST_F(Jobs, TwoDocumentsOnTwoThreads)
{
    std::u16string left, right;
    HANDLE a = NewPrinter(&left), b = NewPrinter(&right);
    const DRIVERDEVMODE text = JobDevmode(false), binary = JobDevmode(true);
    // Each thread drives its own printer and device; ok chains the steps, so a failing step skips
    // the ones after it.
    auto run = [&](HANDLE printer, const DRIVERDEVMODE* dm, bool* ok) {
        gh::Device* d = gh::EnableDevice(driver_, printer, u"HXT", dm, sizeof *dm);
        *ok = d && gh::EnableSurface(d) && gh::StartDocument(d, printer, u"thread");
        for (int i = 0; *ok && i < 3; ++i) *ok = gh::PrintPage(d, EmptyPage());
        *ok = *ok && gh::EndDocument(d, printer);
        gh::DisableDevice(d);
    };
    bool okA = false, okB = false;
    std::thread ta(run, a, &text, &okA), tb(run, b, &binary, &okB);
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    // Each printer's job must equal its single-threaded expectation, so neither job picks up the
    // other's encoding or bytes.
    EXPECT_EQ(Text(hxt::test::PrintedJobs(left).back()), ThreePageJob(false));
    EXPECT_EQ(Text(hxt::test::PrintedJobs(right).back()), ThreePageJob(true));
}

}  // namespace

namespace {

TEST_F(Jobs, JobThatCannotBeOpenedOrClosedReportsFailure)
{
    // No printer handle: the layout engine refuses the job.
    gh::Device* d = gh::EnableDevice(driver_, nullptr, u"HXT", nullptr, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::EnableSurface(d));
    // The driver's entry points are called directly on the surface; for a device enabled without a
    // printer handle each must return false.
    auto startDoc = reinterpret_cast<PFN_DrvStartDoc>(gh::DriverFunction(driver_, INDEX_DrvStartDoc));
    auto startPage = reinterpret_cast<PFN_DrvStartPage>(gh::DriverFunction(driver_, INDEX_DrvStartPage));
    auto endDoc = reinterpret_cast<PFN_DrvEndDoc>(gh::DriverFunction(driver_, INDEX_DrvEndDoc));
    std::u16string doc = u"refused";
    SURFOBJ* so = gh::DeviceSurface(d);
    EXPECT_FALSE(startDoc(so, doc.data(), 1));
    EXPECT_FALSE(startPage(so));
    EXPECT_FALSE(endDoc(so, 0));
    gh::DisableDevice(d);

    // The spooler stops taking bytes: the pages and the document fail, the job is discarded.
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    d = Enable(printer, JobDevmode(false));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::StartDocument(d, printer, u"full"));
    // Once the spooler takes at most 100 bytes, the page fails; the limit is set back to -1 before
    // the device is disabled and the jobs are listed.
    hxt::test::LimitSpoolBytes(100);
    EXPECT_FALSE(gh::PrintPage(d, EmptyPage()));
    EXPECT_FALSE(gh::EndDocument(d, printer));
    hxt::test::LimitSpoolBytes(-1);
    gh::DisableDevice(d);
    auto jobs = hxt::test::PrintedJobs(name);
    ASSERT_EQ(jobs.size(), 1u);
    // The partial job stays in the spooler, marked aborted and no longer than the limit.
    EXPECT_TRUE(jobs[0].aborted);
    EXPECT_LE(jobs[0].bytes.size(), 100u);
}

}  // namespace

namespace {

// overlayMode 5 with overlayLogic 2 writes OVERLAY=0 and OVERLAYMODE=AND right before the first
// HXL entry; page 2 keeps the same form, so the lines are not repeated and no DELFORM appears.
TEST_F(Jobs, FormHeldByThePrinterFramesTheFirstPage)
{
    DRIVERDEVMODE dm = JobDevmode(false);
    dm.main.overlayMode = 5;
    dm.main.overlayLogic = 2;
    const std::string text = Text(Print(dm, 2));
    const std::string overlay = "@PJL SET OVERLAY=0\r\n@PJL SET OVERLAYMODE=AND\r\n@PJL ENTER LANGUAGE=HXL\r\n";
    const size_t first = text.find(overlay);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("@PJL SET OVERLAY=", first + overlay.size()), std::string::npos);  // unchanged: not repeated
    EXPECT_EQ(text.find("DELFORM"), std::string::npos);
    // The last 19 bytes are endofjob() (10) and the UEL (9): the form framing adds nothing after
    // the last page.
    EXPECT_EQ(text.substr(text.size() - kUel.size() - 10), "endofjob()" + kUel);
}

}  // namespace

namespace {

// Printer data as the printer interface writes it, read by the driver through the engine.
TEST_F(Jobs, PaperTableFromChunkedPrinterData)
{
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    // Five zeroed rows with ids 600 to 604; row 3 then becomes the card, id 43, with dot sizes
    // unlike the built-in card's.
    std::vector<PAPERITEM> rows(5);
    std::memset(rows.data(), 0, rows.size() * sizeof(PAPERITEM));
    for (int i = 0; i < 5; ++i) rows[i].id = SHORT(600 + i);
    PAPERITEM& card = rows[3];
    card.id = kCard, card.sheetType = 4, card.unit = 2;
    card.width = 900, card.length = 1400, card.widthDots = 2126, card.lengthDots = 3307;
    card.printableWidth = 860, card.printableLength = 1360, card.printableWidthDots = 2031;
    card.printableLengthDots = 3213, card.leftDots = 47, card.topDots = 47;
    const std::vector<BYTE> bytes = PaperItemsToBytes(rows);  // 1104 bytes: two chunks
    // The table goes through the chunked writer over GetPrinterDataW and SetPrinterDataW; the
    // value name is widened one char at a time.
    ASSERT_TRUE(WriteDataPair(
        TwoCallPrinterDataGetter([&](LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
            return GetPrinterDataW(printer, name, type, data, size, needed);
        }),
        [&](std::string_view name, DWORD type, const BYTE* data, DWORD size) {
            const std::u16string wide(name.begin(), name.end());
            return SetPrinterDataW(printer, wide.c_str(), type, data, size) == ERROR_SUCCESS;
        },
        PDI_PAPERDATA, bytes.data(), DWORD(bytes.size())));

    gh::Device* d = Enable(printer, JobDevmode(false));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(gh::StartDocument(d, printer, u"papers"));
    ASSERT_TRUE(gh::PrintPage(d, EmptyPage()));
    ASSERT_TRUE(gh::EndDocument(d, printer));
    gh::DisableDevice(d);
    const std::string text = Text(hxt::test::PrintedJobs(name).back());
    // The job's paper lines come from the written row: 2126 x 3307 dots and top margin 47 where
    // the built-in card gives 2362 x 3496 and 35.
    for (const char* line : {"@PJL SET PAPERWIDTH=2126\r\n", "@PJL SET PAPERHEIGHT=3307\r\n",
                             "@PJL SET PAGEWIDTH=2031\r\n", "@PJL SET TOPMARGIN=47\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace

namespace {

// Raster pages: framed like vector pages; their bands go to the band output, which adds
// the page's data bands.
TEST_F(Jobs, RasterPagesAreFramedWithoutVectorBands)
{
    // With rasterMode 2 the page framing stays, three startpage and endpage, but no vector
    // startband appears.
    DRIVERDEVMODE dm = JobDevmode(false);
    dm.palette.rasterMode = 2;
    hxt::test::SpoolJob job = Print(dm, 3);
    ASSERT_TRUE(job.finished);
    jr::Job read = jr::ReadJob(job.bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.Find("startpage").size(), 3u);
    EXPECT_EQ(read.Find("endpage").size(), 3u);
    EXPECT_TRUE(read.Find("startband").empty());
    // rfind from position 0 only matches at the start, so this checks that the raster job begins
    // with the same PJL header as the vector jobs.
    EXPECT_EQ(Text(job).rfind(JobHeader(), 0), 0u);
}

}  // namespace
