// The sample printer's document sheet in a real X11 window on Xvfb: clicks and keys sent through
// the X server (xdotool) choose another paper, and the job the program prints shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "jobreader.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "xserver.h"

namespace {

using Clock = std::chrono::steady_clock;

class SheetDisplay : public hxt::test::SandboxTest {
protected:
    void TearDown() override
    {
        server_.Stop();
        SandboxTest::TearDown();
    }
    hxt::test::XServer server_;
};

TEST_F(SheetDisplay, AClickThroughTheServerChangesThePaperOfTheJob)
{
    const std::string xvfb = hxt::test::FindProgram("Xvfb"), xdotool = hxt::test::FindProgram("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb and xdotool)";
    if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; }, 190 + getpid() % 100))
        GTEST_SKIP() << "Xvfb could not be started here";
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin);
    const std::string out = root() + "/sheet.job";
    const std::string log = root() + "/sample.log";
    const pid_t sample = hxt::test::StartCommand({std::string(bin) + "/hxtsample", "--sheet", "--out", out}, log);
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
    // The tree page's tab, the paper item, its list; five rows down from the card, the envelope.
    click(163, 44);
    click(150, 111);
    click(130, 244);
    for (int i = 0; i < 5; ++i) hxt::test::RunCommand({xdotool, "key", "Down"});
    hxt::test::RunCommand({xdotool, "key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // OK: the window goes with the click, so xdotool's own look at it afterwards may fail.
    hxt::test::RunCommand({xdotool, "mousemove", "--window", window, "270", "438", "click", "1"});
    const int status = hxt::test::WaitCommand(sample, std::chrono::seconds(60));
    const auto said = hxt::test::ReadFile(log);
    ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());

    const auto job = hxt::jobreader::ReadJob(hxt::test::ReadFile(out));
    ASSERT_TRUE(job.ok) << job.error;
    // The envelope (paper 308): 2835 x 5551 dots, its width held to the largest other paper's 2823
    // across; not the sample's card (2362 x 3496).
    EXPECT_EQ(job.PjlSetting("PAPERWIDTH"), "2823");
    EXPECT_EQ(job.PjlSetting("PAPERHEIGHT"), "5551");
}

}  // namespace
