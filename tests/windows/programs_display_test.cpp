// The system's programs run as a person runs them: on Xvfb each shows its first window, found
// and clicked through the X server (xdotool), pictured by the server's own tool (import), and
// ends as the user chose; without a display each says so and fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using hxt::test::XServer;

std::string Bin(const std::string& name)
{
    const char* bin = getenv("HXT_BIN");
    return bin ? std::string(bin) + "/" + name : name;
}

// cardcfg broadcasts to 255.255.255.255:5500 when it starts: it runs in a network namespace of
// its own whose loopback carries the broadcast. Empty when no namespace can be made here.
std::vector<std::string> InOwnNetwork(const std::string& program)
{
    if (access("/usr/bin/unshare", X_OK) != 0 || (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0) ||
        std::system("/usr/bin/unshare -rn true >/dev/null 2>&1") != 0)
        return {};
    return {"/usr/bin/unshare", "-rn", "sh", "-c",
            "ip link set lo up && ip route add broadcast 255.255.255.255 dev lo table local && exec \"$0\"", program};
}

class Programs : public hxt::test::ProgramSandboxTest {
protected:
    void TearDown() override
    {
        if (pid_ > 0)
            hxt::test::WaitCommand(pid_, 1ms);  // kills what is left
        server_.Stop();
        ProgramSandboxTest::TearDown();
    }
    // Starts Xvfb with a screen of `screen` (width x height x depth); false (the test then
    // skips) when it or a tool is missing.
    bool StartServer(std::string* why, const std::string& screen = "1024x768x24")
    {
        tools_ = XServer::FindTools();
        const std::string xvfb = hxt::test::FindProgram("Xvfb");
        if (xvfb.empty() || !tools_.Complete()) {
            *why = "Xvfb, xdotool, xprop, xwininfo and import are needed (Debian packages xvfb, xdotool, x11-utils, "
                   "imagemagick)";
            return false;
        }
        const std::string xdotool = tools_.xdotool;
        if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; },
                           290 + getpid() % 100, screen)) {
            *why = "Xvfb could not be started here";
            return false;
        }
        return true;
    }
    void Start(const std::vector<std::string>& args)
    {
        log_ = root() + "/program.log";
        pid_ = hxt::test::StartCommand(args, log_);
        ASSERT_GT(pid_, 0);
    }
    // The window named `name` once shown and its program idle, pictured as "program-<picture>".
    std::string Shown(const std::string& name, const std::string& picture)
    {
        const std::string w = XServer::WaitForWindow(tools_, "^" + name + "$", 60s);
        EXPECT_FALSE(w.empty()) << "no window \"" << name << "\" came; the program said: " << Said();
        if (w.empty())
            return w;
        EXPECT_TRUE(XServer::WaitForInputIdle(tools_, w, 60s)) << "\"" << name << "\" did not become idle";
        std::filesystem::path dir = HXT_PICTURE_DIR;
        std::filesystem::create_directories(dir);
        const std::string png = (dir / ("program-" + picture + ".png")).string();
        EXPECT_TRUE(XServer::SaveScreen(tools_, png)) << png;
        return w;
    }
    // A click that closes the window.
    void ClickAway(const std::string& window, int x, int y)
    {
        ASSERT_TRUE(XServer::Click(tools_, window, x, y));
        EXPECT_TRUE(XServer::WaitUntilGone(tools_, window, 60s)) << "the click did not close the window";
    }
    // Keys typed on the window, once its program has taken them.
    void Keys(const std::string& window, const std::vector<std::string>& args)
    {
        ASSERT_TRUE(XServer::Keys(tools_, window, args));
        EXPECT_TRUE(XServer::WaitForInputIdle(tools_, window, 60s)) << "the keys were not taken";
    }
    // Keys that close the window.
    void KeysAway(const std::string& window, const std::vector<std::string>& args)
    {
        ASSERT_TRUE(XServer::Keys(tools_, window, args));
        EXPECT_TRUE(XServer::WaitUntilGone(tools_, window, 60s)) << "the keys did not close the window";
    }
    // The window lies wholly on a screen of width x height.
    void OnScreen(const std::string& window, int width, int height)
    {
        const XServer::Place p = XServer::PlaceOf(tools_, window);
        EXPECT_GE(p.left, 0);
        EXPECT_GE(p.top, 0);
        EXPECT_LE(p.right, width);
        EXPECT_LE(p.bottom, height);
        EXPECT_GT(p.right, p.left);
    }
    // Starts cardcfg on a server of its own in a network namespace of its own; why not, when
    // it cannot be.
    std::string StartCardcfg()
    {
        std::string why;
        if (!StartServer(&why))
            return why;
        const std::vector<std::string> run = InOwnNetwork(Bin("cardcfg"));
        if (run.empty())
            return "no network namespace can be made here (unshare -rn, ip): cardcfg's broadcast stays unsent";
        Start(run);
        return "";
    }
    bool Exists(const std::string& name) const
    {
        return hxt::test::RunCommand({tools_.xdotool, "search", "--onlyvisible", "--name", "^" + name + "$"}) == 0;
    }
    std::string Said() const
    {
        const auto bytes = hxt::test::ReadFile(log_);
        return std::string(bytes.begin(), bytes.end());
    }

    XServer::Tools tools_;
    XServer server_;
    pid_t pid_ = -1;
    std::string log_;
};

TEST_F(Programs, LprUninstallShowsItsDialogAndEndsWithExit)
{
    std::string why;
    if (!StartServer(&why))
        GTEST_SKIP() << why;
    Start({Bin("lprunins")});
    const pid_t pid = pid_;
    // Uninstall, with no LPR port installed: the dialog stays under a message that says so.
    const std::string dialog = Shown("Uninstall", "lprunins");
    ASSERT_FALSE(dialog.empty());
    ASSERT_TRUE(XServer::Click(tools_, dialog, 82, 102));  // "Uninstall"
    const std::string box = Shown("Message", "lprunins-message");
    ASSERT_FALSE(box.empty());
    ClickAway(box, 224, 108);  // OK
    ASSERT_TRUE(XServer::WaitForInputIdle(tools_, dialog, 60s));
    ClickAway(dialog, 195, 102);  // "Exit"
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();
}

TEST_F(Programs, CardcfgShowsItsFormAfterDiscoveryAndEndsWithQuit)
{
    if (const std::string why = StartCardcfg(); !why.empty())
        GTEST_SKIP() << why;
    const pid_t pid = pid_;
    // No card answers in the namespace: a warning first, then the main form.
    const std::string warning = Shown("Warning", "cardcfg-warning");
    ASSERT_FALSE(warning.empty());
    ClickAway(warning, 224, 108);  // OK
    const std::string form = Shown("Cardcfg for Windows", "cardcfg");
    ASSERT_FALSE(form.empty());
    ClickAway(form, 441, 490);  // "Quit"
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();
}

// The keyboard on the main form and its address dialog: a label's mnemonic puts the focus on
// the node box, Alt+W is Get, Tab goes forward to Start (which refuses the address) and Shift+Tab
// back round to Cancel.
TEST_F(Programs, CardcfgIsWorkedWithTheKeyboard)
{
    if (const std::string why = StartCardcfg(); !why.empty())
        GTEST_SKIP() << why;
    const pid_t pid = pid_;
    const std::string warning = Shown("Warning", "cardcfg-keys-warning");
    ASSERT_FALSE(warning.empty());
    KeysAway(warning, {"key", "Return"});
    const std::string form = Shown("Cardcfg for Windows", "cardcfg-keys");
    ASSERT_FALSE(form.empty());
    Keys(form, {"key", "alt+n"});
    Keys(form, {"type", "0000A1B2C3D4"});
    Keys(form, {"key", "alt+w"});
    const std::string ask = Shown("Input IP address", "cardcfg-keys-address");
    ASSERT_FALSE(ask.empty());
    Keys(ask, {"key", "ctrl+a"});
    Keys(ask, {"type", "1.2.3"});
    Keys(ask, {"key", "Tab", "space"});
    const std::string refused = Shown("Error", "cardcfg-keys-refused");
    ASSERT_FALSE(refused.empty()) << "Tab and Space did not press Start";
    KeysAway(refused, {"key", "Return"});
    ASSERT_TRUE(XServer::WaitForInputIdle(tools_, ask, 60s));
    KeysAway(ask, {"key", "shift+Tab", "space"});  // Cancel
    ASSERT_TRUE(XServer::WaitForInputIdle(tools_, form, 60s));
    EXPECT_FALSE(Exists("Error")) << "Start was pressed instead of Cancel";
    KeysAway(form, {"key", "alt+x"});  // Quit
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();
}

// On a screen of 640 x 480 the dialogs and message boxes are centred on it and lie wholly on it.
TEST_F(Programs, OnASmallScreenEveryDialogAndMessageBoxLiesWhollyOnIt)
{
    std::string why;
    if (!StartServer(&why, "640x480x24"))
        GTEST_SKIP() << why;
    Start({Bin("lprunins")});
    pid_t pid = pid_;
    const std::string dialog = Shown("Uninstall", "small-lprunins");
    ASSERT_FALSE(dialog.empty());
    OnScreen(dialog, 640, 480);
    Keys(dialog, {"key", "space"});  // Uninstall, which has the focus
    const std::string box = Shown("Message", "small-lprunins-message");
    ASSERT_FALSE(box.empty());
    OnScreen(box, 640, 480);
    KeysAway(box, {"key", "Return"});
    ASSERT_TRUE(XServer::WaitForInputIdle(tools_, dialog, 60s));
    KeysAway(dialog, {"key", "Return"});  // Exit, which has the focus now
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();

    Put("C:\\nwprutil.inf", "[AppFiles1]\r\n1, nwprutil.exe\r\n");
    Start({Bin("nwsetup")});
    pid = pid_;
    const std::string welcome = Shown("Welcome", "small-nwsetup");
    ASSERT_FALSE(welcome.empty());
    OnScreen(welcome, 640, 480);
    ClickAway(welcome, 190, 178);  // "Exit Setup"
    const std::string ask = Shown("Setup Message", "small-nwsetup-quit");
    ASSERT_FALSE(ask.empty());
    OnScreen(ask, 640, 480);
    ClickAway(ask, 181, 154);  // yes, quit
    const std::string ended = Shown("Setup Message", "small-nwsetup-ended");
    ASSERT_FALSE(ended.empty());
    OnScreen(ended, 640, 480);
    ClickAway(ended, 224, 115);  // OK
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();
}

TEST_F(Programs, NetWareSetupShowsItsWelcomeAndEndsWhenTheUserQuits)
{
    std::string why;
    if (!StartServer(&why))
        GTEST_SKIP() << why;
    // The set-up disk in the current folder (C:\).
    Put("C:\\nwprutil.inf", "[AppFiles1]\r\n1, nwprutil.exe\r\n[AppFiles2]\r\n1, nwprutil.exe\r\n[AppFiles3]\r\n1, "
                            "nwprutil.exe\r\n[AppFiles4]\r\n1, nwprutil.exe\r\n[OptFiles1]\r\n1, readme.txt\r\n"
                            "[OptFiles2]\r\n1, readme.txt\r\n[OptFiles3]\r\n1, readme.txt\r\n[OptFiles4]\r\n1, readme.txt\r\n");
    Put("C:\\nwprutil.exe", "MZ utility");
    Put("C:\\readme.txt", "readme");
    Start({Bin("nwsetup")});
    const pid_t pid = pid_;
    const std::string welcome = Shown("Welcome", "nwsetup");
    ASSERT_FALSE(welcome.empty());
    ClickAway(welcome, 190, 178);  // "Exit Setup"
    const std::string ask = Shown("Setup Message", "nwsetup-quit");
    ASSERT_FALSE(ask.empty());
    ClickAway(ask, 181, 154);  // yes, quit
    const std::string ended = Shown("Setup Message", "nwsetup-ended");
    ASSERT_FALSE(ended.empty());
    ClickAway(ended, 224, 115);  // OK
    pid_ = -1;
    EXPECT_EQ(hxt::test::WaitCommand(pid, 60s), 0) << Said();
}

TEST_F(Programs, WithoutADisplayEachSaysSoAndFails)
{
    const char* display = getenv("DISPLAY");
    const std::string oldDisplay = display ? display : "";
    unsetenv("DISPLAY");
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<Case> cases = {{"lprunins", {Bin("lprunins")}},
                               {"nwsetup", {Bin("nwsetup")}},
                               {"portrest", {Bin("portrest"), "help", "reboot"}},
                               {"hxtsample", {Bin("hxtsample"), "--sheet", "--out", root() + "/sheet.job"}}};
    const std::vector<std::string> card = InOwnNetwork(Bin("cardcfg"));
    if (!card.empty())
        cases.push_back({"cardcfg", card});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        const int status = hxt::test::RunCommand(c.args, &said);
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find("needs an X display; DISPLAY is not set"), std::string::npos) << said;
    }
    // A restore without reboot shows no window: it runs all the same (here with nothing to restore).
    std::string said;
    hxt::test::RunCommand({Bin("portrest"), "uninst"}, &said);
    EXPECT_EQ(said.find("needs an X display"), std::string::npos) << said;
    if (display)
        setenv("DISPLAY", oldDisplay.c_str(), 1);
}

}  // namespace
