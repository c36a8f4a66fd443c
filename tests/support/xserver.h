// An X server of a test's own: Xvfb on a free display number, DISPLAY pointing at it while it
// runs, stopped by its process id; and the waits a test on it needs (a window shown, the input
// sent to it taken), each bounded.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program.h"

namespace hxt::test {

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }

    // Starts the Xvfb at `xvfb` on a free display from `first` on, its screen `screen` (width x
    // height x depth), and waits (at most 10 s) until ready() holds with DISPLAY set to it;
    // false when no server became ready.
    bool Start(const std::string& xvfb, const std::function<bool()>& ready, int first,
               const std::string& screen = "1024x768x24")
    {
        const char* old = std::getenv("DISPLAY");
        hadDisplay_ = old != nullptr;
        oldDisplay_ = old ? old : "";
        for (int n = first; n < first + 300; n += 7) {
            const std::string number = std::to_string(n);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + number) || std::filesystem::exists("/tmp/.X" + number + "-lock"))
                continue;
            display_ = ":" + number;
            pid_ = StartCommand({xvfb, display_, "-screen", "0", screen, "-nolisten", "tcp"});
            if (pid_ < 0)
                return false;
            setenv("DISPLAY", display_.c_str(), 1);
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 std::chrono::steady_clock::now() < until;) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;  // it exited (the number was taken after all): try another
                    break;
                }
                if (ready())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (pid_ > 0) {
                Stop();
                return false;
            }
        }
        return false;
    }

    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            WaitCommand(pid_, std::chrono::seconds(5));
            pid_ = -1;
            if (hadDisplay_)
                setenv("DISPLAY", oldDisplay_.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
    }

    const std::string& display() const { return display_; }

    // What a display test that skips says when Xvfb or a tool below is missing.
    static constexpr const char* kToolsNeeded =
        "Xvfb, xdotool, xprop, xwininfo and import are needed (Debian packages xvfb, xdotool, x11-utils, imagemagick)";

    // The tools the display tests use on the server; empty when one is missing.
    struct Tools {
        std::string xdotool, xprop, xwininfo, import;
        bool Complete() const { return !xdotool.empty() && !xprop.empty() && !xwininfo.empty() && !import.empty(); }
    };
    static Tools FindTools()
    {
        return {FindProgram("xdotool"), FindProgram("xprop"), FindProgram("xwininfo"), FindProgram("import")};
    }

    // Waits (at most `limit`) until a window whose name matches the pattern is viewable; its id,
    // or "" when none came.
    static std::string WaitForWindow(const Tools& t, const std::string& namePattern, std::chrono::milliseconds limit)
    {
        const std::string out = Scratch("search");
        const int status =
            WaitCommand(StartCommand({t.xdotool, "search", "--sync", "--onlyvisible", "--name", namePattern}, out), limit);
        const std::string found = ReadAll(out);
        std::filesystem::remove(out);
        return status == 0 ? found.substr(0, found.find('\n')) : "";
    }

    // Waits (at most `limit`) until the program that owns the window has handled every event
    // sent to the server before this call, drawn, and waits for input again: a mark set on the
    // window comes back once it is idle (the platform's input-idle answer).
    static bool WaitForInputIdle(const Tools& t, const std::string& window, std::chrono::milliseconds limit)
    {
        static long mark = getpid() * 1000L;
        const std::string value = std::to_string(++mark);
        if (RunCommand({t.xprop, "-id", window, "-f", "_HXT_INPUT_MARK", "32c", "-set", "_HXT_INPUT_MARK", value}) != 0)
            return false;
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            std::string said;
            if (RunCommand({t.xprop, "-id", window, "_HXT_INPUT_IDLE"}, &said) != 0)
                return false;  // the window went
            if (said.find("= " + value + "\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits (at most `limit`) until the window is no longer on the server.
    static bool WaitUntilGone(const Tools& t, const std::string& window, std::chrono::milliseconds limit)
    {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            if (RunCommand({t.xwininfo, "-id", window}) != 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Where the window lies on the screen: its left, top, right and bottom edges; all -1 when
    // it cannot be had.
    struct Place {
        int left = -1, top = -1, right = -1, bottom = -1;
    };
    static Place PlaceOf(const Tools& t, const std::string& window)
    {
        std::string said;
        Place p;
        if (RunCommand({t.xwininfo, "-id", window}, &said) != 0)
            return p;
        auto field = [&](const std::string& name) {
            const size_t at = said.find(name);
            return at == std::string::npos ? -1 : std::atoi(said.c_str() + at + name.size());
        };
        const int width = field("Width:"), height = field("Height:");
        p.left = field("Absolute upper-left X:");
        p.top = field("Absolute upper-left Y:");
        p.right = p.left + width;
        p.bottom = p.top + height;
        return p;
    }

    // Keys typed through the server (xdotool key or type and its arguments), with the pointer
    // on the window first: a server without a window manager gives the keys to the window
    // under the pointer.
    static bool Keys(const Tools& t, const std::string& window, std::vector<std::string> args)
    {
        if (RunCommand({t.xdotool, "mousemove", "--window", window, "4", "4"}) != 0)
            return false;
        args.insert(args.begin(), t.xdotool);
        return RunCommand(args) == 0;
    }

    // A click of the left button at a point of the window, through the server.
    static bool Click(const Tools& t, const std::string& window, int x, int y)
    {
        return RunCommand({t.xdotool, "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
    }

    // The whole screen as the server holds it, as PNG (ImageMagick's import).
    static bool SaveScreen(const Tools& t, const std::string& pngPath)
    {
        return RunCommand({t.import, "-window", "root", pngPath}) == 0 && std::filesystem::file_size(pngPath) > 0;
    }

private:
    static std::string Scratch(const char* what)
    {
        return (std::filesystem::temp_directory_path() /
                ("hxt-x-" + std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(++scratch_)))
            .string();
    }
    static std::string ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static inline int scratch_ = 0;

    pid_t pid_ = -1;
    std::string display_;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

}  // namespace hxt::test
