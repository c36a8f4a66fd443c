// The sample printer's document sheet in a real X11 window on Xvfb: clicks and keys sent through
// the X server (xdotool) edit the copies and choose another paper, and the job the program
// prints shows them. Every
// step waits for the program to have taken the one before (its input-idle answer), bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "jobreader.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "xserver.h"

namespace {

class SheetDisplay : public hxt::test::SandboxTest {
protected:
    void TearDown() override
    {
        server_.Stop();
        SandboxTest::TearDown();
    }
    hxt::test::XServer server_;
};

TEST_F(SheetDisplay, KeysAndClicksThroughTheServerChangeTheCopiesAndThePaperOfTheJob)
{
    using hxt::test::XServer;
    const XServer::Tools tools = XServer::FindTools();
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    if (xvfb.empty() || !tools.Complete())
        GTEST_SKIP() << XServer::kToolsNeeded;
    const std::string xdotool = tools.xdotool;
    if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; }, 190 + getpid() % 100))
        GTEST_SKIP() << "Xvfb could not be started here";
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin);
    const std::string out = root() + "/sheet.job";
    const std::string log = root() + "/sample.log";
    const pid_t sample = hxt::test::StartCommand({std::string(bin) + "/hxtsample", "--sheet", "--out", out}, log);
    ASSERT_GT(sample, 0);

    // Each action waits until the program has taken the one before it and waits for input again.
    const std::string window = XServer::WaitForWindow(tools, "HXT Sample Printer", std::chrono::seconds(120));
    ASSERT_FALSE(window.empty()) << "the sheet's window did not appear";
    auto idle = [&] {
        ASSERT_TRUE(XServer::WaitForInputIdle(tools, window, std::chrono::seconds(120))) << "the sheet did not become idle";
    };
    auto click = [&](int x, int y) {
        EXPECT_TRUE(XServer::Click(tools, window, x, y));
        idle();
    };
    auto keys = [&](std::vector<std::string> args) {
        args.insert(args.begin(), xdotool);
        EXPECT_EQ(hxt::test::RunCommand(args), 0);
        idle();
    };
    const std::string pictures = HXT_PICTURE_DIR;
    std::filesystem::create_directories(pictures);
    idle();
    // The tree page's tab and the copies item; Tab from the tree reaches its edit, whose "1"
    // is then selected: "23" replaces it. A double click selects the number: "45" replaces it.
    // A click between the 4 and the 5 puts the caret there: "6" goes in between. Shift+Home
    // selects back to the start: "7" replaces "46".
    click(163, 44);
    click(150, 91);
    keys({"key", "Tab"});
    keys({"type", "23"});
    keys({"mousemove", "--window", window, "36", "235", "click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "/sheet-display-copies-selected.png"));
    keys({"type", "45"});
    click(39, 235);
    keys({"type", "6"});
    EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "/sheet-display-copies-inserted.png"));
    keys({"key", "shift+Home"});
    keys({"type", "7"});
    // A drag from before the 7 to between the 7 and the 5 selects the 7: "9" replaces it.
    keys({"mousemove", "--window", window, "31", "235", "mousedown", "1", "mousemove", "--window", window, "35", "235",
          "mousemove", "--window", window, "39", "235", "mouseup", "1"});
    keys({"type", "9"});
    // The paper item and its list, opened by a click; in the open list the keys go to the top
    // and five rows down to the envelope, which Return takes. The key that presses the default
    // button, OK, then ends the sheet.
    click(150, 111);
    click(130, 244);
    keys({"key", "End", "Home", "Down", "Down", "Down", "Down", "Down"});
    EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "/sheet-display-open-list.png"));
    keys({"key", "Return"});
    EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "/sheet-display-envelope.png"));
    EXPECT_EQ(hxt::test::RunCommand({xdotool, "key", "Return"}), 0);
    EXPECT_TRUE(XServer::WaitUntilGone(tools, window, std::chrono::seconds(120)));
    // Printing the job after the sheet takes minutes under the sanitizer on a loaded machine;
    // ctest's limit for the test ends a hang sooner.
    const int status = hxt::test::WaitCommand(sample, std::chrono::seconds(900));
    const auto said = hxt::test::ReadFile(log);
    ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());

    const auto job = hxt::jobreader::ReadJob(hxt::test::ReadFile(out));
    ASSERT_TRUE(job.ok) << job.error;
    // The envelope (paper 308): 2835 x 5551 dots, its width held to the largest other paper's 2823
    // across; not the sample's card (2362 x 3496).
    EXPECT_EQ(job.PjlSetting("PAPERWIDTH"), "2823");
    EXPECT_EQ(job.PjlSetting("PAPERHEIGHT"), "5551");
    EXPECT_EQ(job.PjlSetting("COPIES"), "95");
}

// Copies, paper and orientation chosen with the keyboard alone: Ctrl+Tab to the tree page, Tab
// into the tree, a letter and the arrows to each row, Tab to its editor. The job printed is the
// one the same settings give on the command line.
TEST_F(SheetDisplay, CopiesPaperAndOrientationWithTheKeyboardAlone)
{
    using hxt::test::XServer;
    const XServer::Tools tools = XServer::FindTools();
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    if (xvfb.empty() || !tools.Complete())
        GTEST_SKIP() << XServer::kToolsNeeded;
    const std::string xdotool = tools.xdotool;
    for (const char* screen : {"640x480x24", "1920x1080x24"}) {
        SCOPED_TRACE(screen);
        if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; },
                           190 + getpid() % 100, screen))
            GTEST_SKIP() << "Xvfb could not be started here";
        const char* bin = getenv("HXT_BIN");
        ASSERT_TRUE(bin && *bin);
        const std::string out = root() + "/keys.job", cli = root() + "/cli.job";
        const std::string log = root() + "/sample.log";
        const pid_t sample = hxt::test::StartCommand({std::string(bin) + "/hxtsample", "--sheet", "--out", out}, log);
        ASSERT_GT(sample, 0);
        const std::string window = XServer::WaitForWindow(tools, "HXT Sample Printer", std::chrono::seconds(120));
        ASSERT_FALSE(window.empty()) << "the sheet's window did not appear";
        auto idle = [&] {
            ASSERT_TRUE(XServer::WaitForInputIdle(tools, window, std::chrono::seconds(120))) << "the sheet did not become idle";
        };
        auto keys = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"key", "--delay", "40"});
            EXPECT_TRUE(XServer::Keys(tools, window, args));
            idle();
        };
        const std::string pictures = std::string(HXT_PICTURE_DIR) + "/";
        std::filesystem::create_directories(pictures);
        const std::string size = std::string(screen).substr(0, std::string(screen).rfind('x'));
        idle();
        keys({"ctrl+Tab"});
        EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "sheet-keys-tree-page-" + size + ".png"));
        // Round the two pages and back: Ctrl+Shift+Tab, Ctrl+PgUp, Ctrl+PgDn.
        keys({"ctrl+shift+Tab"});
        EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "sheet-keys-first-page-" + size + ".png"));
        keys({"ctrl+Prior", "ctrl+Next", "ctrl+Next"});
        // The focus went to the new page's tree, which selects its first row: "c" to the copies;
        // Tab to its number, Up twice from the 37 typed.
        keys({"c"});
        keys({"Tab", "3", "7", "Up", "Up"});
        EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "sheet-keys-copies-" + size + ".png"));
        // Back to the tree, down to the paper, its list opened by F4: the envelope, five rows on.
        keys({"shift+Tab", "Down", "Tab", "F4", "Home", "Down", "Down", "Down", "Down", "Down", "Return"});
        EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "sheet-keys-paper-" + size + ".png"));
        // The orientation: its choices by the arrows.
        keys({"shift+Tab", "Down", "Tab", "Right"});
        EXPECT_TRUE(XServer::SaveScreen(tools, pictures + "sheet-keys-orientation-" + size + ".png"));
        EXPECT_EQ(hxt::test::RunCommand({xdotool, "key", "Return"}), 0);
        EXPECT_TRUE(XServer::WaitUntilGone(tools, window, std::chrono::seconds(120)));
        const int status = hxt::test::WaitCommand(sample, std::chrono::seconds(900));
        const auto said = hxt::test::ReadFile(log);
        ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());
        server_.Stop();
        ASSERT_EQ(hxt::test::RunCommand({std::string(bin) + "/hxtsample", "--out", cli, "--paper", "envelope",
                                         "--orientation", "landscape", "--copies", "39"}),
                  0);
        const auto job = hxt::jobreader::ReadJob(hxt::test::ReadFile(out));
        ASSERT_TRUE(job.ok) << job.error;
        EXPECT_EQ(job.PjlSetting("COPIES"), "39");
        EXPECT_EQ(job.PjlSetting("PAPERHEIGHT"), "5551");
        EXPECT_TRUE(hxt::test::ReadFile(out) == hxt::test::ReadFile(cli)) << "the job differs from the command line's";
    }
}

}  // namespace
