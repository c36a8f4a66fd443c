// Layout-engine jobs placed on sheets: plain, 2-up, 4-up and booklet with copies. The pages'
// offsets on the sheet follow the grid geometry and their data reaches the spooler in the
// order the placement gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/layout/kvix.h"
#include "render/layout/placement.h"
#include "spooler_fixture.h"

namespace {

// A4 page as the driver draws it: printable 4724 x 6780 at (118, 118).
PAPERFORMAT A4Page()
{
    PAPERFORMAT f{};
    f.sizeX = 2100, f.sizeY = 2970, f.sizeXDots = 4960, f.sizeYDots = 7015;
    f.printX = 2000, f.printY = 2870, f.printXDots = 4724, f.printYDots = 6780;
    f.leftDots = f.topDots = 118;
    f.resX = f.resY = 600;
    return f;
}

struct Sheets {
    std::vector<int> order;       // page numbers in the order their data arrived
    std::vector<POINTL> offsets;  // offset of each page as it started
    std::vector<LONG> rotations;
};

class LayoutJobs : public hxt::test::SpoolerTest {
protected:
    Sheets Print(const LAYOUT& layout, int pages)
    {
        Sheets p;
        const size_t before = PrintedText().size();  // the fixture's document takes every run
        PAPERFORMAT2 paper = hxt::test::A4Paper();
        EXPECT_EQ(Kvix_OpenJob(printer(), &layout, &paper), LONG_PTR(printer()));
        const std::string header = "JH", footer = "JF";
        const PAPERFORMAT page = A4Page();
        for (int i = 1; i <= pages; ++i) {
            EXPECT_GT(Kvix_StartSpoolPage(printer()), 0);
            if (i == 1) {
                Kvix_ChangeLayoutData(printer(), &layout);
                Kvix_SetJobHeader(printer(), header.data(), header.size());
            }
            POINTL off{};
            LONG rotation = -1;
            Kvix_GetOffset(printer(), &page, &off);
            Kvix_GetPageOrientation(printer(), &page, &rotation);
            p.offsets.push_back(off);
            p.rotations.push_back(rotation);
            const std::string data = "<" + std::to_string(i) + ">";
            EXPECT_EQ(Kvix_WriteSpool(printer(), data.data(), data.size()), LONG_PTR(data.size()));
            Kvix_SetPageFooter(printer(), "|", 1);
            EXPECT_GT(Kvix_EndSpoolPage(printer()), 0);
        }
        Kvix_SetJobFooter(printer(), footer.data(), footer.size());
        EXPECT_GT(Kvix_CloseJob(printer()), 0);
        const std::string text = PrintedText().substr(before);
        for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
            p.order.push_back(std::stoi(text.substr(at + 1)));
        return p;
    }
};

TEST_F(LayoutJobs, PlainWithCopies)
{
    LAYOUT l = hxt::test::PlainLayout();
    l.copies = 2;
    Sheets p = Print(l, 3);
    EXPECT_EQ(p.order, (std::vector<int>{1, 1, 2, 2, 3, 3}));
    for (const POINTL& o : p.offsets) {
        EXPECT_EQ(o.x, 0);
        EXPECT_EQ(o.y, 0);
    }
    l.collate = 1;
    EXPECT_EQ(Print(l, 3).order, (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

// A4, printable 4724 x 6780 with gaps of 118 between cells. 2-up: one column of two cells
// 4724 x 3331 at y 0 and 3331 + 118; the turned page 6780 x 4724 matches to 4724 x 3292,
// centred 20 down. 4-up: cells 2303 x 3331 at x 0 and 2303 + 118; the page matches to
// 2303 x 3306, centred 13 down.
TEST_F(LayoutJobs, TwoUpAndFourUpGrids)
{
    const struct {
        LONG perSheet;
        std::vector<POINTL> offsets;  // one sheet and the first page of the next
        LONG rotation;
    } cases[] = {
        {2, {{0, 20}, {0, 3469}, {0, 20}}, 270},
        {4, {{0, 13}, {2421, 13}, {0, 3462}, {2421, 3462}, {0, 13}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perSheet);
        LAYOUT l = hxt::test::PlainLayout();
        l.pagesPerSheet = c.perSheet;
        Sheets p = Print(l, int(c.perSheet) + 1);
        std::vector<int> order;
        for (int i = 1; i <= c.perSheet + 1; ++i) order.push_back(i);
        EXPECT_EQ(p.order, order);
        ASSERT_EQ(p.offsets.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(p.offsets[i].x, c.offsets[i].x) << "page " << i + 1;
            EXPECT_EQ(p.offsets[i].y, c.offsets[i].y) << "page " << i + 1;
            EXPECT_EQ(p.rotations[i], c.rotation) << "page " << i + 1;
        }
    }
}

TEST_F(LayoutJobs, BookletOrderWithCopies)
{
    LAYOUT l = hxt::test::PlainLayout();
    l.bookletSide = 0;
    Sheets p = Print(l, 4);
    EXPECT_EQ(p.order, (std::vector<int>{1, 4, 2, 3}));
    // Odd pages on the second cell, even pages on the first.
    EXPECT_GT(p.offsets[0].y, p.offsets[1].y);
    EXPECT_EQ(p.offsets[2].y, p.offsets[0].y);

    l.copies = 2;
    l.collate = 1;
    EXPECT_EQ(Print(l, 3).order, (std::vector<int>{1, 2, 3, 1, 2, 3}));  // page 4 is padding
}

}  // namespace
