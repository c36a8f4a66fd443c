// The custom paper dialog driven by a scripted user: ranges in both units, unit switches that
// give untouched values back, the checks on OK with their messages, and the page's picture.
#include <cstring>
#include <string>
#include <vector>

#include "custompaper.h"
#include "win/codepage.h"
#include "locale_control.h"
#include "ui_fixture.h"
#include <filesystem>

using namespace hxt::user::test;

namespace {

// Each value is in the slot's unit: hundredths of an inch for unit 1 (400 is 4,00 inches) and
// tenths of a millimetre for unit 2 (1016 is 101,6 mm). The vector must hold at least nine
// entries, because indexing is not checked.
CUSTOMPAPER Slot(WORD sheetType, WORD unit, std::vector<WORD> values)  // width, length, top, bottom, left, right, gap, blank, spacing
{
    CUSTOMPAPER s{};
    std::strcpy(s.paperName, "Etiquette");
    s.sheetType = sheetType;
    s.unit = unit;
    s.width = values[0], s.length = values[1], s.marginTop = values[2], s.marginBottom = values[3];
    s.marginLeft = values[4], s.marginRight = values[5], s.gap = values[6], s.blank = values[7];
    s.spacing = values[8];
    return s;
}

// The error_code overload keeps a directory that cannot be made from throwing here, so the
// SavePicture expectation reports the failure instead.
std::string PicturePath(const std::string& name)
{
    std::filesystem::path dir = HXT_PICTURE_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / (name + ".png")).string();
}

// Reads at most 63 characters plus the terminator from the control that Item finds for id, so
// longer text comes back cut.
std::u16string TextOf(int id)
{
    WCHAR buf[64] = {};
    GetWindowTextW(Item(id), buf, 64);
    return buf;
}

class CustomPaper : public hxt::test::UiTest {
protected:
    // The base setup runs first and then switches to a decimal comma, so every typed and expected
    // number is written as "4,00".
    void SetUp() override
    {
        UiTest::SetUp();
        hxt::locale::SetDecimalSeparator(u",");
    }
    // The point separator is restored before the base teardown, so later tests do not inherit the
    // comma.
    void TearDown() override
    {
        hxt::locale::SetDecimalSeparator(u".");
        UiTest::TearDown();
    }
    // Only prepares the dialog state from the slot; the dialog is shown later by
    // EditCustomPaperSlot. "HXT Label" is the caption that the OK checks expect on their message
    // boxes.
    CUSTOMPAPERDLG Open(const CUSTOMPAPER& slot)
    {
        CUSTOMPAPERDLG d;
        InitCustomPaperDlg(&d, slot, u"HXT Label", nullptr);
        return d;
    }
};

// 4,00 x 3,00 inches, margins 0,10, gap 0,12, no blanks.
const CUSTOMPAPER kLabel = Slot(1, 1, {400, 300, 10, 10, 10, 10, 12, 0, 0});

}  // namespace

// Limits come in the unit's own steps: the gap's {8, 39} in inches is 0,08 to 0,39, and its {20,
// 100} in millimetres is 2,0 to 10,0.
TEST_F(CustomPaper, RangesInBothUnits)
{
    struct Case {
        WORD sheetType;
        CUSTOMFIELD field;
        CUSTOMRANGE inches, millimetres;
    };
    const Case cases[] = {
        {1, CF_GAP, {8, 39}, {20, 100}},          {1, CF_LEFT_BLANK, {0, 20}, {0, 50}},
        {1, CF_RIGHT_BLANK, {0, 370}, {0, 940}},  {1, CF_TOP, {6, 3891}, {15, 9885}},
        {2, CF_BOTTOM, {6, 3891}, {15, 9885}},    {4, CF_TOP, {6, 1135}, {15, 2885}},
        {3, CF_LEFT, {6, 375}, {15, 955}},        {5, CF_RIGHT, {8, 397}, {20, 1010}},
        // Width and length: the sheet type 1 limits in the label dialog, the slot's own in the other.
        {2, CF_WIDTH, {51, 429}, {130, 1090}},    {1, CF_LENGTH, {150, 3937}, {381, 10000}},
        {5, CF_WIDTH, {200, 429}, {508, 1090}},   {6, CF_LENGTH, {150, 3937}, {381, 10000}},
    };
    for (const Case& c : cases) {
        for (WORD unit : {WORD(1), WORD(2)}) {
            // The nine values are the same for every case and both units, so only the sheet type,
            // field and unit change between runs.
            CUSTOMPAPERDLG d = Open(Slot(c.sheetType, unit, {400, 300, 10, 10, 10, 10, 12, 0, 0}));
            CUSTOMRANGE want = unit == 1 ? c.inches : c.millimetres;
            CUSTOMRANGE got = CustomFieldRange(d, c.field);
            EXPECT_EQ(got.minimum, want.minimum) << c.sheetType << " " << c.field << " unit " << unit;
            EXPECT_EQ(got.maximum, want.maximum) << c.sheetType << " " << c.field << " unit " << unit;
        }
    }
}

// Trace: 10050 shows 4,00 in as 101,6 mm, and 10051 gives back exactly 4,00 and the margin 0,10
// rather than a value rounded through millimetres. Typing 101,0 mm before returning to inches
// gives 101,0 / 25,4 = 3,976, shown as 3,98.
TEST_F(CustomPaper, AUnitSwitchGivesUntouchedValuesBackExactly)
{
    CUSTOMPAPERDLG d = Open(kLabel);
    std::vector<std::u16string> seen;
    // The script's readings are checked only after EditCustomPaperSlot returns, so they are
    // collected into seen.
    Do([&] {
        Click(Item(10050));
        seen.push_back(TextOf(10001));
        seen.push_back(TextOf(10003));
        Click(Item(10051));
        seen.push_back(TextOf(10001));
        seen.push_back(TextOf(10007));
        Click(Item(10050));
        // Only an edited value is converted again on the next switch; untouched ones keep their
        // stored inches.
        Replace(Item(10001), u"101,0");
        Click(Item(10051));
        seen.push_back(TextOf(10001));
        seen.push_back(TextOf(10003));
        // The defaults bring back the unit the dialog opened with.
        Click(Item(10050));
        Click(Item(1002));
        seen.push_back(TextOf(10001));
        // Records which unit button is checked after the defaults.
        seen.push_back(IsDlgButtonChecked(ActiveDialog(), 10051) ? u"inches" : u"mm");
        PressCancel();
    });
    EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDCANCEL);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"101,6", u"mm", u"4,00", u"0,10", u"3,98", u"pouce(s)", u"4,00",
                                                 u"inches"}));
}

// Units 0 and 7 are neither inches nor millimetres, so Open sets the slot to unit 2 and reads the
// values as tenths of a millimetre: 1016 is shown as 101,6.
TEST_F(CustomPaper, ASlotOfAnotherUnitIsShownInMillimetres)
{
    for (WORD unit : {WORD(0), WORD(7)}) {
        CUSTOMPAPERDLG d = Open(Slot(1, unit, {1016, 762, 25, 25, 25, 25, 30, 0, 0}));
        EXPECT_EQ(d.slot.unit, 2);
        std::u16string width, label;
        bool millimetres = false;
        Do([&] {
            width = TextOf(10001);
            label = TextOf(10006);
            millimetres = IsDlgButtonChecked(ActiveDialog(), 10050);
            PressCancel();
        });
        EditCustomPaperSlot(nullptr, &d);
        EXPECT_EQ(width, u"101,6");
        EXPECT_EQ(label, u"mm");
        EXPECT_TRUE(millimetres);
    }
}

// Each case types one value and presses OK. The single message box that follows is answered with
// OK. A second step then reads which control has the focus, and this can differ from the typed
// one: typing the right margin 10016 leaves the focus on the left margin 10013.
TEST_F(CustomPaper, OkChecksShowTheFirstProblem)
{
    struct Case {
        const char* what;
        CUSTOMPAPER slot;
        int item;
        std::u16string typed;
        std::u16string message;
        int focused;
    };
    const Case cases[] = {
        {"a tag label narrower than its type allows", Slot(2, 1, {400, 300, 10, 10, 20, 20, 12, 0, 0}), 10001, u"1,00",
         u"La plage de [Largeur] va de 2,00 à 4,29.", 10001},
        {"a length beyond the largest", kLabel, 10004, u"40,00", u"La plage de [Longueur] va de 1,50 à 39,37.", 10004},
        // Typing keeps a value in its range; a slot's own value may lie outside.
        {"a gap outside its range", Slot(1, 1, {400, 300, 10, 10, 10, 10, 5, 0, 0}), 10000, u"Etiquette", u"La plage de [longueur marqueur] ou [longueur blanc] va de "
                                                            u"0,08 à 0,39.", 10020},
        // What the edit says is checked, not the value that typing clamped into the range.
        {"a typed gap below its range", kLabel, 10020, u"0,01",
         u"La plage de [longueur marqueur] ou [longueur blanc] va de 0,08 à 0,39.", 10020},
        {"a typed left blank above its range", kLabel, 10024, u"0,50", u"La plage de [blanc Gauche] va de 0,00 à 0,20",
         10024},
        {"a typed right blank above its range", kLabel, 10027, u"9,99", u"La plage de [blanc Droite] va de 0,00 à 3,70",
         10027},
        {"margins that leave less than the printable length", Slot(1, 1, {400, 300, 200, 80, 10, 10, 12, 0, 0}),
         10007, u"2,00", u"Modifier réglage de [marge Haut et bas].", 10007},
        {"a bottom margin below its range", kLabel, 10010, u"0,02", u"La plage de [marge Bas] va de 0,06 à 38,91.",
         10010},
        {"side margins that cross", Slot(1, 1, {400, 300, 10, 10, 200, 10, 12, 0, 0}), 10016, u"2,50",
         u"Modifier [marge Droite et gauche] ou [blanc Droite et gauche].", 10013},
        {"too little printable width", Slot(4, 1, {400, 300, 10, 10, 190, 10, 12, 0, 0}), 10016, u"1,90",
         u"Modifier le réglage de [Marge gauche] ou [Marge droite] pour que l'écart entre\r\n[Largeur] et [Marge "
         u"droite et Marge gauche] soit supérieur ou égal à 0,40 pouce(s).",
         10013},
        {"an envelope's right edge out of reach", Slot(5, 1, {420, 300, 10, 10, 10, 10, 0, 0, 0}), 10016, u"0,08",
         u"La plage de [marge Droite] va de 0,11 à 3,97.", 10016},
        // What the printer cannot print across (2400 dots, 101,6 mm) the margins must take.
        {"a card's printable width beyond the printer's", Slot(4, 2, {1090, 1500, 15, 15, 20, 50, 0, 0, 0}), 10016,
         u"5,0", u"La plage de [marge Droite] va de 5,4 à 101,0.", 10016},
        {"a turned card's printable length beyond the printer's width", Slot(4, 2, {1090, 1080, 15, 15, 50, 50, 0, 0, 0}),
         10010, u"1,5", u"La plage de [marge Bas] va de 4,9 à 288,5.", 10010},
        {"left blank and margin too small together", Slot(1, 1, {300, 300, 10, 10, 10, 20, 12, 2, 0}), 10013,
         u"0,10", u"Paramétrer la somme de [blanc Gauche] plus [marge Gauche] sur une valeur comprise entre 0,14 et "
                  u"3,75.", 10013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's state, so the message-box count below covers only this case.
        Reset();
        CUSTOMPAPERDLG d = Open(c.slot);
        int focused = 0;
        // Set before the script runs, so the box raised by the OK check is dismissed.
        AnswerMessageBox(IDOK);
        Do([&] {
            Replace(Item(c.item), c.typed);
            PressOk();
        });
        // Runs after the message box has closed, so the focus read here is where the check left
        // it.
        Do([&] {
            focused = GetDlgCtrlID(GetFocus());
            PressCancel();
        });
        EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDCANCEL);
        // Stops the case before [0] is read from an empty list.
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(MessageBoxes()[0].text, c.message);
        EXPECT_EQ(MessageBoxes()[0].caption, u"HXT Label");
        EXPECT_EQ(focused, c.focused);
    }
}

// "Valeurs par défaut" brings back the sheet type with its button and the gap's enabling, not
// only the values; the inch labels beside every edit show whole.
TEST_F(CustomPaper, DefaultsBringBackTheSheetTypeAndItsControls)
{
    // Trace: 10062 disables the gap edit 10020, and 0,30 is typed there. The defaults button 1002
    // must then check 10060 again, enable both the gap and the blank edits, restore the group
    // label and show the slot's 0,12 instead of 0,30.
    CUSTOMPAPERDLG d = Open(Slot(1, 1, {400, 300, 10, 10, 10, 10, 12, 5, 20}));
    bool gapAfterNoTof = true, labelChecked = false, noTofChecked = true, gapEnabled = false, blankEnabled = false;
    std::u16string group, gap;
    Do([&] {
        EXPECT_TRUE(SavePicture(ActiveDialog(), PicturePath("custom-paper-label-inches")));
        Click(Item(10062));
        gapAfterNoTof = IsWindowEnabled(Item(10020));
        Replace(Item(10020), u"0,30");
        Click(Item(1002));
        labelChecked = IsDlgButtonChecked(ActiveDialog(), 10060) == BST_CHECKED;
        noTofChecked = IsDlgButtonChecked(ActiveDialog(), 10062) == BST_CHECKED;
        gapEnabled = IsWindowEnabled(Item(10020));
        blankEnabled = IsWindowEnabled(Item(10024));
        group = TextOf(10019);
        gap = TextOf(10020);
        PressOk();
    });
    // OK keeps sheet type 1 and gap 12, so the defaults really replaced the no-TOF choice and the
    // typed gap.
    EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDOK);
    EXPECT_FALSE(gapAfterNoTof);
    EXPECT_TRUE(labelChecked);
    EXPECT_FALSE(noTofChecked);
    EXPECT_TRUE(gapEnabled);
    EXPECT_TRUE(blankEnabled);
    EXPECT_EQ(group, u"L&ongueur blanc");
    EXPECT_EQ(gap, u"0,12");
    EXPECT_EQ(d.slot.sheetType, 1);
    EXPECT_EQ(d.slot.gap, 12);
}

// The edit shows what the dialog takes: decimals beyond the unit's go as they are typed, in
// inches as in millimetres, and what is typed after such a cut goes on at the end of the
// number, never in front of it.
TEST_F(CustomPaper, DecimalsBeyondTheUnitsGoAsTheyAreTyped)
{
    // Width is stored in the unit's steps: "3,995" inches becomes 399 and "60,1234" mm becomes
    // 601. Extra decimals are cut, not rounded.
    struct Case {
        WORD unit;
        std::u16string typed, shown;
        WORD width;
    };
    const Case cases[] = {
        {1, u"3,995", u"3,99", 399},   {2, u"99,55", u"99,5", 995},    {1, u"3,9951", u"3,99", 399},
        {1, u"2,95499", u"2,95", 295}, {2, u"60,1234", u"60,1", 601}, {1, u"2,5x7", u"2,50", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hxt::Utf16ToUtf8(c.typed));
        Reset();
        // One slot per unit, with margins that keep every typed width valid, so OK raises no
        // message.
        CUSTOMPAPERDLG d = Open(c.unit == 1 ? Slot(1, 1, {400, 300, 10, 10, 20, 20, 12, 0, 0})
                                            : Slot(1, 2, {1000, 800, 20, 20, 40, 40, 30, 0, 0}));
        std::u16string shown;
        Do([&] {
            Replace(Item(10001), c.typed);
            shown = TextOf(10001);
            PressOk();
        });
        EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDOK);
        // Puts the first message's text into the failure output, showing which check refused.
        EXPECT_TRUE(MessageBoxes().empty()) << (MessageBoxes().empty() ? "" : hxt::Utf16ToUtf8(MessageBoxes()[0].text));
        EXPECT_EQ(hxt::Utf16ToUtf8(shown), hxt::Utf16ToUtf8(c.shown));
        EXPECT_EQ(d.slot.width, c.width);
    }
}

// A gap of 2, that is 0,02 inch, lies below the 0,08 minimum, so OK succeeds only because the
// sheet type changed.
TEST_F(CustomPaper, AcceptedValuesAndNameReachTheSlot)
{
    // Sheet type 3: the gap is neither editable nor checked.
    CUSTOMPAPER slot = Slot(1, 1, {400, 300, 10, 10, 20, 20, 2, 0, 0});
    CUSTOMPAPERDLG d = Open(slot);
    bool gapEnabled = true;
    Do([&] {
        Click(Item(10062));
        gapEnabled = IsWindowEnabled(Item(10020));
        Replace(Item(10000), u"Etiquette épaisse");
        Replace(Item(10004), u"5,00");
        PressOk();
    });
    EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDOK);
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_FALSE(gapEnabled);
    EXPECT_EQ(d.slot.sheetType, 3);
    EXPECT_EQ(d.slot.length, 500);
    EXPECT_EQ(d.slot.width, 400);
    // The UTF-16 name typed in the edit reaches the slot as a one-byte string.
    EXPECT_STREQ(d.slot.paperName, "Etiquette \xE9paisse");  // ANSI
}

// The preview as a person sees it: the label shows its blank strips beside the paper and the
// printable area's red outline; the envelope has no blanks.
TEST_F(CustomPaper, ThePageAsAPicture)
{
    // The label case has a blank of 40 and a spacing of 300 so that blank strips are drawn. The
    // envelope case has zeros there, so none are drawn.
    struct Case {
        CUSTOMPAPER slot;
        const char* picture;
        bool blanks;
    } cases[] = {
        {Slot(1, 2, {1016, 762, 30, 30, 40, 40, 30, 40, 300}), "custom-paper-label", true},
        {Slot(5, 2, {1000, 2200, 40, 40, 50, 60, 0, 0, 0}), "custom-paper-envelope", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.picture);
        CUSTOMPAPERDLG d = Open(k.slot);
        int blank = 0, red = 0, white = 0, area = 0;
        Do([&] {
            ASSERT_TRUE(SavePicture(ActiveDialog(), PicturePath(k.picture)));
            int width = 0, height = 0;
            // Reads the preview control 10110 as pixels; width times height is the area used for
            // the white share below.
            const std::vector<uint32_t> pixels = Pixels(Item(10110), &width, &height);
            area = width * height;
            for (uint32_t p : pixels) {
                // An exact colour match; blank strips are counted only where they are drawn
                // unblended.
                blank += p == 0x8EFFE0;
                red += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x90 && (p & 0xFF) < 0x90;  // dotted, blended
                white += p == 0xFFFFFF;
            }
            PressCancel();
        });
        EXPECT_EQ(EditCustomPaperSlot(nullptr, &d), IDCANCEL);
        // More than a tenth of the preview area must be pure white.
        EXPECT_GT(white, area / 10);  // the paper
        EXPECT_GT(red, 20);           // the printable area's outline
        if (k.blanks)
            EXPECT_GT(blank, 20);
        else
            EXPECT_EQ(blank, 0);
    }
}
