// The preset editor's pages in a plain property sheet: a scripted user edits each field, the
// apply stores the entry (or is refused), restore and refresh, pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editorpages.h"
#include "preseteditor.h"
#include "ui_fixture.h"
#include "win/commctrl.h"

namespace {

namespace ut = hxt::user::test;
using hxt::ui::DialogTemplate;

// Builds a preset record with fixed values for the fields the pages show, and tests override
// single fields to reach edge cases. Its id 1101 is the second icon: the tests show an icon's id
// is 1100 plus its list index, so index 3 stores 1103 and index 52 stores 1152.
AUTOPALETTEITEM Entry(const char* title)
{
    AUTOPALETTEITEM p{};
    p.id = 1101;
    std::strcpy(p.title, title);
    p.halftoneMode = 3;
    p.mediaType = 257;
    p.headShadingAdjust = 1;
    p.gamma = 10;
    p.matching = 1;
    p.inputSource = 1;
    p.colorSetting3 = 1;
    p.printSpeedOn = 1;
    p.printSpeed = 80;
    p.colorMode = 2;
    p.imageEffectOn = 1;
    p.imageEffect = 1;
    p.monoColor = 1;
    return p;
}

// Holds one preset list and one editor state at a time and shows pages in a real property sheet.
// The scripted user steps (PickItem, ClickItem, Do, PressLater) are queued before Show and played
// while the sheet is open, so values read inside Do callbacks are captured mid-dialog and only
// checked after Show returns.
class Pages : public hxt::test::UiTest {
protected:
    // An editor over the printer's preset list (the previous one, if any, closed first).
    UISTATE* Open(const AUTOPALETTEITEM& entry)
    {
        // Closing first lets a loop that opens once per case save and free the previous list and
        // editor before a new one is loaded.
        Close();
        // The list is reloaded from the printer on every open; the tests expect 8 entries after
        // loading, so a newly stored preset lands at index 8.
        list_ = LoadPresetList(printer_);
        PRESETEDITBLOCK block{};
        // Edit and original start equal, so the page sees an unchanged entry until the user edits;
        // an unchanged apply stores nothing.
        block.editEntry = entry;
        block.originalEntry = entry;
        block.presets = list_;
        // Entries is the list's own array, so the editor reads and writes the records of list_
        // itself.
        block.entries = list_->entries.data();
        editor_ = CreateEditorState(printer_, &block);
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void; callers ASSERT on the returned pointer.
        EXPECT_NE(editor_, nullptr);
        return editor_;
    }
    void Close()
    {
        // The editor is destroyed before the list it points at is handed to SavePresetList.
        if (editor_) DestroyEditorState(editor_);
        if (list_) SavePresetList(list_, FALSE);
        // Nulled so a later Close, such as the one in TearDown after an explicit Close, does
        // nothing.
        editor_ = nullptr;
        list_ = nullptr;
    }
    void TearDown() override
    {
        Close();
        UiTest::TearDown();
    }
    // Pages in a plain sheet of the platform, each over param; the sheet's result.
    static INT_PTR ShowPages(const std::vector<std::pair<const DialogTemplate*, DLGPROC>>& list, LPARAM param)
    {
        // One page per template and procedure pair, each with the same lParam, so every page's
        // procedure receives the editor state through its PROPSHEETPAGE at WM_INITDIALOG.
        std::vector<PROPSHEETPAGEW> pages(list.size());
        for (size_t k = 0; k < list.size(); ++k) {
            pages[k].dwSize = sizeof pages[k];
            // PSP_DLGINDIRECT makes pResource an in-memory dialog template instead of a resource
            // name.
            pages[k].dwFlags = PSP_DLGINDIRECT;
            pages[k].pResource = list[k].first->Get();
            pages[k].pfnDlgProc = list[k].second;
            pages[k].lParam = param;
        }
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        // PSH_PROPSHEETPAGE means ppsp points at an array of page structures rather than page
        // handles.
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.pszCaption = u"Palette";
        h.nPages = UINT(pages.size());
        h.ppsp = pages.data();
        // Modal: returns only when the sheet closes; the tests expect 1 after OK and 0 after
        // Cancel.
        return PropertySheetW(&h);
    }
    static INT_PTR Show(const DialogTemplate& t, DLGPROC proc, LPARAM param) { return ShowPages({{&t, proc}}, param); }
    // create_directories does nothing when the folder exists, so calling it for every picture is
    // harmless; the result is the folder, the name and ".png".
    static std::string PicturePathOf(const std::string& name)
    {
        std::filesystem::create_directories(HXT_PICTURE_DIR);
        return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
    }
    PRESETLIST* list_ = nullptr;
    UISTATE* editor_ = nullptr;
};

// These helpers look a control up in the active dialog by id and are called only inside ut::Do
// callbacks, while the page exists. STM_GETIMAGE returns the bitmap handle, nonzero when the
// static shows one.
bool HasBitmap(int id) { return SendMessageW(ut::Item(id), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }
// CB_GETCURSEL gives -1 when no row is selected.
int Selected(int id) { return int(SendMessageW(ut::Item(id), CB_GETCURSEL, 0, 0)); }
// Only BST_CHECKED counts; an indeterminate state reads as unchecked.
bool Checked(int id) { return SendMessageW(ut::Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(int id) { return IsWindowEnabled(ut::Item(id)); }
int Position(int id) { return int(SendMessageW(ut::Item(id), TBM_GETPOS, 0, 0)); }
std::u16string Text(int id)
{
    // Up to 299 characters and the terminator; longer text would be cut.
    WCHAR text[300] = {};
    GetWindowTextW(ut::Item(id), text, 300);
    return text;
}

TEST_F(Pages, QualityEditsEveryFieldAndApplyStoresThePreset)
{
    // "Etiquettes" is not among the loaded entries, so an accepted apply adds it as a ninth entry.
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    e->editEntry.mediaType = 999;  // not in the table: first row shown, value kept
    // Copying the changed record into originalEntry keeps the page's starting state unchanged, so
    // only the user's edits count as changes.
    e->originalEntry = e->editEntry;
    int mediaAtStart = -1;
    bool patternAtStart = false;
    ut::Do([&] {
        mediaAtStart = Selected(10506);
        // At start radio 10504 is checked rather than 10505, and static 10503 shows a picture.
        patternAtStart = Checked(10504) && !Checked(10505) && HasBitmap(10503);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-quality-pattern")));
    });
    // Row 2 of combo 10506 is stored as mediaType 259, as the checks below show.
    ut::PickItem(10506, 2);
    // Radio 10505 is stored as halftoneMode 257.
    ut::ClickItem(10505);
    // Clicking 10548 moves headShadingAdjust from 1 to 2.
    ut::ClickItem(10548);
    bool diffusionShown = false;
    ut::Do([&] {
        diffusionShown = Checked(10505) && !Checked(10504);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-quality-diffusion")));
    });
    // OK is pressed after the earlier steps have run, so the page applies and the sheet closes
    // with result 1.
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kInterfacePages), NzaQualityDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(mediaAtStart, 0);
    EXPECT_TRUE(patternAtStart);
    EXPECT_TRUE(diffusionShown);
    EXPECT_EQ(e->editEntry.mediaType, 259);  // "Polyester blanc"
    EXPECT_EQ(e->editEntry.halftoneMode, 257);
    EXPECT_EQ(e->editEntry.headShadingAdjust, 2);
    EXPECT_TRUE(e->entryStored);
    // Eight loaded entries plus the new title.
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
    // Both edits change fields of this page; the restore below brings them back from
    // originalEntry.
    ut::ClickItem(10504);
    ut::PickItem(10506, 1);
    // Set directly in the record to show restore leaves other pages' fields alone; it is put back
    // to 10 afterwards so the entry equals the original again and the apply stores nothing.
    ut::Do([&] { e->editEntry.gamma = 18; });  // another page's field
    // After the restore, halftoneMode is 5 again and mediaType 257, as checked below.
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
    // "Texte" is a reserved title, which the store step refuses with a warning.
    UISTATE* e = Open(Entry("Texte"));
    ASSERT_NE(e, nullptr);
    // A change, so the entry differs from the original.
    ut::ClickItem(10548);
    ut::PressLater(IDOK);  // refused: message 30002, the sheet stays
    int boxes = 0;
    // Counted while the sheet is still open, which shows the refusal kept it open.
    ut::Do([&] { boxes = int(ut::MessageBoxes().size()); });
    // The second press cancels, so Show returns 0.
    ut::PressLater(IDCANCEL);
    EXPECT_EQ(Show(hxt::ui::QualityTemplate(kInterfacePages), NzaQualityDlgProc, LPARAM(e)), 0);
    EXPECT_EQ(boxes, 1);
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    // The caption is the driver name the editor state holds.
    EXPECT_TRUE(ut::MessageBoxes()[0].caption == u"HXT Label");
    EXPECT_EQ(list_->count, 8);
}

// ---- special effects

TEST_F(Pages, EffectsEditsEveryFieldAndApplyStoresThePreset)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    // The thumb position is printSpeed divided by 10: 75 gives 7, and sliding to 9 stores 90.
    start.printSpeed = 75;    // shown at 7
    start.imageEffect = 99;   // not in the table: its first row shown
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    // Every default is the opposite of the expected value, so a Do callback that never ran fails
    // every check.
    struct {
        int pos = 0, selStart = 0, selEnd = 0, effect = -1;
        bool autoOn = false, speedOn = true, colour = false, effectOn = true, monoOn = true;
    } at;
    ut::Do([&] {
        at.pos = Position(10511);
        at.selStart = int(SendMessageW(ut::Item(10511), TBM_GETSELSTART, 0, 0));
        at.selEnd = int(SendMessageW(ut::Item(10511), TBM_GETSELEND, 0, 0));
        at.effect = Selected(10515);
        at.autoOn = Checked(10508);
        // With printSpeedOn 1, box 10508 is checked and all three speed controls are disabled;
        // clicking the box gives printSpeedOn 2 and enables them.
        at.speedOn = Enabled(10511) || Enabled(10509) || Enabled(10510);
        at.colour = Checked(10512) && !Checked(10513);
        at.effectOn = Enabled(10515);
        at.monoOn = Enabled(10516);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-effects-start")));
    });
    ut::ClickItem(10508);                                   // the speed is sent
    // Position 9 times 10 is stored as 90.
    ut::Do([] { ut::Slide(ut::Item(10511), 9); });          // 90
    ut::ClickItem(10514);                                   // image effect on
    ut::PickItem(10515, 2);                                 // "Bleu", code 3
    bool effectListOn = false;
    ut::Do([&] {
        effectListOn = Enabled(10515) && Enabled(10511);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-effects-blue")));
    });
    ut::ClickItem(10513);                                   // monochrome
    ut::PickItem(10516, 3);                                 // "Noir", code 4
    bool monoState = false;
    ut::Do([&] {
        // Monochrome disables the image effect box and list but leaves the box checked, so
        // imageEffectOn stays 2 while the mono list becomes enabled.
        monoState = !Checked(10512) && !Enabled(10515) && !Enabled(10514) && Checked(10514) && Enabled(10516);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-effects-mono")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::EffectsTemplate(kInterfacePages), NzaSEffectDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(at.pos, 7);
    // The trackbar's selection runs from 5 to the thumb at 7.
    EXPECT_EQ(at.selStart, 5);
    EXPECT_EQ(at.selEnd, 7);
    EXPECT_EQ(at.effect, 0);
    EXPECT_TRUE(at.autoOn);
    EXPECT_FALSE(at.speedOn);
    EXPECT_TRUE(at.colour);
    EXPECT_FALSE(at.effectOn);  // image effect off
    EXPECT_FALSE(at.monoOn);
    EXPECT_TRUE(effectListOn);
    EXPECT_TRUE(monoState);
    const AUTOPALETTEITEM& x = e->editEntry;
    EXPECT_EQ(x.printSpeedOn, 2);
    EXPECT_EQ(x.printSpeed, 90);
    EXPECT_EQ(x.imageEffectOn, 2);
    EXPECT_EQ(x.imageEffect, 3);
    // colorMode moves from 2 to 1 when the mono radio is picked.
    EXPECT_EQ(x.colorMode, 1);
    EXPECT_EQ(x.monoColor, 4);
    ASSERT_EQ(list_->count, 9);
    EXPECT_EQ(list_->entries[8].printSpeed, 90);
    EXPECT_EQ(list_->entries[8].monoColor, 4);
}

// How the page shows an entry: which radio button, what is enabled, where the speed stands.
TEST_F(Pages, EffectsShowsEachStateOfTheEntry)
{
    // Each case gives four fields of the entry and the expected view; seen reuses the struct for
    // what the page shows. Worked: speed 0 shows at 5, the lower end, and 200 at 10; imageEffectOn
    // 1 enables the box but not its list; colorMode 1 or 0 disables both effect controls.
    struct Case {
        WORD colorMode, imageEffectOn, printSpeedOn, printSpeed;
        bool colour, mono, monoList, effectOn, effectList, speed;
        int pos;
    } cases[] = {
        {2, 2, 2, 100, true, false, false, true, true, true, 10},
        {2, 1, 1, 60, true, false, false, true, false, false, 6},
        {1, 2, 2, 0, false, true, true, false, false, true, 5},   // below 50: the lower end
        {0, 2, 2, 200, false, false, true, false, false, true, 10},  // neither mode checked
    };
    for (const Case& c : cases) {
        // Tags any failure with the case that produced it.
        SCOPED_TRACE(testing::Message() << "colorMode " << c.colorMode << " speed " << c.printSpeed);
        AUTOPALETTEITEM start = Entry("Etiquettes");
        start.colorMode = c.colorMode;
        start.imageEffectOn = c.imageEffectOn;
        start.printSpeedOn = c.printSpeedOn;
        start.printSpeed = c.printSpeed;
        // Open closes the previous case's editor and list first.
        UISTATE* e = Open(start);
        ASSERT_NE(e, nullptr);
        Case seen{};
        bool picture = false;
        ut::Do([&] {
            seen.colour = Checked(10512);
            seen.mono = Checked(10513);
            seen.monoList = Enabled(10516);
            seen.effectOn = Enabled(10514);
            seen.effectList = Enabled(10515);
            // Unlike the previous test, this requires all three speed controls enabled.
            seen.speed = Enabled(10511) && Enabled(10509) && Enabled(10510);
            seen.pos = Position(10511);
            // Static 10507 shows a picture in every case.
            picture = HasBitmap(10507);
        });
        // Cancel applies nothing, so Show returns 0.
        ut::PressLater(IDCANCEL);
        EXPECT_EQ(Show(hxt::ui::EffectsTemplate(kInterfacePages), NzaSEffectDlgProc, LPARAM(e)), 0);
        EXPECT_EQ(seen.colour, c.colour);
        EXPECT_EQ(seen.mono, c.mono);
        EXPECT_EQ(seen.monoList, c.monoList);
        EXPECT_EQ(seen.effectOn, c.effectOn);
        EXPECT_EQ(seen.effectList, c.effectList);
        EXPECT_EQ(seen.speed, c.speed);
        EXPECT_EQ(seen.pos, c.pos);
        EXPECT_TRUE(picture);
        EXPECT_EQ(e->editEntry.printSpeed, c.printSpeed);  // kept until the trackbar moves
    }
}

TEST_F(Pages, EffectsKeysMoveTheSpeedAndRestoreBringsItBack)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    // printSpeedOn 2 enables the trackbar so it takes keys.
    start.printSpeedOn = 2;
    start.printSpeed = 75;
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    WORD moved = 0, afterEnd = 0;
    ut::Do([&] {
        // Focus sends the key messages to the trackbar.
        SetFocus(ut::Item(10511));
        ut::Key(VK_RIGHT);  // 7 -> 8
        // Read at once: the page writes printSpeed as the thumb moves, not at apply.
        moved = e->editEntry.printSpeed;
        ut::Key(VK_END);    // its end-of-track notice stores the far end
        afterEnd = e->editEntry.printSpeed;
    });
    // Switches to monochrome so the restore has colorMode to bring back.
    ut::ClickItem(10513);
    ut::Do([&] { e->editEntry.gamma = 18; });  // another page's field
    // Restore returns the thumb to 7, printSpeed to 75 and the colour radio, but leaves the gamma
    // set above at 18.
    ut::ClickItem(1002);
    int pos = 0;
    bool colour = false;
    ut::Do([&] {
        pos = Position(10511);
        colour = Checked(10512) && !Checked(10513);
    });
    ut::PressLater(IDCANCEL);
    // The result is not checked; the test checks the record.
    Show(hxt::ui::EffectsTemplate(kInterfacePages), NzaSEffectDlgProc, LPARAM(e));
    EXPECT_EQ(moved, 80);
    EXPECT_EQ(afterEnd, 100);
    EXPECT_EQ(pos, 7);
    EXPECT_TRUE(colour);
    EXPECT_EQ(e->editEntry.printSpeed, 75);
    EXPECT_EQ(e->editEntry.colorMode, 2);
    EXPECT_EQ(e->editEntry.gamma, 18);
}

// ---- colour adjustment

TEST_F(Pages, ColourEditsEveryFieldAndApplyStoresThePreset)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    start.gamma = 16;  // not in the table: "1,0" shown, value kept
    // adjust2 belongs to magenta: scroll bar 10528 and edit 10532 both show -3.
    start.adjust2 = -3;
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    int gammaAtStart = -1, magentaBar = 0;
    std::u16string magentaText;
    ut::Do([&] {
        gammaAtStart = Selected(10543);
        // SB_CTL reads the position of a scroll bar control itself.
        magentaBar = GetScrollPos(ut::Item(10528), SB_CTL);
        magentaText = Text(10532);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-colour")));
    });
    // Typed cyan is stored as adjust1 12.
    ut::TypeItem(10531, u"12");
    ut::Do([] {  // the magenta bar's right arrow, then a page to the left of the thumb
        RECT r;
        GetClientRect(ut::Item(10528), &r);
        ut::ClickAt(ut::Item(10528), POINT{r.right - 2, r.bottom / 2});
        // r.bottom + 2 is one bar height plus two pixels from the left edge, past a square left
        // arrow and into the track left of the thumb. Worked: -3 plus one is -2, then a page of
        // five gives -7.
        ut::ClickAt(ut::Item(10528), POINT{r.bottom + 2, r.bottom / 2});
    });
    std::u16string magentaAfter;
    ut::Do([&] { magentaAfter = Text(10532); });
    ut::TypeItem(10533, u"-7x");  // rewritten to the number alone
    std::u16string yellowAfter;
    ut::Do([&] { yellowAfter = Text(10533); });
    // The trackbar position is stored as adjustOffset unscaled: 20 stays 20.
    ut::Do([] { ut::Slide(ut::Item(10537), 20); });
    // Matching code 3 disables 10542 and 10525 and resets 10542 to row 0.
    ut::PickItem(10541, 2);  // "Aucun", code 3: no profile
    bool profileOff = false;
    ut::Do([&] { profileOff = !Enabled(10542) && !Enabled(10525) && Selected(10542) == 0; });
    // Row 1 of 10541 is stored as matching 2; rows map to their index plus one here, so row 2 gave
    // code 3.
    ut::PickItem(10541, 1);  // "Graphiques"
    ut::PickItem(10542, 3);  // code 4
    // Row 3 of 10543 is stored as gamma 22.
    ut::PickItem(10543, 3);  // "2,2"
    ut::TypeItem(10534, u"");  // cleared, then left: the value comes back
    // Moving focus away makes the page check the emptied edit and write back the field's value, 0.
    ut::Do([] { SetFocus(ut::Item(10541)); });
    std::u16string blackAfter;
    ut::Do([&] { blackAfter = Text(10534); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::ColourTemplate(kInterfacePages), NzaConfigDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(gammaAtStart, 0);
    EXPECT_EQ(magentaBar, -3);
    EXPECT_TRUE(magentaText == u"-3");
    EXPECT_TRUE(magentaAfter == u"-7") << "one right, five left";
    EXPECT_TRUE(yellowAfter == u"-7");
    EXPECT_TRUE(profileOff);
    EXPECT_TRUE(blackAfter == u"0");
    // The cleared edit raised no warning because its value was written back.
    EXPECT_TRUE(ut::MessageBoxes().empty());
    const AUTOPALETTEITEM& x = e->editEntry;
    EXPECT_EQ(x.adjust1, 12);
    EXPECT_EQ(x.adjust2, -7);
    EXPECT_EQ(x.adjust3, -7);
    EXPECT_EQ(x.adjust4, 0);
    EXPECT_EQ(x.adjustOffset, 20);
    EXPECT_EQ(x.matching, 2);
    EXPECT_EQ(x.inputSource, 4);
    EXPECT_EQ(x.gamma, 22);
    ASSERT_EQ(list_->count, 9);
    EXPECT_EQ(list_->entries[8].gamma, 22);
    EXPECT_EQ(list_->entries[8].adjustOffset, 20);
}

// Leaving the page with a value out of range or no number: the warning names the box, the
// page stays and nothing is stored; the field holds the clamped value.
TEST_F(Pages, ColourRangeWarningOnLeavingKeepsThePage)
{
    // Each case names an edit, what is typed, the expected warning, and the value the field and
    // its bar hold afterwards: out-of-range input is clamped to -50 or 50, and a lone "-" counts
    // as 0.
    struct Case {
        int edit;
        const char16_t* typed;
        const char16_t* message;
        SHORT stored;
    } cases[] = {
        {10531, u"75", u"La plage de [Cyan] va de -50 à 50.", 50},
        {10531, u"-", u"La plage de [Cyan] va de -50 à 50.", 0},
        {10532, u"-99", u"La plage de [Magenta] va de -50 à 50.", -50},
        {10533, u"51", u"La plage de [Jaune] va de -50 à 50.", 50},
        {10534, u"-51", u"La plage de [Noir] va de -50 à 50.", -50},
        {10535, u"60", u"La plage de [Intensité] va de -50 à 50.", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edit " << c.edit);
        // Clears the recorded message boxes so each case sees only its own.
        ut::Reset();
        UISTATE* e = Open(Entry("Etiquettes"));
        ASSERT_NE(e, nullptr);
        int bar = 0, focus = 0;
        std::u16string kept;
        ut::TypeItem(c.edit, c.typed);
        // The refused OK shows the warning and keeps the page; the Do callback runs after it.
        ut::PressLater(IDOK);  // refused
        ut::Do([&] {
            kept = Text(c.edit);
            focus = GetDlgCtrlID(GetFocus());
            // The offset edit 10535 goes with trackbar 10537; each other edit goes with the scroll
            // bar four ids below, so 10531 goes with 10527.
            bar = c.edit == 10535 ? Position(10537) : GetScrollPos(ut::Item(c.edit - 4), SB_CTL);
        });
        ut::PressLater(IDCANCEL);
        EXPECT_EQ(Show(hxt::ui::ColourTemplate(kInterfacePages), NzaConfigDlgProc, LPARAM(e)), 0);
        ASSERT_EQ(ut::MessageBoxes().size(), 1u);
        EXPECT_TRUE(ut::MessageBoxes()[0].text == c.message);
        EXPECT_TRUE(ut::MessageBoxes()[0].caption == u"HXT Label");
        // The edit still shows what was typed even though the field holds the clamped value.
        EXPECT_TRUE(kept == c.typed);
        EXPECT_EQ(focus, c.edit);
        EXPECT_EQ(bar, c.stored);
        SHORT fields[] = {e->editEntry.adjust1, e->editEntry.adjust2, e->editEntry.adjust3, e->editEntry.adjust4,
                          e->editEntry.adjustOffset};
        // Fields are indexed by edit id minus 10531: 10531 is adjust1, 10535 adjustOffset.
        EXPECT_EQ(fields[c.edit - 10531], c.stored);
        // The refusal stored nothing.
        EXPECT_EQ(list_->count, 8);
    }
}

TEST_F(Pages, ColourRestoreBringsBackItsNineFieldsOnly)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    // colorSetting3 is among the fields this page restores, while jpegQuality is not.
    start.colorSetting3 = 2;
    start.jpegOn = 2;
    start.jpegQuality = 77;
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    ut::TypeItem(10531, u"9");
    ut::TypeItem(10535, u"-4");
    ut::PickItem(10543, 2);
    ut::Do([&] {
        // Changed directly in the record; the restore sets it back to 2.
        e->editEntry.colorSetting3 = 1;
        e->editEntry.jpegQuality = 50;   // no control: passes through
        e->editEntry.printSpeed = 100;   // another page's field
    });
    // Restore returns cyan, the offset and gamma, shown below as "0", "0" and 10.
    ut::ClickItem(1002);
    std::u16string cyan, offset;
    ut::Do([&] {
        cyan = Text(10531);
        offset = Text(10535);
    });
    ut::PressLater(IDCANCEL);
    // The result is not checked; the test checks the record.
    Show(hxt::ui::ColourTemplate(kInterfacePages), NzaConfigDlgProc, LPARAM(e));
    EXPECT_TRUE(cyan == u"0");
    EXPECT_TRUE(offset == u"0");
    EXPECT_EQ(e->editEntry.adjust1, 0);
    EXPECT_EQ(e->editEntry.adjustOffset, 0);
    EXPECT_EQ(e->editEntry.gamma, 10);
    EXPECT_EQ(e->editEntry.colorSetting3, 2);
    EXPECT_EQ(e->editEntry.jpegQuality, 50);
    EXPECT_EQ(e->editEntry.printSpeed, 100);
}

// ---- title

TEST_F(Pages, TitleEditsTitleIconAndDescriptionAndApplyAddsThePreset)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    start.id = 1200;  // outside the icons: the first one selected
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    int iconAtStart = -1, icons = 0, highlighted = 0, itemArea = 0;
    ut::Do([&] {
        // LB_GETCURSEL gives the index of the selected icon.
        iconAtStart = int(SendMessageW(ut::Item(10501), LB_GETCURSEL, 0, 0));
        icons = int(SendMessageW(ut::Item(10501), LB_GETCOUNT, 0, 0));
        // The selected item is drawn by the page in the highlight colour.
        RECT r{};
        SendMessageW(ut::Item(10501), LB_GETITEMRECT, 0, LPARAM(&r));
        int width = 0, height = 0;
        std::vector<uint32_t> pixels = ut::Pixels(ut::Item(10501), &width, &height);
        COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
        // COLORREF stores red in its low byte; the value is rebuilt as 0x00RRGGBB to compare with
        // the captured pixels in that order.
        uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
        // The loops stop at the captured size so the item rectangle cannot index past the pixel
        // buffer.
        for (LONG y = r.top; y < std::min<LONG>(r.bottom, height); ++y)
            for (LONG x = r.left; x < std::min<LONG>(r.right, width); ++x)
                highlighted += pixels[size_t(y) * size_t(width) + size_t(x)] == highlight;
        // More than half this area must be in the highlight colour.
        itemArea = (r.right - r.left) * (r.bottom - r.top);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-title")));
    });
    const std::u16string title32 = u"Etiquettes polyester 4x3 brillan";  // 32 characters
    // Replacing the text sends all 34 characters to the edit.
    ut::Do([&] { ut::Replace(ut::Item(10104), title32 + u"ts"); });  // nothing past 32
    // Index 3 is stored as id 1103.
    ut::Do([] { ut::Pick(ut::Item(10501), 3); });
    // The description is converted from the typed UTF-16 text into the record's char text on
    // apply.
    ut::TypeItem(10401, u"Étiquettes brillantes, séchage lent");
    ut::Do([&] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-title-edited"))); });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::TitleTemplate(kInterfacePages), TitleIconDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(iconAtStart, 0);
    // 53 icons, indices 0 to 52, ids 1100 to 1152.
    EXPECT_EQ(icons, 53);
    EXPECT_GT(highlighted, itemArea / 2);
    EXPECT_STREQ(e->editEntry.title, "Etiquettes polyester 4x3 brillan");
    EXPECT_EQ(e->editEntry.id, 1103);
    EXPECT_STREQ(e->editEntry.description, "\xC9tiquettes brillantes, s\xE9" "chage lent");
    ASSERT_EQ(list_->count, 9);
    EXPECT_STREQ(list_->entries[8].title, "Etiquettes polyester 4x3 brillan");
    EXPECT_EQ(list_->entries[8].id, 1103);
}

// The icon list shows a few of its 53 icons; its horizontal bar and the keys reach the last one,
// which is then stored.
TEST_F(Pages, TitleIconsScrollToTheLastIcon)
{
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    bool lastHidden = false, lastShown = false;
    int topAfterArrow = -1;
    // An item is in view when its rectangle lies inside the client width, as the list lays its
    // icons out side by side.
    auto inView = [](HWND list, int i) {
        RECT r{}, client{};
        SendMessageW(list, LB_GETITEMRECT, WPARAM(i), LPARAM(&r));
        GetClientRect(list, &client);
        return r.left >= 0 && r.right <= client.right;
    };
    ut::Do([&] {
        HWND list = ut::Item(10501);
        // Index 52 is the last of the 53 icons.
        lastHidden = !inView(list, 52);
        RECT client{};
        GetClientRect(list, &client);
        ut::ClickAt(list, POINT{client.right - 6, client.bottom - 6});  // the bar's right arrow
        topAfterArrow = int(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        // Selecting the top item lets VK_END move the selection to the last icon and scroll it
        // into view.
        ut::Pick(list, int(SendMessageW(list, LB_GETTOPINDEX, 0, 0)));
        ut::Key(VK_END);
        lastShown = inView(list, 52);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-title-last-icon")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::TitleTemplate(kInterfacePages), TitleIconDlgProc, LPARAM(e)), 1);
    EXPECT_TRUE(lastHidden);
    EXPECT_EQ(topAfterArrow, 1);  // one column of one icon
    EXPECT_TRUE(lastShown);
    // 1100 plus index 52.
    EXPECT_EQ(e->editEntry.id, 1152);
}

// The description edit takes what the record keeps (255 characters and the terminator), so
// nothing typed is cut silently.
TEST_F(Pages, TitleDescriptionTakesWhatTheRecordKeeps)
{
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    int length = 0, lines = 0;
    ut::Do([&] {
        // 300 characters offered; the edit keeps 255.
        ut::Replace(ut::Item(10401), std::u16string(300, u'd'));
        length = GetWindowTextLengthW(ut::Item(10401));
        // One word longer than the edit is wide: broken at the edge onto the lines below,
        // which the vertical bar reaches.
        lines = int(SendMessageW(ut::Item(10401), EM_GETLINECOUNT, 0, 0));
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-title-long-word")));
        // VK_HOME returns to the start of the text for the second picture.
        ut::Key(VK_HOME);
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePathOf("preset-title-long-word-start")));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::TitleTemplate(kInterfacePages), TitleIconDlgProc, LPARAM(e)), 1);
    EXPECT_EQ(length, 255);
    EXPECT_GT(lines, 4);
    // All 255 kept characters reach the record.
    EXPECT_EQ(std::string(e->editEntry.description), std::string(255, 'd'));
}

TEST_F(Pages, TitleRestoreAndAnIconOutsideTheListStoresTheFirst)
{
    AUTOPALETTEITEM start = Entry("Etiquettes");
    // 1099 is below the first icon's id, so the first icon is selected.
    start.id = 1099;
    std::strcpy(start.description, "Avant");
    UISTATE* e = Open(start);
    ASSERT_NE(e, nullptr);
    ut::TypeItem(10104, u"Autre titre");
    ut::TypeItem(10401, u"Après");
    // Index 1 selected, then undone by the restore.
    ut::Do([] { ut::Pick(ut::Item(10501), 1); });
    ut::Do([&] { e->editEntry.gamma = 22; });  // another page's field stays changed
    ut::ClickItem(1002);
    std::u16string title, description;
    int icon = -1;
    ut::Do([&] {
        title = Text(10104);
        description = Text(10401);
        icon = int(SendMessageW(ut::Item(10501), LB_GETCURSEL, 0, 0));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(Show(hxt::ui::TitleTemplate(kInterfacePages), TitleIconDlgProc, LPARAM(e)), 1);
    EXPECT_TRUE(title == u"Etiquettes");
    EXPECT_TRUE(description == u"Avant");
    EXPECT_EQ(icon, 0);
    EXPECT_EQ(e->editEntry.id, 1100);  // read back from the list
    EXPECT_EQ(e->editEntry.gamma, 22);
    // The changed gamma makes the entry differ from the original, so the apply stores it.
    ASSERT_EQ(list_->count, 9);
    EXPECT_EQ(list_->entries[8].id, 1100);
}

// All four pages in one sheet: the store runs once, whichever page applies first.
TEST_F(Pages, FourPagesInOneSheetStoreOnce)
{
    UISTATE* e = Open(Entry("Etiquettes"));
    ASSERT_NE(e, nullptr);
    // The templates live in named variables so the pointers ShowPages takes stay valid during the
    // call.
    DialogTemplate q = hxt::ui::QualityTemplate(kInterfacePages), f = hxt::ui::EffectsTemplate(kInterfacePages),
                   c = hxt::ui::ColourTemplate(kInterfacePages), t = hxt::ui::TitleTemplate(kInterfacePages);
    ut::ClickItem(10505);
    // Moves the sheet to the title page, index 3, so its edit can be typed into.
    ut::Do([] { SendMessageW(ut::ActiveDialog(), PSM_SETCURSEL, 3, 0); });
    ut::TypeItem(10104, u"Quatre pages");
    ut::PressLater(IDOK);
    EXPECT_EQ(ShowPages({{&q, NzaQualityDlgProc}, {&f, NzaSEffectDlgProc}, {&c, NzaConfigDlgProc},
                         {&t, TitleIconDlgProc}},
                        LPARAM(e)),
              1);
    ASSERT_EQ(list_->count, 9);
    EXPECT_STREQ(list_->entries[8].title, "Quatre pages");
    // The title page's title and the quality page's halftone in one entry, and a count of 9 rather
    // than 10, show the pages share one record.
    EXPECT_EQ(list_->entries[8].halftoneMode, 257);
}

}  // namespace
