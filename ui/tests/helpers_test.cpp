// The shared dialog helpers: fixed-point parse and format with both separators, junk, signs
// and overflow; integers and hex; the ANSI formatter; conversions; range warnings and message
// boxes in the module's wording; static bitmaps; the About box.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "dialog_helpers.h"
#include "locale_control.h"
#include "user_fixture.h"

namespace {

using namespace hxt::ui;
using hxt::test::Narrow;

class HelpersTest : public hxt::test::UserTest {
protected:
    // SetUp and TearDown both put the separator back to "." so a test that changes it does not
    // carry it into the next test; TearDown also clears the unreadable-locale flag that
    // DecimalSeparatorFollowsTheLocale sets.
    void SetUp() override
    {
        UserTest::SetUp();
        SetHelperModule(nullptr);  // the test program carries the table
        hxt::locale::SetDecimalSeparator(u".");
    }
    void TearDown() override
    {
        hxt::locale::SetDecimalSeparator(u".");
        hxt::locale::SetLocaleUnreadable(false);
        UserTest::TearDown();
    }
};

TEST_F(HelpersTest, DecimalSeparatorFollowsTheLocale)
{
    EXPECT_EQ(GetDecimalSeparator(), u'.');
    hxt::locale::SetDecimalSeparator(u",");
    EXPECT_EQ(GetDecimalSeparator(), u',');
    // Once the locale cannot be read, the separator falls back to '.', even though "," was set
    // just before.
    hxt::locale::SetLocaleUnreadable(true);
    EXPECT_EQ(GetDecimalSeparator(), u'.');
}

TEST_F(HelpersTest, ParseFixedPointTable)
{
    // Each row gives the separator in force, the typed text, how many decimals the result keeps,
    // the scaled value expected, and whether the parser must flag characters it did not read.
    struct Case {
        const char16_t* sep;
        const char16_t* text;
        int decimals;
        LONG value;
        BOOL junk;
    } cases[] = {
        {u",", u"12,345", 2, 1234, FALSE},
        {u",", u"12,3", 2, 1230, FALSE},
        {u",", u"12", 2, 1200, FALSE},
        {u",", u"1a", 2, 100, TRUE},
        {u",", u",5", 2, 50, FALSE},
        {u",", u"  -3,5", 1, -35, FALSE},
        {u",", u"\t+7", 0, 7, FALSE},
        {u",", u"1,2,3", 2, 120, TRUE},
        {u",", u"12,34x", 2, 1234, TRUE},
        {u",", u"12,349", 2, 1234, FALSE},
        {u",", u"12.5", 1, 120, TRUE},
        {u",", u"12,5", 0, 12, FALSE},
        {u".", u"12.5", 1, 125, FALSE},
        {u".", u"-0.05", 2, -5, FALSE},
        {u".", u"12,5", 1, 120, TRUE},
        {u".", u"12 ", 0, 12, TRUE},
        {u".", u"", 2, 0, FALSE},
        {u".", u"-", 1, 0, FALSE},
        {u".", u"99999999999", 0, INT32_MAX, TRUE},
        {u".", u"-99999999999", 0, INT32_MIN, TRUE},
        {u",", u"21474836,48", 2, INT32_MAX, TRUE},
        {u",", u"-21474836,48", 2, INT32_MIN, FALSE},
        {u".", u"2147483647", 0, INT32_MAX, FALSE},
    };
    // With 2 decimals, "12,3" is padded to 1230 and "12,349" is truncated to 1234 with no
    // rounding. With 0 decimals, "12,5" drops the fraction and flags nothing. The wrong separator,
    // a second separator or a trailing space stops the parse, sets the flag and keeps the digits
    // read so far. Leading blanks and a sign are skipped, and "" or a lone "-" give 0 with no
    // flag. Out-of-range input clamps and is flagged, except "-21474836,48": 2147483648 is exactly
    // -INT32_MIN, while the positive value is one past INT32_MAX.
    for (const Case& c : cases) {
        hxt::locale::SetDecimalSeparator(c.sep);
        // 99 is neither TRUE nor FALSE, so the check below shows the parser writes the flag on
        // every path, the unflagged ones included.
        BOOL junk = 99;
        EXPECT_EQ(ParseFixedPoint(c.text, c.decimals, &junk), c.value) << Narrow(c.text) << " sep " << Narrow(c.sep);
        EXPECT_EQ(junk, c.junk) << Narrow(c.text) << " sep " << Narrow(c.sep);
    }
}

TEST_F(HelpersTest, FormatFixedPointTable)
{
    struct Case {
        const char16_t* sep;
        LONG value;
        int decimals;
        const char* text;
    } cases[] = {
        {u".", 1016, 1, "101.6"},        {u".", -5, 2, "-0.05"},     {u",", 1016, 1, "101,6"},
        {u",", 0, 2, "0,00"},            {u",", 7, 0, "7"},          {u",", 1234, 3, "1,234"},
        {u".", INT32_MIN, 2, "-21474836.48"}, {u".", INT32_MAX, 0, "2147483647"}, {u",", -120, 1, "-12,0"},
    };
    for (const Case& c : cases) {
        hxt::locale::SetDecimalSeparator(c.sep);
        WCHAR buf[32];
        // The count returned is the number of characters written, without the NUL. Here -5 with 2
        // decimals is zero-padded to "-0.05", and INT32_MIN formats as "-21474836.48" with no
        // overflow.
        int n = FormatFixedPoint(buf, 32, c.value, c.decimals);
        EXPECT_EQ(Narrow(buf), c.text);
        EXPECT_EQ(n, int(std::string(c.text).size()));
    }
    // A small buffer keeps its NUL.
    WCHAR small[4];
    // With room for four characters, "1234.56" is cut to its first three plus the NUL, and the
    // count returned is 3, not the full length.
    EXPECT_EQ(FormatFixedPoint(small, 4, 123456, 2), 3);
    EXPECT_EQ(Narrow(small), "123");
}

TEST_F(HelpersTest, IntegersAndHex)
{
    struct Dec {
        const char16_t* text;
        LONG value;
        BOOL junk;
    } dec[] = {{u" 42", 42, FALSE}, {u"-17", -17, FALSE}, {u"+5", 5, FALSE},
               {u"12a", 12, TRUE},  {u"3000000000", INT32_MAX, TRUE}, {u"8", 8, FALSE}};
    // ParseInteger skips leading blanks and accepts a sign. It stops at the first non-digit with
    // the flag set ("12a" gives 12), and it clamps "3000000000" to INT32_MAX with the flag set.
    for (const Dec& d : dec) {
        BOOL junk = 99;
        EXPECT_EQ(ParseInteger(d.text, &junk), d.value) << Narrow(d.text);
        EXPECT_EQ(junk, d.junk) << Narrow(d.text);
    }
    struct Hex {
        const char* text;
        LONG value;
        BOOL junk;
    } hex[] = {{"1F", 31, FALSE}, {"-ff", -255, FALSE}, {"10g", 16, TRUE}, {"FFFFFFFFF", INT32_MAX, TRUE}};
    // ParseHex reads both letter cases and a leading minus ("-ff" is -255). It stops at 'g'
    // keeping 0x10, and it clamps nine F digits, which exceed 32 bits, to INT32_MAX with the flag
    // set.
    for (const Hex& h : hex) {
        BOOL junk = 99;
        EXPECT_EQ(ParseHex(h.text, &junk), h.value) << h.text;
        EXPECT_EQ(junk, h.junk) << h.text;
    }
}

TEST_F(HelpersTest, FormatAnsiFollowsTheDriversRules)
{
    char buf[64];
    // The return value is the length written: 11 for "PaperSize03".
    EXPECT_EQ(FormatAnsi(buf, sizeof buf, "%s%02d", "PaperSize", 3), 11);
    EXPECT_STREQ(buf, "PaperSize03");
    // With one digit, %x is padded to "05"; %X with three digits prints them as they are. %f takes
    // an integer argument and prints 384 as 1.5.
    FormatAnsi(buf, sizeof buf, "%x", 5);
    EXPECT_STREQ(buf, "05");
    FormatAnsi(buf, sizeof buf, "%f", 384);
    EXPECT_STREQ(buf, "1.5");
    FormatAnsi(buf, sizeof buf, "%b %b", 0, 7);
    EXPECT_STREQ(buf, "false true");
    FormatAnsi(buf, sizeof buf, "[%5d][%X]", 42, 0x1AB);
    EXPECT_STREQ(buf, "[   42][1AB]");
    // A lone '%' at the end is dropped, and an unknown conversion such as %q prints its own
    // letter.
    FormatAnsi(buf, sizeof buf, "100%");
    EXPECT_STREQ(buf, "100");
    FormatAnsi(buf, sizeof buf, "%q");
    EXPECT_STREQ(buf, "q");
    // A 6-byte buffer cuts the nine-character "PaperSize" to five characters plus the NUL, and the
    // return counts those five.
    EXPECT_EQ(FormatAnsi(buf, 6, "%s", "PaperSize"), 5);
    EXPECT_STREQ(buf, "Paper");
}

TEST_F(HelpersTest, ConversionsEndWithANulAndFillTheRest)
{
    WCHAR w[6];
    // The 0xFFFF fill marks slots nobody wrote, so the loop below shows that CopyUnicode zeroes
    // every slot after the text up to the buffer size.
    std::fill(w, w + 6, u'\xFFFF');
    EXPECT_EQ(CopyUnicode(w, 6, u"ab"), 2);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(w[i], 0) << i;
    // Four slots hold three characters and the NUL; the return counts the three copied.
    EXPECT_EQ(AnsiToUnicode(w, 4, "abcdef"), 3);
    EXPECT_EQ(Narrow(w), "abc");
    EXPECT_EQ(AnsiToUnicode(w, 6, "\xE9t\xE9"), 3);  // code page 1252
    EXPECT_EQ(Narrow(w), "été");
    char a[3];
    // Three bytes hold "\xE9!" and the NUL, so 'x' is dropped and 2 is returned.
    EXPECT_EQ(UnicodeToAnsi(a, 3, u"é!x"), 2);
    EXPECT_EQ(std::string(a), "\xE9!");
    WCHAR row[32];
    // A number is looked up in the string table of the helper module chosen in SetUp. Given the
    // address of a text instead, LoadStringOrText copies that text and returns its length, 5.
    EXPECT_GT(LoadStringOrText(nullptr, 30151, row, 32), 0);
    EXPECT_EQ(Narrow(row), "Largeur");
    EXPECT_EQ(LoadStringOrText(nullptr, ULONG_PTR("Carte"), row, 32), 5);
    EXPECT_EQ(Narrow(row), "Carte");
}

// Builds a captioned popup dialog holding two edits with ids 5 and 6, and gives id 6 the focus, so
// a test can see a warning move the focus to the control it names.
class RangeWarningTest : public HelpersTest {
protected:
    void SetUp() override
    {
        HelpersTest::SetUp();
        RegisterSystemClassesOnce();
        dialog = CreateWindowExW(0, u"#32770", u"Papier", WS_POPUP | WS_CAPTION, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, dialog,
                               reinterpret_cast<HMENU>(uintptr_t(5)), nullptr, nullptr);
        other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 40, 80, 20, dialog,
                                reinterpret_cast<HMENU>(uintptr_t(6)), nullptr, nullptr);
        SetFocus(other);
    }
    static void RegisterSystemClassesOnce() { InitCommonControls(); }
    HWND dialog = nullptr, edit = nullptr, other = nullptr;
};

TEST_F(RangeWarningTest, MessagesInTheModulesWording)
{
    // With "," as separator, -10 with 1 decimal shows as -1,0 and 3302 shows as 330,2. Message
    // 30101 with 2 decimals still shows 0 and 20. Message 30103 writes only lo: 50 with 2 decimals
    // gives "0,50 pouce(s)", and 5 with 1 decimal gives "0,5 mm".
    hxt::locale::SetDecimalSeparator(u",");
    struct Case {
        UINT message, name;
        LONG lo, hi;
        int decimals;
        const char* text;
    } cases[] = {
        {30112, 30159, -10, 10, 0, "La plage de [réglage buse Cyan de Longueur] va de -10 à 10."},
        {30112, 30151, -10, 10, 1, "La plage de [réglage buse Largeur de Largeur] va de -1,0 à 1,0."},
        {30101, 30152, 100, 3302, 1, "La plage de [Longueur] va de 10,0 à 330,2."},
        {30101, 30167, 0, 20, 2, "La plage de [Intensité] va de 0 à 20."},
        {30103, 30151, 50, 0, 2,
         "Modifier le réglage de [Marge gauche] ou [Marge droite] pour que l'écart entre\r\n[Largeur] et [Marge droite "
         "et Marge gauche] soit supérieur ou égal à 0,50 pouce(s)."},
        {30103, 30151, 5, 0, 1,
         "Modifier le réglage de [Marge gauche] ou [Marge droite] pour que l'écart entre\r\n[Largeur] et [Marge droite "
         "et Marge gauche] soit supérieur ou égal à 0,5 mm."},
        {30113, 30151, 10, 200, 1, "La plage de [longueur marqueur] ou [longueur blanc] va de 1,0 à 20,0."},
        {30109, 30153, 0, 0, 0, "Modifier [marge Gauche] ou [blanc Gauche]."},
        {30111, 30155, 0, 0, 0, "Modifier réglage de [marge Haut]."},
        {30115, 30156, 0, 125, 1, "Paramétrer la somme de [blanc Bas] plus [marge Bas] sur une valeur comprise entre "
                                  "0,0 et 12,5."},
    };
    // Each warning adds exactly one box; the count is asserted before back() so the box checked is
    // the one from this call.
    size_t shown = 0;
    for (const Case& c : cases) {
        // The focus is moved away on every pass, so the last check shows that this warning, not an
        // earlier one, put the focus on control 5.
        SetFocus(other);
        ShowRangeWarning(dialog, nullptr, u"hxtdrv", 5, c.message, c.name, c.lo, c.hi, c.decimals);
        ASSERT_EQ(hxt::user::test::MessageBoxes().size(), ++shown);
        const auto& box = hxt::user::test::MessageBoxes().back();
        EXPECT_EQ(Narrow(box.text), c.text) << c.message;
        EXPECT_EQ(Narrow(box.caption), "hxtdrv");
        // The box is owned by the dialog, takes the module name passed in as its caption, and is a
        // plain OK warning.
        EXPECT_EQ(box.type, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(box.owner, dialog);
        EXPECT_EQ(GetFocus(), edit) << c.message;
    }
}

TEST_F(RangeWarningTest, ShowMessageLoadsFormatsAndHasNoOwner)
{
    // The box returns the scripted answer; the second call, with no answer scripted, comes back as
    // IDOK.
    hxt::user::test::AnswerMessageBox(IDNO);
    EXPECT_EQ(ShowMessage(dialog, 30003, u"Standard", MB_YESNO | MB_ICONQUESTION, u"hxtdrv"), IDNO);
    ASSERT_EQ(hxt::user::test::MessageBoxes().size(), 1u);
    const auto& box = hxt::user::test::MessageBoxes()[0];
    // Message 30003 gets the given name inside quotes, and the box has no owner even though a
    // dialog was passed in.
    EXPECT_EQ(Narrow(box.text), "Souhaitez-vous réellement\nécraser le titre \"Standard\" ?");
    EXPECT_EQ(box.owner, nullptr);
    // With no text to insert, message 30001 is shown as loaded.
    EXPECT_EQ(ShowMessage(dialog, 30001, nullptr, MB_OK, u"hxtdrv"), IDOK);
    EXPECT_EQ(Narrow(hxt::user::test::MessageBoxes()[1].text), "Aucun titre saisi");
}

TEST_F(RangeWarningTest, StaticBitmapsReplaceAndDeleteTheOldOne)
{
    HWND pic = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP, 10, 70, 100, 60, dialog,
                               reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    HBITMAP first = CreateBitmap(4, 4, 1, 32, nullptr);
    // SetStaticBitmap puts the handle on control 7 as it stands: STM_GETIMAGE then returns that
    // same handle.
    SetStaticBitmap(dialog, 7, first);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(pic, STM_GETIMAGE, IMAGE_BITMAP, 0)), first);
    // Loading resource 1000 over it deletes the bitmap it replaces, so GetObjectW on the old
    // handle fails; the new bitmap is 240 by 104.
    ASSERT_TRUE(LoadStaticBitmap(dialog, 7, MAKEINTRESOURCEW(1000)));
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(first, sizeof bm, &bm), 0);  // deleted
    auto now = reinterpret_cast<HBITMAP>(SendMessageW(pic, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_EQ(GetObjectW(now, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 240);
    EXPECT_EQ(bm.bmHeight, 104);
    // An id with no bitmap resource makes LoadStaticBitmap return false.
    EXPECT_FALSE(LoadStaticBitmap(dialog, 7, MAKEINTRESOURCEW(4242)));
    SetStaticBitmap(dialog, 7, nullptr);
}

TEST_F(HelpersTest, TheAboutBoxShowsTheDriverAndVersion)
{
    std::string caption;
    std::vector<std::string> texts;
    bool picture = false;
    // Do queues this callback to run while the modal box is up. It reads the caption, whether
    // control 2000 holds a bitmap, and the text of every child, saves a picture, then presses OK
    // so that ShowAboutBox returns.
    hxt::user::test::Do([&] {
        HWND box = hxt::user::test::ActiveDialog();
        WCHAR buf[128];
        GetWindowTextW(box, buf, 128);
        caption = Narrow(buf);
        picture = SendDlgItemMessageW(box, 2000, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            GetWindowTextW(c, buf, 128);
            texts.push_back(Narrow(buf));
        }
        ASSERT_TRUE(hxt::user::test::SavePicture(box, PicturePath("about-box")));
        hxt::user::test::PressOk();
    });
    // All children are searched, so the order of the texts is not checked; the model name passed
    // in appears in the driver line.
    EXPECT_EQ(ShowAboutBox(nullptr, u"HXT-600"), IDOK);
    EXPECT_EQ(caption, "Version Information");
    EXPECT_TRUE(picture);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "HXT-600 DRIVER for Windows NT"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Version 3,16"), texts.end());
}

}  // namespace
