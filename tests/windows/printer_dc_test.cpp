// A printer device context: an application's drawing between StartDoc and EndDoc goes to the
// printer's driver through the DDI and becomes a job in the spooler.
#include <gtest/gtest.h>

#include <string>

#include "sandbox_fixture.h"
#include "spool_control.h"
#include "win/user.h"

namespace {

constexpr const char16_t* kPrinter = u"HXT DC Printer";

class PrinterDcTest : public hxt::test::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        hxt::test::ClearPrintedJobs();
        ASSERT_TRUE(hxt::test::AddPrinter(kPrinter, u"HXT Driver", u"FILE:"));
    }
    void TearDown() override
    {
        hxt::test::ClearPrintedJobs();
        SandboxTest::TearDown();
    }
};

TEST_F(PrinterDcTest, DrawingBetweenStartDocAndEndDocBecomesAJob)
{
    // A printer DC is opened by its name through the WINSPOOL driver; the printer must already be
    // added, which SetUp does after clearing old jobs so that PrintedJobs sees only this test's
    // output.
    HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << "last error " << GetLastError();
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
    DOCINFOW doc{sizeof doc, u"Essai", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    // Two pages, each with a red rectangle and a line of text. The brush is selected out again
    // before DeleteObject, so it is not deleted while still in the DC.
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(dc, red);
        EXPECT_TRUE(Rectangle(dc, 100, 100, 700, 400));
        SelectObject(dc, old);
        DeleteObject(red);
        // 9 is the length of "Étiquette" in UTF-16 units; É takes one unit.
        EXPECT_TRUE(TextOutW(dc, 120, 500, u"Étiquette", 9));
        ASSERT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));

    auto jobs = hxt::test::PrintedJobs(kPrinter);
    // Both pages belong to one document, so the spooler holds exactly one job.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].finished);
    ASSERT_GT(jobs[0].bytes.size(), 100u);
    // The nine bytes are ESC followed by "%-12345X", the PJL Universal Exit Language command.
    std::string start(jobs[0].bytes.begin(), jobs[0].bytes.begin() + 9);
    EXPECT_EQ(start, "\x1B%-12345X");
}

TEST_F(PrinterDcTest, CallsOutOfOrderAndUnknownPrintersFail)
{
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"No Such Printer", nullptr, nullptr), nullptr);
    HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    // With no StartDoc yet, page and document calls fail, and no job is left.
    EXPECT_EQ(StartPage(dc), SP_ERROR);  // no document
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);
    EXPECT_TRUE(hxt::test::PrintedJobs(kPrinter).empty());
}

}  // namespace
