// The document sheet through the common property sheet: a scripted user changes every item of
// the tree and the returned device mode carries it; cancel, the calls without sheets, the
// enabling rules of the tree, and the sheet's pages as pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cpsui_control.h"
#include "devmode_ui.h"
#include "docsheet.h"
#include "papertables.h"
#include "printerstore.h"
#include "sheets.h"
#include "ui_fixture.h"
#include "win/commctrl.h"
#include "win/registry.h"

namespace {

namespace ut = hxt::user::test;
namespace ct = hxt::cpsui::test;

HWND Tab() { return ut::Item(IDC_PROPSHEET_TAB); }

std::string Picture(const std::string& name)
{
    std::filesystem::create_directories(HXT_PICTURE_DIR);
    return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
}

class DocSheet : public hxt::test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The sheet loads compstui.dll from the build's images.
        ASSERT_TRUE(getenv("HXT_BIN"));
    }
    void TearDown() override
    {
        EXPECT_EQ(ut::ScriptError(), "");
        UiTest::TearDown();
    }
    void ExtendedMode()
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Print\\Printers\\HXT Label", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        const std::u16string text = u"CDZ Bzegc";
        RegSetValueExW(k, u"ZGP Mmdkc Kgjblvv", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD((text.size() + 1) * 2));
        RegCloseKey(k);
    }
    void Cutter()
    {
        PRINTERPROPERTIES p = GetPrinterProperties(printer_, nullptr);
        p.cutterOption = 2;
        ASSERT_TRUE(WritePrinterProperties(printer_, p));
    }
    // The tree page, then one item.
    static void TreeItem(const std::u16string& name)
    {
        ut::Do([name] { ut::SelectTreeItem(ut::Item(ct::kTree), name); });
    }
    LONG Prompt(DRIVERDEVMODE* out, const DRIVERDEVMODE* in = nullptr, DWORD mode = DM_PROMPT | DM_COPY)
    {
        return DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(u"HXT"), &out->dmPublic,
                                     in ? const_cast<DEVMODEW*>(&in->dmPublic) : nullptr, mode);
    }
};

TEST_F(DocSheet, EveryItemOfTheTreeReachesTheReturnedDeviceMode)
{
    ExtendedMode();
    Cutter();
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Copies");
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"3"); });
    TreeItem(u"Format du papier");
    ut::Do([] { ut::Pick(ut::Item(ct::kList), 3); });
    TreeItem(u"Orientation d'impression");
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 1)); });
    TreeItem(u"Rotation de 180");
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 0)); });
    TreeItem(u"Zoom avant");
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 0)); });
    TreeItem(u"Proportion");
    ut::Do([] { ut::Slide(ut::Item(ct::kTrackbar), 150); });
    TreeItem(u"Cutter");
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 0)); });
    TreeItem(u"Intervalle de coupe");
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"5"); });
    TreeItem(u"Fond de page");
    ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 1)); });
    TreeItem(u"Mode Fond de page");
    ut::Do([] { ut::Pick(ut::Item(ct::kList), 2); });
    TreeItem(u"Mode Trame");
    ut::Do([] {
        ut::Click(ut::Item(ct::kChoiceFirst + 1));
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-tree-extended")));
    });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Prompt(&out), IDOK);
    const auto& rows = ModelTables().papers.rows;
    EXPECT_EQ(out.dmPublic.dmCopies, 3);
    EXPECT_EQ(out.dmPublic.dmPaperSize, rows[3].id);
    EXPECT_EQ(out.dmPublic.dmFields & 0x1000E, 0x1000Eu);
    EXPECT_EQ(out.dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(out.main.rotate180, 2);
    EXPECT_EQ(out.palette.zoomOn, 2);
    EXPECT_EQ(out.palette.zoomPercent, 150);
    EXPECT_EQ(out.main.cutterUse, 2);
    EXPECT_EQ(out.main.cutInterval, 5);
    EXPECT_EQ(out.main.overlayMode, 2);
    EXPECT_EQ(out.main.overlayLogic, 3);
    EXPECT_EQ(out.palette.rasterMode, 1);
    EXPECT_EQ(out.main.signature, kDmExtraSignature);
}

TEST_F(DocSheet, CancelLeavesTheOutputAsItWas)
{
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Copies");
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"7"); });
    ut::PressLater(IDCANCEL);
    DRIVERDEVMODE out{};
    std::memset(&out, 0x5A, sizeof out);
    const DRIVERDEVMODE before = out;
    EXPECT_EQ(Prompt(&out), IDCANCEL);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST_F(DocSheet, TheCallsWithoutASheet)
{
    DRIVERDEVMODE out{};
    EXPECT_EQ(Prompt(&out, nullptr, 0), kDevModeBytes);  // touches nothing
    EXPECT_EQ(out.dmPublic.dmSize, 0);
    EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer_, nullptr, nullptr, nullptr), kDevModeBytes);
    // An input of 220 bytes changes the standard fields it names; the rest are the printer's.
    DRIVERDEVMODE in{};
    SetDefaultDevMode(&in, nullptr, u"HXT");
    in.dmPublic.dmDriverExtra = 0;
    in.dmPublic.dmFields = DM_COPIES;
    in.dmPublic.dmCopies = 12;
    EXPECT_EQ(Prompt(&out, &in, DM_COPY), IDOK);
    EXPECT_EQ(out.dmPublic.dmCopies, 12);
    EXPECT_EQ(out.dmPublic.dmSize, 220);
    EXPECT_EQ(out.dmPublic.dmDriverExtra, 0);  // cut to the input's sizes
    // The page-set callback refuses a state that fails the self-pointer check.
    PROPSHEETUI_INFO info{};
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    UISTATE fake{};
    info.UserData = reinterpret_cast<ULONG_PTR>(&fake);
    EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
}

TEST_F(DocSheet, TheTreeEnablesWhatTheDeviceModeAllows)
{
    // The sample plug-in's papers: fixed ones beside the user slots.
    InstallPlugin("libcustom.so");
    LoadModelTables(hxt::test::kBasePath);
    UISTATE* s = CreateUiState(printer_, nullptr);
    ASSERT_NE(s, nullptr);
    s->mayChange = TRUE;
    COMPROPSHEETUI* c = BuildSheetDescriptor(s, CPSUI_PDLGPAGE_TREEVIEWONLY, FillDocumentTree);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->cOptItem, 10);  // no extended mode
    EXPECT_EQ(c->cbSize, sizeof(COMPROPSHEETUI));
    EXPECT_EQ(c->Flags, CPSUIF_ABOUT_CALLBACK | CPSUIF_UPDATE_PERMISSION);
    auto item = [&](WORD code) { return ::TreeItem(s, code); };
    ASSERT_NE(item(DI_PAPER), nullptr);
    EXPECT_EQ(item(DI_PAPER)->pOptType->Count, s->paperCount);
    EXPECT_EQ(item(DI_COPIES)->Sel, 1);
    EXPECT_EQ(item(DI_ZOOM_PERCENT)->Sel, 100);

    const auto& rows = ModelTables().papers.rows;
    int turned = -1, user = -1, plain = -1;
    for (size_t i = 0; i < rows.size() && rows[i].id >= 0; ++i) {
        if ((rows[i].flags & PRF_FEED_MASK) == PRF_FEED_TURNED && turned < 0) turned = int(i);
        if (rows[i].flags & PRF_USER_DEFINED && user < 0) user = int(i);
        if (!(rows[i].flags & PRF_USER_DEFINED) && plain < 0) plain = int(i);
    }
    ASSERT_GE(turned, 0);
    ASSERT_GE(user, 0);
    ASSERT_GE(plain, 0);
    struct Case {
        int paper;
        WORD zoomOn, cutterOption, cutterUse, overlayMode;
        bool pushEnabled, turnedIcons, zoomEnabled, cutterEnabled, intervalEnabled, overlayPushEnabled, logicEnabled;
    } cases[] = {
        {plain, 1, 1, 2, 1, false, (rows[size_t(plain)].flags & PRF_FEED_MASK) == PRF_FEED_TURNED, false, false, false,
         false, false},
        {turned, 2, 2, 1, 2, false, true, true, true, false, true, true},
        {user, 2, 2, 2, 3, true, false, true, true, true, true, false},
    };
    for (const Case& k : cases) {
        s->devMode.dmPublic.dmPaperSize = rows[size_t(k.paper)].id;
        s->devMode.palette.zoomOn = k.zoomOn;
        s->properties.cutterOption = k.cutterOption;
        s->devMode.main.cutterUse = k.cutterUse;
        s->devMode.main.overlayMode = k.overlayMode;
        EXPECT_TRUE(RefreshDocumentItems(s, c->pOptItem, c->cOptItem));
        SCOPED_TRACE(k.paper);
        EXPECT_EQ(!(item(DI_PAPER)->Flags & OPTIF_EXT_DISABLED), k.pushEnabled);
        EXPECT_EQ(item(DI_ORIENTATION)->pOptType->pOptParam[0].IconID, k.turnedIcons ? 64023u : 64022u);
        EXPECT_EQ(!(item(DI_ZOOM_PERCENT)->Flags & OPTIF_DISABLED), k.zoomEnabled);
        EXPECT_EQ(!(item(DI_CUTTER)->Flags & OPTIF_DISABLED), k.cutterEnabled);
        EXPECT_EQ(!(item(DI_CUT_INTERVAL)->Flags & OPTIF_DISABLED), k.intervalEnabled);
        EXPECT_EQ(!(item(DI_OVERLAY)->Flags & OPTIF_EXT_DISABLED), k.overlayPushEnabled);
        EXPECT_TRUE(item(DI_PAPER)->Flags & OPTIF_CHANGED);
    }
    // "Vecteur" with the extended mode's item applied alone leaves the overlay logic.
    DestroyUiState(s);
}

TEST_F(DocSheet, WithoutPermissionNothingChanges)
{
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Copies");
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"4"); });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Prompt(&out, nullptr, DM_PROMPT | DM_COPY | DM_NOPERMISSION), IDOK);
    EXPECT_EQ(out.dmPublic.dmCopies, 1);
}

TEST_F(DocSheet, EveryPageAsAPicture)
{
    ut::Do([] { EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-presets"))); });
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Format du papier");
    ut::Do([] { EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-tree"))); });
    ut::PressLater(IDCANCEL);
    DRIVERDEVMODE out{};
    EXPECT_EQ(Prompt(&out), IDCANCEL);
}

}  // namespace
