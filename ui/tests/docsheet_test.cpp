// The document sheet through the common property sheet: a scripted user changes every item of
// the tree and the returned device mode carries it; cancel, the calls without sheets, the
// enabling rules of the tree, and the sheet's pages as pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "cpsui_control.h"
#include "devmode_ui.h"
#include "docsheet.h"
#include "papertables.h"
#include "printerstore.h"
#include "sheets.h"
#include "ui_fixture.h"
#include "win/codepage.h"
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
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"37"); });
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
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"125"); });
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
    EXPECT_EQ(out.dmPublic.dmCopies, 37);
    EXPECT_EQ(out.dmPublic.dmPaperSize, rows[3].id);
    EXPECT_EQ(out.dmPublic.dmFields & 0x1000E, 0x1000Eu);
    EXPECT_EQ(out.dmPublic.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(out.main.rotate180, 2);
    EXPECT_EQ(out.palette.zoomOn, 2);
    EXPECT_EQ(out.palette.zoomPercent, 150);
    EXPECT_EQ(out.main.cutterUse, 2);
    EXPECT_EQ(out.main.cutInterval, 125);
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

    // The sample plug-in's rows: 0 "Carte postale1" fed as it stands, 2 "Carte de visite1" fed
    // turned, 6 "Format perso 1" a user size fed as it stands.
    const auto& rows = ModelTables().papers.rows;
    struct Case {
        int paper;
        WORD zoomOn, cutterOption, cutterUse, overlayMode;
        bool pushEnabled, turnedIcons, zoomEnabled, cutterEnabled, intervalEnabled, overlayPushEnabled, logicEnabled;
    } cases[] = {
        {0, 1, 1, 2, 1, false, false, false, false, false, false, false},
        {2, 2, 2, 1, 2, false, true, true, true, false, true, true},
        {6, 2, 2, 2, 3, true, false, true, true, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.paper);
        for (WORD i = 0; i < c->cOptItem; ++i) c->pOptItem[i].Flags &= ~DWORD(OPTIF_CHANGED);
        s->devMode.dmPublic.dmPaperSize = rows[size_t(k.paper)].id;
        s->devMode.palette.zoomOn = k.zoomOn;
        s->properties.cutterOption = k.cutterOption;
        s->devMode.main.cutterUse = k.cutterUse;
        s->devMode.main.overlayMode = k.overlayMode;
        EXPECT_TRUE(RefreshDocumentItems(s, c->pOptItem, c->cOptItem));
        EXPECT_EQ(!(item(DI_PAPER)->Flags & OPTIF_EXT_DISABLED), k.pushEnabled);
        EXPECT_EQ(item(DI_ORIENTATION)->pOptType->pOptParam[0].IconID, k.turnedIcons ? 64023u : 64022u);
        EXPECT_EQ(item(DI_ORIENTATION)->pOptType->pOptParam[1].IconID, k.turnedIcons ? 64022u : 64023u);
        EXPECT_EQ(!(item(DI_ZOOM_PERCENT)->Flags & OPTIF_DISABLED), k.zoomEnabled);
        EXPECT_EQ(!(item(DI_CUTTER)->Flags & OPTIF_DISABLED), k.cutterEnabled);
        EXPECT_EQ(!(item(DI_CUT_INTERVAL)->Flags & OPTIF_DISABLED), k.intervalEnabled);
        EXPECT_EQ(!(item(DI_OVERLAY)->Flags & OPTIF_EXT_DISABLED), k.overlayPushEnabled);
        for (WORD code : {DI_PAPER, DI_ORIENTATION, DI_ZOOM_PERCENT, DI_CUTTER, DI_CUT_INTERVAL, DI_OVERLAY})
            EXPECT_TRUE(item(code)->Flags & OPTIF_CHANGED) << code;
        EXPECT_FALSE(item(DI_COPIES)->Flags & OPTIF_CHANGED);
    }
    // Without permission neither button opens its dialog, whatever the paper.
    s->mayChange = FALSE;
    RefreshDocumentItems(s, c->pOptItem, c->cOptItem);
    EXPECT_TRUE(item(DI_PAPER)->Flags & OPTIF_EXT_DISABLED);
    EXPECT_TRUE(item(DI_OVERLAY)->Flags & OPTIF_EXT_DISABLED);
    // "Vecteur" applied alone stores the raster mode 1 and leaves the overlay logic.
    s->devMode.main.overlayLogic = 3;
    OPTITEM raster{};
    raster.UserData = DI_RASTER;
    raster.Sel = 1;
    ApplyDocumentItems(s, &raster, 1);
    EXPECT_EQ(s->devMode.palette.rasterMode, 1);
    EXPECT_EQ(s->devMode.main.overlayLogic, 3);
    DestroyUiState(s);
}

// Without permission the sheet shows the printer's settings and changes none: typing, picking
// and the custom paper button (disabled, and its command ignored when sent all the same).
TEST_F(DocSheet, WithoutPermissionNothingChanges)
{
    DRIVERDEVMODE in{};
    SetDefaultDevMode(&in, nullptr, u"HXT");
    const auto& row = ModelTables().papers.rows[0];  // a user-defined label stock
    ASSERT_TRUE(row.flags & PRF_USER_DEFINED);
    in.dmPublic.dmPaperSize = row.id;
    const DWORD slot = row.flags & PRF_SLOT_MASK;
    const CUSTOMPAPER slotBefore = in.main.customPaper[slot];
    bool pushEnabled = true;
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Copies");
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"42"); });
    TreeItem(u"Format du papier");
    ut::Do([&] {
        HWND push = ut::Item(ct::kExtPush);
        ASSERT_NE(push, nullptr);
        pushEnabled = IsWindowEnabled(push);
        ut::Click(push);
        // A command sent past the disabled button opens no dialog either (the script has no
        // step for one, so a dialog would end the run with an error).
        SendMessageW(GetParent(push), WM_COMMAND, MAKEWPARAM(ct::kExtPush, BN_CLICKED), LPARAM(push));
    });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Prompt(&out, &in, DM_PROMPT | DM_COPY | DM_NOPERMISSION), IDOK);
    EXPECT_FALSE(pushEnabled);
    EXPECT_EQ(out.dmPublic.dmCopies, 1);
    EXPECT_EQ(out.dmPublic.dmPaperSize, row.id);
    EXPECT_EQ(std::memcmp(&out.main.customPaper[slot], &slotBefore, sizeof slotBefore), 0);
}

// Numbers typed as a person types them come out as typed: several digits, a deletion, a digit
// put in the middle, a paste, and the up-down's steps; the editor keeps its focus and caret.
TEST_F(DocSheet, TypedNumbersComeOutAsTyped)
{
    Cutter();
    struct Case {
        const char16_t* item;
        std::function<void(HWND edit, HWND upDown)> act;
        int expected;
        bool caretAtEnd = true;  // typed last (a spin or a digit put in the middle: elsewhere)
    };
    const std::u16string copies = u"Copies", interval = u"Intervalle de coupe";
    const Case cases[] = {
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"25"); }, 25},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"123"); }, 123},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"9999"); }, 9999},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"40"); }, 40},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"123"); ut::Key(VK_BACK); }, 12},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"19"); ut::Key(VK_LEFT); ut::Type(e, u"2"); }, 129, false},
        {u"Copies",
         [](HWND e, HWND) {
             ut::Replace(e, u"5");
             SendMessageW(e, EM_SETSEL, 0, -1);
             SendMessageW(e, EM_REPLACESEL, TRUE, LPARAM(u"250"));  // what a paste does to the edit
         },
         250},
        {u"Copies", [](HWND e, HWND u) { ut::Replace(e, u"7"); ut::Spin(u, 3); }, 10, false},
        {u"Copies", [](HWND e, HWND u) { ut::Replace(e, u"7"); ut::Spin(u, 3); ut::Spin(u, -1); }, 9, false},
        {u"Intervalle de coupe", [](HWND e, HWND) { ut::Replace(e, u"12"); }, 12},
        // More digits than the range's largest value has: the last is not taken, nor shown.
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"12345"); }, 1234},
        {u"Copies", [](HWND e, HWND) { ut::Replace(e, u"99999"); }, 9999},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(hxt::Utf16ToUtf8(k.item) + " " + std::to_string(k.expected));
        HWND edit = nullptr, focus = nullptr;
        DWORD caret = 0, length = 0;
        std::u16string shown;
        ut::Do([] { ut::SelectTab(Tab(), 1); });
        if (k.item == interval) {
            TreeItem(u"Cutter");
            ut::Do([] { ut::Click(ut::Item(ct::kChoiceFirst + 0)); });
        }
        TreeItem(k.item);
        ut::Do([&] {
            edit = ut::Item(ct::kEdit);
            k.act(edit, ut::Item(ct::kUpDown));
            focus = GetFocus();
            SendMessageW(edit, EM_GETSEL, WPARAM(&caret), 0);
            length = DWORD(GetWindowTextLengthW(edit));
            WCHAR text[16] = {};
            GetWindowTextW(edit, text, 16);
            shown = text;
        });
        ut::PressLater(IDOK);
        DRIVERDEVMODE out{};
        ASSERT_EQ(Prompt(&out), IDOK);
        EXPECT_EQ(k.item == copies ? out.dmPublic.dmCopies : SHORT(out.main.cutInterval), k.expected);
        EXPECT_EQ(hxt::Utf16ToUtf8(shown), std::to_string(k.expected));  // the box shows what is taken
        EXPECT_EQ(focus, edit);  // the same edit, still focused
        if (k.caretAtEnd) {
            EXPECT_EQ(caret, length);  // the caret after the last digit typed
        }
    }
}

TEST_F(DocSheet, EveryPageAsAPicture)
{
    ExtendedMode();
    ut::Do([] { EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-presets"))); });
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Format du papier");
    ut::Do([] { EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-tree"))); });
    // Every item with its editors, walked with the keys from the top of the tree (Right opens
    // a collapsed item); the texts of the last row and of every editor show whole.
    ut::Do([] { SetFocus(ut::Item(ct::kTree)); });
    ut::Do([] { ut::Key(VK_HOME); });
    for (int k = 0; k < 14; ++k) {
        ut::Do([k] {
            ut::Key(VK_RIGHT);
            EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-item-" + std::to_string(k))));
            ut::Key(VK_DOWN);
        });
    }
    ut::PressLater(IDCANCEL);
    DRIVERDEVMODE out{};
    EXPECT_EQ(Prompt(&out), IDCANCEL);
}

// The paper item's button opens the custom paper dialog over the slot of a user-defined paper;
// OK there copies the slot back and the sheet goes on.
TEST_F(DocSheet, ThePaperButtonEditsTheUserPaper)
{
    ut::Do([] { ut::SelectTab(Tab(), 1); });
    TreeItem(u"Format du papier");
    ut::Do([] { ut::Pick(ut::Item(ct::kList), 0); });  // a user-defined label stock
    ut::PressLater(ct::kExtPush);
    std::u16string caption;
    ut::Do([&] {
        WCHAR text[80] = {};
        GetWindowTextW(ut::ActiveDialog(), text, 80);
        caption = text;
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-custom-paper")));
    });
    ut::TypeItem(10000, u"Mon rouleau");
    ut::PressLater(IDOK);  // the custom paper dialog
    std::u16string shown;
    ut::Do([&] {
        WCHAR text[80] = {};
        GetWindowTextW(ut::Item(ct::kList), text, 80);
        shown = text;
    });
    ut::PressLater(IDOK);  // the sheet
    DRIVERDEVMODE out{};
    ASSERT_EQ(Prompt(&out), IDOK);
    EXPECT_EQ(caption, u"Configuration utilisateur");
    const auto& row = ModelTables().papers.rows[0];
    EXPECT_EQ(out.dmPublic.dmPaperSize, row.id);
    EXPECT_STREQ(out.main.customPaper[row.flags & PRF_SLOT_MASK].paperName, "Mon rouleau");
    EXPECT_EQ(shown, u"Mon rouleau");  // the paper list shows the slot's new name
}

}  // namespace
