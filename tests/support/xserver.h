// An X server of a test's own: Xvfb on a free display number, DISPLAY pointing at it while it
// runs, stopped by its process id.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "program.h"

namespace hxt::test {

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }

    // Starts the Xvfb at `xvfb` on a free display from `first` on and waits (at most 10 s)
    // until ready() holds with DISPLAY set to it; false when no server became ready.
    bool Start(const std::string& xvfb, const std::function<bool()>& ready, int first)
    {
        const char* old = std::getenv("DISPLAY");
        hadDisplay_ = old != nullptr;
        oldDisplay_ = old ? old : "";
        for (int n = first; n < first + 300; n += 7) {
            const std::string number = std::to_string(n);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + number) || std::filesystem::exists("/tmp/.X" + number + "-lock"))
                continue;
            display_ = ":" + number;
            pid_ = StartCommand({xvfb, display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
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

private:
    pid_t pid_ = -1;
    std::string display_;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

}  // namespace hxt::test
