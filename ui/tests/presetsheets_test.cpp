// The preset pages: the document sheet's "Palette automatique" applies and edits presets, the
// device sheet's "Paramètres enregistrés" deletes, opens and reorders them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpsui_control.h"
#include "devicesheet.h"
#include "devmode_ui.h"
#include "docsheet.h"
#include "pagemap.h"
#include "printerstore.h"
#include "presetsheets.h"
#include "probe_runner.h"
#include "sheets.h"
#include "ui_fixture.h"
#include "win/commctrl.h"
#include "win/kernel.h"
#include "win/registry.h"

namespace {

namespace ut = hxt::user::test;
namespace ct = hxt::cpsui::test;

constexpr int kList = 10300;

std::string Picture(const std::string& name)
{
    std::filesystem::create_directories(HXT_PICTURE_DIR);
    return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
}

POINT ItemCentre(HWND list, int index)
{
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(index), LPARAM(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickPreset(int index)
{
    ut::Do([index] { ut::ClickAt(ut::Item(kList), ItemCentre(ut::Item(kList), index)); });
}

std::u16string ItemText(HWND list, int index)
{
    WCHAR text[80] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 80;
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(index), LPARAM(&item));
    return text;
}

// A page set of the device page alone over one state.
LONG DevicePageSet(PPROPSHEETUI_INFO info, LPARAM lParam)
{
    auto* s = reinterpret_cast<UISTATE*>(info->lParamInit);
    if (info->Reason == PROPSHEETUI_REASON_INIT) {
        s->sheetService = info->pfnComPropSheet;
        s->sheetHandle = info->hComPropSheet;
        s->pageResults[1] = AddDevicePresetPage(s);
        return s->pageResults[1] ? 1 : -1;
    }
    if (info->Reason == PROPSHEETUI_REASON_SET_RESULT)
        info->Result = ULONG_PTR(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
    return 1;
}

class PresetSheets : public hxt::test::UiTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(ut::ScriptError(), "");
        if (state_) DestroyUiState(state_);
        UiTest::TearDown();
    }
    LONG Document(DRIVERDEVMODE* out)
    {
        return DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(u"HXT"), &out->dmPublic, nullptr,
                                     DM_PROMPT | DM_COPY);
    }
    UISTATE* DeviceState()
    {
        state_ = CreateUiState(printer_, nullptr);
        EXPECT_NE(state_, nullptr);
        state_->mayChange = TRUE;
        state_->presets = LoadPresetList(printer_);
        return state_;
    }
    LONG Device() { return CommonPropertySheetUIW(nullptr, DevicePageSet, LPARAM(state_), nullptr); }
    // A user preset in a file of the sandbox.
    std::u16string PresetFile(const std::string& title, SHORT id = 1101, const char* description = nullptr)
    {
        PRESETLIST* list = LoadPresetList(printer_);
        AUTOPALETTEITEM e = list->entries[0];
        SavePresetList(list, FALSE);
        e.id = id;
        std::memset(e.title, 0, sizeof e.title);
        std::strcpy(e.title, title.c_str());
        if (description) {
            std::memset(e.description, 0, sizeof e.description);
            std::strcpy(e.description, description);
        }
        const std::string windows = "C:\\PRESETS\\" + title + ".apf";
        const std::filesystem::path host = hxt::sandbox::MapPath(windows);
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(&e), sizeof e);
        return std::u16string(windows.begin(), windows.end());
    }
    // Presses "&Ouvrir..." on the device page with the file answered.
    static void OpenFile(const std::u16string& file)
    {
        ut::Do([file] { ut::AnswerFileDialog(file); });
        ut::PressLater(10407);
    }
    // Ends this program's open as the sheet does: FALSE when its presets could not be saved.
    BOOL Release()
    {
        const BOOL saved = ReleaseUiState(state_);
        state_ = nullptr;
        return saved;
    }
    // The titles of the user presets the store holds now.
    std::vector<std::string> StoredUserTitles()
    {
        PRESETLIST* list = LoadPresetList(printer_);
        std::vector<std::string> titles;
        for (LONG i = 0; i < list->count; ++i)
            if (!IsBuiltinPresetName(list->entries[size_t(i)].title)) titles.push_back(list->entries[size_t(i)].title);
        SavePresetList(list, FALSE);
        return titles;
    }
    UISTATE* state_ = nullptr;
};

constexpr char kStoreSide[] = "HXT_PRESET_STORE_SIDE";

// Runs this test program again as the second program of the sandbox: it opens the device page
// and the preset file of that title, and presses OK. Its exit status.
int RunStoreSide(const std::string& root, const std::string& title, std::string* output)
{
    return hxt::test::RunSelf("PresetStoreSide.*",
                              {std::string(kStoreSide) + "=" + title, "HXT_PRESET_STORE_ROOT=" + root}, output);
}

TEST_F(PresetSheets, ThePresetChosenReachesTheDeviceMode)
{
    ClickPreset(0);  // "Logo"
    ut::Do([] {
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-preset-logo")));
    });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Document(&out), IDOK);
    EXPECT_EQ(std::u16string(out.palette.paletteName), u"Logo");
    EXPECT_STREQ(out.palette.palette.title, "Logo");
    EXPECT_EQ(out.palette.palette.id, 1145);
    EXPECT_EQ(out.dmPublic.dmColor, SHORT(out.palette.palette.colorMode));
}

// All eight presets are reachable on both pages: keys keep the chosen one in view, and the list
// scrolls with its bar; the last preset chosen by keys reaches the device mode.
TEST_F(PresetSheets, EveryPresetIsReachableByKeysAndTheBar)
{
    auto inView = [](HWND list, int index) {
        RECT r{}, client{};
        r.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, WPARAM(index), LPARAM(&r));
        GetClientRect(list, &client);
        return r.top >= 0 && r.bottom <= client.bottom && r.left >= 0 && r.right <= client.right;
    };
    bool lastHidden = false, lastShownByKeys = false, firstBack = false, lastByBar = false;
    ClickPreset(0);
    ut::Do([&] {
        HWND list = ut::Item(kList);
        lastHidden = !inView(list, 7);
        for (int i = 0; i < 7; ++i) ut::Key(VK_RIGHT);
        lastShownByKeys = inView(list, 7);
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-presets-last")));
        ut::Key(VK_HOME);
        firstBack = inView(list, 0);
        // The bar's down arrow, a row at a time, to the end.
        RECT client{};
        GetClientRect(list, &client);
        for (int i = 0; i < 4; ++i) ut::ClickAt(list, POINT{client.right - 8, client.bottom - 4});
        lastByBar = inView(list, 7);
        ut::ClickAt(list, ItemCentre(list, 7));
    });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Document(&out), IDOK);
    EXPECT_TRUE(lastHidden);  // the box is smaller than its eight presets
    EXPECT_TRUE(lastShownByKeys);
    EXPECT_TRUE(firstBack);
    EXPECT_TRUE(lastByBar);
    EXPECT_EQ(out.palette.palette.id, 1151);  // the eighth built-in preset

    DeviceState();
    bool deviceLast = false;
    ut::Do([&] {
        HWND list = ut::Item(kList);
        SetFocus(list);
        ut::Key(VK_END);
        deviceLast = inView(list, 7);
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("device-sheet-presets-last")));
    });
    ut::PressLater(IDCANCEL);
    Device();
    EXPECT_TRUE(deviceLast);
}

TEST_F(PresetSheets, EditingTheChosenPresetLeavesItsName)
{
    ClickPreset(0);
    ut::PressLater(10302);  // "&Modifier...": the hosted editor
    ut::Do([] {
        EXPECT_EQ(SendMessageW(ut::Item(IDC_PROPSHEET_TAB), TCM_GETITEMCOUNT, 0, 0), 3);  // quality, effects, colours
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("document-sheet-preset-editor")));
        ut::Pick(ut::Item(kInterfacePages.quality.media), 2);
    });
    ut::PressLater(IDOK);
    ut::Do([] {
        EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
        EXPECT_TRUE(ut::SavePicture(ut::Item(10029), Picture("document-sheet-preset-modified")));
    });
    ut::PressLater(IDOK);
    DRIVERDEVMODE out{};
    ASSERT_EQ(Document(&out), IDOK);
    EXPECT_EQ(out.palette.paletteName[0], 0);
    EXPECT_STREQ(out.palette.palette.title, "Logo");
    EXPECT_EQ(out.palette.palette.mediaType, 259);  // the third medium, chosen in the editor
}

TEST_F(PresetSheets, TheDevicePageDeletesOpensAndReplaces)
{
    DeviceState();
    const LONG builtins = state_->presets->count;
    const std::u16string file = PresetFile("Mien");
    // A built-in preset cannot be deleted.
    ClickPreset(0);
    ut::AnswerMessageBox(IDYES);
    ut::PressLater(10405);
    // Saving without a selection is refused with its message... after the open below.
    ut::Do([file] { ut::AnswerFileDialog(file); });
    ut::PressLater(10407);
    ut::Do([&] { EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins + 1); });
    ut::Do([file] {
        ut::AnswerFileDialog(file);
        ut::AnswerMessageBox(IDYES);
    });
    ut::PressLater(10407);  // the same title again: overwrite asked
    ut::Do([&] {
        EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins + 1);
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("device-sheet-presets")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    const auto& boxes = ut::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].text.find(u"supprimer le titre \"Logo\""), std::u16string::npos);
    EXPECT_NE(boxes[1].text.find(u"réservé au"), std::u16string::npos);  // 30006
    EXPECT_NE(boxes[2].text.find(u"écraser le titre \"Mien\""), std::u16string::npos);
    EXPECT_EQ(state_->presets->count, builtins + 1);
    EXPECT_EQ(FindPreset(state_->presets, u"Mien"), builtins);
}

// An opened preset is the one selected, and scrolled into view at the end of the list, where
// its description shows; opened again over itself, it stays so.
TEST_F(PresetSheets, AnOpenedPresetIsSelectedAndInView)
{
    DeviceState();
    const LONG builtins = state_->presets->count;
    const std::u16string file = PresetFile("Mien", 1101, "Mes r\xE9glages");  // ANSI
    const std::u16string description = u"Mes réglages";
    ClickPreset(0);
    struct Seen {
        LRESULT selected = -1, selectedCount = 0;
        bool inView = false;
        std::u16string description;
    } first, again;
    auto look = [](Seen* seen) {
        HWND list = ut::Item(kList);
        seen->selected = SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
        seen->selectedCount = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
        RECT r{}, client{};
        r.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, WPARAM(seen->selected), LPARAM(&r));
        GetClientRect(list, &client);
        seen->inView = r.top >= 0 && r.bottom <= client.bottom && r.left >= 0 && r.right <= client.right;
        WCHAR text[300] = {};
        GetWindowTextW(ut::Item(10401), text, 300);
        seen->description = text;
    };
    OpenFile(file);
    ut::Do([&] {
        look(&first);
        EXPECT_FALSE(IsWindowVisible(ut::Item(10408)));  // no read-only note for a user who may edit
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("device-sheet-preset-opened")));
    });
    ut::Do([file] {
        ut::AnswerFileDialog(file);
        ut::AnswerMessageBox(IDYES);
    });
    ut::PressLater(10407);
    ut::Do([&] { look(&again); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    for (const Seen* seen : {&first, &again}) {
        EXPECT_EQ(seen->selected, builtins);
        EXPECT_EQ(seen->selectedCount, 1);
        EXPECT_TRUE(seen->inView);
        EXPECT_EQ(seen->description, description);
    }
}

TEST_F(PresetSheets, CustomizingOpensTheStandAloneEditorWithItsFourPages)
{
    DeviceState();
    ClickPreset(1);
    ut::PressLater(10404);
    ut::Do([] {
        EXPECT_EQ(SendMessageW(ut::Item(IDC_PROPSHEET_TAB), TCM_GETITEMCOUNT, 0, 0), 4);
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("device-sheet-preset-editor")));
    });
    ut::PressLater(IDOK);  // unchanged: nothing stored
    ut::PressLater(IDOK);
    const LONG before = state_->presets->count;
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_EQ(state_->presets->count, before);
    EXPECT_TRUE(ut::MessageBoxes().empty());
}

// The title is kept in the ANSI code page (1252): what it holds is typed and stored as such,
// another character is refused with a beep, typed or pasted.
TEST_F(PresetSheets, ATitleTakesWhatItsCodePageHoldsAndRefusesTheRest)
{
    DeviceState();
    ClickPreset(1);
    ut::PressLater(10404);
    ut::Do([] {
        HWND tab = ut::Item(IDC_PROPSHEET_TAB);
        ut::SelectTab(tab, int(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)) - 1);
    });
    ut::Do([] {
        HWND title = ut::Item(kInterfacePages.title.title);
        SendMessageW(title, WM_SETTEXT, 0, LPARAM(u""));
        ut::Type(title, u"cœ\u0141ur €");  // Ł is not in the page
        EXPECT_EQ(ut::Beeps().size(), 1u);
        WCHAR text[40] = {};
        GetWindowTextW(title, text, 40);
        EXPECT_EQ(std::u16string(text), u"cœur €");
        // A paste with a character the page lacks changes nothing; one it holds goes in.
        for (const char16_t* clip : {u" Łódź", u" Šà"}) {
            ASSERT_TRUE(OpenClipboard(nullptr));
            EmptyClipboard();
            const std::u16string t = clip;
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * 2);
            std::copy(t.c_str(), t.c_str() + t.size() + 1, static_cast<char16_t*>(GlobalLock(h)));
            GlobalUnlock(h);
            EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
            CloseClipboard();
            SendMessageW(title, EM_SETSEL, WPARAM(-1), 0);
            SendMessageW(title, WM_PASTE, 0, 0);
        }
        EXPECT_EQ(ut::Beeps().size(), 2u);
        GetWindowTextW(title, text, 40);
        EXPECT_EQ(std::u16string(text), u"cœur € Šà");
    });
    ut::PressLater(IDOK);
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_TRUE(Release());
    const auto titles = StoredUserTitles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "c\x9cur \x80 \x8a\xe0"), titles.end())
        << "the title stored in the page's bytes (" << titles.size() << " user titles)";
}

TEST_F(PresetSheets, TheEditCheckBoxFollowsThePrinter)
{
    PRINTERPROPERTIES p = GetPrinterProperties(printer_, nullptr);
    p.presetCheckEnabled = 1;
    ASSERT_TRUE(WritePrinterProperties(printer_, p));
    DeviceState();
    ut::Do([] {
        EXPECT_FALSE(IsWindowEnabled(ut::Item(10403)));
        EXPECT_NE(IsDlgButtonChecked(ut::ActiveDialog(), 10403), BST_CHECKED);
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_EQ(state_->properties.presetEditAllowed, 1);
}

TEST_F(PresetSheets, ThirtyTwoPresetsFitOneOpen)
{
    DeviceState();
    const LONG builtins = state_->presets->count;
    for (int i = 0; i < 33; ++i) {
        const std::u16string file = PresetFile("P" + std::to_string(i));
        ut::Do([file] { ut::AnswerFileDialog(file); });
        ut::PressLater(10407);
    }
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_EQ(state_->presets->count, builtins + 32);
    EXPECT_EQ(FindPreset(state_->presets, u"P31"), builtins + 31);
    EXPECT_EQ(FindPreset(state_->presets, u"P32"), -1);
}

TEST_F(PresetSheets, APresetDraggedToTheEndMovesThere)
{
    DeviceState();
    const LONG n = state_->presets->count;
    ut::Do([n] {
        // Onto the empty place after the last item.
        HWND list = ut::Item(kList);
        const POINT last = ItemCentre(list, int(n - 1));
        const LONG step = ItemCentre(list, 1).x - ItemCentre(list, 0).x;
        ut::Drag(list, ItemCentre(list, 0), POINT{last.x + step, last.y});
    });
    ut::Do([n] { EXPECT_EQ(ItemText(ut::Item(kList), int(n - 1)), u"Logo"); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_STREQ(state_->presets->entries[size_t(n - 1)].title, "Logo");
}

// Two programs on one printer's presets: the one that cancels keeps what the other saved
// meanwhile, and when both add presets, every one of them is stored.
TEST_F(PresetSheets, TwoProgramsKeepEachOthersPresets)
{
    PresetFile("Second");
    PresetFile("Third");
    const std::u16string mine = PresetFile("Mine");
    int other = -1;
    std::string output;
    // This program opens the device page and cancels while the other saves a preset.
    DeviceState();
    ut::Do([&] { other = RunStoreSide(root(), "Second", &output); });
    ut::PressLater(IDCANCEL);
    Device();
    ASSERT_EQ(other, 0) << output;
    EXPECT_TRUE(Release());
    EXPECT_EQ(StoredUserTitles(), std::vector<std::string>{"Second"});

    // Both add one: this program first, the other saves before this one closes.
    DeviceState();
    OpenFile(mine);
    ut::Do([&] { other = RunStoreSide(root(), "Third", &output); });
    ut::PressLater(IDOK);
    Device();
    ASSERT_EQ(other, 0) << output;
    EXPECT_TRUE(Release());
    // The other's preset stays behind the one it follows in the store.
    EXPECT_EQ(StoredUserTitles(), (std::vector<std::string>{"Second", "Third", "Mine"}));
    EXPECT_TRUE(ut::MessageBoxes().empty());
}

// The second program of the test above, in a process of its own on the first one's sandbox.
TEST(PresetStoreSide, OpensAPresetFileAndPressesOk)
{
    const char* title = getenv(kStoreSide);
    const char* root = getenv("HXT_PRESET_STORE_ROOT");
    if (!title || !root) GTEST_SKIP() << "run by TwoProgramsKeepEachOthersPresets in a program of its own";
    hxt::sandbox::SetRoot(root);
    ut::Reset();
    hxt::ui::SetHelperModule(nullptr);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"HXT", &printer, nullptr));
    UISTATE* s = CreateUiState(printer, nullptr);
    ASSERT_NE(s, nullptr);
    s->mayChange = TRUE;
    s->presets = LoadPresetList(printer);
    const std::string windows = std::string("C:\\PRESETS\\") + title + ".apf";
    const std::u16string file(windows.begin(), windows.end());
    ut::Do([file] { ut::AnswerFileDialog(file); });
    ut::PressLater(10407);
    ut::PressLater(IDOK);
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, DevicePageSet, LPARAM(s), nullptr), CPSUI_OK);
    EXPECT_EQ(ut::ScriptError(), "");
    EXPECT_TRUE(ReleaseUiState(s));
    ClosePrinter(printer);
}

// A user who may not change the printer sees the presets but cannot edit them; one whose right
// went while the sheet was open is told that the edit was not saved.
TEST_F(PresetSheets, PresetsOfAUserWhoMayNotWriteThePrinter)
{
    struct Restore {
        ~Restore() { hxt::test::AllowPrinterAdministration(true); }
    } restore;
    const std::u16string file = PresetFile("Mien");
    hxt::test::AllowPrinterAdministration(false);
    DeviceState();
    const LONG builtins = state_->presets->count;
    bool editable = true;
    ut::Do([&] {
        editable = IsWindowEnabled(ut::Item(10407)) || IsWindowEnabled(ut::Item(10405)) ||
                   IsWindowEnabled(ut::Item(10404)) || IsWindowEnabled(ut::Item(10403));
        EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins);  // shown all the same
        EXPECT_TRUE(IsWindowVisible(ut::Item(10408))) << "the page does not say why it is read-only";
        EXPECT_TRUE(ut::SavePicture(ut::ActiveDialog(), Picture("device-sheet-presets-read-only")));
        // "&Ouvrir..." sent past its disabled button opens no file dialog (the script answers
        // none) and adds nothing.
        SendMessageW(ut::ActiveDialog(), WM_COMMAND, MAKEWPARAM(10407, BN_CLICKED), 0);
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_FALSE(editable);
    EXPECT_EQ(state_->presets->count, builtins);
    EXPECT_TRUE(Release());
    EXPECT_TRUE(ut::MessageBoxes().empty());

    hxt::test::AllowPrinterAdministration(true);
    DeviceState();
    OpenFile(file);
    ut::Do([] { hxt::test::AllowPrinterAdministration(false); });  // the right goes meanwhile
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_FALSE(Release());
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_NE(ut::MessageBoxes()[0].text.find(u"Impossible d'enregistrer les palettes automatiques"),
              std::u16string::npos);
    hxt::test::AllowPrinterAdministration(true);
    EXPECT_TRUE(StoredUserTitles().empty());
}

// A preset file whose id would end the list, then another: both are listed, on both pages,
// now and at the next open, and each can be chosen and deleted.
TEST_F(PresetSheets, APresetWithIdMinusOneEndsNoList)
{
    const std::u16string minus = PresetFile("Moins", -1), after = PresetFile("Apres");
    DeviceState();
    const LONG builtins = state_->presets->count;
    OpenFile(minus);
    OpenFile(after);
    ut::Do([&] { EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins + 2); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_TRUE(Release());

    // Chosen on the document page.
    for (int index : {int(builtins), int(builtins) + 1}) {
        ClickPreset(0);
        ut::Do([index] {
            for (int i = 0; i < index; ++i) ut::Key(VK_RIGHT);  // beyond the box's view: by keys
        });
        ut::PressLater(IDOK);
        DRIVERDEVMODE out{};
        ASSERT_EQ(Document(&out), IDOK);
        EXPECT_STREQ(out.palette.palette.title, index == builtins ? "Moins" : "Apres");
        EXPECT_GE(out.palette.palette.id, 0);
    }
    // Deleted on the device page, one after the other.
    DeviceState();
    ut::Do([&] { EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins + 2); });
    for (int i = 0; i < 2; ++i) {
        ClickPreset(0);
        ut::Do([builtins] {
            for (LONG k = 0; k < builtins; ++k) ut::Key(VK_RIGHT);
        });
        ut::AnswerMessageBox(IDYES);
        ut::PressLater(10405);
    }
    ut::Do([&] { EXPECT_EQ(SendMessageW(ut::Item(kList), LVM_GETITEMCOUNT, 0, 0), builtins); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_TRUE(Release());
    EXPECT_TRUE(StoredUserTitles().empty());
}

// An empty file is no preset: it is refused as an unreadable one, and nothing is added.
TEST_F(PresetSheets, AnEmptyPresetFileIsRefused)
{
    const std::filesystem::path host = hxt::sandbox::MapPath("C:\\PRESETS\\EMPTY.APF");
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary).flush();
    DeviceState();
    const LONG builtins = state_->presets->count;
    OpenFile(u"C:\\PRESETS\\EMPTY.APF");
    ut::PressLater(IDOK);
    EXPECT_EQ(Device(), CPSUI_OK);
    EXPECT_EQ(state_->presets->count, builtins);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_NE(ut::MessageBoxes()[0].text.find(u"Impossible d'ouvrir le fichier"), std::u16string::npos);
}

// Every row of the option tree on the active page, expanded, each of its editors changed as a
// user changes them, and every button's command sent, also past a disabled button. The count
// of rows.
size_t ChangeEveryTreeItem()
{
    HWND tree = ut::Item(ct::kTree);
    HWND page = GetParent(tree);
    std::vector<HTREEITEM> rows;
    std::vector<HTREEITEM> next{reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
    while (!next.empty()) {
        HTREEITEM h = next.back();
        next.pop_back();
        for (; h; h = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(h)))) {
            rows.push_back(h);
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(h));
            next.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(h))));
        }
    }
    auto command = [page](int id, int code) {
        if (HWND c = GetDlgItem(page, id)) SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, code), LPARAM(c));
    };
    for (HTREEITEM row : rows) {
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(row));
        if (HWND list = GetDlgItem(page, ct::kList)) {
            SendMessageW(list, CB_SETCURSEL, 1, 0);
            command(ct::kList, CBN_SELCHANGE);
        }
        if (HWND edit = GetDlgItem(page, ct::kEdit)) {
            SetWindowTextW(edit, u"42");
            command(ct::kEdit, EN_CHANGE);
        }
        if (GetDlgItem(page, ct::kCheck)) {
            CheckDlgButton(page, ct::kCheck, IsDlgButtonChecked(page, ct::kCheck) ? BST_UNCHECKED : BST_CHECKED);
            command(ct::kCheck, BN_CLICKED);
        }
        for (int k = 0; k < 8; ++k) command(ct::kChoiceFirst + k, BN_CLICKED);
        if (HWND bar = GetDlgItem(page, ct::kTrackbar)) {
            SendMessageW(bar, TBM_SETPOS, TRUE, 150);
            SendMessageW(page, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(bar));
        }
        command(ct::kPush, BN_CLICKED);
        command(ct::kExtPush, BN_CLICKED);
    }
    return rows.size();
}

// Every preset of the list chosen, double-clicked and dragged, and every button's command sent.
void ChangeEveryPreset(std::initializer_list<int> buttons)
{
    HWND list = ut::Item(kList);
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    ASSERT_GT(n, 1);
    ut::Drag(list, ItemCentre(list, 0), ItemCentre(list, 1));
    for (int i = 0; i < n; ++i) {
        ut::ClickAt(list, ItemCentre(list, 0));
        for (int k = 0; k < i; ++k) ut::Key(VK_RIGHT);
        NMHDR click{list, UINT_PTR(kList), UINT(NM_DBLCLK)};
        SendMessageW(GetParent(list), WM_NOTIFY, WPARAM(kList), LPARAM(&click));
        for (int id : buttons)
            SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(GetParent(list), id)));
    }
}

// Without permission no page of either sheet changes anything: the document sheet returns the
// device mode it was given byte for byte, the device sheet leaves the printer's data as it was.
TEST_F(PresetSheets, WithoutPermissionNoPageOfEitherSheetChangesAnything)
{
    DRIVERDEVMODE in{};
    SetDefaultDevMode(&in, nullptr, u"HXT");
    auto document = [&](bool changeAll, DWORD permission = DM_NOPERMISSION) {
        if (changeAll) {
            ut::Do([] { ChangeEveryPreset({10302}); });
            ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
            ut::Do([] { EXPECT_GT(ChangeEveryTreeItem(), 5u); });
        }
        ut::PressLater(IDOK);
        DRIVERDEVMODE out{};
        EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(u"HXT"), &out.dmPublic, &in.dmPublic,
                                        DM_PROMPT | DM_COPY | permission),
                  IDOK);
        return out;
    };
    const DRIVERDEVMODE untouched = document(false), changed = document(true);
    EXPECT_EQ(std::memcmp(&untouched, &changed, sizeof changed), 0);
    EXPECT_EQ(ut::ScriptError(), "");
    // With permission a preset chosen and copies typed do reach it.
    ClickPreset(0);
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    ut::Do([] { ut::SelectTreeItem(ut::Item(ct::kTree), u"Copies"); });
    ut::Do([] { ut::Replace(ut::Item(ct::kEdit), u"42"); });
    const DRIVERDEVMODE permitted = document(false, 0);
    EXPECT_EQ(permitted.dmPublic.dmCopies, 42);
    EXPECT_STREQ(permitted.palette.palette.title, "Logo");

    auto printerData = [this] {
        std::string all;
        for (const char16_t* name : {u"PrinterData", u"AutoPaletteData", u"AutoPaletteControl", u"AutoPaletteCount"}) {
            DWORD type = 0, needed = 0;
            GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, nullptr, 0, &needed);
            std::string value(needed, '\0');
            GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(value.data()), needed,
                            &needed);
            all += value + "|";
        }
        return all;
    };
    const std::u16string file = PresetFile("Mien");
    const std::string before = printerData();
    ut::Do([] { EXPECT_EQ(ChangeEveryTreeItem(), 2u); });
    ut::Do([] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), 1); });
    ut::Do([file] {
        ut::AnswerFileDialog(file);
        ChangeEveryPreset({10403, 10404, 10405, 10407});
    });
    ut::PressLater(IDOK);
    DEVICEPROPERTYHEADER header{sizeof header, DPS_NOPERMISSION, printer_, const_cast<LPWSTR>(u"HXT")};
    DWORD result = 0;
    CommonPropertySheetUIW(nullptr, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), &result);
    EXPECT_EQ(printerData(), before);
    EXPECT_EQ(StoredUserTitles().size(), 0u);
}

TEST(DragRules, TargetAndScroll)
{
    struct {
        LONG left, right, from, last, target;
    } targets[] = {
        {3, 5, 2, 7, 3},    // left of it, at or past the start: there
        {1, 3, 2, 7, 3},    // left before the start: the right one
        {4, -1, 2, 7, 4},   // nothing to the right
        {-1, 0, 2, 7, 0},   // the first place
        {-1, -1, 2, 7, 7},  // no neighbours: the end
    };
    for (const auto& t : targets) EXPECT_EQ(DropTarget(t.left, t.right, t.from, t.last), t.target);
    const RECT list{100, 100, 300, 250};
    struct {
        POINT cursor;
        LONG dx, dy;
    } steps[] = {{{295, 150}, 16, 0}, {{105, 150}, -16, 0}, {{200, 105}, 0, -16}, {{200, 245}, 0, 16},
                 {{295, 245}, 16, 16}, {{200, 150}, 0, 0}, {{110, 150}, 0, 0}};
    for (const auto& s : steps) {
        const POINT d = DragScrollStep(list, s.cursor);
        EXPECT_EQ(d.x, s.dx);
        EXPECT_EQ(d.y, s.dy);
    }
}

}  // namespace
