// Keys sent through a test's own X server (xdotool) to the window a program's scripted user works
// in, as steps of that script: the program takes its events while xdotool runs (a character
// without a key of its own is only on the keyboard while xdotool types it); and bounded waits
// for what the keys did.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program.h"
#include "user_control.h"
#include "xserver.h"

namespace hxt::test {

class DisplayKeys {
public:
    using Clock = std::chrono::steady_clock;
    explicit DisplayKeys(const XServer::Tools& tools, std::chrono::seconds limit = std::chrono::seconds(150))
        : tools_(tools), deadline_(Clock::now() + limit)
    {
    }

    // xdotool with these arguments, the pointer first on the active dialog once it shows.
    void Send(std::vector<std::string> args) const
    {
        auto pid = std::make_shared<pid_t>(-1);
        const XServer::Tools tools = tools_;
        const Clock::time_point deadline = deadline_;
        hxt::user::test::Step([tools, deadline, args, pid] {
            if (*pid < 0) {
                const unsigned long xwin = hxt::user::test::DisplayWindow(hxt::user::test::ActiveDialog());
                if (!xwin)
                    return Clock::now() > deadline;
                EXPECT_EQ(RunCommand({tools.xdotool, "mousemove", "--window", std::to_string(xwin), "4", "4"}), 0);
                std::vector<std::string> command = args;
                command.insert(command.begin(), tools.xdotool);
                *pid = StartCommand(command);
                return false;
            }
            int st = 0;
            const pid_t done = waitpid(*pid, &st, WNOHANG);
            if (done == 0 && Clock::now() < deadline)
                return false;
            EXPECT_TRUE(done == *pid && WIFEXITED(st) && WEXITSTATUS(st) == 0) << "xdotool " << args[0];
            if (done == 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, &st, 0);
            }
            return true;
        });
    }
    void Key(const std::string& keys) const { Send({"key", "--delay", "30", keys}); }
    void Type(const std::string& text) const { Send({"type", "--delay", "400", text}); }

    // Waits until done() holds; a failure naming `what` when it never does.
    void Until(const std::string& what, std::function<bool()> done) const
    {
        const Clock::time_point deadline = deadline_;
        hxt::user::test::Step([what, done, deadline] {
            if (done())
                return true;
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "never came: " << what;
                return true;
            }
            return false;
        });
    }

    Clock::time_point deadline() const { return deadline_; }

private:
    XServer::Tools tools_;
    Clock::time_point deadline_;
};

}  // namespace hxt::test
