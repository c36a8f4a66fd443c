// The preset editor's pages in a plain property sheet: a scripted user edits each field, the
// apply stores the entry (or is refused), restore and refresh, both control maps, pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "editorpages.h"
#include "ui_fixture.h"
#include "win/commctrl.h"

namespace {

namespace ut = hxt::user::test;
using hxt::ui::DialogTemplate;

INT_PTR Win95Quality(HWND p, UINT m, WPARAM w, LPARAM l) { return hxt::ui::QualityPage(kWin95Pages, p, m, w, l); }

AUTOPALETTEITEM Entry(const char* title)
{
    AUTOPALETTEITEM p{};
    p.id = 1101;
    std::strcpy(p.title, title);
    p.halftoneMode = 3;
    p.mediaType = 257;
    p.headShadingAdjust = 1;
    p.gamma = 10;
    return p;
}

class Pages : public hxt::test::UiTest {
protected:
    UISTATE* Open(const AUTOPALETTEITEM& entry)
    {
        list_ = LoadPresetList(printer_);
        PRESETEDITBLOCK block{};
        block.editEntry = entry;
        block.originalEntry = entry;
        block.presets = list_;
        block.entries = list_->entries.data();
        editor_ = CreateEditorState(printer_, &block);
        EXPECT_NE(editor_, nullptr);
        return editor_;
    }
    void TearDown() override
    {
        if (editor_) DestroyEditorState(editor_);
        if (list_) SavePresetList(list_, FALSE);
        UiTest::TearDown();
    }
    // One page in a plain sheet of the platform; the sheet's result.
    INT_PTR Show(const DialogTemplate& t, DLGPROC proc, LPARAM param)
    {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_DLGINDIRECT;
        page.pResource = t.Get();
        page.pfnDlgProc = proc;
        page.lParam = param;
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.pszCaption = u"Palette";
        h.nPages = 1;
        h.ppsp = &page;
        return PropertySheetW(&h);
    }
    static std::string PicturePathOf(const std::string& name)
    {
        std::filesystem::create_directories(HXT_PICTURE_DIR);
        return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
    }
    PRESETLIST* list_ = nullptr;
    UISTATE* editor_ = nullptr;
};

bool HasBitmap(int id) { return SendMessageW(ut::Item(id), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }
int Selected(int id) { return int(SendMessageW(ut::Item(id), CB_GETCURSEL, 0, 0)); }
bool Checked(int id) { return SendMessageW(ut::Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

TEST_F(Pages, QualityEditsEveryFieldAndApplyStoresThePreset)
{
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    e->editEntry.mediaType = 999;  // not in the table: first row shown, value kept
    e->originalEntry = e->editEntry;
    int mediaAtStart = -1;
    bool patternAtStart = false;
    ut::Do([&] {
        mediaAtStart = Selected(10506);
        patternAtStart = Checked(10504) && !Checked(10505) && HasBitmap(10503);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-quality-pattern")));
    });
    ut::PickItem(10506, 2);
    ut::ClickItem(10505);
    ut::ClickItem(10548);
    bool diffusionShown = false;
    ut::Do([&] {
        diffusionShown = Checked(10505) && !Checked(10504);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-quality-diffusion")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kInterfacePages), NzaQualityDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(mediaAtStart, 0);
    EXPECT_TRUE(patternAtStart);
    EXPECT_TRUE(diffusionShown);
    EXPECT_EQ(e->editEntry.mediaType, 259);  // "Polyester blanc"
    EXPECT_EQ(e->editEntry.halftoneMode, 257);
    EXPECT_EQ(e->editEntry.headShadingAdjust, 2);
    EXPECT_TRUE(e->entryStored);
    ASSERT_EQ(list_->count, 9);
    EXPECT_STREQ(list_->entries[8].title, "Etiquettes");
    EXPECT_EQ(list_->entries[8].halftoneMode, 257);
    EXPECT_EQ(list_->entries[8].mediaType, 259);
}

TEST_F(Pages, QualityRestoreKeepsOtherFieldsAndAnUnchangedApplyStoresNothing)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    start.halftoneMode = 5;  // neither value: diffusion shown, value kept
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    bool diffusion = false;
    ut::Do([&] { diffusion = Checked(10505) && !Checked(10504); });
    ut::ClickItem(10504);
    ut::PickItem(10506, 1);
    ut::Do([&] { e->editEntry.gamma = 18; });  // another page's field
    ut::ClickItem(1002);
    ut::Do([&] { e->editEntry.gamma = 10; });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kInterfacePages), NzaQualityDlgProc, LPARAM(e)), 1);
    EXPECT_TRUE(diffusion);
    EXPECT_EQ(e->editEntry.halftoneMode, 5);
    EXPECT_EQ(e->editEntry.mediaType, 257);
    EXPECT_EQ(list_->count, 8);  // unchanged: nothing stored
}

TEST_F(Pages, QualityApplyRefusedForAReservedTitleKeepsTheSheet)
{
    UISTATE* e = Open(Entry("Texte"));
    ASSERT_NE(e, nullptr);
    ut::ClickItem(10548);
    ut::PressLater(IDOK);  // refused: message 30002, the sheet stays
    int boxes = 0;
    ut::Do([&] { boxes = int(ut::MessageBoxes().size()); });
    ut::PressLater(IDCANCEL);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kInterfacePages), NzaQualityDlgProc, LPARAM(e)), 0);
    EXPECT_EQ(boxes, 1);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_TRUE(ut::MessageBoxes()[0].caption == u"HXT Label");
    EXPECT_EQ(list_->count, 8);
}

TEST_F(Pages, QualityUnderTheWindows95Map)
{
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    bool shown = false;
    ut::Do([&] {
        shown = Checked(20020) && HasBitmap(20071) && Selected(20022) == 0;
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-quality-win95")));
    });
    ut::ClickItem(20021);
    ut::PickItem(20022, 1);
    ut::ClickItem(20074);
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kWin95Pages), Win95Quality, LPARAM(e)), 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(e->editEntry.halftoneMode, 257);
    EXPECT_EQ(e->editEntry.mediaType, 258);
    EXPECT_EQ(e->editEntry.headShadingAdjust, 2);
    EXPECT_EQ(list_->count, 8);  // this module stores nothing on apply
}

}  // namespace
