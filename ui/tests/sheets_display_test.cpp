// The device property sheet on a display of its own (Xvfb), driven through the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace
