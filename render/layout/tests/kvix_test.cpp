/*
 * Exercises the Kvix entry points on the SpoolerTest fixture. It covers refused handles and layout
 * versions, writes accepted only between page start and end, two jobs on one handle, −5 on
 * allocation failure without leaked blocks, large writes, plain-layout geometry, and
 * TrueConvertSize. A threaded case runs several documents at once and parses each one's HXL output
 * back to prove the bytes stayed apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jobreader.h"
#include "memory_control.h"
#include "render/hxl/hxl.h"
#include "render/layout/kvix.h"
#include "render/layout/layouter.h"
#include "spooler_fixture.h"

using namespace hxt::test;

namespace {

class Kvix : public SpoolerTest {
protected:
    // Each case starts from a plain layout on A4 paper.
    LAYOUT layout_ = PlainLayout();
    PAPERFORMAT2 paper_ = A4Paper();
};

TEST_F(Kvix, UnknownHandlesAndZeroAreRefused)
{
    // A handle that was never opened is refused by every call, and nullptr is refused by OpenJob
    // and StartSpoolPage.
    HANDLE none = reinterpret_cast<HANDLE>(0x1234);
    LONG side = 0;
    PAPERFORMAT page{}, sheet{};
    POINTL off{};
    EXPECT_EQ(Kvix_StartSpoolPage(none), -1);
    EXPECT_EQ(Kvix_WriteSpool(none, "x", 1), -1);
    EXPECT_EQ(Kvix_EndSpoolPage(none), -1);
    EXPECT_EQ(Kvix_SetJobHeader(none, "x", 1), -1);
    EXPECT_EQ(Kvix_GetPageSide(none, &side), -1);
    EXPECT_EQ(Kvix_GetOrientation(none, &page, &sheet), -1);
    EXPECT_EQ(Kvix_GetOffset(none, &page, &off), -1);
    EXPECT_EQ(Kvix_CloseJob(none), -1);
    EXPECT_EQ(Kvix_DeleteJob(none), -1);
    EXPECT_EQ(Kvix_OpenJob(nullptr, &layout_, &paper_), -1);
    EXPECT_EQ(Kvix_StartSpoolPage(nullptr), -1);
}

TEST_F(Kvix, NewerLayoutVersionOpensNothing)
{
    size_t jobs = Layouter()->JobCount();
    // A layout version above the accepted one opens no job, leaves the job count unchanged, and
    // makes ConvertSize refuse the same layout.
    layout_.layoutVersion = 0x102;
    EXPECT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), -1);
    EXPECT_EQ(Layouter()->JobCount(), jobs);
    EXPECT_EQ(Kvix_StartSpoolPage(printer()), -1);
    PAPERFORMAT page{}, out{};
    EXPECT_EQ(ConvertSize(&layout_, &page, &paper_, &out), -1);
}

TEST_F(Kvix, WritesOutsideAPageAreRefused)
{
    // Success returns the printer handle itself as LONG_PTR.
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    // Before StartSpoolPage and after EndSpoolPage, writes and page ends give −1, so only "ab"
    // reaches the printer.
    EXPECT_EQ(Kvix_WriteSpool(printer(), "x", 1), -1);
    EXPECT_EQ(Kvix_EndSpoolPage(printer()), -1);
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    EXPECT_EQ(Kvix_WriteSpool(printer(), "ab", 2), 2);
    EXPECT_EQ(Kvix_EndSpoolPage(printer()), 1);
    EXPECT_EQ(Kvix_WriteSpool(printer(), "x", 1), -1);
    EXPECT_EQ(Kvix_EndSpoolPage(printer()), -1);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
    EXPECT_EQ(PrintedText(), "ab");
}

TEST_F(Kvix, TwoJobsWithOneHandleReachTheFirst)
{
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    // A second OpenJob on the same handle succeeds, but calls reach the first job until it is
    // deleted; after both are deleted, DeleteJob gives −1.
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    // The second job has no page open: a write that reached it would be refused.
    EXPECT_EQ(Kvix_WriteSpool(printer(), "first", 5), 5);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
    EXPECT_EQ(Kvix_WriteSpool(printer(), "x", 1), -1);  // now the second job
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
    EXPECT_EQ(Kvix_DeleteJob(printer()), -1);
}

TEST_F(Kvix, NoMemoryGivesMinusFiveAndLeavesNothing)
{
    size_t before = LiveBlocks();
    {
        // Failing either of OpenJob's first two allocations gives −5 and leaves no blocks.
        ScopedAllocationFailure f(1);
        EXPECT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), -5);
    }
    {
        ScopedAllocationFailure f(2);  // the list node
        EXPECT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), -5);
    }
    EXPECT_EQ(LiveBlocks(), before);
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    {
        // StartSpoolPage, SetJobHeader and SetPageFooter each give −5 on a failed allocation, and
        // the job stays usable afterwards.
        ScopedAllocationFailure f(1);
        EXPECT_EQ(Kvix_StartSpoolPage(printer()), -5);
    }
    {
        ScopedAllocationFailure f(1);
        EXPECT_EQ(Kvix_SetJobHeader(printer(), "header", 6), -5);
    }
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    {
        ScopedAllocationFailure f(1);
        EXPECT_EQ(Kvix_SetPageFooter(printer(), "f", 1), -5);
    }
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
    EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(Kvix, LargeWritesArriveWhole)
{
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    // The byte pattern i % 251 makes a misplaced or repeated chunk show in the comparison.
    std::vector<BYTE> big(200000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = BYTE(i % 251);
    EXPECT_EQ(Kvix_WriteSpool(printer(), big.data(), big.size()), LONG_PTR(big.size()));
    EXPECT_EQ(Printed(), big);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
}

TEST_F(Kvix, PageGeometryForThePlainLayout)
{
    ASSERT_EQ(Kvix_OpenJob(printer(), &layout_, &paper_), LONG_PTR(printer()));
    // For this page on A4 the plain layout keeps the page's print dots and resolution on an
    // unrotated sheet, at offset 0,0, unturned and on the front.
    PAPERFORMAT page{2100, 2970, 4960, 7015, 2000, 2870, 4724, 6780, 118, 118, 600, 600, 0};
    PAPERFORMAT sheet{};
    POINTL off{-1, -1};
    LONG rotation = -1, side = -1;
    EXPECT_EQ(Kvix_GetOrientation(printer(), &page, &sheet), 1);
    EXPECT_EQ(sheet.printXDots, 4724);
    EXPECT_EQ(sheet.resX, 600);
    EXPECT_EQ(sheet.rotated, 0);
    EXPECT_EQ(Kvix_GetOffset(printer(), &page, &off), 1);
    EXPECT_EQ(off.x, 0);
    EXPECT_EQ(off.y, 0);
    EXPECT_EQ(Kvix_GetPageOrientation(printer(), &page, &rotation), 1);
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(Kvix_GetPageSide(printer(), &side), 1);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
}

TEST_F(Kvix, TrueConvertSizeKeepsThePageOrientation)
{
    // For a rotated page, TrueConvertSize keeps the page's rotated value and, where ConvertSize
    // turned the page, gives the print dots back in the page's own order.
    PAPERFORMAT page{2970, 2100, 7015, 4960, 2870, 2000, 6780, 4724, 118, 118, 600, 600, 1};
    PAPERFORMAT plain{}, kept{};
    ASSERT_EQ(ConvertSize(&layout_, &page, &paper_, &plain), 1);
    ASSERT_EQ(TrueConvertSize(&layout_, &page, &paper_, &kept), 1);
    EXPECT_EQ(kept.rotated, page.rotated);
    if (plain.rotated != page.rotated) {
        EXPECT_EQ(kept.printXDots, plain.printYDots);
        EXPECT_EQ(kept.printYDots, plain.printXDots);
    }
    EXPECT_EQ(kept.printXDots, 6780);
    EXPECT_EQ(kept.printYDots, 4724);
}

// Several documents, each on its own printer handle and device record, write at once.
TEST_F(Kvix, ConcurrentDocumentsKeepTheirBytesApart)
{
    // Six documents of three pages with 400 line pairs each; odd-numbered threads write binary
    // HXL.
    constexpr int kDocs = 6, kPages = 3, kLines = 400;
    std::vector<SpoolDoc> docs(kDocs);
    for (auto& d : docs)
        ASSERT_TRUE(d.Open(kPrinter));
    std::vector<std::thread> threads;
    std::vector<int> results(kDocs, 0);
    for (int t = 0; t < kDocs; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own PDEV and heap, with printer and job both set to its
            // document's handle.
            auto pdev = std::make_unique<PDEV>();
            pdev->heap = HEAPCREATE();
            pdev->devmode.main.overlayMode = 1;
            pdev->zoomNum = pdev->zoomDen = 1;
            pdev->hxl.binary = t % 2;
            pdev->printer = pdev->job = docs[size_t(t)].printer;
            LAYOUT l = PlainLayout();
            PAPERFORMAT2 p = A4Paper();
            bool ok = Kvix_OpenJob(pdev->job, &l, &p) == LONG_PTR(pdev->job);
            ok = ok && Kvix_SetJobHeader(pdev->job, "JH\r\n", 4) == 1;
            Spool_InitBuf(pdev.get());
            for (int page = 0; ok && page < kPages; ++page) {
                ok = Kvix_StartSpoolPage(pdev->job) == 1;
                for (int i = 0; ok && i < kLines; ++i)
                    ok = HXL_moveto(pdev.get(), t, page * kLines + i, nullptr) && HXL_lineto(pdev.get(), t, -i, nullptr);
                ok = ok && Spool_Flush(pdev.get()) && Kvix_SetPageFooter(pdev->job, "", 0) == 1 &&
                     Kvix_EndSpoolPage(pdev->job) == 1;
            }
            ok = ok && Kvix_CloseJob(pdev->job) == 1;
            HEAPDESTROY(pdev->heap);
            results[size_t(t)] = ok;
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kDocs; ++t) {
        ASSERT_TRUE(results[size_t(t)]) << t;
        std::vector<BYTE> bytes = docs[size_t(t)].Bytes();
        ASSERT_GE(bytes.size(), 4u);
        // Each stream must start with the job header and hold exactly two commands per line,
        // alternating moveto and lineto, all with operand t.
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "JH\r\n");
        auto job = hxt::jobreader::ReadHxl(bytes.data() + 4, bytes.size() - 4, t % 2);
        ASSERT_TRUE(job.ok) << job.error;
        ASSERT_EQ(job.commands.size(), size_t(2 * kPages * kLines));
        for (size_t i = 0; i < job.commands.size(); ++i) {
            const auto& c = job.commands[i];
            ASSERT_EQ(c.name, i % 2 ? "lineto" : "moveto");
            ASSERT_EQ(c.operands.at(0), t);
            int line = int(i / 2);
            ASSERT_EQ(c.operands.at(1), i % 2 ? -(line % kLines) : line);
        }
        docs[size_t(t)].Close();
    }
}

}  // namespace
