// A job printed with the device mode the document sheet returns carries the user's choices:
// a scripted user changes the tree, and the driver's job shows them in its PJL header and pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpsui_control.h"
#include "dialog_helpers.h"
#include "docsheet.h"
#include "driver_fixture.h"
#include "jobreader.h"
#include "modeltables.h"
#include "printerstore.h"
#include "user_control.h"
#include "win/commctrl.h"
#include "win/registry.h"
#include "win/sandbox.h"

namespace {

namespace ut = hxt::user::test;
namespace ct = hxt::cpsui::test;
namespace gh = hxt::gdihost;

class SheetJob : public hxt::test::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ut::Reset();
        hxt::ui::SetHelperModule(nullptr);  // the test program carries the strings
        FreeModelTables();
    }
    void TearDown() override
    {
        EXPECT_EQ(ut::ScriptError(), "");
        ut::Reset();
        FreeModelTables();
        DriverTest::TearDown();
    }
    static void Tree(const std::u16string& item, int choice)
    {
        ut::Do([item] { ut::SelectTreeItem(ut::Item(ct::kTree), item); });
        ut::Do([choice] { ut::Click(ut::Item(ct::kChoiceFirst + choice)); });
    }
    static gh::Page OnePage()
    {
        gh::Page page;
        page.size = {1000, 1000};
        page.ops.push_back(gh::FillRectOp({100, 100, 800, 600}, gh::SolidBrush(0x00A0A0A0)));
        return page;
    }
};

TEST_F(SheetJob, TheJobShowsTheChoicesOfTheSheet)
{
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    // The items that need more than the tree: the cutter installed, the extended mode on.
    PRINTERPROPERTIES props = GetPrinterProperties(printer, nullptr);
    props.cutterOption = 2;
    ASSERT_TRUE(WritePrinterProperties(printer, props));
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers\\hxtdrv", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const std::u16string on = u"CDZ Bzegc";
    RegSetValueExW(k, u"ZGP Mmdkc Kgjblvv", 0, REG_SZ, reinterpret_cast<const BYTE*>(on.c_str()), DWORD(on.size() * 2 + 2));
    RegCloseKey(k);

    DRIVERDEVMODE before{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &before.dmPublic, nullptr, DM_COPY), IDOK);

    const int paper = 11;  // a 2-inch label
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Copies"); });
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"3"); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Format du papier"); });
    ut::Do([paper] { ut::Pick(ut::Item(ct::kList), paper); });
    Tree(u"Cutter", 0);
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Intervalle de coupe"); });
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"4"); });
    Tree(u"Mode Trame", 1);  // vector
    ut::PressLater(IDOK);
    DRIVERDEVMODE after{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &after.dmPublic, nullptr, DM_PROMPT | DM_COPY), IDOK);
    EXPECT_EQ(after.dmPublic.dmPaperSize, ModelTables().papers.rows[paper].id);

    const auto a = hxt::jobreader::ReadJob(PrintDocument(before, {OnePage()}).bytes);
    const auto b = hxt::jobreader::ReadJob(PrintDocument(after, {OnePage()}).bytes);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(a.PjlSetting("COPIES"), "1");
    EXPECT_EQ(b.PjlSetting("COPIES"), "3");
    EXPECT_EQ(b.PjlSetting("CUTTERMODE"), "CUTTER");
    EXPECT_EQ(b.PjlSetting("CUTINTERVAL"), "4");
    EXPECT_NE(a.PjlSetting("PAPERWIDTH"), b.PjlSetting("PAPERWIDTH"));
    // Raster bands before, vector commands after.
    EXPECT_FALSE(a.Find("writedata").empty());
    EXPECT_TRUE(b.Find("writedata").empty());
}

// The overlay page opened from the tree's "Fond de page" button chooses the form; the next job
// prints over it.
TEST_F(SheetJob, TheFormChosenOnTheOverlayPagePrintsUnderTheNextJob)
{
    ASSERT_TRUE(hxt::sandbox::MakeParents(hxt::sandbox::MapPath(std::string("C:\\FORMS\\x"))));
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    DRIVERDEVMODE dm{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &dm.dmPublic, nullptr, DM_COPY), IDOK);
    dm.main.overlayMode = 3;  // record the form first
    std::strcpy(dm.main.overlayFormName, "C:\\FORMS\\LOGO.olf");
    const Printed recorded = Print(dm, 1, [](const gh::Device&, size_t) { return OnePage(); });
    ASSERT_TRUE(recorded.pages && recorded.ended);
    dm.main.overlayMode = 1;
    std::memset(dm.main.overlayFormName, 0, sizeof dm.main.overlayFormName);

    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    Tree(u"Fond de page", 1);  // "Impression fond de page"
    ut::PressLater(ct::kExtPush);
    ut::Do([] { ut::Replace(ut::Item(10101), u"C:\\FORMS\\LOGO.olf"); });
    ut::PressLater(IDOK);  // the overlay page
    ut::PressLater(IDOK);  // the sheet
    DRIVERDEVMODE after{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &after.dmPublic, &dm.dmPublic, DM_PROMPT | DM_COPY),
              IDOK);
    EXPECT_EQ(after.main.overlayMode, 2);
    EXPECT_STREQ(after.main.overlayFormName, "C:\\FORMS\\LOGO.olf");
    const auto job = PrintDocument(after, {OnePage()});
    const std::string text(job.bytes.begin(), job.bytes.end());
    EXPECT_NE(text.find("@PJL SET OVERLAY=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("@PJL FORMOVERLAY DELFORM=0\r\n"), std::string::npos);
}

}  // namespace
