// The sample printer's document sheet in a real X11 window on Xvfb: clicks and keys sent through
// the X server (xdotool) choose another paper, and the job the program prints shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "jobreader.h"
#include "program.h"
#include "sandbox_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program; what it writes goes to log (a file), else nowhere.
pid_t Start(const std::vector<std::string>& args, const std::string& log = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits for the process at most the time; its exit status, -1 (killed) when it ran over.
int Wait(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SheetDisplay : public hxt::test::SandboxTest {
protected:
    void TearDown() override
    {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            Wait(server_, std::chrono::seconds(5));
        }
        SandboxTest::TearDown();
    }
    // Xvfb on a free display number; the display's name, empty when none started.
    std::string StartServer(const std::string& xvfb, const std::string& xdotool)
    {
        for (int n = 190 + getpid() % 100; n < 500; n += 7) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            const std::string display = ":" + std::to_string(n);
            server_ = Start({xvfb, display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            if (server_ < 0) return "";
            for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
                // Ready when a client gets an answer.
                setenv("DISPLAY", display.c_str(), 1);
                if (hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0) return display;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(server_, SIGKILL);
            Wait(server_, std::chrono::seconds(2));
            server_ = -1;
        }
        return "";
    }
    pid_t server_ = -1;
};

TEST_F(SheetDisplay, AClickThroughTheServerChangesThePaperOfTheJob)
{
    const std::string xvfb = hxt::test::FindProgram("Xvfb"), xdotool = hxt::test::FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb and xdotool)";
    const std::string display = StartServer(xvfb, xdotool);
    if (display.empty()) GTEST_SKIP() << "Xvfb could not be started here";
    setenv("DISPLAY", display.c_str(), 1);
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin);
    const std::string out = root() + "/sheet.job";
    const std::string log = root() + "/sample.log";
    const pid_t sample = Start({std::string(bin) + "/hxtsample", "--sheet", "--out", out}, log);
    ASSERT_GT(sample, 0);

    std::string window;
    for (auto until = Clock::now() + std::chrono::seconds(20); window.empty() && Clock::now() < until;) {
        std::string found;
        if (hxt::test::RunCommand({xdotool, "search", "--name", "HXT Sample Printer"}, &found) == 0)
            window = found.substr(0, found.find('\n'));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << "the sheet's window did not appear";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // mapped and drawn
    auto click = [&](int x, int y) {
        EXPECT_EQ(hxt::test::RunCommand({xdotool, "mousemove", "--window", window, std::to_string(x), std::to_string(y),
                                         "click", "1"}),
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    // The tree page's tab, the paper item, its list; eleven rows down, the two-inch label.
    click(163, 44);
    click(150, 111);
    click(130, 244);
    for (int i = 0; i < 11; ++i) hxt::test::RunCommand({xdotool, "key", "Down"});
    hxt::test::RunCommand({xdotool, "key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // OK: the window goes with the click, so xdotool's own look at it afterwards may fail.
    hxt::test::RunCommand({xdotool, "mousemove", "--window", window, "270", "438", "click", "1"});
    const int status = Wait(sample, std::chrono::seconds(60));
    const auto said = hxt::test::ReadFile(log);
    ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());

    const auto job = hxt::jobreader::ReadJob(hxt::test::ReadFile(out));
    ASSERT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.PjlSetting("PAPERWIDTH"), "2400");   // not the sample's card (2362)
    EXPECT_EQ(job.PjlSetting("PAPERHEIGHT"), "1800");
}

}  // namespace
