// A test dialog in a real X11 window on Xvfb: a click sent through the X server (xdotool)
// checks a box that the dialog procedure sees, and the server's picture of the window shows it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "user_fixture.h"
#include "xserver.h"
#include "win/user.h"

namespace {

using namespace hxt::user::test;
using Clock = std::chrono::steady_clock;

struct Seen {
    int clicks = 0;
    bool checked = false;
};

INT_PTR Proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_COMMAND && seen) {
        if (LOWORD(wParam) == 11 && HIWORD(wParam) == BN_CLICKED) {
            ++seen->clicks;
            seen->checked = IsDlgButtonChecked(dlg, 11) == BST_CHECKED;
        }
        if (LOWORD(wParam) == IDOK)
            EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}

class DisplayTest : public hxt::test::UserTest {
protected:
    void TearDown() override
    {
        hxt::user::ShowOnDisplay(false);
        server_.Stop();
        UserTest::TearDown();
    }
    hxt::test::XServer server_;
};

TEST_F(DisplayTest, AClickThroughTheServerChecksTheBox)
{
    const std::string xvfb = hxt::test::FindProgram("Xvfb"), xdotoolPath = hxt::test::FindProgram("xdotool");
    if (xvfb.empty() || xdotoolPath.empty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb and xdotool)";
    if (!server_.Start(xvfb, [] { return hxt::user::ShowOnDisplay(true); }, 90 + getpid() % 100))
        GTEST_SKIP() << "Xvfb could not be started here";

    Seen seen;
    std::string picture = PicturePath("display-dialog");
    bool clicked = false, shown = false;
    int xdotool = -2;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    Step([&] {
        // Wait until the server has mapped the dialog's window, then click the box through it.
        HWND dlg = ActiveDialog();
        unsigned long xwin = DisplayWindow(dlg);
        if (!xwin)
            return Clock::now() > deadline;
        RECT d, b;
        GetWindowRect(dlg, &d);
        GetWindowRect(GetDlgItem(dlg, 11), &b);
        int x = b.left - d.left + 8, y = (b.top + b.bottom) / 2 - d.top;
        xdotool = hxt::test::WaitCommand(hxt::test::StartCommand({xdotoolPath, "mousemove", "--window", std::to_string(xwin),
                                                                  std::to_string(x), std::to_string(y), "click", "1"}),
                                         std::chrono::seconds(60));
        return true;
    });
    Step([&] {
        // The dialog procedure sees the click once the server's events arrive.
        clicked = seen.clicks > 0;
        return clicked || Clock::now() > deadline;
    });
    Step([&] {
        HWND dlg = ActiveDialog();
        shown = SaveDisplayPicture(dlg, picture);
        return true;
    });
    PressLater(IDOK);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(10), nullptr, Proc, LPARAM(&seen)), IDOK);
    EXPECT_EQ(xdotool, 0);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_TRUE(seen.checked);
    ASSERT_TRUE(shown);

    // The server's picture shows the check mark: dark pixels inside the box at the left of the
    // check box, which an unchecked box does not have.
    cairo_surface_t* s = cairo_image_surface_create_from_png(picture.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    EXPECT_GT(w, 200);
    EXPECT_GT(h, 100);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int dark = 0;
    // The box: 13 pixels square, 1 pixel in from the control's left, centred on its height.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < std::min(w, 40); ++x) {
            uint32_t v = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
            if (y > 30 && y < 70 && x > 15 && ((v >> 16) & 0xFF) < 60 && ((v >> 8) & 0xFF) < 60 && (v & 0xFF) < 60)
                ++dark;
        }
    cairo_surface_destroy(s);
    EXPECT_GT(dark, 10);
}

}  // namespace
