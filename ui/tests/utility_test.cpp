// Utility commands byte for byte (the builder, the SET block of a test print, the lists and
// the 2048-byte limit), the send as a raw spooler job with its failures, and the utility page
// with its dialogs 60 to 62 in a plain property sheet, driven by a scripted user.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "locale_control.h"
#include "ui_fixture.h"
#include "uistate.h"
#include "utility.h"
#include "utilitypage.h"
#include "win/commctrl.h"

namespace {

namespace ut = hxt::user::test;

// The exit string that opens and closes every built command here; a skipped command gets neither
// of the two.
const std::string kUel = "\x1B%-12345X";

// Creates the picture folder on every call, so a save never fails for want of it.
std::string PicturePath(const std::string& name)
{
    std::filesystem::create_directories(HXT_PICTURE_DIR);
    return std::string(HXT_PICTURE_DIR) + "/" + name + ".png";
}

// Each test gets a UI state over the sandbox printer, with a comma as the decimal separator; its
// jobs are cleared first so that Jobs sees only this test's sends.
class Utility : public hxt::test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The cutter dialog's expected texts ("-10,0", "2,5") rely on this separator.
        hxt::locale::SetDecimalSeparator(u",");
        // printer_ was opened by UiTest::SetUp, so the base SetUp must run before this.
        state = CreateUiState(printer_, nullptr);
        ASSERT_NE(state, nullptr);
        hxt::test::ClearPrintedJobs();
    }
    void TearDown() override
    {
        // -1 lifts any byte limit a test set, so a later test's sends are not cut short; the
        // separator goes back to "." before the sandbox is torn down.
        hxt::test::LimitSpoolBytes(-1);
        if (state) DestroyUiState(state);
        hxt::locale::SetDecimalSeparator(u".");
        UiTest::TearDown();
    }
    // BuildPjlCommand writes into a zeroed buffer of size bytes and returns the length used, or a
    // negative number when the command does not fit. That case becomes "<refused>" so tests can
    // compare strings, and a smaller size probes the limit.
    std::string Build(const PJLCOMMAND& row, size_t size = kUtilityBufferSize)
    {
        std::string out(size, '\0');
        int n = BuildPjlCommand(out.data(), out.size(), state, &row, TRUE);
        return n < 0 ? "<refused>" : out.substr(0, size_t(n));
    }
    // A paper of the device mode's first user slot, sizes in 1/100 inch (6 dots each).
    void UseSlotPaper(WORD width, WORD length, WORD gap)
    {
        DRIVERDEVMODE& dm = state->devMode;
        dm.dmPublic.dmPaperSize = 257;  // the built-in table's row of slot 0
        CUSTOMPAPER& slot = dm.main.customPaper[0];
        slot = CUSTOMPAPER{};
        std::strcpy(slot.paperName, "Essai");
        slot.sheetType = 1;
        slot.unit = 1;
        slot.width = width;
        slot.length = length;
        slot.gap = gap;
        // These reach the SET block: COPIES=3, PRINTSPEED=4 while printSpeedOn is 2,
        // CUTTERMODE=CUTTER while cutterUse is 2, and CUTINTERVAL=5.
        dm.dmPublic.dmCopies = 3;
        dm.palette.palette.printSpeedOn = 2;
        dm.palette.palette.printSpeed = 4;
        dm.main.cutterUse = 2;
        dm.main.cutInterval = 5;
    }
    // Jobs printed since the start, as text.
    std::vector<std::string> Jobs()
    {
        // Each job must carry the document name "Utility Command"; its raw bytes become the
        // string.
        std::vector<std::string> out;
        for (const auto& j : hxt::test::PrintedJobs(u"HXT")) {
            EXPECT_EQ(j.document, u"Utility Command");
            out.emplace_back(j.bytes.begin(), j.bytes.end());
        }
        return out;
    }
    // Shows the utility page alone in a sheet, passing the state through lParam to UtilityDlgProc.
    // The call returns once a scripted press closes it, and after OK it returns 1.
    INT_PTR ShowPage()
    {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.hInstance = hxt::ui::HelperModule();
        page.pszTemplate = MAKEINTRESOURCEW(kUtilityDialog);
        page.pfnDlgProc = UtilityDlgProc;
        page.lParam = LPARAM(state);
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = PSH_PROPSHEETPAGE;
        h.pszCaption = u"HXT Label";
        h.nPages = 1;
        h.ppsp = &page;
        return PropertySheetW(&h);
    }
    UISTATE* state = nullptr;
};

TEST_F(Utility, SimpleRowsAreWrittenByteForByte)
{
    EXPECT_EQ(Build(kCleaningRow), kUel + "@PJL CLEANING 6\r\n" + kUel);
    EXPECT_EQ(Build(kRecycleSuctionRow), kUel + "@PJL PASSTHROUGH S85C\r\n" + kUel);
    EXPECT_EQ(Build(kReadyModeRow), kUel + "@PJL POWER ON\r\n" + kUel);
    EXPECT_EQ(Build(kPowerSaveModeRow), kUel + "@PJL POWER OFF\r\n" + kUel);
    // A number row with no skip flag sends its zero.
    EXPECT_EQ(Build(kPowerSaveDelayRow), kUel + "@PJL DEFAULT POWERSAVE=0\r\n" + kUel);  // 0 is sent
    const PJLCOMMAND bare{"ECHO", PJLC_BARE, 0};
    EXPECT_EQ(Build(bare), kUel + "@PJL ECHO\r\n" + kUel);
    // With PJLC_SKIP_ZERO and a value of 0 the whole command is dropped.
    const PJLCOMMAND skipped{"X", PJLC_NUMBER | PJLC_SKIP_ZERO, 0};
    EXPECT_EQ(Build(skipped), "");  // not even the exits
}

TEST_F(Utility, TestPrintsCarryTheSetBlockOfThePaper)
{
    UseSlotPaper(300, 200, 10);  // wider than long: fed turned; pitch 1800, width 1200 dots
    // Traced: 300 × 6 = 1800 and 200 × 6 = 1200 dots, turned (LEF); the gap of 10 × 6 gives
    // SHEETMARGIN=60.
    const std::string turned =
        "@PJL SET COPIES=3\r\n@PJL SET SHEETTYPE=LABELGAP\r\n@PJL SET PAPER=UNIVERSAL\r\n@PJL SET PAPERWIDTH=1800\r\n"
        "@PJL SET PAPERHEIGHT=1200\r\n@PJL SET PAPERDIRECTION=LEF\r\n@PJL SET SHEETMARGIN=60\r\n"
        "@PJL SET PRINTSPEED=4\r\n@PJL SET CUTTERMODE=CUTTER\r\n@PJL SET CUTINTERVAL=5\r\n";
    // The three test prints share one SET block and differ only in their TESTPRINT number.
    EXPECT_EQ(Build(kNozzleCheckRow), kUel + turned + "@PJL TESTPRINT 2\r\n" + kUel);
    EXPECT_EQ(Build(kNozzleAlignPrintRow), kUel + turned + "@PJL TESTPRINT 1\r\n" + kUel);
    EXPECT_EQ(Build(kSettingsPrintRow), kUel + turned + "@PJL TESTPRINT 5\r\n" + kUel);

    UseSlotPaper(150, 300, 0);  // pitch 900 dots: below the bound of 1176
    state->devMode.palette.palette.printSpeedOn = 1;
    state->devMode.main.cutterUse = 1;
    // The width is raised to 1176, and the length of 300 × 6 gives 1800 (SEF). printSpeedOn 1
    // sends PRINTSPEED=0, and cutterUse 1 sends NONE while CUTINTERVAL stays 5.
    const std::string narrow =
        "@PJL SET COPIES=3\r\n@PJL SET SHEETTYPE=LABELGAP\r\n@PJL SET PAPER=UNIVERSAL\r\n@PJL SET PAPERWIDTH=1176\r\n"
        "@PJL SET PAPERHEIGHT=1800\r\n@PJL SET PAPERDIRECTION=SEF\r\n@PJL SET SHEETMARGIN=0\r\n"
        "@PJL SET PRINTSPEED=0\r\n@PJL SET CUTTERMODE=NONE\r\n@PJL SET CUTINTERVAL=5\r\n";
    EXPECT_EQ(Build(kNozzleCheckRow), kUel + narrow + "@PJL TESTPRINT 2\r\n" + kUel);
}

TEST_F(Utility, ListsSendOnlyTheirSetRowsAndTheLimitHolds)
{
    PjlList nozzles = CopyPjlList(kNozzleList);
    ASSERT_EQ(nozzles.rows.size(), 25u);
    PJLCOMMAND header = nozzles.header();
    EXPECT_EQ(Build(header), kUel + kUel);  // every row 0: left out
    // The value is stored through LONG so the sign survives in ULONG_PTR. Rows 1 and 13 are the
    // two names of one adjustment, and each sends one line.
    nozzles.rows[1].value = ULONG_PTR(LONG(-3));
    nozzles.rows[13].value = ULONG_PTR(LONG(-3));
    EXPECT_EQ(Build(header), kUel + "@PJL DEFAULT NZLADJ1CV=-3\r\n@PJL DEFAULT NOZZLEADJCV=-3\r\n" + kUel);

    PjlList cutter = CopyPjlList(kCutterList);
    // Unlike the nozzle rows, the cutter list sends STOPPOSITION even at 0.
    cutter.rows[0].value = ULONG_PTR(LONG(-100));
    EXPECT_EQ(Build(cutter.header()),
              kUel + "@PJL DEFAULT CUTPOSITION=-100\r\n@PJL DEFAULT STOPPOSITION=0\r\n" + kUel);

    // The longest real sequence fits; one that does not fit 2048 bytes is refused whole.
    for (int i = 0; i < kNozzleRows; ++i) nozzles.rows[size_t(i)].value = ULONG_PTR(LONG(-16));
    const std::string longest = Build(header);
    // "@PJL " + name + "=-16\r\n": names of 17 and 18 (NZLADJ1), 19 and 20 characters (NOZZLEADJ).
    EXPECT_EQ(longest.size(), 18u + 8 * 28 + 4 * 29 + 8 * 30 + 4 * 31);
    // Total: 18 bytes of exits plus 224 + 116 + 240 + 124 = 722, exactly the buffer needed.
    EXPECT_EQ(Build(header, longest.size()), longest);
    // One byte short refuses the whole command rather than cutting it.
    EXPECT_EQ(Build(header, longest.size() - 1), "<refused>");
    // Each of the 80 rows is 30 bytes ("@PJL DEFAULT NOZZLEADJLMV=12\r\n"), so 2400 bytes, over
    // 2048. The null-named row ends the list, and PJLC_LIST carries the array's address as its
    // value.
    std::vector<PJLCOMMAND> many(80, PJLCOMMAND{"DEFAULT NOZZLEADJLMV", PJLC_NUMBER | PJLC_EQUALS, 12});
    many.push_back({nullptr, 0, 0});
    const PJLCOMMAND big{nullptr, PJLC_LIST, ULONG_PTR(many.data())};
    EXPECT_EQ(Build(big), "<refused>");
    // The send refuses the same command before any job is opened.
    EXPECT_FALSE(SendUtilityCommand(nullptr, state, &big));
    EXPECT_TRUE(Jobs().empty());  // nothing cut short reached the printer
}

TEST_F(Utility, ASendIsOneRawJobAndAPartialWriteAbortsIt)
{
    ASSERT_TRUE(SendUtilityCommand(nullptr, state, &kCleaningRow));
    auto jobs = hxt::test::PrintedJobs(u"HXT");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].finished);
    EXPECT_FALSE(jobs[0].aborted);
    EXPECT_EQ(std::string(jobs[0].bytes.begin(), jobs[0].bytes.end()), kUel + "@PJL CLEANING 6\r\n" + kUel);

    hxt::test::ClearPrintedJobs();
    hxt::test::LimitSpoolBytes(12);  // the printer takes the exit and three bytes
    // Cut off after 12 bytes, the send fails and its one job is aborted, not finished.
    EXPECT_FALSE(SendUtilityCommand(nullptr, state, &kCleaningRow));
    jobs = hxt::test::PrintedJobs(u"HXT");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].aborted);

    hxt::test::LimitSpoolBytes(-1);
    // An unknown printer name makes the send fail. The original pointer is put back so the state
    // is destroyed as it was made.
    WCHAR* name = state->printerName;
    WCHAR missing[] = u"Nobody";
    state->printerName = missing;
    EXPECT_FALSE(SendUtilityCommand(nullptr, state, &kCleaningRow));
    state->printerName = name;
}

TEST_F(Utility, ThePageSendsEachCommandAndSwapsItsPictures)
{
    // These flags are set by steps that run while the sheet is up, and are checked only after
    // ShowPage returns.
    bool extendedHidden = false, pressedShown = false, releasedShown = false;
    ut::Do([&] {
        // With extendedMode off, items 10210, 10206, 10220 and 10221 are hidden while 10200 is
        // shown.
        extendedHidden = !IsWindowVisible(ut::Item(10210)) && !IsWindowVisible(ut::Item(10206)) &&
                         !IsWindowVisible(ut::Item(10220)) && !IsWindowVisible(ut::Item(10221)) &&
                         IsWindowVisible(ut::Item(10200));
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-page")));
        // A command of extended mode cannot be sent while it is off.
        SendMessageW(GetParent(ut::Item(10210)), WM_COMMAND, MAKEWPARAM(10210, BN_CLICKED), LPARAM(ut::Item(10210)));
        // Mouse down shows the pressed picture; moving off and up shows the normal one again.
        HWND b = ut::Item(10209);
        SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-page-pressed")));
        // Button 10209's pictures are held in utilityButtons[10].
        pressedShown = HANDLE(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0)) == state->utilityButtons[10].pressed;
        SendMessageW(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 500));
        SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 500));
        int w = 0, h = 0;
        ut::Pixels(ut::ActiveDialog(), &w, &h);  // paints it again
        releasedShown = HANDLE(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0)) == state->utilityButtons[10].normal;
    });
    // Five clicks give five jobs in this order: cleaning, three test prints and power off.
    for (int id : {10200, 10201, 10202, 10203, 10204}) ut::ClickItem(id);
    ut::PressLater(IDOK);
    EXPECT_EQ(ShowPage(), 1);
    EXPECT_TRUE(extendedHidden);
    EXPECT_TRUE(pressedShown);
    EXPECT_TRUE(releasedShown);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 5u);
    EXPECT_EQ(jobs[0], kUel + "@PJL CLEANING 6\r\n" + kUel);
    EXPECT_NE(jobs[1].find("@PJL SET PAPER=UNIVERSAL\r\n"), std::string::npos);
    // "@PJL TESTPRINT n\r\n" is 18 bytes plus the 9-byte exit, hence the last 27 bytes.
    EXPECT_EQ(jobs[1].substr(jobs[1].size() - 27), "@PJL TESTPRINT 2\r\n" + kUel);
    EXPECT_EQ(jobs[2].substr(jobs[2].size() - 27), "@PJL TESTPRINT 1\r\n" + kUel);
    EXPECT_EQ(jobs[3].substr(jobs[3].size() - 27), "@PJL TESTPRINT 5\r\n" + kUel);
    EXPECT_EQ(jobs[4], kUel + "@PJL POWER OFF\r\n" + kUel);
    for (const UTILITYBUTTON& b : state->utilityButtons) EXPECT_EQ(b.normal, nullptr);  // given back at the end
}

TEST_F(Utility, ExtendedModeShowsAndSendsItsCommands)
{
    // This must be set before the page is shown, since the page reads it to decide which items to
    // show.
    state->extendedMode = TRUE;
    bool shown = false;
    ut::Do([&] {
        shown = IsWindowVisible(ut::Item(10210)) && IsWindowVisible(ut::Item(10206)) &&
                IsWindowEnabled(ut::Item(10210));
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-page-extended")));
    });
    ut::ClickItem(10210);
    ut::ClickItem(10206);
    ut::PressLater(IDOK);
    ShowPage();
    EXPECT_TRUE(shown);
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    // Item 10210 sends the PASSTHROUGH command and 10206 sends POWER ON, in click order.
    EXPECT_EQ(jobs[0], kUel + "@PJL PASSTHROUGH S85C\r\n" + kUel);
    EXPECT_EQ(jobs[1], kUel + "@PJL POWER ON\r\n" + kUel);
}

TEST_F(Utility, AFailedCommandIsToldAndNothingCutShortPrints)
{
    ut::Do([] {
        // A limit of 5 bytes is below one exit string, so the send fails. The message box is
        // answered in advance so the click does not block.
        hxt::test::LimitSpoolBytes(5);
        ut::AnswerMessageBox(IDOK);
        ut::Click(ut::Item(10200));
    });
    ut::PressLater(IDOK);
    ShowPage();
    ASSERT_EQ(ut::MessageBoxes().size(), 1u);
    EXPECT_EQ(ut::MessageBoxes()[0].text, u"La commande n'a pas pu être envoyée à l'imprimante.");
    EXPECT_EQ(ut::MessageBoxes()[0].caption, std::u16string(state->driverName));
    // Both the text and the caption come from the state's driver name and the test program's
    // string table; the box must carry the warning icon.
    EXPECT_EQ(ut::MessageBoxes()[0].type & MB_ICONWARNING, UINT(MB_ICONWARNING));
    auto jobs = hxt::test::PrintedJobs(u"HXT");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].aborted);
}

TEST_F(Utility, PowerSaveDialogSendsTheChosenDelay)
{
    std::u16string shown;
    int count = 0;
    // The first opening only reads the list's 6 entries and the preset text. Closing it is left to
    // the queued 20001 press, and that press sends nothing.
    ut::ClickItem(10205);
    ut::Do([&] {
        count = int(SendMessageW(ut::Item(20000), CB_GETCOUNT, 0, 0));
        WCHAR text[64] = {};
        GetWindowTextW(ut::Item(20000), text, 64);
        shown = text;
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-powersave")));
    });
    // Entry 4 sent with 20001 gives POWERSAVE=30.
    ut::PickItem(20000, 4);
    ut::PressLater(20001);
    ut::ClickItem(10205);
    ut::PickItem(20000, 3);
    // 1002 resets the pick of entry 3 to the built-in delay, so 20001 then sends POWERSAVE=0.
    ut::PressLater(1002);  // back to the built-in delay: "Pas d'économie d'énergie"
    ut::PressLater(20001);
    // The third opening is cancelled, so it adds no job.
    ut::ClickItem(10205);
    ut::PressLater(IDCANCEL);
    ut::PressLater(IDOK);
    ShowPage();
    EXPECT_EQ(count, 6);
    EXPECT_EQ(shown, u"Pas d'économie d'énergie");
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 2u);  // the cancelled dialog sent nothing
    EXPECT_EQ(jobs[0], kUel + "@PJL DEFAULT POWERSAVE=30\r\n" + kUel);
    EXPECT_EQ(jobs[1], kUel + "@PJL DEFAULT POWERSAVE=0\r\n" + kUel);
}

TEST_F(Utility, CutterDialogShowsHalfMillimetreStepsAndSendsTenths)
{
    std::u16string mm, mmUnit, inch, inchUnit, stop;
    ut::ClickItem(10208);
    ut::Do([&] {
        HWND cut = ut::Item(20003);
        // Dragging to -25 half-millimetres is clamped to -20: it shows -10,0 mm and sends
        // CUTPOSITION=-100 in tenths.
        SendMessageW(GetParent(cut), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(SHORT(-25))), LPARAM(cut));
        HWND stopBar = ut::Item(20002);
        // Three line steps and one page step leave the stop bar at 2,5 mm, which is sent as 25.
        for (int i = 0; i < 3; ++i) SendMessageW(GetParent(stopBar), WM_HSCROLL, SB_LINERIGHT, LPARAM(stopBar));
        SendMessageW(GetParent(stopBar), WM_HSCROLL, SB_PAGERIGHT, LPARAM(stopBar));
        WCHAR t[32] = {};
        GetWindowTextW(ut::Item(20005), t, 32), mm = t;
        GetWindowTextW(ut::Item(20049), t, 32), mmUnit = t;
        GetWindowTextW(ut::Item(20004), t, 32), stop = t;
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-cutter-mm")));
    });
    // Item 10051 switches the display to inches: -10 mm / 25.4 = -0.3937, shown as "-0,39" with
    // the unit "pouce(s)".
    ut::ClickItem(10051);
    ut::Do([&] {
        WCHAR t[32] = {};
        GetWindowTextW(ut::Item(20005), t, 32), inch = t;
        GetWindowTextW(ut::Item(20049), t, 32), inchUnit = t;
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-cutter-inch")));
    });
    // Pressing 20006 sends the single cutter job before OK closes the sheet.
    ut::PressLater(20006);
    ut::PressLater(IDOK);
    ShowPage();
    EXPECT_EQ(mm, u"-10,0");  // clamped to -20 half-millimetres
    EXPECT_EQ(mmUnit, u"mm");
    EXPECT_EQ(stop, u"2,5");  // 3 line steps and a page step
    EXPECT_EQ(inch, u"-0,39");
    EXPECT_EQ(inchUnit, u"pouce(s)");
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], kUel + "@PJL DEFAULT CUTPOSITION=-100\r\n@PJL DEFAULT STOPPOSITION=25\r\n" + kUel);
}

TEST_F(Utility, NozzleDialogSendsBothNamesOfAChangedRowAndRefusesAWrongValue)
{
    ut::ClickItem(10207);
    ut::TypeItem(20015, u"-3");  // cyan, vertical
    ut::Do([] {
        ut::Spin(ut::Item(20011), 2);  // black, horizontal: up twice
        // A value of 17 is outside -16 to 16; the send press below raises the warning and sends
        // nothing.
        ut::Replace(ut::Item(20037), u"17");  // yellow, horizontal: out of range
        ut::AnswerMessageBox(IDOK);
    });
    std::u16string yellowWarned;
    ut::Do([&] {
        ASSERT_TRUE(ut::SavePicture(ut::ActiveDialog(), PicturePath("utility-nozzle")));
        ut::Press(20007);
        yellowWarned = ut::MessageBoxes().empty() ? u"" : ut::MessageBoxes().back().text;
        // Once yellow is back at 0 it is unchanged and left out, so the later send carries only
        // the cyan and black rows.
        ut::Replace(ut::Item(20037), u"0");
    });
    ut::PressLater(20007);
    ut::PressLater(IDOK);
    ShowPage();
    EXPECT_EQ(yellowWarned, u"La plage de [réglage buse Jaune de Largeur] va de -16 à 16.");
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    // Each changed row is sent under both names: all NZLADJ1 lines first, then all NOZZLEADJ
    // lines, in the same row order.
    EXPECT_EQ(jobs[0], kUel +
                           "@PJL DEFAULT NZLADJ1CV=-3\r\n@PJL DEFAULT NZLADJ1KH=2\r\n"
                           "@PJL DEFAULT NOZZLEADJCV=-3\r\n@PJL DEFAULT NOZZLEADJKH=2\r\n" +
                           kUel);
}

// Typing as a person may: characters after the number are cut off ("5x" sends 5), a leading
// blank gives way to the row's value, a lone minus waits for its digits.
TEST_F(Utility, NozzleEditsCutTrailingCharactersAndRestoreALeadingBlank)
{
    ut::ClickItem(10207);
    std::u16string cyan, magenta, black;
    ut::TypeItem(20017, u"5x");   // cyan, horizontal
    ut::TypeItem(20027, u"-");    // magenta, horizontal: a sign alone
    // Typing "4" after the lone minus completes it to "-4".
    ut::Do([] { ut::Type(ut::Item(20027), u"4"); });
    ut::TypeItem(20012, u"2");    // black, horizontal
    ut::TypeItem(20012, u" ");    // a blank: the row's value (2) comes back
    ut::Do([&] {
        WCHAR text[16] = {};
        GetDlgItemTextW(ut::ActiveDialog(), 20017, text, 16);
        cyan = text;
        GetDlgItemTextW(ut::ActiveDialog(), 20027, text, 16);
        magenta = text;
        GetDlgItemTextW(ut::ActiveDialog(), 20012, text, 16);
        black = text;
    });
    ut::PressLater(20007);
    ut::PressLater(IDOK);
    ShowPage();
    EXPECT_EQ(cyan, u"5");
    EXPECT_EQ(magenta, u"-4");
    EXPECT_EQ(black, u"2");
    // None of these entries counts as out of range, so no warning is shown and all three rows are
    // sent under both names.
    EXPECT_TRUE(ut::MessageBoxes().empty());
    auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], kUel +
                           "@PJL DEFAULT NZLADJ1CH=5\r\n@PJL DEFAULT NZLADJ1MH=-4\r\n@PJL DEFAULT NZLADJ1KH=2\r\n"
                           "@PJL DEFAULT NOZZLEADJCH=5\r\n@PJL DEFAULT NOZZLEADJMH=-4\r\n@PJL DEFAULT NOZZLEADJKH=2\r\n" +
                           kUel);
}

}  // namespace
