// The device property sheet on a display of its own (Xvfb), driven through the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "devicesheet_fixture.h"
#include "display_keys.h"

namespace {

namespace ut = hxt::user::test;

class DeviceSheetDisplay : public hxt::test::DeviceSheetTest {};

// On a display, through the X server: every page by Ctrl+Tab and round, back by Ctrl+Shift+Tab,
// and along the tab strip by its arrows.
TEST_F(DeviceSheetDisplay, EveryPageByThePageKeysAndTheTabStripOnADisplay)
{
    using hxt::test::XServer;
    const XServer::Tools tools = XServer::FindTools();
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    if (xvfb.empty() || !tools.Complete())
        GTEST_SKIP() << XServer::kToolsNeeded;
    XServer server;
    if (!server.Start(xvfb, [] { return hxt::user::ShowOnDisplay(true); }, 150 + getpid() % 100, "640x480x24"))
        GTEST_SKIP() << "Xvfb could not be started here";
    ExtendedMode();
    const hxt::test::DisplayKeys keys(tools);
    auto tab = [] { return ut::Item(IDC_PROPSHEET_TAB); };
    auto page = [tab] { return int(SendMessageW(tab(), TCM_GETCURSEL, 0, 0)); };
    auto count = std::make_shared<int>(0);
    ut::Do([tab, count] { *count = int(SendMessageW(tab(), TCM_GETITEMCOUNT, 0, 0)); });
    ut::Do([] { EXPECT_GE(SendMessageW(ut::Item(IDC_PROPSHEET_TAB), TCM_GETITEMCOUNT, 0, 0), 2); });
    for (int k = 1; k <= 4; ++k) {
        keys.Key("ctrl+Tab");
        keys.Until("Ctrl+Tab, page " + std::to_string(k), [page, count, k] { return page() == k % *count; });
    }
    keys.Key("ctrl+shift+Tab");
    keys.Until("Ctrl+Shift+Tab goes back", [page, count] { return page() == (4 + *count - 1) % *count; });
    ut::Do([tab] { SetFocus(tab()); });
    keys.Key("Home");
    keys.Until("Home: the first page", [page] { return page() == 0; });
    ut::Do([tools] { EXPECT_TRUE(XServer::SaveScreen(tools, PicturePath("device-sheet-tab-focus"))); });
    for (int k = 1; k < 4; ++k) {
        keys.Key("Right");
        keys.Until("Right, page " + std::to_string(k), [page, count, k] { return page() == std::min(k, *count - 1); });
    }
    keys.Key("Left");
    keys.Until("Left goes back", [page, count] { return page() == std::min(3, *count - 1) - 1; });
    ut::PressLater(IDCANCEL);
    DWORD result = 7;
    EXPECT_EQ(Run(0, &result), CPSUI_CANCEL);
    hxt::user::ShowOnDisplay(false);
}

// The width and height a PNG file says it has (its header); zero when it is none.
SIZE PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[12] != 'I' || h[15] != 'R')
        return {0, 0};
    auto be = [&](int at) { return LONG(h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]); };
    return {be(16), be(20)};
}

// At 640 x 480 the sheet is taller than the screen: it is placed with its title bar on the
// screen, its picture is that of the part the screen shows, and it goes on taking keys.
TEST_F(DeviceSheetDisplay, ASheetLargerThanTheScreenShowsItsTopAndItsPictureIsTaken)
{
    using hxt::test::XServer;
    const XServer::Tools tools = XServer::FindTools();
    const std::string xvfb = hxt::test::FindProgram("Xvfb");
    if (xvfb.empty() || !tools.Complete())
        GTEST_SKIP() << XServer::kToolsNeeded;
    XServer server;
    if (!server.Start(xvfb, [] { return hxt::user::ShowOnDisplay(true); }, 150 + getpid() % 100, "640x480x24"))
        GTEST_SKIP() << "Xvfb could not be started here";
    ExtendedMode();
    const hxt::test::DisplayKeys keys(tools);
    keys.Until("the sheet is on the server", [] { return ut::DisplayWindow(ut::ActiveDialog()) != 0; });
    const std::string picture = PicturePath("device-sheet-640x480");
    ut::Do([tools, picture] {
        const HWND sheet = ut::ActiveDialog();
        RECT r{};
        GetWindowRect(sheet, &r);
        EXPECT_GT(r.bottom - r.top, 480) << "the sheet fits the screen: the test shows nothing";
        const XServer::Place at = XServer::PlaceOf(tools, std::to_string(ut::DisplayWindow(sheet)));
        EXPECT_EQ(at.left, r.left);
        EXPECT_EQ(at.top, r.top);
        EXPECT_GE(at.left, 0);
        EXPECT_EQ(at.top, 0) << "the title bar must be on the screen";
        ASSERT_TRUE(ut::SaveDisplayPicture(sheet, picture));
        const SIZE size = PngSize(picture);
        EXPECT_EQ(size.cx, std::min<LONG>(r.right - r.left, 640 - r.left));
        EXPECT_EQ(size.cy, 480);
    });
    keys.Key("ctrl+Tab");
    keys.Until("Ctrl+Tab after the picture", [] { return SendMessageW(ut::Item(IDC_PROPSHEET_TAB), TCM_GETCURSEL, 0, 0) == 1; });
    keys.Key("Escape");
    DWORD result = 7;
    EXPECT_EQ(Run(0, &result), CPSUI_CANCEL);
    hxt::user::ShowOnDisplay(false);
}

}  // namespace
