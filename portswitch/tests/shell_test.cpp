// The command line, one switcher per title, the wait for the installer's windows and the
// taskbar on the virtual clock, and the restart prompts.
#include <unistd.h>

#include "probe_runner.h"
#include "switch_fixture.h"
#include "win/sysinfo.h"

namespace portrest::test {
namespace {

// The prompt expected as the first message box once an install's wait ends; the tests compare it
// character by character, so any change to the program's wording must be mirrored here.
const std::u16string kSetupText =
    u"The system is going reboot to complete setup and to print correctly.\n\nEject the floppy disk and click [OK] "
    u"button.";
// The warning expected as the second message box whenever no restart follows the prompt: either
// the answer is Cancel or the restart request fails.
const std::u16string kRebootNow = u"Reboot the computer immediately to print correctly.";

// Only exact lowercase words are accepted. Spaces may lead, and may separate the two words, but
// not tabs. Trailing spaces pass after a single word and not after two. "reboot" is accepted only
// after help or uninst, never after inst or alone.
TEST(CommandLine, WordsAndModes)
{
    // One command line per case, with whether ParseCommandLine accepts it and, if so, the mode
    // bits it must leave in the switcher.
    struct Case {
        const char* line;
        bool ok;
        DWORD mode;
    } cases[] = {
        {"inst", true, kModeInst},
        {"help", true, kModeHelp},
        {"uninst", true, kModeUninst},
        {"help reboot", true, kModeHelp | kModeReboot},
        {"help    reboot", true, kModeHelp | kModeReboot},
        {"  uninst reboot", true, kModeUninst | kModeReboot},
        {"uninst  ", true, kModeUninst},
        {"inst reboot", false, 0},
        {"help reboot ", false, 0},
        {"Help", false, 0},
        {"HELP", false, 0},
        {"instx", false, 0},
        {"help rebootx", false, 0},
        {"reboot", false, 0},
        {"help uninst", false, 0},
        {"", false, 0},
        {"help\treboot", false, 0},
    };
    for (const auto& c : cases) {
        // The switcher is reset before each case so that a mode set by an earlier accepted line
        // cannot make a later check pass.
        ResetSwitcher();
        EXPECT_EQ(ParseCommandLine(c.line), c.ok) << '"' << c.line << '"';
        if (c.ok) {
            EXPECT_EQ(Switcher().mode, c.mode) << '"' << c.line << '"';
        }
    }
    const char* text = "inst reboot";
    const char* cursor = text;
    // A word that is only a prefix of the text leaves the cursor where it was. The next match
    // therefore starts at the same place, and a full match advances past the four letters but
    // stops before the space.
    EXPECT_FALSE(MatchWord(&cursor, "ins"));
    EXPECT_TRUE(MatchWord(&cursor, "inst"));
    EXPECT_EQ(cursor, text + 4);
}

using Shell = SwitcherTest;

// A refused line still returns 0, but it must touch nothing: the registry file is unchanged, no
// backup of the system's driver is made and no message box is shown.
TEST_F(Shell, RefusedCommandLinesDoNothing)
{
    std::string before = RegistryFile();
    for (const char* line : {"inst reboot", "Help", "help reboot ", "uninst now"}) {
        EXPECT_EQ(Run(line), 0) << line;
        EXPECT_EQ(RegistryFile(), before) << line;
        EXPECT_FALSE(There("C:\\WINDOWS\\QEPORT\\lpt.org")) << line;
    }
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
}

TEST_F(Shell, OneSwitcherPerTitleAcrossPrograms)
{
    // A restorer already running in another program: a second one ends at once, while an
    // install (another title) still runs.
    pid_t pid = hxt::test::StartProbe({"window", "PORTREST", "Port Driver Restorer"}, root());
    ASSERT_GT(pid, 0);
    bool seen = false;
    // Polls up to 500 times, 10 ms apart (about five seconds), until the other program's window
    // with the restorer's class and title can be found.
    for (int i = 0; i < 500 && !(seen = FindWindowA("PORTREST", "Port Driver Restorer") != nullptr); ++i)
        usleep(10000);
    ASSERT_TRUE(seen);
    // A value is put under the maker key so that an uninstall that ran would remove something. The
    // unchanged registry file and the key that still exists prove the second restorer quit at
    // once.
    SetText(HKEY_LOCAL_MACHINE, kMakerKey, "KXPTRST", "0");
    std::string before = RegistryFile();
    EXPECT_EQ(Run("uninst"), 0);
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_TRUE(Exists(kMakerKey));

    // Message box answers are queued before the run that shows the box.
    hxt::user::test::AnswerMessageBox(IDOK);
    HWND tray = MakeWindow("Shell_TrayWnd", "");
    {
        InstallRun run;
        ASSERT_TRUE(run.Waiting());
        EXPECT_EQ(Read(kMakerKey)["HDKEYOLD"], "BIOS\\*PNP0400\\0D");
        // With the taskbar present and no installer window open, a single tick is enough to end
        // the install.
        ASSERT_TRUE(run.Tick());
        EXPECT_TRUE(run.Ends());
    }
    // Creating the probe-close file makes the probe close its window and exit; a status of 0 means
    // it did so without error.
    std::ofstream(root() + "/probe-close") << "";
    EXPECT_EQ(hxt::test::WaitProbe(pid), 0);
    DestroyWindow(tray);
}

TEST_F(Shell, PromptWaitsForTheInstallerWindowsOfAnotherProgram)
{
    HWND tray = MakeWindow("Shell_TrayWnd", "");
    ASSERT_NE(tray, nullptr);

    pid_t pid = hxt::test::StartProbe({"window", "InstallShield_Win", "QEL Printer Settings"}, root());
    ASSERT_GT(pid, 0);
    bool seen = false;
    for (int i = 0; i < 500 && !(seen = FindWindowA("InstallShield_Win", "QEL Printer Settings") != nullptr); ++i)
        usleep(10000);
    ASSERT_TRUE(seen);

    hxt::user::test::AnswerMessageBox(IDOK);
    InstallRun run;
    ASSERT_TRUE(run.Waiting());
    // While the other program's installer window is open, each tick keeps the run waiting, with no
    // prompt and no restart request.
    for (int second = 0; second < 5; ++second) {
        ASSERT_TRUE(run.Tick());
        EXPECT_FALSE(run.done());
    }
    // One tick is counted per second of the virtual timer, giving 5 here and 6 once the closing
    // tick has run.
    EXPECT_EQ(Switcher().ticks, 5u);
    EXPECT_TRUE(hxt::setup::test::ExitWindowsRequests().empty());

    // The installer's second window closes: the prompt comes with the next tick.
    std::ofstream(root() + "/probe-close") << "";
    EXPECT_EQ(hxt::test::WaitProbe(pid), 0);
    ASSERT_TRUE(run.Tick());
    ASSERT_TRUE(run.Ends());
    EXPECT_EQ(Switcher().ticks, 6u);
    const auto& boxes = hxt::user::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSetupText);
    EXPECT_EQ(boxes[0].caption, u"Printer Setup");
    EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONEXCLAMATION));
    // Answering OK leads to exactly one restart request, EWX_REBOOT, and the timer is stopped
    // afterwards.
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    EXPECT_FALSE(Switcher().timerActive);
    DestroyWindow(tray);
}

TEST_F(Shell, WithoutATaskbarTheWaitLastsUntilOneIsThereAndThreeSecondsMore)
{
    hxt::user::test::AnswerMessageBox(IDCANCEL);
    InstallRun run;
    ASSERT_TRUE(run.Waiting());
    // No taskbar existed when the install started.
    EXPECT_FALSE(Switcher().trayAtStart);
    // No installer window titled as in SETUP.INI, but no taskbar either: the wait goes on.
    for (int second = 0; second < 3; ++second)
        ASSERT_TRUE(run.Tick());
    EXPECT_FALSE(run.done());

    HWND tray = MakeWindow("Shell_TrayWnd", "");
    // The tick that finds the taskbar stops the timer. The prompt then waits three seconds on the
    // virtual clock: at 2999 ms the run is still waiting, and 1 ms more ends it.
    ASSERT_TRUE(run.Tick());
    // The timer has stopped; the program sleeps three seconds before it asks.
    EXPECT_FALSE(run.done());
    hxt::test::AdvanceClock(2999);
    EXPECT_TRUE(run.Waiting());
    EXPECT_FALSE(run.done());
    hxt::test::AdvanceClock(1);
    ASSERT_TRUE(run.Ends());
    // Cancel: no restart, and the warning to restart soon.
    const auto& boxes = hxt::user::test::MessageBoxes();
    // Two boxes are shown: the setup prompt, then the warning that follows a Cancel answer.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kRebootNow);
    EXPECT_EQ(boxes[1].caption, u"Warning");
    EXPECT_EQ(boxes[1].type, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(hxt::setup::test::ExitWindowsRequests().empty());
    DestroyWindow(tray);
}

TEST_F(Shell, WithoutSetupIniBothTitlesAreNone)
{
    std::filesystem::remove(Host("C:\\WINDOWS\\QEPORT\\DISK\\SETUP.INI"));
    HWND tray = MakeWindow("Shell_TrayWnd", "");
    // Without SETUP.INI both titles read NONE, so an installer-class window titled NONE holds the
    // wait until it is destroyed.
    HWND none = MakeWindow("InstallShield_Win", "NONE");
    hxt::user::test::AnswerMessageBox(IDOK);
    // The restart request is still recorded, as checked below, but it fails, so the warning is
    // shown even though the answer was OK.
    hxt::setup::test::RefuseExitWindows(true);
    InstallRun run;
    ASSERT_TRUE(run.Waiting());
    EXPECT_EQ(Switcher().firstTitle, "NONE");
    EXPECT_EQ(Switcher().secondTitle, "NONE");
    ASSERT_TRUE(run.Tick());
    EXPECT_FALSE(run.done());
    DestroyWindow(none);
    ASSERT_TRUE(run.Tick());
    ASSERT_TRUE(run.Ends());
    // OK, but the restart does not start: the warning follows.
    const auto& boxes = hxt::user::test::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kRebootNow);
    EXPECT_EQ(hxt::setup::test::ExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
    DestroyWindow(tray);
}

TEST_F(Shell, NoTimerNoInstall)
{
    // Without its timer the install could not end with its prompt: nothing is installed.
    hxt::user::test::FailTimers(1);
    std::string before = RegistryFile();
    EXPECT_EQ(Run("inst"), 0);
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_FALSE(There("C:\\WINDOWS\\QEPORT\\lpt.org"));
    // The system's LPT.VXD keeps its bytes.
    EXPECT_EQ(Get("C:\\WINDOWS\\SYSTEM\\LPT.VXD"), systemLpt_);
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
}

TEST_F(Shell, InstallOnlyOnWindows40)
{
    // Version 4.10 is refused: no change is made and no box is shown.
    hxt::setup::test::SetWindowsVersion(4, 10, 1998, "");
    std::string before = RegistryFile();
    EXPECT_EQ(Run("inst"), 0);
    EXPECT_EQ(RegistryFile(), before);
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
}

TEST_F(Shell, EndingTheSessionIsAllowedWhileTheInstallWaits)
{
    HWND tray = MakeWindow("Shell_TrayWnd", "");
    InstallRun run;
    ASSERT_TRUE(run.Waiting());
    HWND w = FindWindowA("PORTREST", "Port Driver Installation Messenger");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Switcher().timerActive);
    // The program allows the session to end, answering TRUE, and stops its timer. Closing the
    // window then ends the run without any prompt.
    EXPECT_EQ(SendMessageA(w, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_FALSE(Switcher().timerActive);
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Ends());
    EXPECT_TRUE(hxt::user::test::MessageBoxes().empty());
    DestroyWindow(tray);
}

}  // namespace
}  // namespace portrest::test
