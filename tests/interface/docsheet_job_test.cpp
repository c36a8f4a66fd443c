// A job printed with the device mode the document sheet returns carries the user's choices:
// a scripted user changes the tree, and the driver's job shows them in its PJL header and pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "cpsui_control.h"
#include "dialog_helpers.h"
#include "docsheet.h"
#include "driver_fixture.h"
#include "jobreader.h"
#include "modeltables.h"
#include "papertables.h"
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

    constexpr int paper = 11;  // a 2-inch label
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Copies"); });
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"3"); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Format du papier"); });
    ut::Do([] { ut::Pick(ut::Item(ct::kList), paper); });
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

// Typed and spun as a person does, with the scripted keyboard and mouse: the returned device
// mode holds exactly the numbers and the paper, and the job says them. Without permission the
// same script changes nothing and the custom paper button stays disabled.
TEST_F(SheetJob, NumbersAndPaperAsAPersonEntersThem)
{
    std::u16string name;
    HANDLE printer = NewPrinter(&name);
    PRINTERPROPERTIES props = GetPrinterProperties(printer, nullptr);
    props.cutterOption = 2;
    ASSERT_TRUE(WritePrinterProperties(printer, props));
    DRIVERDEVMODE defaults{};
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &defaults.dmPublic, nullptr, DM_COPY), IDOK);
    const auto& rows = ModelTables().papers.rows;
    const int last = int(rows.size()) - 2;  // the last paper (the end row follows), past the drop-down's bottom
    ASSERT_GT(last, 12);

    struct Case {
        const char16_t* copies;
        int spins;  // up-down steps after typing
        SHORT expectedCopies;
    } cases[] = {{u"25", 0, 25}, {u"120", 3, 123}, {u"9999", 0, 9999}};
    for (const Case& k : cases) {
        for (const bool permitted : {true, false}) {
            SCOPED_TRACE(std::to_string(k.expectedCopies) + (permitted ? "" : " without permission"));
            bool pushEnabled = true;
            ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Copies"); });
            ut::Do([k] {
                ut::Replace(ut::Item(ct::kEdit), k.copies);
                ut::Spin(ut::Item(ct::kUpDown), k.spins);
            });
            // The paper by keys: the list has the focus, the down arrow walks to the last row.
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Format du papier"); });
            ut::Do([last] {
                SetFocus(ut::Item(ct::kList));
                for (int i = 0; i < last; ++i) ut::Key(VK_DOWN);
            });
            ut::Do([&] { pushEnabled = IsWindowEnabled(ut::Item(ct::kExtPush)); });
            Tree(u"Cutter", 0);
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Intervalle de coupe"); });
            ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"12"); });
            Tree(u"Zoom avant", 0);
            // The zoom: dragged to 150, then two steps of the arrow keys.
            ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Proportion"); });
            ut::Do([] {
                ut::Slide(ut::Item(ct::kTrackbar), 150);
                SetFocus(ut::Item(ct::kTrackbar));
                ut::Key(VK_RIGHT);
                ut::Key(VK_RIGHT);
            });
            ut::PressLater(IDOK);
            DRIVERDEVMODE out{};
            const DWORD mode = DM_PROMPT | DM_COPY | (permitted ? 0 : DM_NOPERMISSION);
            ASSERT_EQ(DrvDocumentProperties(nullptr, printer, name.data(), &out.dmPublic, nullptr, mode), IDOK);
            const auto job = hxt::jobreader::ReadJob(PrintDocument(out, {OnePage()}).bytes);
            ASSERT_TRUE(job.ok) << job.error;
            if (permitted) {
                EXPECT_EQ(out.dmPublic.dmCopies, k.expectedCopies);
                EXPECT_EQ(out.dmPublic.dmPaperSize, rows[size_t(last)].id);
                EXPECT_EQ(out.main.cutterUse, 2);
                EXPECT_EQ(out.main.cutInterval, 12);
                EXPECT_EQ(out.palette.zoomOn, 2);
                EXPECT_EQ(out.palette.zoomPercent, 152);
                EXPECT_EQ(job.PjlSetting("COPIES"), std::to_string(k.expectedCopies));
                EXPECT_EQ(job.PjlSetting("CUTINTERVAL"), "12");
            } else {
                EXPECT_FALSE(pushEnabled);
                EXPECT_EQ(out.dmPublic.dmCopies, 1);
                EXPECT_EQ(out.dmPublic.dmPaperSize, defaults.dmPublic.dmPaperSize);
                EXPECT_EQ(out.main.cutInterval, defaults.main.cutInterval);
                EXPECT_EQ(out.palette.zoomPercent, 100);
                EXPECT_EQ(job.PjlSetting("COPIES"), "1");
            }
            // The paper the job names is the one a device mode set directly to that paper gives.
            DRIVERDEVMODE direct = defaults;
            direct.dmPublic.dmPaperSize = permitted ? rows[size_t(last)].id : defaults.dmPublic.dmPaperSize;
            const auto expected = hxt::jobreader::ReadJob(PrintDocument(direct, {OnePage()}).bytes);
            ASSERT_TRUE(expected.ok) << expected.error;
            EXPECT_EQ(job.PjlSetting("PAPERWIDTH"), expected.PjlSetting("PAPERWIDTH"));
            EXPECT_EQ(job.PjlSetting("PAPERHEIGHT"), expected.PjlSetting("PAPERHEIGHT"));
            EXPECT_FALSE(job.PjlSetting("PAPERWIDTH").empty());
        }
    }
    // The last paper differs in size from the default one, so the paper check can fail.
    DRIVERDEVMODE other = defaults;
    other.dmPublic.dmPaperSize = rows[size_t(last)].id;
    const auto a = hxt::jobreader::ReadJob(PrintDocument(defaults, {OnePage()}).bytes);
    const auto b = hxt::jobreader::ReadJob(PrintDocument(other, {OnePage()}).bytes);
    EXPECT_NE(std::make_pair(a.PjlSetting("PAPERWIDTH"), a.PjlSetting("PAPERHEIGHT")),
              std::make_pair(b.PjlSetting("PAPERWIDTH"), b.PjlSetting("PAPERHEIGHT")));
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
