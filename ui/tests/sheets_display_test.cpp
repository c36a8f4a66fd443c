// The device property sheet on a display of its own (Xvfb), driven through the X server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "devicesheet_fixture.h"
#include "dialog_helpers.h"
#include "display_keys.h"

namespace {

namespace ut = hxt::user::test;

using hxt::test::XServer;

class DeviceSheetDisplay : public hxt::test::DeviceSheetTest {
protected:
    // Starts the test's own server at 640 x 480; why it cannot (the test then skips), or "".
    std::string Start()
    {
        const std::string xvfb = hxt::test::FindProgram("Xvfb");
        if (xvfb.empty() || !tools.Complete())
            return XServer::kToolsNeeded;
        if (!server.Start(xvfb, [] { return hxt::user::ShowOnDisplay(true); }, 150 + getpid() % 100, "640x480x24"))
            return "Xvfb could not be started here";
        return "";
    }
    void TearDown() override
    {
        hxt::user::ShowOnDisplay(false);
        server.Stop();
        DeviceSheetTest::TearDown();
    }
    const XServer::Tools tools = XServer::FindTools();
    XServer server;
};

// On a display, through the X server: every page by Ctrl+Tab and round, back by Ctrl+Shift+Tab,
// and along the tab strip by its arrows.
TEST_F(DeviceSheetDisplay, EveryPageByThePageKeysAndTheTabStripOnADisplay)
{
    if (const std::string why = Start(); !why.empty())
        GTEST_SKIP() << why;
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
    ut::Do([tools = tools] { EXPECT_TRUE(XServer::SaveScreen(tools, PicturePath("device-sheet-tab-focus"))); });
    for (int k = 1; k < 4; ++k) {
        keys.Key("Right");
        keys.Until("Right, page " + std::to_string(k), [page, count, k] { return page() == std::min(k, *count - 1); });
    }
    keys.Key("Left");
    keys.Until("Left goes back", [page, count] { return page() == std::min(3, *count - 1) - 1; });
    ut::PressLater(IDCANCEL);
    DWORD result = 7;
    EXPECT_EQ(Run(0, &result), CPSUI_CANCEL);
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
    if (const std::string why = Start(); !why.empty())
        GTEST_SKIP() << why;
    ExtendedMode();
    const hxt::test::DisplayKeys keys(tools);
    keys.Until("the sheet is on the server", [] { return ut::DisplayWindow(ut::ActiveDialog()) != 0; });
    const std::string picture = PicturePath("device-sheet-640x480");
    ut::Do([tools = tools, picture] {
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
}

// A paste into a field kept to the ANSI code page (the preset title and description) reads
// the clipboard once: from an owner that gives its text to one request (xclip -loops 1), the
// text goes in; one that answers a second request with other text is never asked again.
TEST_F(DeviceSheetDisplay, APasteIntoAnAnsiFieldReadsTheClipboardOnce)
{
    const std::string xclip = hxt::test::FindProgram("xclip");
    if (xclip.empty())
        GTEST_SKIP() << "xclip is needed (Debian package xclip)";
    if (const std::string why = Start(); !why.empty())
        GTEST_SKIP() << why;
    HWND top = CreateWindowExW(0, u"Static", u"Titre", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 80, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND edit = CreateWindowExW(0, u"Edit", u"Mon", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 5, 5, 280, 22, top,
                                reinterpret_cast<HMENU>(uintptr_t(100)), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_LIMITTEXT, 63, 0);
    hxt::ui::KeepEditToAnsi(top, 100);
    auto text = [edit] {
        WCHAR buf[80] = {};
        GetWindowTextW(edit, buf, 80);
        return std::u16string(buf);
    };
    // xclip gives its text to one request and ends (its background half keeps no pipe of ours
    // open, and ends with the server at the latest); the question whether it holds text yet,
    // asked until it does, takes no text.
    auto offer = [&](const std::string& utf8) {
        const std::string file = PicturePath("paste-clip") + ".txt";
        std::ofstream(file, std::ios::binary) << utf8;
        ASSERT_EQ(hxt::test::RunCommand({xclip, "-selection", "clipboard", "-loops", "1", "-i", file}, nullptr,
                                        "/dev/null"),
                  0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "xclip never held the clipboard";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    offer(" \xC5\xA0\xC3\xA0");  // " Šà": all in the page
    SendMessageW(edit, EM_SETSEL, WPARAM(-1), 0);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text(), u"Mon Šà");
    offer(" \xC5\x81\xC3\xB3" "d\xC5\xBA");  // " Łódź": Ł and ź are not
    const size_t beeps = hxt::user::test::Beeps().size();
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text(), u"Mon Šà");
    EXPECT_EQ(hxt::user::test::Beeps().size(), beeps + 1);
    DestroyWindow(top);
}

}  // namespace
