// Printer events and driver upgrades: the initial device mode and papers, the upgraded
// printer data (settings record and tray-form table), and the cache refresh's identity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "printerevents.h"
#include "printerstore.h"
#include "spoolss_control.h"
#include "ui_fixture.h"
#include "win/module.h"

namespace {

namespace ss = hxt::spoolss::test;

// The bytes of a table of UTF-16 code units.
std::vector<BYTE> Units(std::initializer_list<WCHAR> units)
{
    std::vector<BYTE> b;
    for (WCHAR u : units) {
        b.push_back(BYTE(u & 0xFF));
        b.push_back(BYTE(u >> 8));
    }
    return b;
}

class PrinterEvents : public hxt::test::UiTest {
protected:
    void TearDown() override
    {
        hxt::test::AllowPrinterAdministration(true);
        ss::Reset();
        if (ui_) FreeLibrary(ui_);
        UiTest::TearDown();
    }
    // The interface installed as C:\DRV\HXTUI.DLL with the sample plug-in beside it.
    template <typename Fn>
    Fn Installed(const char* name)
    {
        if (!ui_) {
            Install("libhxtui.so", "C:\\DRV\\libhxtui.so");
            InstallPlugin("libcustom.so");
            ui_ = LoadLibraryW(u"C:\\DRV\\HXTUI.DLL");
        }
        EXPECT_NE(ui_, nullptr);
        return ui_ ? hxt::module::ProcAs<Fn>(GetProcAddress(ui_, name)) : nullptr;
    }
    std::vector<BYTE> Pair(int index)
    {
        std::vector<BYTE> data;
        ReadDataPair(printer_, index, data);
        return data;
    }
    std::vector<BYTE> StoredDevMode()
    {
        std::vector<BYTE> info;
        EXPECT_TRUE(GetPrinterInfo2(printer_, info));
        const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
        if (!pi->pDevMode) return {};
        const auto* b = reinterpret_cast<const BYTE*>(pi->pDevMode);
        return std::vector<BYTE>(b, b + pi->pDevMode->dmSize + pi->pDevMode->dmDriverExtra);
    }
    HMODULE ui_ = nullptr;
};

TEST_F(PrinterEvents, UpgradeBringsAnOlderStoreToTheCurrentLayouts)
{
    // An older store: a 100-byte settings record of version 0x300, a device mode of spec
    // version 0x400 and a tray-form table without size word or flags.
    std::vector<BYTE> oldProps(100, 0);
    const WORD version = 0x300, size = 100, headShading = 2, cutter = 2;
    std::memcpy(&oldProps[0], &version, 2);
    std::memcpy(&oldProps[2], &size, 2);
    std::memcpy(&oldProps[16], &headShading, 2);
    std::memcpy(&oldProps[22], &cutter, 2);
    oldProps[99] = 0x5A;
    DRIVERDEVMODE older{};
    older.dmPublic.dmSize = 220;
    older.dmPublic.dmSpecVersion = 0x400;
    older.dmPublic.dmDriverVersion = 0x400;
    older.dmPublic.dmDriverExtra = 3064;
    older.dmPublic.dmFields = DM_COPIES;
    older.dmPublic.dmCopies = 7;
    ASSERT_TRUE(hxt::test::AddPrinter(u"HXT", u"HXT Label", u"LPT1:", &older, sizeof older));
    ASSERT_TRUE(WriteDataPair(printer_, PDI_PRINTERDATA, oldProps.data(), DWORD(oldProps.size())));
    const std::vector<BYTE> oldTray = Units({u'T', u'1', 0, u'A', u'4', 0, u'x', 0, 0});
    ASSERT_TRUE(WriteDataPair(printer_, PDI_TRAYFORMTABLE, oldTray.data(), DWORD(oldTray.size())));

    auto upgrade = Installed<BOOL (*)(DWORD, LPBYTE)>("DrvUpgradePrinter");
    ASSERT_NE(upgrade, nullptr);
    DRIVER_UPGRADE_INFO_1 info{const_cast<LPWSTR>(u"HXT"), nullptr};
    ASSERT_TRUE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));

    // The record: the old 100 bytes in a zeroed 420-byte record of version 1024.
    const std::vector<BYTE> props = Pair(PDI_PRINTERDATA);
    ASSERT_EQ(props.size(), 420u);
    EXPECT_EQ(props[0] | props[1] << 8, 1024);
    EXPECT_EQ(props[2] | props[3] << 8, 420);
    EXPECT_EQ(std::memcmp(props.data() + 4, oldProps.data() + 4, 96), 0);
    EXPECT_EQ(std::vector<BYTE>(props.begin() + 100, props.end()), std::vector<BYTE>(320, 0));
    // The device mode: the current version with the old settings.
    const std::vector<BYTE> dm = StoredDevMode();
    ASSERT_EQ(dm.size(), 3284u);
    const auto* d = reinterpret_cast<const DRIVERDEVMODE*>(dm.data());
    EXPECT_EQ(d->dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(d->dmPublic.dmCopies, 7);
    // The tray-form table: a size word (old size + 4), the entry, its 0 flag, the end.
    EXPECT_EQ(Pair(PDI_TRAYFORMTABLE), Units({22, u'T', u'1', 0, u'A', u'4', 0, u'x', 0, 0, 0}));

    // A second upgrade finds everything current and changes nothing.
    ASSERT_TRUE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(Pair(PDI_TRAYFORMTABLE), Units({22, u'T', u'1', 0, u'A', u'4', 0, u'x', 0, 0, 0}));
    EXPECT_EQ(Pair(PDI_PRINTERDATA), props);
}

TEST_F(PrinterEvents, UpgradeRefusesBadCallsAndReportsFailedSteps)
{
    DRIVER_UPGRADE_INFO_1 info{const_cast<LPWSTR>(u"HXT"), nullptr};
    DRIVER_UPGRADE_INFO_1 unknown{const_cast<LPWSTR>(u"Nobody"), nullptr};
    auto upgrade = Installed<BOOL (*)(DWORD, LPBYTE)>("DrvUpgradePrinter");
    ASSERT_NE(upgrade, nullptr);
    struct Call {
        DWORD level;
        DRIVER_UPGRADE_INFO_1* info;
    } bad[] = {{2, &info}, {0, &info}, {1, nullptr}, {1, &unknown}};
    for (const Call& c : bad) {
        SetLastError(0);
        EXPECT_FALSE(upgrade(c.level, reinterpret_cast<LPBYTE>(c.info))) << c.level;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // A table that walks as neither layout stops the upgrade with FALSE.
    const std::vector<BYTE> broken = Units({u'T', 0, u'A', 0});
    ASSERT_TRUE(WriteDataPair(printer_, PDI_TRAYFORMTABLE, broken.data(), DWORD(broken.size())));
    EXPECT_FALSE(upgrade(1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(Pair(PDI_TRAYFORMTABLE), broken);

    // Writes refused by the spooler are reported, by the settings record and by the table.
    const std::vector<BYTE> old = Units({u'T', 0, u'A', 0, u'x', 0, 0});
    ASSERT_TRUE(WriteDataPair(printer_, PDI_TRAYFORMTABLE, old.data(), DWORD(old.size())));
    hxt::test::AllowPrinterAdministration(false);
    EXPECT_FALSE(UpgradePrinterProperties(printer_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
    EXPECT_FALSE(UpgradeTrayFormTable(printer_));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
    hxt::test::AllowPrinterAdministration(true);
    EXPECT_EQ(Pair(PDI_TRAYFORMTABLE), old);
}

TEST(TrayFormTable, OlderLayoutWalk)
{
    struct Case {
        std::vector<BYTE> old;
        std::vector<BYTE> current;  // empty: refused
    } cases[] = {
        {Units({0}), Units({4, 0})},                  // an empty table
        {{0, 0, 0}, {5, 0, 0, 0, 0}},                 // 3 bytes: empty, the odd byte kept
        {Units({u'a', 0, 0, 0, u'b', 0, u'c', 0, u'd', 0, 0}),  // two entries, one with empty strings
         Units({28, u'a', 0, 0, 0, 0, u'b', 0, u'c', 0, u'd', 0, 0, 0})},
        {Units({u'a', 0, u'b', 0, u'c', 0}), {}},     // no closing empty string
        {Units({u'a', 0, u'b', 0, u'c', 0, 0, 0}), {}},  // something after the end
        {Units({u'a', 0, u'b'}), {}},                 // a string cut short
        {{}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::vector<WCHAR> table = ConvertTrayFormTable(cases[i].old);
        std::vector<BYTE> bytes(table.size() * 2);
        if (!table.empty()) std::memcpy(bytes.data(), table.data(), bytes.size());
        if (!table.empty()) bytes.resize(table[0]);
        EXPECT_EQ(bytes, cases[i].current) << "case " << i;
    }
}

TEST_F(PrinterEvents, InitializeStoresDefaultsAndPapersOnlyWhenNeeded)
{
    auto event = Installed<BOOL (*)(LPWSTR, INT, DWORD, LPARAM)>("DrvPrinterEvent");
    ASSERT_NE(event, nullptr);
    // No device mode stored: the defaults, and the plug-in's twelve papers.
    ASSERT_TRUE(event(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_INITIALIZE, 0, 0));
    const std::vector<BYTE> dm = StoredDevMode();
    ASSERT_EQ(dm.size(), 3284u);
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(dm.data())->dmSpecVersion, 0x401);
    EXPECT_EQ(PaperItemsFromBytes(Pair(PDI_PAPERDATA)).size(), 12u);

    // A current device mode: nothing is written again.
    DeletePrinterDataW(printer_, u"PaperSize");
    ASSERT_TRUE(Pair(PDI_PAPERDATA).empty());
    ASSERT_TRUE(event(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(Pair(PDI_PAPERDATA).empty());
    EXPECT_EQ(StoredDevMode(), dm);

    // A printer that cannot be opened, and other events, still answer TRUE.
    EXPECT_TRUE(event(const_cast<LPWSTR>(u"Nobody"), PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_TRUE(event(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_DELETE, 0, 0));
}

TEST_F(PrinterEvents, CacheRefreshRunsAsTheSpoolerAndReturnsToTheClient)
{
    ss::Reset();
    ss::ImpersonateClient(u"alice");
    ASSERT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    EXPECT_EQ(ss::CallLog(), (std::vector<std::string>{"RevertToPrinterSelf alice", "ImpersonatePrinterClient alice"}));
    EXPECT_TRUE(ss::CurrentIdentity() == u"alice");
    EXPECT_EQ(ss::OpenTokens(), 0u);

    // The client's identity cannot be taken back: reported, the thread left as the spooler.
    ss::Reset();
    ss::ImpersonateClient(u"alice");
    ss::FailImpersonate(ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(DrvPrinterEvent(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(ss::CurrentIdentity() == ss::kSpoolerIdentity);
    EXPECT_EQ(ss::OpenTokens(), 0u);

    // No token from the revert: nothing to take back, the refresh still answers TRUE.
    ss::Reset();
    ss::ImpersonateClient(u"alice");
    ss::FailRevert(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(u"HXT"), PRINTER_EVENT_CACHE_REFRESH, 0, 0));
    EXPECT_EQ(ss::CallLog(), std::vector<std::string>{"RevertToPrinterSelf alice"});
    EXPECT_TRUE(ss::CurrentIdentity() == u"alice");
}

}  // namespace
