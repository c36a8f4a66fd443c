// The overlay page of the sample printer's document sheet in real X11 windows on Xvfb, on a
// small and a large screen: its message boxes, which have no owner, close by a click on their
// buttons, by Return, Space and Escape, and "Oui" lets the job record its form over the old
// file. Every step waits for the program to have taken the one before (its input-idle
// answer), bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "program.h"
#include "sandbox_fixture.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using hxt::test::XServer;

class OverlayDisplay : public hxt::test::ProgramSandboxTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        if (sample_ > 0)
            hxt::test::WaitCommand(sample_, 1ms);  // kills what is left
        server_.Stop();
        ProgramSandboxTest::TearDown();
    }

    void Idle(const std::string& window)
    {
        ASSERT_TRUE(XServer::WaitForInputIdle(tools_, window, 120s)) << "the program did not become idle on " << window;
    }
    void Click(const std::string& window, int x, int y)
    {
        ASSERT_TRUE(XServer::Click(tools_, window, x, y));
        Idle(window);
    }
    void Keys(const std::string& window, const std::vector<std::string>& args)
    {
        ASSERT_TRUE(XServer::Keys(tools_, window, args));
        Idle(window);
    }
    // The message box that the key or click just asked for, once shown and idle.
    std::string Box()
    {
        const std::string box = XServer::WaitForWindow(tools_, "^hxtdrv$", 60s);
        EXPECT_FALSE(box.empty()) << "no message box came";
        if (!box.empty())
            Idle(box);
        return box;
    }
    // The point of a box's button: `of` buttons side by side, centred at its foot.
    static std::pair<int, int> Button(const XServer::Place& box, int index, int of)
    {
        const int width = box.right - box.left, height = box.bottom - box.top;
        return {width / 2 + (2 * index - (of - 1)) * 43, height - 27};
    }
    // The box goes, and the overlay page under it takes input again.
    void Gone(const std::string& box, const std::string& page)
    {
        EXPECT_TRUE(XServer::WaitUntilGone(tools_, box, 60s)) << "the message box stayed";
        Idle(page);
    }

    XServer::Tools tools_;
    XServer server_;
    pid_t sample_ = -1;
};

TEST_P(OverlayDisplay, TheOverlayPagesMessageBoxesAnswerClicksAndKeys)
{
    const std::string screen = GetParam();
    tools_ = XServer::FindTools();
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    if (xvfb.empty() || !tools_.Complete())
        GTEST_SKIP() << "Xvfb, xdotool, xprop, xwininfo and import are needed (Debian packages xvfb, xdotool, x11-utils, "
                        "imagemagick)";
    const std::string xdotool = tools_.xdotool;
    if (!server_.Start(xvfb, [&] { return hxt::test::RunCommand({xdotool, "getmouselocation"}) == 0; },
                       390 + getpid() % 100, screen + "x24"))
        GTEST_SKIP() << "Xvfb could not be started here";
    const char* bin = getenv("HXT_BIN");
    ASSERT_TRUE(bin && *bin);
    // A file that is no form stands where the new form is to go.
    Put("C:\\FORMS\\OLD.OLF", "not a form");
    const std::string log = root() + "/sample.log";
    sample_ = hxt::test::StartCommand({std::string(bin) + "/hxtsample", "--sheet", "--out", root() + "/sheet.job"}, log);
    ASSERT_GT(sample_, 0);
    const std::string sheet = XServer::WaitForWindow(tools_, "HXT Sample Printer", 120s);
    ASSERT_FALSE(sheet.empty()) << "the sheet's window did not appear";
    Idle(sheet);
    const std::string pictures = HXT_PICTURE_DIR;
    std::filesystem::create_directories(pictures);

    // The tree page; its list scrolled to the end, where "Fond de page" is; a mode chosen and
    // the item's push button pressed.
    auto openPage = [&](int modeX, int modeY) -> std::string {
        Click(sheet, 163, 44);
        for (int i = 0; i < 3; ++i)
            Click(sheet, 374, 184);
        Click(sheet, 110, 182);
        Click(sheet, modeX, modeY);
        Click(sheet, 292, 284);
        const std::string page = XServer::WaitForWindow(tools_, "^Fond de page$", 60s);
        EXPECT_FALSE(page.empty()) << "the overlay page did not open";
        if (!page.empty())
            Idle(page);
        return page;
    };

    // Printing over a form that does not exist: "Fichier indiqué introuvable" closes by a
    // click on OK, by Return, Space and Escape, and the page stays open each time.
    std::string page = openPage(117, 235);
    ASSERT_FALSE(page.empty());
    Keys(page, {"type", "C:\\nofile"});
    Keys(page, {"key", "Return"});
    std::string box = Box();
    ASSERT_FALSE(box.empty());
    EXPECT_TRUE(XServer::SaveScreen(tools_, pictures + "/overlay-missing-form-" + screen + ".png"));
    const auto [okX, okY] = Button(XServer::PlaceOf(tools_, box), 0, 1);
    ASSERT_TRUE(XServer::Click(tools_, box, okX, okY));
    Gone(box, page);
    for (const char* key : {"Return", "space", "Escape"}) {
        Keys(page, {"key", "Return"});
        box = Box();
        ASSERT_FALSE(box.empty()) << key;
        ASSERT_TRUE(XServer::Keys(tools_, box, {"key", key}));
        Gone(box, page);
    }
    ASSERT_TRUE(XServer::Keys(tools_, page, {"key", "Escape"}));
    EXPECT_TRUE(XServer::WaitUntilGone(tools_, page, 60s));
    Idle(sheet);

    // Recording a form over an existing file: "Non" (a click), then Escape, keep the page
    // open; "Oui" (a click) closes it, and OK on the sheet prints the job, which records the
    // form there.
    page = openPage(36, 255);
    ASSERT_FALSE(page.empty());
    Keys(page, {"type", "C:\\forms\\old.olf"});
    Keys(page, {"key", "Return"});
    box = Box();
    ASSERT_FALSE(box.empty());
    EXPECT_TRUE(XServer::SaveScreen(tools_, pictures + "/overlay-overwrite-" + screen + ".png"));
    const XServer::Place question = XServer::PlaceOf(tools_, box);
    const auto [noX, noY] = Button(question, 1, 2);
    ASSERT_TRUE(XServer::Click(tools_, box, noX, noY));
    Gone(box, page);
    Keys(page, {"key", "Return"});
    box = Box();
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(XServer::Keys(tools_, box, {"key", "Escape"}));
    Gone(box, page);
    Keys(page, {"key", "Return"});
    box = Box();
    ASSERT_FALSE(box.empty());
    const auto [yesX, yesY] = Button(XServer::PlaceOf(tools_, box), 0, 2);
    ASSERT_TRUE(XServer::Click(tools_, box, yesX, yesY));
    EXPECT_TRUE(XServer::WaitUntilGone(tools_, box, 60s));
    EXPECT_TRUE(XServer::WaitUntilGone(tools_, page, 60s)) << "\"Oui\" did not close the overlay page";
    Idle(sheet);
    ASSERT_TRUE(XServer::Keys(tools_, sheet, {"key", "Return"}));
    EXPECT_TRUE(XServer::WaitUntilGone(tools_, sheet, 120s));
    const int status = hxt::test::WaitCommand(sample_, std::chrono::seconds(900));
    sample_ = -1;
    const auto said = hxt::test::ReadFile(log);
    ASSERT_EQ(status, 0) << std::string(said.begin(), said.end());
    // The form file's signature in place of the old bytes.
    EXPECT_EQ(Get("C:\\FORMS\\OLD.OLF").substr(0, 4), "FORM");
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayDisplay, ::testing::Values("640x480", "1920x1080"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
