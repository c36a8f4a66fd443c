// The preset editor's record, its store step, and the title page's fields read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "preseteditor.h"
#include "ui_fixture.h"
#include "win/codepage.h"
#include "win/user.h"

namespace {

namespace ut = hxt::user::test;

// Only id, title and gamma are set; id 1100 is the first icon.
AUTOPALETTEITEM Named(const char* title, WORD gamma = 10)
{
    AUTOPALETTEITEM p{};
    p.id = 1100;
    std::strcpy(p.title, title);
    p.gamma = gamma;
    return p;
}

class Editor : public hxt::test::UiTest {
protected:
    UISTATE* Open(const AUTOPALETTEITEM& edit, const AUTOPALETTEITEM& original)
    {
        // No close here: each test destroys the editor state itself.
        list_ = LoadPresetList(printer_);
        PRESETEDITBLOCK block{};
        block.editEntry = edit;
        block.originalEntry = original;
        block.presets = list_;
        block.entries = list_->entries.data();
        UISTATE* e = CreateEditorState(printer_, &block);
        EXPECT_NE(e, nullptr);
        return e;
    }
    void TearDown() override
    {
        if (list_) SavePresetList(list_, FALSE);
        UiTest::TearDown();
    }
    PRESETLIST* list_ = nullptr;
};

TEST_F(Editor, RecordCopiesTheBlockAndTheDriverName)
{
    // Edit gamma 14 against original 10 shows the two records are kept apart.
    UISTATE* e = Open(Named("Mine", 14), Named("Mine"));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(ValidUiState(e));
    EXPECT_TRUE(std::u16string(e->driverName) == u"HXT Label");
    EXPECT_EQ(e->editEntry.gamma, 14);
    EXPECT_EQ(e->originalEntry.gamma, 10);
    EXPECT_EQ(e->editPresets, list_);
    EXPECT_TRUE(e->mayChange);
    EXPECT_FALSE(e->hostedEdit);
    DestroyEditorState(e);
    HANDLE none = nullptr;
    // A null handle and no block give no state.
    EXPECT_EQ(CreateEditorState(none, nullptr), nullptr);
}

TEST_F(Editor, StoreStepResults)
{
    // Unchanged: nothing stored, the page may close.
    UISTATE* e = Open(Named("Mine"), Named("Mine"));
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 1);
    EXPECT_EQ(list_->count, 8);
    // A new title is added at the end.
    e->editEntry.gamma = 14;
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 1);
    ASSERT_EQ(list_->count, 9);
    EXPECT_EQ(list_->entries[8].gamma, 14);
    // The same title again: asked; declined keeps the list and the page, accepted replaces.
    e->editEntry.gamma = 18;
    // The next message box is answered No.
    ut::AnswerMessageBox(IDNO);
    // 0 keeps the page open.
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 0);
    EXPECT_EQ(list_->entries[8].gamma, 14);
    ut::AnswerMessageBox(IDYES);
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 1);
    EXPECT_EQ(list_->entries[8].gamma, 18);
    EXPECT_EQ(list_->count, 9);
    // Only the two overwrite questions were shown; the append asked nothing.
    ASSERT_EQ(ut::MessageBoxes().size(), 2u);
    EXPECT_TRUE(ut::MessageBoxes()[0].text == u"Souhaitez-vous réellement\nécraser le titre \"Mine\" ?");
    EXPECT_TRUE(ut::MessageBoxes()[0].caption == u"HXT Label");
    EXPECT_EQ(ut::MessageBoxes()[0].type, UINT(MB_ICONQUESTION | MB_YESNO));
    // A built-in title: warned, refused.
    e->editEntry = Named("Texte", 22);
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 0);
    ASSERT_EQ(ut::MessageBoxes().size(), 3u);
    EXPECT_TRUE(ut::MessageBoxes()[2].text == u"Ce titre \"Texte\" est réservé au\nsystème. Réessayez avec un autre titre.");
    DestroyEditorState(e);
}

TEST_F(Editor, AFullListRefusesTheApplyWithAMessage)
{
    UISTATE* e = Open(Named("New", 14), Named("New"));
    LONG r = 0;
    // 32 additions on top of the 8 loaded entries give 40.
    for (int i = 0; i < 32; ++i) AddPreset(list_, Named(("P" + std::to_string(i)).c_str()), -1, &r);
    ASSERT_EQ(list_->count, 40);
    // A full list refuses the new title and stores nothing.
    EXPECT_EQ(StoreEditedEntry(nullptr, e), 0);
    EXPECT_EQ(list_->count, 40);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_TRUE(ut::MessageBoxes()[0].text.find(u"pleine") != std::u16string::npos) << hxt::Utf16ToUtf8(ut::MessageBoxes()[0].text);
    DestroyEditorState(e);
}

TEST_F(Editor, TitleFieldsEndInsideTheirFieldsAndIconsAreBounded)
{
    AUTOPALETTEITEM p = Named("old");
    const std::u16string longDescription(300, u'd');
    // The description is cut to 255 characters and icon 1125 is accepted.
    ReadTitleFields(p, u"Nouveau", longDescription.c_str(), 1125);
    EXPECT_STREQ(p.title, "Nouveau");
    EXPECT_EQ(std::strlen(p.description), 255u);
    EXPECT_EQ(p.id, 1125);
    // Ids outside 1100 to 1152, including negative and large ones, become 1100.
    for (LONG icon : {1099L, 1153L, -5L, 70000L}) {
        ReadTitleFields(p, u"x", u"", icon);
        EXPECT_EQ(p.id, 1100) << icon;
    }
    EXPECT_EQ(PresetIconIndex(1152), 52);
    // An id outside the icons maps to index 0.
    EXPECT_EQ(PresetIconIndex(2000), 0);

    // Under a double-byte code page 40 characters take 80 bytes: the title ends whole at 62.
    hxt::SetAnsiCodePage(932);
    // 62 bytes is 31 characters of two bytes each; a 32nd would reach byte 63.
    const std::u16string wide(40, u'\u65E5');
    ReadTitleFields(p, wide.c_str(), u"", 1100);
    // Restored right after the call so later code runs under 1252 again.
    hxt::SetAnsiCodePage(1252);
    EXPECT_EQ(std::strlen(p.title), 62u);
    EXPECT_EQ(p.title[63], 0);
}

}  // namespace
