// The device property sheet driven by a scripted user: the device tree's choices reach the
// printer's stored settings and the next open's device mode; a user without the right to
// change the printer sees it read-only; PrinterProperties without a sheet is no success.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cpsui_control.h"
#include "devicesheet_fixture.h"
#include "devicesheet.h"
#include "printerstore.h"
#include "ui_fixture.h"
#include "win/registry.h"

namespace {

namespace ut = hxt::user::test;
namespace ct = hxt::cpsui::test;

class DeviceSheet : public hxt::test::DeviceSheetTest {
protected:
    void TearDown() override
    {
        hxt::test::AllowPrinterAdministration(true);
        DeviceSheetTest::TearDown();
    }
    // The rows of the tree page as shown.
    static std::vector<std::u16string> Rows() { return ct::TreeRows(ut::Item(ct::kTree)); }
};

TEST_F(DeviceSheet, UserChoicesReachTheStoreAndTheNextOpen)
{
    ExtendedMode();
    std::vector<std::u16string> before, after;
    ut::Do([&] {
        before = Rows();
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet")));
    });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Option cutter"); });
    ut::Do([] { ut::Pick(ut::Item(ct::kList), 1); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Impression estompage de tête"); });
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 1)); });
    ut::Do([&] {
        after = Rows();
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet-changed")));
    });
    // The saved-settings page of the device sheet.
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    ut::Do([] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet-saved-settings"))); });
    // The utility page, with its cleaning button.
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 2); });
    ut::Do([] {
        ASSERT_NE(ut::Item(10200), nullptr);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet-utility")));
    });
    ut::PressLater(IDOK);
    DWORD result = 0;
    ASSERT_EQ(Run(0, &result), CPSUI_OK) << ut::ScriptError();
    EXPECT_EQ(result, DWORD(CPSUI_OK));
    // The print-command section starts collapsed; choosing its item opened it.
    EXPECT_EQ(before, (std::vector<std::u16string>{u"Commande impression", u"Option périphérique", u"Option cutter : Aucun"}));
    EXPECT_EQ(after, (std::vector<std::u16string>{u"Commande impression", u"Impression estompage de tête : Non",
                                                  u"Option périphérique", u"Option cutter : Cutter automatique"}));

    BOOL stored = FALSE;
    const PRINTERPROPERTIES props = GetPrinterProperties(printer_, &stored);
    EXPECT_TRUE(stored);
    EXPECT_EQ(props.cutterOption, 2);
    EXPECT_EQ(props.headShadingOn, 1);
    // The next open sees the cutter installed and head shading off in its device mode.
    UISTATE* s = CreateUiState(printer_, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->properties.cutterOption, 2);
    EXPECT_EQ(s->devMode.main.headShadingPrint, 1);
    DestroyUiState(s);
}

// Every item of the tree with its editors, walked with the keys (Right opens a collapsed one).
TEST_F(DeviceSheet, EveryItemAsAPicture)
{
    ExtendedMode();
    ut::Do([] { SetFocus(ut::Item(ct::kTree)); });
    ut::Do([] { ut::Key(VK_HOME); });
    for (int k = 0; k < 4; ++k) {
        ut::Do([k] {
            ut::Key(VK_RIGHT);
            ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet-item-" + std::to_string(k))));
            ut::Key(VK_DOWN);
        });
    }
    ut::PressLater(IDCANCEL);
    DWORD result = 7;
    EXPECT_EQ(Run(0, &result), CPSUI_CANCEL);
}

TEST_F(DeviceSheet, OutsideTheExtendedModeOnlyTheDeviceOptions)
{
    std::vector<std::u16string> rows;
    ut::Do([&] { rows = Rows(); });
    ut::PressLater(IDCANCEL);
    DWORD result = 7;
    EXPECT_EQ(Run(0, &result), CPSUI_CANCEL);
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0] == u"Option périphérique");
    EXPECT_TRUE(rows[1] == u"Option cutter : Aucun");
    BOOL stored = TRUE;
    GetPrinterProperties(printer_, &stored);
    EXPECT_FALSE(stored);  // cancelled: nothing written
}

TEST_F(DeviceSheet, WithoutPermissionTheSheetIsReadOnlyAndNothingIsWritten)
{
    hxt::test::AllowPrinterAdministration(false);
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Option cutter"); });
    bool editable = true;
    ut::Do([&] {
        editable = IsWindowEnabled(ut::Item(ct::kList));
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("device-sheet-read-only")));
    });
    ut::PressLater(IDOK);
    DWORD result = 0;
    Run(DPS_NOPERMISSION, &result);
    BOOL stored = TRUE;
    const PRINTERPROPERTIES props = GetPrinterProperties(printer_, &stored);
    EXPECT_FALSE(stored);
    EXPECT_EQ(props.cutterOption, 1);
    EXPECT_FALSE(editable);
}

TEST_F(DeviceSheet, CallbackIgnoresChangesWithoutPermissionButAnswersAbout)
{
    UISTATE* s = CreateUiState(printer_, nullptr);
    ASSERT_NE(s, nullptr);
    s->mayChange = FALSE;
    OPTITEM item{};
    item.UserData = kItemCutterOption;
    item.Sel = 1;
    CPSUICBPARAM p{sizeof p, CPSUICB_REASON_SEL_CHANGED, nullptr, &item, 1, 0, &item};
    p.UserData = reinterpret_cast<ULONG_PTR>(s);
    EXPECT_EQ(DeviceTreeCallback(&p), CPSUICB_ACTION_NONE);
    EXPECT_EQ(s->properties.cutterOption, 1);
    s->mayChange = TRUE;
    EXPECT_EQ(DeviceTreeCallback(&p), CPSUICB_ACTION_OPTIF_CHANGED);
    EXPECT_EQ(s->properties.cutterOption, 2);
    EXPECT_TRUE(item.Flags & OPTIF_CHANGED);
    p.Reason = CPSUICB_REASON_ITEMS_REVERTED;
    EXPECT_EQ(DeviceTreeCallback(&p), CPSUICB_ACTION_OPTIF_CHANGED);
    DestroyUiState(s);

    // A page set whose state fails the self-pointer check is refused.
    PROPSHEETUI_INFO info{sizeof info};
    UISTATE fake{};
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    info.UserData = reinterpret_cast<ULONG_PTR>(&fake);
    EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
}

TEST_F(DeviceSheet, PrinterPropertiesShowsTheSheetAndReportsOneNotShown)
{
    // Through compstui.dll: the permission probe is written, OK is a success.
    ut::PressLater(IDOK);
    EXPECT_TRUE(PrinterProperties(nullptr, printer_)) << ut::ScriptError();
    DWORD v = 0, type = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(printer_, u"Permission", &type, reinterpret_cast<BYTE*>(&v), 4, &needed),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(v, 1u);
    BOOL stored = FALSE;
    GetPrinterProperties(printer_, &stored);
    EXPECT_TRUE(stored);

    // A printer whose sheet cannot be built: no sheet is shown, and that is no success.
    HANDLE gone = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"HXT", &gone, nullptr));
    ClosePrinter(gone);
    SetLastError(0);
    EXPECT_FALSE(PrinterProperties(nullptr, gone));
    EXPECT_NE(GetLastError(), 0u);
}

}  // namespace
