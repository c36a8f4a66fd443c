/*
 * Drives whole jobs through the Kvix calls and compares what has reached the printer, read through
 * the fixture's PrintedText, before and after each job closes. Open sets the job header <JH> and
 * footer <JF>. Page sends one page as header segments, data and an optional footer. The cases
 * cover header segments left out when repeated or not asked for, copies, collation, whole-job
 * repetition, reverse order, and spooler writes that fail part-way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/layout/kvix.h"
#include "spooler_fixture.h"

using namespace hxt::test;

namespace {

class Spooling : public SpoolerTest {
protected:
    void Open(const LAYOUT& l)
    {
        PAPERFORMAT2 p = A4Paper();
        ASSERT_EQ(Kvix_OpenJob(printer(), &l, &p), LONG_PTR(printer()));
        ASSERT_EQ(Kvix_SetJobHeader(printer(), "<JH>", 4), 1);
        ASSERT_EQ(Kvix_SetJobFooter(printer(), "<JF>", 4), 1);
    }
    // One page: its header of the given segments, data and footer.
    void Page(const std::vector<HEADERSEGMENT>& header, const std::string& data, const char* footer)
    {
        ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
        ASSERT_EQ(Kvix_SetPageHeader(printer(), header.data(), LONG(header.size())), 1);
        if (!data.empty()) {
            // Empty data sends no write, so a page can be header and footer only.
            ASSERT_EQ(Kvix_WriteSpool(printer(), data.data(), data.size()), LONG_PTR(data.size()));
        }
        // A null footer leaves the page without one.
        if (footer) {
            ASSERT_EQ(Kvix_SetPageFooter(printer(), footer, std::strlen(footer)), 1);
        }
        ASSERT_EQ(Kvix_EndSpoolPage(printer()), 1);
    }
    static HEADERSEGMENT Seg(const char* text, LONG kind)
    {
        // A segment is its length, its bytes and its kind.
        return HEADERSEGMENT{DWORD(std::strlen(text)), reinterpret_cast<const BYTE*>(text), kind};
    }
    bool SpoolFilesGone() const
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(root()))
            if (e.path().filename().string().rfind("KV5", 0) == 0)
                return false;
        return true;
    }
    static size_t Count(const std::string& s, const std::string& what)
    {
        size_t n = 0;
        // Searching again from p + 1 counts overlapping matches too.
        for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
            ++n;
        return n;
    }
};

TEST_F(Spooling, PlainPagesGoOutInOrderWithReducedHeaders)
{
    Open(PlainLayout());
    std::vector<HEADERSEGMENT> h = {Seg("[ENTER]", 4), Seg("[START]", 4), Seg("[UNIT600]", 3)};
    Page(h, "D1", "F1");
    EXPECT_EQ(PrintedText(), "<JH>[ENTER][START][UNIT600]D1");  // the footer waits for the next page
    Page(h, "D2", "F2");
    std::vector<HEADERSEGMENT> h3 = {Seg("[ENTER]", 4), Seg("[START]", 4), Seg("[UNIT300]", 3)};
    // Page 2 left out its kind-3 segment because it equals page 1's; page 3's differs and is sent.
    Page(h3, "D3", "F3");
    ASSERT_EQ(Kvix_CloseJob(printer()), 1);
    EXPECT_EQ(PrintedText(),
              "<JH>[ENTER][START][UNIT600]D1F1"
              "[ENTER][START]D2F2"
              "[ENTER][START][UNIT300]D3F3<JF>");
}

TEST_F(Spooling, PageWithoutFooterIsDiscarded)
{
    Open(PlainLayout());
    std::vector<HEADERSEGMENT> h = {Seg("[H]", 4)};
    // D1 goes out as it is written. With no footer set, nothing follows it but page 2's header.
    Page(h, "D1", nullptr);
    Page(h, "D2", "F2");
    ASSERT_EQ(Kvix_CloseJob(printer()), 1);
    EXPECT_EQ(PrintedText(), "<JH>[H]D1[H]D2F2<JF>");
}

TEST_F(Spooling, KindZeroSegmentIsLeftOutWhenThePageDoesNotAskForIt)
{
    LAYOUT l = PlainLayout();
    l.pagesPerSheet = 2;  // the second page of a sheet does not ask for kind-0 segments
    Open(l);
    Page({Seg("[A]", 4), Seg("[X1]", 0)}, "D1", "F1");
    Page({Seg("[A]", 4), Seg("[X2]", 0)}, "D2", "F2");
    ASSERT_EQ(Kvix_CloseJob(printer()), 1);
    std::string out = PrintedText();
    EXPECT_EQ(Count(out, "[A]"), 2u);
    EXPECT_EQ(Count(out, "[X1]"), 1u);
    EXPECT_EQ(Count(out, "[X2]"), 0u);
    EXPECT_LT(out.find("D1"), out.find("D2"));
}

TEST_F(Spooling, PlainHeaderStringOfAnOlderLayoutVersion)
{
    LAYOUT l = PlainLayout();
    // With this layout version the page header is one string, sent whole with every page.
    l.layoutVersion = 0x100;
    Open(l);
    for (const char* d : {"D1", "D2"}) {
        ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
        ASSERT_EQ(Kvix_SetPageHeader(printer(), "[PLAIN]", 7), 1);
        ASSERT_EQ(Kvix_WriteSpool(printer(), d, 2), 2);
        ASSERT_EQ(Kvix_SetPageFooter(printer(), "F", 1), 1);
        ASSERT_EQ(Kvix_EndSpoolPage(printer()), 1);
    }
    ASSERT_EQ(Kvix_CloseJob(printer()), 1);
    EXPECT_EQ(PrintedText(), "<JH>[PLAIN]D1F[PLAIN]D2F<JF>");
}

TEST_F(Spooling, DeletedJobWritesNothingFurther)
{
    Open(PlainLayout());
    Page({Seg("[H]", 4)}, "D1", "F1");
    ASSERT_EQ(Kvix_DeleteJob(printer()), 1);
    // Neither page 1's footer nor the job footer is written after the delete.
    EXPECT_EQ(PrintedText(), "<JH>[H]D1");
}

TEST_F(Spooling, JobWithoutPagesWritesNothing)
{
    Open(PlainLayout());
    ASSERT_EQ(Kvix_CloseJob(printer()), 1);
    // The job header waits for the first page, so an empty job sends nothing.
    EXPECT_TRUE(Printed().empty());
}

// Two or three pages "[H]Dn" + "Fn" under copies, collation, whole-job repetition and reverse
// order: what the spooler has before the job closes, and after.
TEST_F(Spooling, PageSequencesFollowCopiesCollationAndOrder)
{
    const struct {
        const char* what;
        LONG copies, collate, collateJob, forwardOrder;
        int pages;
        std::string beforeClose, after;
    } cases[] = {
        {"copies repeat each page before the next", 3, 0, 0, 1, 2, "<JH>[H]D1F1[H]D1F1[H]D1F1[H]D2",
         "<JH>[H]D1F1[H]D1F1[H]D1F1[H]D2F2[H]D2F2[H]D2F2<JF>"},
        {"collated copies repeat the whole sequence", 2, 1, 0, 1, 2, "<JH>[H]D1F1[H]D2",
         "<JH>[H]D1F1[H]D2F2[H]D1F1[H]D2F2<JF>"},
        {"whole-job repetitions send every pass with its footer", 2, 1, 1, 1, 2, "<JH>[H]D1F1[H]D2",
         "<JH>[H]D1F1[H]D2F2<JF>[H]D1F1[H]D2F2<JF>"},
        {"reverse order waits for the job end", 1, 0, 0, 0, 3, "", "<JH>[H]D3F3[H]D2F2[H]D1F1<JF>"},
    };
    // Whole-job repetition writes the job footer after every pass but the job header only once.
    // Reverse order sends nothing before close.
    for (const auto& c : cases) {
        LAYOUT l = PlainLayout();
        l.copies = c.copies, l.collate = c.collate, l.collateJob = c.collateJob, l.forwardOrder = c.forwardOrder;
        // Output from earlier cases stays in PrintedText, so each case compares only what follows
        // its own start.
        const size_t before = PrintedText().size();
        Open(l);
        for (int i = 1; i <= c.pages; ++i)
            Page({Seg("[H]", 4)}, "D" + std::to_string(i), ("F" + std::to_string(i)).c_str());
        EXPECT_EQ(PrintedText().substr(before), c.beforeClose) << c.what;
        ASSERT_EQ(Kvix_CloseJob(printer()), 1) << c.what;
        EXPECT_EQ(PrintedText().substr(before), c.after) << c.what;
        EXPECT_TRUE(SpoolFilesGone()) << c.what;
    }
}

TEST_F(Spooling, PartlyWrittenPendingHeaderIsNotSentTwice)
{
    Open(PlainLayout());
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    // Only 2 bytes may reach the spooler, so the write stops after "<J" of the pending job header.
    LimitSpoolBytes(2);
    EXPECT_LT(Kvix_WriteSpool(printer(), "D1", 2), 0);
    EXPECT_EQ(PrintedText(), "<J");
    LimitSpoolBytes(-1);
    // The header resumes at "H>" instead of starting again, and D1 is never sent.
    EXPECT_EQ(Kvix_WriteSpool(printer(), "D2", 2), 2);
    EXPECT_EQ(PrintedText(), "<JH>D2");
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
}

TEST_F(Spooling, FailedSpoolerWriteIsReported)
{
    Open(PlainLayout());
    ASSERT_EQ(Kvix_StartSpoolPage(printer()), 1);
    ASSERT_EQ(Kvix_WriteSpool(printer(), "D1", 2), 2);
    // With no bytes allowed, the write reports -1.
    LimitSpoolBytes(0);
    EXPECT_EQ(Kvix_WriteSpool(printer(), "D2", 2), -1);
    EXPECT_EQ(Kvix_DeleteJob(printer()), 1);
}

}  // namespace
