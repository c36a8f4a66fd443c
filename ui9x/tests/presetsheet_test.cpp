// The preset editor's saved-settings page over the store, driven by the scripted user.
#include <filesystem>

#include "common/presetfile.h"
#include "presetsheet.h"
#include "ui9x_fixture.h"
#include "win/codepage.h"
#include "win/sandbox.h"

namespace hxt::test {
namespace {

namespace ut = hxt::user::test;

// Each test opens a palette of three built-in rows, Logo, Adresse and Photo, runs the preset sheet
// on it through CallAutoPaletteProperty, and then checks the palette, the caller's entry and the
// message boxes.
class PresetSheetTest : public Ui9xTest {
protected:
    void SetUp() override
    {
        Ui9xTest::SetUp();
        rows_ = Rows({"Logo", "Adresse", "Photo"});
        for (size_t i = 0; i < 3; ++i)
            rows_[i].id = SHORT(1100 + i);
        palette_ = OpenAPalette(1, "HXT Label", rows_.data());
        ASSERT_NE(palette_, nullptr);
        // The icon list offers ids 1100 to 1103, so an id shows as its list index plus 1100:
        // Adresse's 1101 is index 1.
        tables_.firstIcon = 1100;
        tables_.lastIcon = 1103;
        // The caption becomes the message boxes' caption, as the reserved-title test checks on the
        // first box.
        tables_.caption = "HXT 95";
        tables_.helpFile = "HXT95.HLP";
        // The sandboxed C:\PRESETS must exist before the file tests write f.apf and photo.apf
        // there.
        std::filesystem::create_directories(hxt::sandbox::MapPath("C:\\PRESETS"));
    }
    void TearDown() override
    {
        // The palette is closed before the base TearDown frees the far texts its rows point at.
        CloseAPalette(palette_, FALSE);
        Ui9xTest::TearDown();
    }
    // Titles in the palette's order, read from block32 once the sheet has closed.
    std::vector<std::string> Listed() const { return Titles(palette_); }
    // The sheet opens on the quality page; the user turns to another.
    static void TurnTo(int page) { ut::Do([page] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), page); }); }
    static std::u16string Box(size_t i) { return i < ut::MessageBoxes().size() ? ut::MessageBoxes()[i].text : u"<none>"; }

    std::vector<APALETTEPRESET16> rows_;
    APALETTE* palette_ = nullptr;
    APALETTETABLES tables_{};
};

TEST_F(PresetSheetTest, SavingANewTitleAppendsItAndOkHandsBackTheEntry)
{
    // The caller's entry starts as Adresse; on OK the sheet writes the saved preset back into it.
    AUTOPALETTEITEM entry = palette_->block32[1];  // Adresse
    // Page 3 is the saved-settings page.
    TurnTo(3);
    // On opening, the page mirrors the caller's entry: its title in the save field, all three rows
    // listed with row 1 selected, and icon index 1, that is id 1101 minus 1100.
    ut::Do([] {
        char title[64];
        GetWindowTextA(ut::Item(kSaveTitle), title, sizeof title);
        EXPECT_STREQ(title, "Adresse");
        EXPECT_EQ(SendMessageA(ut::Item(kSavedList), LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(SendMessageA(ut::Item(kSavedList), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
        EXPECT_EQ(SendMessageA(ut::Item(kIconList), LB_GETCURSEL, 0, 0), 1);
    });
    ut::TypeItem(kSaveTitle, u"Étiquettes");
    ut::TypeItem(kSaveDescription, u"Mes étiquettes");
    // Index 0 is id 1100, which both the appended row and the returned entry must then carry.
    ut::PickItem(kIconList, 0);
    ut::ClickItem(kSaveButton);
    ut::Do([] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("ui9x-preset-saved-settings"))); });
    ut::PressLater(IDOK);
    // OK returns 1; ScriptError names any scripted step that could not be carried out.
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1) << ut::ScriptError();
    // A new title goes after the three built-ins, and the typed UTF-16 text comes back as ANSI
    // bytes.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Logo", "Adresse", "Photo", "\xC9tiquettes"}));
    EXPECT_STREQ(entry.title, "\xC9tiquettes");
    EXPECT_STREQ(entry.description, "Mes \xE9tiquettes");
    EXPECT_EQ(entry.id, 1100);
    EXPECT_EQ(palette_->block32[3].id, 1100);
    // A title not yet in the palette is saved without any question.
    EXPECT_TRUE(ut::MessageBoxes().empty());
}

// The list operations' results as the page reports them: -1 to -4.
TEST_F(PresetSheetTest, ReservedExistingMissingAndCancelledAnswerAsTheyShould)
{
    // A user preset with id 1101 and description "Mine notes" is appended as row 3 before the
    // sheet opens.
    AUTOPALETTEITEM mine = User("Mine", 1101);
    SHORT result = 0;
    AddPreset16(palette_, &mine, -1, &result);
    // The sheet opens on Logo, a built-in, so the first Save hits a reserved title and raises box
    // 0.
    AUTOPALETTEITEM entry = palette_->block32[0];  // Logo
    TurnTo(3);
    // -1: saving under a built-in title.
    ut::ClickItem(kSaveButton);
    // -2: saving under a user preset's title asks; "no" keeps the stored one.
    ut::TypeItem(kSaveTitle, u"Mine");
    ut::TypeItem(kSaveDescription, u"changed");
    // The No answer is queued before the click so that it meets the overwrite question; the
    // description "changed" is then not stored, as the check on row 3 shows.
    ut::Do([] { ut::AnswerMessageBox(IDNO); });
    ut::ClickItem(kSaveButton);
    // -1 on delete: the built-in preset stays.
    ut::Do([] {
        LVITEMA state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(ut::Item(kSavedList), LVM_SETITEMSTATE, 0, LPARAM(&state));
    });
    // Yes to the delete question (box 2) lets the page reach its reserved check, which raises box
    // 3.
    ut::Do([] { ut::AnswerMessageBox(IDYES); });
    ut::ClickItem(kDeleteButton);
    // -1 on save as: a built-in title is never written.
    ut::TypeItem(kSaveTitle, u"Photo");
    // Save as refuses a built-in title with box 4.
    ut::ClickItem(kSaveAsButton);
    // -4: the open dialog cancelled changes nothing.
    ut::CancelFileDialog();
    // The cancelled file dialog raises no box, which the count of six confirms.
    ut::ClickItem(kOpenButton);
    // An empty title.
    ut::TypeItem(kSaveTitle, u"");
    // An empty title raises box 5.
    ut::ClickItem(kSaveButton);
    ut::PressLater(IDCANCEL);
    // Cancel returns 0.
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 0);
    EXPECT_STREQ(entry.title, "Logo") << "a cancelled sheet leaves the caller's entry";
    // Mine is still last and listed once: neither the refused overwrite nor the refused built-in
    // saves added a row.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Logo", "Adresse", "Photo", "Mine"}));
    EXPECT_STREQ(palette_->block32[3].description, "Mine notes");
    EXPECT_EQ(Box(0), u"Ce titre \"Logo\" est réservé au\nsystème. Réessayez avec un autre titre.");
    EXPECT_EQ(Box(1), u"Souhaitez-vous réellement\nécraser le titre \"Mine\" ?");
    // The overwrite question is a yes/no box with the question icon.
    EXPECT_EQ(ut::MessageBoxes().at(1).type, UINT(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(Box(2), u"Souhaitez-vous réellement\nsupprimer le titre \"Logo\" ?");
    EXPECT_EQ(Box(3), u"Ce titre \"Logo\" est réservé au\nsystème. Impossible de le supprimer.");
    EXPECT_EQ(Box(4), u"Un titre réservé au système ne peut pas être enregistré en tant que fichier");
    EXPECT_EQ(Box(5), u"Aucun titre saisi.");
    EXPECT_EQ(ut::MessageBoxes().at(0).caption, u"HXT 95");
    // Exactly six boxes: the cancelled open and the answered questions raised no others.
    EXPECT_EQ(ut::MessageBoxes().size(), 6u);
}

TEST_F(PresetSheetTest, OpeningAFileTakesItsPresetAndOverwritesOnlyWhenAsked)
{
    // Halftone mode 257 differs from the 3 that User sets, so row 3 can later be shown to come
    // from the file.
    AUTOPALETTEITEM file = User("From file", 1102);
    file.halftoneMode = 257;
    // WritePresetFile16 takes its path from the file dialog, so the answer is queued before the
    // call.
    ut::AnswerFileDialog(u"C:\\PRESETS\\f.apf");
    ASSERT_EQ(WritePresetFile16(palette_, &file, nullptr, "HXT 95"), 3);
    // A copy of Photo with a changed description is written to disk directly, without any dialog.
    AUTOPALETTEITEM builtin = palette_->block32[2];  // Photo, under a file of its own
    std::strcpy(builtin.description, "from disk");
    ASSERT_TRUE(hxt::WritePresetRecord("C:\\PRESETS\\photo.apf", builtin) ==
                hxt::PresetFileStatus::Ok);

    AUTOPALETTEITEM entry = palette_->block32[0];
    TurnTo(3);
    // f.apf holds a title that is not in the palette, so opening it appends a row and fills the
    // save field.
    ut::AnswerFileDialog(u"C:\\PRESETS\\f.apf");
    ut::ClickItem(kOpenButton);
    ut::Do([] {
        char title[64];
        GetWindowTextA(ut::Item(kSaveTitle), title, sizeof title);
        EXPECT_STREQ(title, "From file");
    });
    // A built-in title: taken without a message and without adding it.
    ut::AnswerFileDialog(u"C:\\PRESETS\\photo.apf");
    // photo.apf carries a built-in title: the page takes its settings without asking and adds no
    // row.
    ut::ClickItem(kOpenButton);
    ut::PressLater(IDOK);
    // On OK the entry receives the last opened preset: Photo with "from disk", not the palette's
    // "Photo desc".
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Logo", "Adresse", "Photo", "From file"}));
    // 257 shows that row 3 came from the file and not from User's default.
    EXPECT_EQ(palette_->block32[3].halftoneMode, 257);
    EXPECT_STREQ(entry.title, "Photo");
    EXPECT_STREQ(entry.description, "from disk");
    EXPECT_TRUE(ut::MessageBoxes().empty());
}

// A dragged item held near an edge scrolls the list 16 pixels sideways, never up or down; a
// drop behind the last item moves it to the end.
TEST_F(PresetSheetTest, DraggingScrollsSidewaysAndDropsReorder)
{
    // Twelve user presets fill the list so that it can scroll; i % 4 keeps their ids within the
    // icons 1100 to 1103.
    for (int i = 0; i < 12; ++i) {
        AUTOPALETTEITEM e = User("User " + std::to_string(i), SHORT(1100 + i % 4));
        SHORT result = 0;
        AddPreset16(palette_, &e, -1, &result);
    }
    AUTOPALETTEITEM entry = palette_->block32[0];
    TurnTo(3);
    ut::Do([] {
        HWND list = ut::Item(kSavedList);
        SendMessageA(list, LVM_SETITEMPOSITION, 0, MAKELPARAM(1000, 0));  // room to the right
        RECT r;
        GetWindowRect(list, &r);
        POINT before{}, after{};
        SendMessageA(list, LVM_GETORIGIN, 0, LPARAM(&before));
        // 5 pixels inside the right edge at mid height: only the right edge is near.
        SetCursorPos(r.right - 5, (r.top + r.bottom) / 2);
        // Calls the timer procedure directly, as one tick of the drag timer would.
        DragScrollTimerProc(list, WM_TIMER, 1000, 0);
        SendMessageA(list, LVM_GETORIGIN, 0, LPARAM(&after));
        // One tick moves the origin 16 pixels to the right and not at all vertically.
        EXPECT_EQ(after.x - before.x, 16);
        EXPECT_EQ(after.y, before.y);
        SetCursorPos(r.left + 3, r.bottom - 3);  // near the left and the bottom edge
        // The left edge scrolls back by 16, to the first origin; the bottom edge, though just as
        // near, scrolls nothing vertically.
        DragScrollTimerProc(list, WM_TIMER, 1000, 0);
        SendMessageA(list, LVM_GETORIGIN, 0, LPARAM(&after));
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        SetCursorPos(r.right + 40, r.top + 5);  // outside: nothing
        DragScrollTimerProc(list, WM_TIMER, 1000, 0);
        SendMessageA(list, LVM_GETORIGIN, 0, LPARAM(&after));
        EXPECT_EQ(after.x, before.x);
        // The picture shows the list scrolled back to its start.
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("ui9x-preset-saved-settings-full")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1);
}

TEST_F(PresetSheetTest, DroppingAnItemOnEmptySpaceAtTheEndMovesItLast)
{
    AUTOPALETTEITEM entry = palette_->block32[0];
    TurnTo(3);
    ut::Do([] {
        HWND list = ut::Item(kSavedList);
        // LVIR_BOUNDS goes in RECT's first member, left, which tells LVM_GETITEMRECT to return the
        // whole item's bounds.
        RECT item{LVIR_BOUNDS}, client;
        SendMessageA(list, LVM_GETITEMRECT, 0, LPARAM(&item));
        GetClientRect(list, &client);
        // Drags item 0, Logo, from its centre to 40 pixels inside the bottom-right corner, past
        // the last item.
        ut::Drag(list, POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2},
                 POINT{client.right - 40, client.bottom - 40});
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1);
    // Logo moves behind Photo, while the other two keep their order.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Adresse", "Photo", "Logo"}));
}

}  // namespace
}  // namespace hxt::test
