// The base device mode from the printer's stored one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/devmode.h"
#include "sandbox_fixture.h"
#include "spool_control.h"

namespace {

// The expected base: a fresh SetBaseDevMode record for printer P, which each case compares byte
// for byte.
DRIVERDEVMODE Defaults()
{
    DRIVERDEVMODE dm;
    SetBaseDevMode(&dm, u"P");
    return dm;
}

class DevModeBase : public hxt::test::SandboxTest {
protected:
    // Registers printer P with the given stored record (none for null and 0), then returns what
    // SetBaseDevModeFromReg builds through an open handle.
    DRIVERDEVMODE BaseOf(const void* stored, size_t size)
    {
        EXPECT_TRUE(hxt::test::AddPrinter(u"P", u"hxtdrv", u"LPT1:", stored, size));
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinterW(u"P", &printer, nullptr));
        DRIVERDEVMODE dm;
        // The 0xCC fill makes any byte the call leaves unwritten fail the memcmp checks.
        std::memset(&dm, 0xCC, sizeof dm);
        EXPECT_EQ(SetBaseDevModeFromReg(&dm, u"P", FALSE, printer), 1);
        ClosePrinter(printer);
        return dm;
    }
};

}  // namespace

TEST_F(DevModeBase, NoStoredRecordGivesTheDefaults)
{
    DRIVERDEVMODE dm = BaseOf(nullptr, 0);
    DRIVERDEVMODE expect = Defaults();
    EXPECT_EQ(std::memcmp(&dm, &expect, sizeof dm), 0);
}

TEST_F(DevModeBase, NoPrinterGivesTheDefaults)
{
    DRIVERDEVMODE dm;
    // With no printer handle at all, the call still returns 1 and the defaults.
    EXPECT_EQ(SetBaseDevModeFromReg(&dm, u"P", FALSE, nullptr), 1);
    DRIVERDEVMODE expect = Defaults();
    EXPECT_EQ(std::memcmp(&dm, &expect, sizeof dm), 0);
}

TEST_F(DevModeBase, OwnRecordIsTakenWhole)
{
    DRIVERDEVMODE stored = Defaults();
    stored.main.cutterUse = 2;
    stored.palette.rasterMode = 2;
    stored.part5.words[3] = 7;
    stored.dmPublic.dmCopies = 3;
    DRIVERDEVMODE dm = BaseOf(&stored, sizeof stored);
    EXPECT_EQ(std::memcmp(&dm, &stored, sizeof dm), 0);
}

TEST_F(DevModeBase, OtherSizesAreConvertedIntoTheDefaults)
{
    // An older record: 188-byte standard part and a private part of 400 bytes, ours.
    DRIVERDEVMODE src = Defaults();
    src.dmPublic.dmCopies = 4;
    src.main.cutterUse = 2;
    // The first 188 standard bytes, followed by 400 private bytes taken from main, with dmSize and
    // dmDriverExtra set to match.
    std::vector<BYTE> stored(188 + 400);
    std::memcpy(stored.data(), &src, 188);
    std::memcpy(stored.data() + 188, &src.main, 400);
    auto* h = reinterpret_cast<DEVMODEW*>(stored.data());
    h->dmSize = 188;
    h->dmDriverExtra = 400;
    DRIVERDEVMODE dm = BaseOf(stored.data(), stored.size());
    // The result is widened to 220 standard and 3064 private bytes, while the stored copies count
    // and cutterUse are kept.
    EXPECT_EQ(dm.dmPublic.dmSize, 220);
    EXPECT_EQ(dm.dmPublic.dmDriverExtra, 3064);
    EXPECT_EQ(dm.dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(dm.dmPublic.dmCopies, 4);
    EXPECT_EQ(dm.main.cutterUse, 2);
    DRIVERDEVMODE base = Defaults();
    EXPECT_EQ(std::memcmp(&dm.palette, &base.palette, sizeof dm.palette), 0) << "beyond the stored bytes: defaults";
    // Only the first 3284 - 3180 = 104 bytes of part3 are checked against the defaults.
    EXPECT_EQ(std::memcmp(&dm.part3, &base.part3, 3284 - 3180), 0);
}

TEST_F(DevModeBase, AnotherDriversPrivatePartIsNotTaken)
{
    // The 64 private bytes are all 0xAB, so only the standard part, with paper size 43, may come
    // in.
    std::vector<BYTE> stored(220 + 64, 0xAB);
    DRIVERDEVMODE src = Defaults();
    src.dmPublic.dmPaperSize = 43;
    std::memcpy(stored.data(), &src, 220);
    reinterpret_cast<DEVMODEW*>(stored.data())->dmDriverExtra = 64;
    DRIVERDEVMODE dm = BaseOf(stored.data(), stored.size());
    DRIVERDEVMODE expect = Defaults();
    expect.dmPublic.dmPaperSize = 43;
    EXPECT_EQ(std::memcmp(&dm, &expect, sizeof dm), 0);
}
