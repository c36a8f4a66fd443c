// Jobs printed while the n-th allocation fails, for every n the job makes (or a spread of
// them when it makes many): each call returns success or failure, a job reported whole
// prints the same pages as the job printed without a failure, a failed one is not kept,
// and nothing is left once the device is disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "common/devmode.h"
#include "driver_fixture.h"
#include "eng_control.h"
#include "files.h"
#include "jobreader.h"
#include "memory_control.h"
#include "page_view.h"
#include "spool_control.h"
#include "win/gdihost.h"
#include "win/sandbox.h"

namespace gh = hxt::gdihost;
namespace ht = hxt::test;
namespace jr = hxt::jobreader;
namespace pv = hxt::pageview;

namespace {

constexpr SHORT kCard = 43;

struct Live {
    size_t blocks, surfaces, palettes, images, devices;
    bool operator==(const Live&) const = default;
};

Live Now() { return {ht::LiveBlocks(), ht::LiveSurfaces(), ht::LivePalettes(), ht::LoadedImages(), ht::LiveEngineDevices()}; }

std::ostream& operator<<(std::ostream& o, const Live& l)
{
    return o << "{blocks " << l.blocks << ", surfaces " << l.surfaces << ", palettes " << l.palettes << ", images "
             << l.images << ", devices " << l.devices << "}";
}

// The card's page with a fill, a stroke and a small bitmap.
gh::Page DrawnPage()
{
    gh::Page p{{2268, 3426}, {}};
    p.ops.push_back(gh::FillRectOp({100, 100, 600, 400}, gh::SolidBrush(0x0000FF)));
    p.ops.push_back(gh::StrokePathOp(gh::PagePath().MoveTo(0, 0).LineTo(2000, 3000), gh::Pen(4, 0)));
    auto bitmap = std::make_shared<gh::PageBitmap>(gh::MakeBitmap(BMF_24BPP, 16, 8, {}));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 16; ++x) gh::SetPixel(*bitmap, x, y, ULONG(x * 16 | y << 12));
    p.ops.push_back(gh::BitmapOp(bitmap, {800, 800, 832, 816}));
    return p;
}

DRIVERDEVMODE Devmode(bool binary, WORD overlayMode)
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"HXT");
    dm.dmPublic.dmFields |= DM_PAPERSIZE | DM_COLOR;
    dm.dmPublic.dmPaperSize = kCard;
    dm.dmPublic.dmColor = DMCOLOR_COLOR;
    dm.palette.binaryHxl = binary ? 1 : 0;
    dm.main.overlayMode = overlayMode;
    if (overlayMode) std::strncpy(dm.main.overlayFormName, "MEMORY.olf", sizeof dm.main.overlayFormName - 1);
    return dm;
}

// The job's framing as the job reader finds it: counts of its pages and job ends.
std::vector<size_t> Frame(const ht::SpoolJob& job)
{
    const jr::Job read = jr::ReadJob(job.bytes);
    EXPECT_TRUE(read.ok) << read.error;
    return {read.Find("startpage").size(), read.Find("endpage").size(), read.Find("endofjob").size()};
}

// What one document on the printer reported, step by step.
struct Steps {
    bool device = false, surface = false, started = false, page = false, ended = false;
    bool Whole() const { return ended && page; }
};

class MemoryJobs : public ht::DriverTest {
protected:
    void TearDown() override
    {
        ht::FailNthAllocation(0);
        DriverTest::TearDown();
    }
    // The document as an application prints it: each step only after the one before it
    // succeeded, the document ended once started (and aborted when a page fails), the
    // device always disabled.
    Steps PrintPages(HANDLE printer, const DRIVERDEVMODE& dm, const std::vector<gh::Page>& pages)
    {
        Steps r;
        gh::Device* d = gh::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm);
        r.device = d != nullptr;
        if (!d) return r;
        r.surface = gh::EnableSurface(d) != FALSE;
        r.started = r.surface && gh::StartDocument(d, printer, u"memory");
        if (r.started) {
            r.page = true;
            for (const gh::Page& page : pages) {
                if (!(r.page = gh::PrintPage(d, page) != FALSE)) {
                    gh::AbortDocument(d);
                    break;
                }
            }
            r.ended = gh::EndDocument(d, printer) != FALSE;
        }
        gh::DisableDevice(d);
        return r;
    }
    Steps PrintOnce(HANDLE printer, const DRIVERDEVMODE& dm) { return PrintPages(printer, dm, {DrawnPage()}); }
};

TEST_F(MemoryJobs, EveryFailedAllocationIsReportedAndReleased)
{
    struct Case {
        const char* what;
        DRIVERDEVMODE dm;
    } cases[] = {{"text", Devmode(false, 1)}, {"binary", Devmode(true, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string name;
        HANDLE printer = NewPrinter(&name);
        // The first job makes what the driver keeps for the process (layout engine, paper table).
        ASSERT_TRUE(PrintOnce(printer, c.dm).Whole());
        const ht::SpoolJob reference = ht::PrintedJobs(name).back();
        ASSERT_TRUE(reference.finished);
        const Live baseline = Now();
        long n = 1, failed = 0;
        for (;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            const size_t jobsBefore = ht::PrintedJobs(name).size();
            ht::ResetAllocationCount();
            ht::FailNthAllocation(n);
            const Steps r = PrintOnce(printer, c.dm);
            ht::FailNthAllocation(0);
            const bool fired = ht::AllocationCount() >= n;
            ASSERT_EQ(Now(), baseline);
            const auto jobs = ht::PrintedJobs(name);
            if (r.Whole()) {
                ASSERT_GT(jobs.size(), jobsBefore);
                EXPECT_TRUE(jobs.back().finished);
                EXPECT_EQ(Frame(jobs.back()), Frame(reference)) << "a job reported whole has every page";
            } else {
                ++failed;
                if (jobs.size() > jobsBefore) {
                    EXPECT_TRUE(jobs.back().aborted) << "a failed job is not kept";
                }
            }
            if (!fired) break;
            ASSERT_LT(n, 100000);
        }
        EXPECT_GT(failed, 10) << "the job allocates, and some failures end it";
        EXPECT_TRUE(PrintOnce(printer, c.dm).Whole()) << "the driver prints again after " << n << " runs";
    }
}

// The pages of a job as the printer prints them; empty (and a failure) when it cannot.
std::vector<pv::PagePicture> Pictures(const ht::SpoolJob& job)
{
    std::vector<pv::PagePicture> pages;
    std::string error;
    EXPECT_TRUE(pv::DrawJob(jr::ReadJob(job.bytes), {}, &pages, &error)) << error;
    return pages;
}

bool SamePictures(const std::vector<pv::PagePicture>& a, const std::vector<pv::PagePicture>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].rgb != b[i].rgb)
            return false;
    return true;
}

// A page with text the driver downloads as glyphs, beside a fill.
gh::Page TextPage()
{
    gh::Page p{{2268, 3426}, {}};
    p.ops.push_back(gh::FillRectOp({100, 100, 600, 400}, gh::SolidBrush(0x00FF00)));
    p.ops.push_back(gh::TextOp({200, 800}, u"Glyphs 42", "DejaVu Sans", 60, 0x000000));
    p.ops.push_back(gh::TextOp({200, 1200}, u"again", "DejaVu Sans", 40, 0xFF0000));
    return p;
}

struct Document {
    const char* what;
    DRIVERDEVMODE dm;
    std::vector<gh::Page> pages;
    const char* mustHave;  // a command the good job carries
};

class MemorySweep : public MemoryJobs {
protected:
    Steps PrintDocument(HANDLE printer, const Document& doc) { return PrintPages(printer, doc.dm, doc.pages); }

    // The first `every` allocations of the document (its set-up), then about `runs` of the
    // rest, spread over all it makes.
    void Sweep(const Document& doc, long every = 60, long runs = 120)
    {
        SCOPED_TRACE(doc.what);
        std::u16string name;
        HANDLE printer = NewPrinter(&name);
        ASSERT_TRUE(PrintDocument(printer, doc).Whole());
        ht::ResetAllocationCount();
        ASSERT_TRUE(PrintDocument(printer, doc).Whole());
        const long total = ht::AllocationCount();
        const ht::SpoolJob reference = ht::PrintedJobs(name).back();
        ASSERT_TRUE(reference.finished);
        const jr::Job read = jr::ReadJob(reference.bytes);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_FALSE(read.Find(doc.mustHave).empty()) << doc.mustHave;
        const std::vector<pv::PagePicture> pictures = Pictures(reference);
        ASSERT_GE(pictures.size(), doc.pages.size());  // a stored form travels as a page of its own
        const Live baseline = Now();
        const long step = std::max<long>(1, total / runs);
        long failed = 0, whole = 0;
        // Jobs other than the reference already seen to print its pages: drawing a job's
        // pages costs most of a try, and many tries make the same job.
        std::set<std::vector<uint8_t>> alike;
        // Every allocation near the start, where the set-up allocates, then a spread.
        for (long n = 1; n <= total + 1; n += n < every ? 1 : step) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << total << " fails");
            ht::ClearPrintedJobs();  // the spooler keeps jobs: each try reads its own only
            const size_t jobsBefore = 0;
            ht::ResetAllocationCount();
            ht::FailNthAllocation(n);
            const Steps r = PrintDocument(printer, doc);
            ht::FailNthAllocation(0);
            ASSERT_EQ(Now(), baseline);
            const auto jobs = ht::PrintedJobs(name);
            if (r.Whole()) {
                ++whole;
                ASSERT_GT(jobs.size(), jobsBefore);
                const ht::SpoolJob& job = jobs.back();
                EXPECT_TRUE(job.finished);
                if (job.bytes != reference.bytes && !alike.count(job.bytes)) {
                    const bool same = SamePictures(Pictures(job), pictures);
                    EXPECT_TRUE(same) << "a job reported whole prints the same pages";
                    if (same) alike.insert(job.bytes);
                }
            } else {
                ++failed;
                if (jobs.size() > jobsBefore) {
                    EXPECT_TRUE(jobs.back().aborted) << "a failed job is not kept";
                }
            }
        }
        EXPECT_GT(failed, 10) << "some failures end the job";
        EXPECT_GT(whole, 0) << "a failure past the job's last allocation prints it whole";
        EXPECT_TRUE(PrintDocument(printer, doc).Whole()) << "the driver prints again";
    }
};

DRIVERDEVMODE Raster(DRIVERDEVMODE dm)
{
    dm.palette.rasterMode = 2;
    return dm;
}

// Each raster try sets up the colour library and a whole page surface: fewer of them (the
// set-up's own failures are swept one by one by the driver image's tests).
TEST_F(MemorySweep, RasterPage)
{
    Sweep({"raster page", Raster(Devmode(true, 1)), {DrawnPage()}, "writedata"}, 20, 30);
}

TEST_F(MemorySweep, VectorPageWithDownloadedText)
{
    Sweep({"vector text", Devmode(false, 1), {TextPage()}, "setbitmapfont"});
}

TEST_F(MemorySweep, ThreePages)
{
    Sweep({"three pages", Devmode(true, 1), {DrawnPage(), TextPage(), DrawnPage()}, "endpage"});
}

// The form is recorded once; every failure while printing with it leaves it as it was.
TEST_F(MemorySweep, JobWithAForm)
{
    ASSERT_TRUE(hxt::sandbox::MakeParents(hxt::sandbox::MapPath("C:\\FORMS\\MEMORY.olf")));
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    ASSERT_TRUE(PrintDocument(printer, {"record", Devmode(false, 3), {TextPage()}, ""}).Whole());
    const std::string form = hxt::sandbox::MapPath("C:\\FORMS\\MEMORY.olf");
    const std::vector<uint8_t> stored = ht::ReadFile(form);
    ASSERT_FALSE(stored.empty());
    Sweep({"with a form", Devmode(false, 2), {DrawnPage()}, "endpage"});
    EXPECT_EQ(ht::ReadFile(form), stored);
}

}  // namespace
