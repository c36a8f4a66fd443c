// Escapes: the query, the copy count, the technology and the device units, with buffers of
// the right size, too small and absent.
#include <cstring>

#include "render/ddi.h"
#include "render/escape/escape.h"
#include "render/setup/setup.h"
#include "spooler_fixture.h"

namespace {

// Gives the fixture's record both signatures and reaches it through dhpdev, as PdevFromSurface
// expects.
class Escape : public hxt::test::PdevTest {
protected:
    void SetUp() override
    {
        PdevTest::SetUp();
        // bValidatePDEV needs both signatures; with only one, every code that uses the record
        // fails.
        pdev()->signature = pdev()->signature2 = kPdevSignature;
        so_.dhpdev = reinterpret_cast<DHPDEV>(pdev());
    }
    ULONG Query(WORD code) { return DrvEscape(&so_, QUERYESCSUPPORT, sizeof code, &code, 0, nullptr); }
    // The output size is 0 when there is no output, so only the input size is checked.
    ULONG SetCopies(DWORD n, DWORD* out)
    {
        return DrvEscape(&so_, SETCOPYCOUNT, sizeof n, &n, out ? sizeof *out : 0, out);
    }
    SURFOBJ so_{};
};

// The query answers 9999 for the copy count, 1 for every other supported code and 0 for unknown
// codes.
TEST_F(Escape, QueryAnswersByTheLow16Bits)
{
    const struct {
        WORD code;
        ULONG expect;
    } cases[] = {{SETCOPYCOUNT, 9999}, {GETTECHNOLOGY, 1}, {GETDEVICEUNITS, 1}, {QUERYESCSUPPORT, 1},
                 {0xFFFF, 0},          {0xFFFE, 0},       {7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Query(c.code), c.expect) << c.code;
    // The query needs no device record.
    WORD code = GETTECHNOLOGY;
    EXPECT_EQ(DrvEscape(nullptr, QUERYESCSUPPORT, 2, &code, 0, nullptr), 1u);
    DWORD wide = kEscapeNoPages;
    // A DWORD of 0x7FFFFFFF reads as 0xFFFF, so it is not taken for kEscapeNoPages.
    EXPECT_EQ(DrvEscape(&so_, QUERYESCSUPPORT, 4, &wide, 0, nullptr), 0u);
    // An unknown code is dropped before any buffer or record is looked at.
    EXPECT_EQ(DrvEscape(&so_, 1234, 0, nullptr, 0, nullptr), 0u);
}

TEST_F(Escape, InputTooSmallOrAbsentFails)
{
    BYTE one = SETCOPYCOUNT;
    SetLastError(0);
    // One byte cannot hold the queried WORD.
    EXPECT_EQ(DrvEscape(&so_, QUERYESCSUPPORT, 1, &one, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(DrvEscape(&so_, QUERYESCSUPPORT, 2, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    WORD shortCount = 5;
    SetLastError(0);
    EXPECT_EQ(DrvEscape(&so_, SETCOPYCOUNT, sizeof shortCount, &shortCount, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The short count was refused before SetCopies ran, so the record's count keeps its starting
    // value.
    EXPECT_EQ(GetCopies(pdev()), 0) << "a refused count changes nothing";
    // Null input is the one SETCOPYCOUNT case answered with -1.
    EXPECT_EQ(DrvEscape(&so_, SETCOPYCOUNT, 0, nullptr, 0, nullptr), ULONG(-1));

    WORD draw = QUERYESCSUPPORT;
    EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, sizeof draw, &draw), 1u);
    draw = SETCOPYCOUNT;
    EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, sizeof draw, &draw), 0u);
    // DrvDrawEscape refuses every code but the query.
    EXPECT_EQ(DrvDrawEscape(&so_, SETCOPYCOUNT, nullptr, nullptr, sizeof draw, &draw), 0u);
    SetLastError(0);
    EXPECT_EQ(DrvDrawEscape(&so_, QUERYESCSUPPORT, nullptr, nullptr, 1, &draw), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Escape, CopyCountIsClampedAndReported)
{
    const struct {
        DWORD asked, inForce;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {9998, 9998}, {20000, 9999}, {0x80000000u, 9999}};
    for (const auto& c : cases) {
        // A sentinel, so a reply that was never written cannot pass.
        DWORD out = 0xDEAD;
        EXPECT_EQ(SetCopies(c.asked, &out), 1u);
        EXPECT_EQ(out, c.inForce) << c.asked;
        EXPECT_EQ(GetCopies(pdev()), LONG(c.inForce));
    }
    EXPECT_EQ(SetCopies(3, nullptr), 1u);
    EXPECT_EQ(GetCopies(pdev()), 3);

    DWORD count = 7;
    BYTE small[2] = {0xAA, 0xAA};
    SetLastError(0);
    // A 2-byte output is refused before the count is set, so the buffer stays 0xAA and the count
    // stays 3.
    EXPECT_EQ(DrvEscape(&so_, SETCOPYCOUNT, 4, &count, sizeof small, small), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(small[0], 0xAA);
    EXPECT_EQ(GetCopies(pdev()), 3);
}

TEST_F(Escape, TechnologyNeedsFourBytes)
{
    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(DrvEscape(nullptr, GETTECHNOLOGY, 0, nullptr, 4, out), 1u);
    // Exactly four bytes are written, and the 'x' bytes after them stay.
    EXPECT_EQ(std::memcmp(out, "HXL\0xxxx", 8), 0);
    for (ULONG size : {0u, 3u}) {
        SetLastError(0);
        EXPECT_EQ(DrvEscape(&so_, GETTECHNOLOGY, 0, nullptr, size, out), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    SetLastError(0);
    // A stated size with a null buffer still fails.
    EXPECT_EQ(DrvEscape(&so_, GETTECHNOLOGY, 0, nullptr, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Escape, DeviceUnitsShowOffsetsOnlyWhileAPageIsOpen)
{
    pdev()->pageFormat.leftDots = 118;
    pdev()->pageFormat.topDots = 119;
    // The fifth DWORD is a sentinel: the escape must write 16 bytes and no more.
    DWORD units[5] = {1, 1, 1, 1, 0xCAFE};
    EXPECT_EQ(DrvEscape(&so_, GETDEVICEUNITS, 0, nullptr, 16, units), 1u);
    // Width and height are the record's print area in dots, reported whether or not a page is
    // open.
    EXPECT_EQ(units[0], 4724u);
    EXPECT_EQ(units[1], 6780u);
    EXPECT_EQ(units[2], 0u);
    EXPECT_EQ(units[3], 0u);
    EXPECT_EQ(units[4], 0xCAFEu);
    pdev()->flags |= PDEVF_PAGEOPEN;
    EXPECT_EQ(DrvEscape(&so_, GETDEVICEUNITS, 0, nullptr, 16, units), 1u);
    EXPECT_EQ(units[2], 118u);
    EXPECT_EQ(units[3], 119u);

    // A missing output gives 0.
    EXPECT_EQ(DrvEscape(&so_, GETDEVICEUNITS, 0, nullptr, 16, nullptr), 0u);
    SetLastError(0);
    // Twelve bytes hold only three of the four values, so the call fails.
    EXPECT_EQ(DrvEscape(&so_, GETDEVICEUNITS, 0, nullptr, 12, units), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Escape, RecordCodesNeedAValidRecord)
{
    // A zeroed surface has neither dhpdev nor dhsurf, so every code that needs the record fails
    // with 87.
    SURFOBJ bad{};
    DWORD units[4], count = 2;
    for (ULONG code : {SETCOPYCOUNT, GETDEVICEUNITS, kEscapeAccept, kEscapeNoPages}) {
        SetLastError(0);
        EXPECT_EQ(DrvEscape(&bad, code, 4, &count, sizeof units, units), 0u) << code;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(DrvEscape(&so_, kEscapeAccept, 0, nullptr, 0, nullptr), 1u);
    // kEscapeAccept has no effect on the record.
    EXPECT_EQ(pdev()->flags & PDEVF_PRIVESCAPE, 0u);
    EXPECT_EQ(DrvEscape(&so_, kEscapeNoPages, 0, nullptr, 0, nullptr), 1u);
    EXPECT_NE(pdev()->flags & PDEVF_PRIVESCAPE, 0u);
}

}  // namespace
