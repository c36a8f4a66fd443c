// The preset editor's quality, special-effects and colour pages in this module's sheet: the
// driver's option tables, the colour-setting box, this module's wording, refill after an open.
#include <filesystem>
#include <string>

#include "common/presetfile.h"
#include "presetsheet.h"
#include "ui9x_fixture.h"
#include "win/sandbox.h"

namespace hxt::test {
namespace {

namespace ut = hxt::user::test;

// Line copies one row of the combo box with control id `id` into a 128-byte buffer through
// CB_GETLBTEXT. Rows in these tests stay well under that size; the longest is the media name cut
// to 64 characters.
std::string Line(int id, int row)
{
    char text[128] = {};
    SendMessageA(ut::Item(id), CB_GETLBTEXT, WPARAM(row), LPARAM(text));
    return text;
}
// Every call to these helpers in this file runs inside ut::Do, while CallAutoPaletteProperty has
// the sheet open. Each helper looks up its control through ut::Item, which finds it by id.
int Lines(int id) { return int(SendMessageA(ut::Item(id), CB_GETCOUNT, 0, 0)); }
int Selected(int id) { return int(SendMessageA(ut::Item(id), CB_GETCURSEL, 0, 0)); }
bool Checked(int id) { return SendMessageA(ut::Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Enabled(int id) { return IsWindowEnabled(ut::Item(id)); }
// STM_GETIMAGE returns the handle of the bitmap the static control holds, so a nonzero result
// means the page has set a picture on it.
bool HasPicture(int id) { return SendMessageA(ut::Item(id), STM_GETIMAGE, IMAGE_BITMAP, 0) != 0; }
// Text reads up to 63 characters of a control's window text. It is used for short values such as
// "1,0" and "70".
std::string Text(int id)
{
    char text[64] = {};
    GetWindowTextA(ut::Item(id), text, sizeof text);
    return text;
}

// Each test opens a palette of three presets and fills the driver's option tables. It then hands a
// copy of entry_ to CallAutoPaletteProperty, which shows the sheet and returns only after a
// scripted OK.
class EditorPagesTest : public Ui9xTest {
protected:
    void SetUp() override
    {
        Ui9xTest::SetUp();
        // The order of these titles is what the first test expects to find unchanged at the end.
        // Index 1, "Adresse", becomes entry_.
        presets_ = Rows({"Logo", "Adresse", "Photo"});
        palette_ = OpenAPalette(1, "HXT Label", presets_.data());
        ASSERT_NE(palette_, nullptr);
        // Each option table ends with a row whose id is -1. The third media name is 70 characters
        // long so the quality page can be seen cutting it to 64.
        media_ = {{257, Far("Papier couch\xE9 mat"), 0, 0},
                  {258, Far("Papier glac\xE9"), 0, 0},
                  {259, Far(std::string(70, 'M')), 0, 0},
                  {-1, 0, 0, 0}};
        matching_ = {{1, Far("Photo"), 0, 0}, {2, Far("Graphiques"), 0, 0}, {3, Far("Aucune"), 0, 0}, {-1, 0, 0, 0}};
        profile_ = {{1, Far("CG"), 0, 0}, {2, Far("Vid\xE9o"), 0, 0}, {-1, 0, 0, 0}};
        // The second effect name is 40 characters; the effects page shows it cut to 32.
        effects_ = {{1, Far("Rouge"), 1200, 0}, {2, Far(std::string(40, 'V')), 1201, 0}, {-1, 0, 0, 0}};
        // A name by string id, one with no string, and a far pointer that leads nowhere.
        mono_ = {{1, 10609, 1300, 0}, {2, 10612, 1303, 0}, {3, 999, 1302, 0}, {4, 0x7FF10000u, 1301, 0},
                 {-1, 0, 0, 0}};
        // The tables hold raw pointers into the member vectors. Those vectors must keep their
        // storage for as long as the sheet may read the tables.
        tables_.media = media_.data();
        tables_.matching = matching_.data();
        tables_.profile = profile_.data();
        tables_.imageEffect = effects_.data();
        tables_.monoColor = mono_.data();
        tables_.firstIcon = 1100;
        tables_.lastIcon = 1103;
        // The caption heads the page's message box in the first test, and the help file is what
        // WinHelp receives in the second.
        tables_.caption = "HXT 95";
        tables_.helpFile = "HXT95.HLP";
        entry_ = palette_->block32[1];  // Adresse
        // These values give each page a known opening state. mediaType 258 selects row 1,
        // halftoneMode 3 checks 20020, colorSetting3 2 checks the box 20031, and gamma 10 shows as
        // "1,0".
        entry_.halftoneMode = 3;
        entry_.mediaType = 258;
        entry_.headShadingAdjust = 1;
        entry_.printSpeedOn = 1;
        entry_.printSpeed = 80;
        entry_.colorMode = 2;
        entry_.imageEffectOn = 1;
        entry_.imageEffect = 1;
        entry_.monoColor = 1;
        entry_.colorSetting3 = 2;
        entry_.matching = 1;
        entry_.inputSource = 1;
        entry_.gamma = 10;
        // The folder is made inside the sandbox so the second test can write its preset file there
        // and answer the open dialog with it.
        std::filesystem::create_directories(hxt::sandbox::MapPath("C:\\PRESETS"));
    }
    void TearDown() override
    {
        CloseAPalette(palette_, FALSE);
        Ui9xTest::TearDown();
    }
    // TurnTo selects a tab of the sheet by index on the dialog's side. A page may refuse the
    // change, as the out-of-range intensity in the first test shows.
    static void TurnTo(int page) { ut::Do([page] { ut::SelectTab(ut::Item(IDC_PROPSHEET_TAB), page); }); }
    static void Picture(const std::string& name)
    {
        ut::Do([name] { ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath(name))); });
    }

    std::vector<APALETTEPRESET16> presets_;
    std::vector<OPTIONROW16> media_, matching_, profile_, effects_, mono_;
    APALETTE* palette_ = nullptr;
    APALETTETABLES tables_{};
    AUTOPALETTEITEM entry_{};
};

TEST_F(EditorPagesTest, ThreePagesEditTheEntryAndOkHandsItBack)
{
    AUTOPALETTEITEM entry = entry_;
    // The scripted steps fill these flags while CallAutoPaletteProperty, near the end of the test,
    // shows the sheet. They are checked only after it returns.
    bool quality = false, effects = false, matched = false, unmatched = false;
    ut::Do([&] {
        quality = Lines(20022) == 3 && Line(20022, 0) == "Papier couch\xE9 mat" && Line(20022, 2) == std::string(64, 'M') &&
                  Selected(20022) == 1 && Checked(20020) && !Checked(20021) && HasPicture(20071) && !Checked(20074);
    });
    Picture("ui9x-preset-quality");
    // Clicking 20021 stores halftoneMode 257 and picking row 2 stores mediaType 259. Checking
    // 20074, which opened unchecked with headShadingAdjust 1, stores 2.
    ut::ClickItem(20021);
    ut::PickItem(20022, 2);
    ut::ClickItem(20074);
    Picture("ui9x-preset-quality-diffusion");
    TurnTo(1);
    ut::Do([&] {
        // The mono list 11308 has one row per table row, four in all. String ids 10609 and 10612
        // give "Cyan" and "Noir". The row with no string and the row with the far pointer that
        // leads nowhere both give empty text, and the list is still built.
        effects = Checked(11300) && !Enabled(11301) && Checked(11304) && !Enabled(11308) && HasPicture(11309) &&
                  Line(11307, 1) == std::string(32, 'V') && Lines(11308) == 4 && Line(11308, 0) == "Cyan" &&
                  Line(11308, 1) == "Noir" && Line(11308, 2).empty() && Line(11308, 3).empty();
    });
    Picture("ui9x-preset-effects");
    // Clicking 11305 turns colorMode from 2 to 1 and enables the mono list. Picking its row 1
    // stores that row's id, 2, as monoColor.
    ut::ClickItem(11305);
    ut::PickItem(11308, 1);
    Picture("ui9x-preset-effects-mono");
    TurnTo(2);
    // The box checked: every colour control is off.
    ut::Do([&] {
        matched = Checked(20031) && !Enabled(20053) && !Enabled(20039) && !Enabled(20032) && !Enabled(20036) &&
                  !Enabled(20037) && !Enabled(20038) && !Enabled(20058) && !Enabled(20057) && !Enabled(20043) &&
                  !Enabled(20045);
    });
    Picture("ui9x-preset-colour-matched");
    // Unchecking 20031 enables the colour controls and stores colorSetting3 1. The matching list
    // 20036 then shows its three table rows.
    ut::ClickItem(20031);
    ut::Do([&] {
        unmatched = !Checked(20031) && Enabled(20039) && Enabled(20032) && Enabled(20036) && Enabled(20037) &&
                    Enabled(20045) && Text(20038) == "1,0" && Lines(20036) == 3;
    });
    // 12 becomes adjust1. 70 in the intensity box 20043 is outside -50 to 50, so the next tab
    // change raises the one message box and the page stays.
    ut::TypeItem(20039, u"12");
    ut::TypeItem(20043, u"70");
    TurnTo(3);  // refused: the intensity is out of range
    ut::Do([] { EXPECT_EQ(Text(20043), "70") << "the colour page stays"; });
    // -5 lies in range, so the later tab change succeeds and -5 is stored as adjustOffset.
    ut::TypeItem(20043, u"-5");
    Picture("ui9x-preset-colour");
    TurnTo(3);
    ut::PressLater(IDOK);
    // The sheet returns 1 on OK and writes the edits into the caller's entry, which began as
    // entry_.
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1) << ut::ScriptError();
    EXPECT_TRUE(quality);
    EXPECT_TRUE(effects);
    EXPECT_TRUE(matched);
    EXPECT_TRUE(unmatched);
    EXPECT_EQ(entry.halftoneMode, 257);
    EXPECT_EQ(entry.mediaType, 259);
    EXPECT_EQ(entry.headShadingAdjust, 2);
    EXPECT_EQ(entry.colorMode, 1);
    EXPECT_EQ(entry.monoColor, 2);
    EXPECT_EQ(entry.colorSetting3, 1);
    EXPECT_EQ(entry.adjust1, 12);
    EXPECT_EQ(entry.adjustOffset, -5);
    EXPECT_STREQ(entry.title, "Adresse");
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"La plage de [Intensité] va de -50 à 50.");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, u"HXT 95");
    // Only the passed entry changes; the palette's own presets keep their titles.
    EXPECT_EQ(Titles(palette_), (std::vector<std::string>{"Logo", "Adresse", "Photo"})) << "the pages store nothing";
}

// An opened file's preset refills the pages already shown; their restore buttons bring back the
// entry as the sheet opened; help comes from the driver's help file.
TEST_F(EditorPagesTest, OpeningAFileRefillsThePagesAndRestoreBringsBackTheOpeningEntry)
{
    // The file's values differ from entry_ so a refill is visible: media 257 is row 0, halftone
    // 257 checks 20021, and colorSetting3 1 leaves the box unchecked.
    AUTOPALETTEITEM file = User("Depuis fichier", 1102);
    file.halftoneMode = 257;
    file.mediaType = 257;
    file.colorSetting3 = 1;
    file.colorMode = 2;
    ASSERT_TRUE(hxt::WritePresetRecord("C:\\PRESETS\\f.apf", file) == hxt::PresetFileStatus::Ok);
    AUTOPALETTEITEM entry = entry_;
    // Visiting pages 2 and 3 before the open makes them already shown, so the refill has to reach
    // pages that already exist.
    TurnTo(2);
    TurnTo(3);
    // The answer to the file dialog is queued before the open button is clicked on page 3.
    ut::AnswerFileDialog(u"C:\\PRESETS\\f.apf");
    ut::ClickItem(kOpenButton);
    TurnTo(0);
    bool refilled = false, restored = false;
    ut::Do([&] { refilled = Selected(20022) == 0 && Checked(20021) && !Checked(20020); });
    // The restore button on the quality page brings back that page's opening values. The colour
    // page keeps the file's setting, and the title stays the file's, as the final checks show.
    ut::ClickItem(11048);
    ut::Do([&] { restored = Selected(20022) == 1 && Checked(20020); });
    TurnTo(2);
    ut::Do([] {
        EXPECT_FALSE(Checked(20031)) << "the colour page shows the file's setting";
        // A window-context HELPINFO for the edit box 20039 is sent to its page. The page answers
        // with one help call carrying the driver's help file.
        HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, 20039, ut::Item(20039), 0, {0, 0}};
        SendMessageA(GetParent(ut::Item(20039)), WM_HELP, 0, LPARAM(&help));
    });
    ut::PressLater(IDOK);
    EXPECT_EQ(CallAutoPaletteProperty(nullptr, palette_, &tables_, &entry), 1) << ut::ScriptError();
    EXPECT_TRUE(refilled);
    EXPECT_TRUE(restored);
    EXPECT_STREQ(entry.title, "Depuis fichier");
    EXPECT_EQ(entry.halftoneMode, 3) << "restored from the opening entry";
    EXPECT_EQ(entry.mediaType, 258);
    EXPECT_EQ(entry.colorSetting3, 1);
    ASSERT_EQ(ut::HelpCalls().size(), 1u);
    EXPECT_EQ(ut::HelpCalls()[0].file, u"HXT95.HLP");
    // The help data is read as control-id and topic pairs ending at a zero id. The loop steps two
    // values at a time, looking for 20039 paired with 5202.
    const auto* pairs = reinterpret_cast<const DWORD*>(ut::HelpCalls()[0].data);
    bool found = false;
    for (int k = 0; pairs[k]; k += 2)
        found = found || (pairs[k] == 20039 && pairs[k + 1] == 5202);
    EXPECT_TRUE(found) << "cyan's edit box has cyan's topic";
}

// The module as the driver loads it: the sheet's pages by name, with its own pictures and strings.
TEST_F(EditorPagesTest, TheModuleShowsThePagesFromItsOwnResources)
{
    // The module is loaded by file name, and each dialog procedure and the page callback must be
    // exported by name.
    HMODULE m = LoadLibraryA("ui9x32.dll");
    ASSERT_NE(m, nullptr);
    for (const char* name : {"NzaQualityDlgProc", "NzaSEffectDlgProc", "NzaConfigDlgProc", "NzaSaveDlgProc",
                             "NzaPropPageCallback"})
        EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
    // The sheet is opened through the exported address, so its pictures and strings come from the
    // loaded module.
    auto call = reinterpret_cast<decltype(&CallAutoPaletteProperty)>(
        reinterpret_cast<void*>(GetProcAddress(m, "CallAutoPaletteProperty")));
    ASSERT_NE(call, nullptr);
    bool quality = false, effects = false, colour = false;
    ut::Do([&] { quality = HasPicture(20071) && Line(20022, 1) == "Papier glac\xE9"; });
    TurnTo(1);
    ut::Do([&] { effects = HasPicture(11309) && Line(11308, 0) == "Cyan"; });
    TurnTo(2);
    // The gamma list shows values with a comma, e.g. gamma 10 as "1,0"; row 3 reads "2,2".
    ut::Do([&] { colour = Text(20038) == "1,0" && Line(20038, 3) == "2,2"; });
    ut::PressLater(IDOK);
    AUTOPALETTEITEM entry = entry_;
    EXPECT_EQ(call(nullptr, palette_, &tables_, &entry), 1) << ut::ScriptError();
    EXPECT_TRUE(quality);
    EXPECT_TRUE(effects);
    EXPECT_TRUE(colour);
    // The library is freed only after the call has closed the sheet.
    FreeLibrary(m);
}

}  // namespace
}  // namespace hxt::test
