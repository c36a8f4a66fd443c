// A one-page job printed while the n-th allocation fails, for every n the job makes: each
// call returns success or failure, a job reported whole is the job printed without a
// failure, and nothing is left once the device is disabled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/devmode.h"
#include "driver_fixture.h"
#include "eng_control.h"
#include "jobreader.h"
#include "memory_control.h"
#include "spool_control.h"
#include "win/gdihost.h"

namespace gh = hxt::gdihost;
namespace ht = hxt::test;
namespace jr = hxt::jobreader;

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
    // succeeded, the document ended once started, the device always disabled.
    Steps PrintOnce(HANDLE printer, const DRIVERDEVMODE& dm)
    {
        Steps r;
        gh::Device* d = gh::EnableDevice(driver_, printer, u"HXT", &dm, sizeof dm);
        r.device = d != nullptr;
        if (!d) return r;
        r.surface = gh::EnableSurface(d) != FALSE;
        r.started = r.surface && gh::StartDocument(d, printer, u"memory");
        if (r.started) {
            r.page = gh::PrintPage(d, DrawnPage()) != FALSE;
            if (!r.page) gh::AbortDocument(d);  // as an application does when a page fails
            r.ended = gh::EndDocument(d, printer) != FALSE;
        }
        gh::DisableDevice(d);
        return r;
    }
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

}  // namespace
