// Values the interface writes through the spooler (the plug-in's chunked PaperData,
// PRINTERPROPERTIES, HeadShadingData, the device mode it builds) are read by the rendering
// driver's device set-up in a fresh process, and its jobs show them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/printerdata.h"
#include "cpsui_control.h"
#include "devicesheet.h"
#include "dialog_helpers.h"
#include "jobreader.h"
#include "modeltables.h"
#include "papertables.h"
#include "plugin.h"
#include "probe_runner.h"
#include "printerstore.h"
#include "sandbox_fixture.h"
#include "spool_control.h"
#include "uistate.h"
#include "user_control.h"
#include "win/gdihost.h"
#include "win/registry.h"
#include "win/sandbox.h"
#include "win/spool.h"

namespace {

namespace gh = hxt::gdihost;

constexpr char16_t kBase[] = u"C:\\DRV\\HXTUI";
constexpr char kDriverSide[] = "HXT_DRIVER_SIDE";
// "Carte postale2": a paper of the sample plug-in only; the driver's own table has no 316.
constexpr SHORT kPluginCard = 316;

std::string JobText(const hxt::test::SpoolJob& job) { return std::string(job.bytes.begin(), job.bytes.end()); }

// Runs this test program again on one test, in the same sandbox: its exit status.
int RunDriverSide(const std::string& root, std::string* output)
{
    return hxt::test::RunSelf("DriverSide.PrintsWithThePrintersDeviceMode",
                              {std::string(kDriverSide) + "=1", "HXT_ROOT=" + root}, output);
}

class InterfaceToDriver : public hxt::test::SandboxTest {};

// The interface's side: two printers with the plug-in's papers and the interface's device
// mode; one also holds head-shading data and device settings.
TEST_F(InterfaceToDriver, ValuesWrittenByTheInterfaceReachTheDriversJob)
{
    if (getenv(kDriverSide)) GTEST_SKIP() << "run by the driver side";
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin);
    const std::filesystem::path plugin = hxt::sandbox::MapPath(std::string("C:\\DRV\\libhxtuid.so"));
    std::filesystem::create_directories(plugin.parent_path());
    std::filesystem::copy_file(std::string(bin) + "/libcustom.so", plugin);
    hxt::ui::SetHelperModule(nullptr);
    LoadModelTables(kBase);

    for (const char16_t* name : {u"Shaded", u"Plain"}) {
        const bool shaded = std::u16string(name) == u"Shaded";
        ASSERT_TRUE(hxt::test::AddPrinter(name, u"hxtdrv", u"FILE:"));
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(name, &printer, nullptr));
        ASSERT_TRUE(WritePaperDataFromPlugin(printer, kBase));  // 13 rows: a chunked value
        if (shaded) {
            // A user switches head-shading print off and installs the cutter in the device
            // sheet (the print-command section is there in the extended mode): the job says
            // HEADSHADING=OFF.
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers\\hxtdrv",
                                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(k, kExtendedModeValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kExtendedModeText),
                           sizeof kExtendedModeText);
            RegCloseKey(k);
            namespace ut = hxt::user::test;
            namespace ct = hxt::cpsui::test;
            ut::Reset();
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Impression estompage de tête"); });
            ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 1)); });
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Option cutter"); });
            ut::Do([] { ut::Pick(ut::Item(ct::kList), 1); });
            ut::PressLater(IDOK);
            DEVICEPROPERTYHEADER header{sizeof header, 0, printer, const_cast<LPWSTR>(name)};
            DWORD result = 0;
            ASSERT_EQ(CommonPropertySheetUIW(nullptr, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result),
                      CPSUI_OK)
                << ut::ScriptError();
            ut::Reset();
            const PRINTERPROPERTIES props = GetPrinterProperties(printer, nullptr);
            EXPECT_EQ(props.headShadingOn, 1);
            EXPECT_EQ(props.cutterOption, 2);
            std::vector<BYTE> hs(sizeof(HEADSHADINGDATA), 0);
            auto* h = reinterpret_cast<HEADSHADINGDATA*>(hs.data());
            for (auto& row : h->table) std::memset(row, 0xEC, sizeof row);  // -20 for every nozzle
            ASSERT_TRUE(WriteDataPair(printer, PDI_HEADSHADINGDATA, hs.data(), DWORD(hs.size())));
        }
        UISTATE* s = CreateUiState(printer, nullptr);
        ASSERT_NE(s, nullptr);
        DRIVERDEVMODE dm = s->devMode;
        ASSERT_TRUE(DestroyUiState(s));
        dm.dmPublic.dmPaperSize = kPluginCard;
        SetPaperFields(ModelTables().papers, &dm);
        EXPECT_EQ(dm.dmPublic.dmPaperWidth, 1050);
        dm.palette.palette.headShadingAdjust = 2;
        PRINTER_INFO_2W info{};
        info.pDevMode = &dm.dmPublic;
        ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
        ClosePrinter(printer);
    }

    std::string output;
    ASSERT_EQ(RunDriverSide(root(), &output), 0) << output;

    const auto shaded = hxt::test::PrintedJobs(u"Shaded");
    const auto plain = hxt::test::PrintedJobs(u"Plain");
    ASSERT_EQ(shaded.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    const std::string text = JobText(shaded[0]);
    // The plug-in's card, written by values worked out from its row.
    for (const char* line : {"@PJL SET PAPERWIDTH=2461\r\n", "@PJL SET PAPERHEIGHT=3496\r\n",
                             "@PJL SET PAGEWIDTH=2367\r\n", "@PJL SET PAGEHEIGHT=3426\r\n",
                             "@PJL SET LEFTMARGIN=47\r\n", "@PJL SET TOPMARGIN=35\r\n", "@PJL SET HEADSHADING=OFF\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(JobText(plain[0]).find("@PJL SET HEADSHADING=ON\r\n"), std::string::npos);
    EXPECT_NE(JobText(plain[0]).find("@PJL SET PAPERWIDTH=2461\r\n"), std::string::npos);
    // The head-shading data changes the inks of the same page: the data bands differ.
    const auto a = hxt::jobreader::ReadJob(shaded[0].bytes), b = hxt::jobreader::ReadJob(plain[0].bytes);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    auto bands = [](const hxt::jobreader::Job& job) {
        std::vector<uint8_t> all;
        for (const auto* c : job.Find("writedata")) all.insert(all.end(), c->payload.begin(), c->payload.end());
        return all;
    };
    ASSERT_FALSE(bands(a).empty());
    EXPECT_TRUE(bands(a) != bands(b));
    EXPECT_EQ(a.PjlSetting("PAPERWIDTH"), b.PjlSetting("PAPERWIDTH"));
}

// The driver's side, in its own process: one raster page with a grey area on each printer,
// with the device mode the printer holds. The sandbox is the interface side's (HXT_ROOT).
TEST(DriverSide, PrintsWithThePrintersDeviceMode)
{
    if (!getenv(kDriverSide)) GTEST_SKIP() << "run by the interface side in a program of its own";
    gh::Driver* driver = gh::LoadDriver();
    ASSERT_NE(driver, nullptr);
    for (const char16_t* name : {u"Shaded", u"Plain"}) {
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(name, &printer, nullptr));
        std::vector<BYTE> info;
        ASSERT_TRUE(GetPrinterInfo2(printer, info));
        const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
        ASSERT_NE(dm, nullptr);
        gh::Device* d = gh::EnableDevice(driver, printer, name, dm, size_t(dm->dmSize) + dm->dmDriverExtra);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(gh::EnableSurface(d));
        ASSERT_TRUE(gh::StartDocument(d, printer, u"interface"));
        gh::Page page;
        page.size = {2367, 3426};
        page.ops.push_back(gh::FillRectOp({100, 100, 2200, 1200}, gh::SolidBrush(0x00A0A0A0)));
        ASSERT_TRUE(gh::PrintPage(d, page));
        ASSERT_TRUE(gh::EndDocument(d, printer));
        gh::DisableDevice(d);
        ClosePrinter(printer);
    }
    gh::UnloadDriver(driver);
}

}  // namespace
