// A test dialog in a real X11 window on Xvfb: a click sent through the X server (xdotool)
// checks a box that the dialog procedure sees, and the server's picture of the window shows it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "user_fixture.h"
#include "win/user.h"

extern char** environ;

namespace {

using namespace hxt::user::test;
using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs a program to its end, at most the given time; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    pid_t pid = Spawn(args);
    if (pid < 0)
        return -1;
    auto until = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        if (server_ > 0) {
            kill(server_, SIGTERM);
            auto until = Clock::now() + std::chrono::seconds(5);
            int status;
            while (waitpid(server_, &status, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    kill(server_, SIGKILL);
                    waitpid(server_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (hadDisplay_)
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
        UserTest::TearDown();
    }

    // Starts Xvfb on a free display; false when it cannot start.
    bool StartServer()
    {
        const char* d = std::getenv("DISPLAY");
        hadDisplay_ = d != nullptr;
        oldDisplay_ = d ? d : "";
        for (int n = 90 + getpid() % 100; n < 400; n += 7) {
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            std::string display = ":" + std::to_string(n);
            server_ = Spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            if (server_ < 0)
                return false;
            setenv("DISPLAY", display.c_str(), 1);
            auto until = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < until) {
                int status;
                if (waitpid(server_, &status, WNOHANG) == server_) {
                    server_ = -1;
                    break;  // it exited: try another number
                }
                if (hxt::user::ShowOnDisplay(true))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (server_ > 0)
                return false;
        }
        return false;
    }

    pid_t server_ = -1;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

TEST_F(DisplayTest, AClickThroughTheServerChecksTheBox)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed (Debian packages xvfb and xdotool)";
    if (!StartServer())
        GTEST_SKIP() << "Xvfb could not be started here";

    Seen seen;
    std::string picture = PicturePath("display-dialog");
    bool clicked = false, shown = false;
    int xdotool = -2;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    Step([&] {
        // Wait until the dialog's window is on the server, then click the box through it.
        HWND dlg = ActiveDialog();
        unsigned long xwin = DisplayWindow(dlg);
        if (!xwin)
            return Clock::now() > deadline;
        RECT d, b;
        GetWindowRect(dlg, &d);
        GetWindowRect(GetDlgItem(dlg, 11), &b);
        int x = b.left - d.left + 8, y = (b.top + b.bottom) / 2 - d.top;
        xdotool = RunProgram({"xdotool", "mousemove", "--window", std::to_string(xwin), std::to_string(x), std::to_string(y),
                       "click", "1"});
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
